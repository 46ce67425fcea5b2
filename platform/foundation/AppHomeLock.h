#pragma once

#include <memory>
#include <string>

namespace pf {

// One process per app home. The user defaults and the payment queue's file are whole-file rewrites
// of what each process holds in memory, so a second process on the same home would undo the
// other's changes (coins, purchases). A process that writes an app home holds this lock on it for
// as long as it may write: the game for its whole life, tests and tools while they play a game
// on a home another process may use.
//
// The lock is an exclusive advisory lock (flock) on "<app home>/Library/home.lock": the system
// drops it when its process ends, however it ends, so it is never left behind. It is not inherited
// by programs the holder starts.
class AppHomeLock {
public:
    // Takes the lock on the app home of the moment (appHomeDirectory(), made when missing) without
    // waiting. On a home that cannot be written (read-only) an existing lock file is locked
    // through a read-only descriptor, which tells two processes apart as well. Null when another
    // holder has it (`heldElsewhere` set to true), or when the lock file can be neither made nor
    // opened, or the system refuses to lock it (`heldElsewhere` false: no process holds the home,
    // but this one cannot hold it either); `problem` says which.
    static std::unique_ptr<AppHomeLock> tryLock(std::string* problem = nullptr, bool* heldElsewhere = nullptr);
    // The lock file of the app home of the moment.
    static std::string lockFilePath();

    ~AppHomeLock();
    AppHomeLock(const AppHomeLock&) = delete;
    AppHomeLock& operator=(const AppHomeLock&) = delete;

private:
    explicit AppHomeLock(int fd) : fd_(fd) { }
    int fd_;
};

} // namespace pf
