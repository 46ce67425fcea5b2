#pragma once

#include "platform/foundation/Value.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace pf {

// The app's settings and small saved state ("coinTotal", "nowLevel", the shared device identifier
// record...): one binary property-list file per app in the preferences folder.
//
// When the file is written: every change marks the defaults as changed and wakes a background
// writer, which writes the whole file autosaveDelay() (1 second) after the first unwritten change,
// so a burst of changes costs one write. synchronize() writes at once and returns when the bytes
// are on disk; the destructor writes what is pending. Each write replaces the file atomically
// (temporary file, fsync, rename), so a crash at any moment leaves the last complete state: a
// change is durable once synchronize() has returned true, or at most about a second after it
// was made.
//
// Each write also leaves the same bytes in "<file>.last", the last good copy. A file that does not
// hold a dictionary, or cannot be read at all (a folder in its place, no read permission, an
// input/output error), is moved aside to "<file>.corrupt" (replacing an older one) and logged, and
// the defaults come back from the last good copy (written again as the file at once); so does a
// missing file whose copy is there. Without a readable copy: when the file or the copy is there
// but cannot be read, the values may still be on disk, so the defaults run from memory (see
// keepInMemory) and touch nothing on disk; when both are missing or damaged (a damaged copy goes
// aside to "<file>.last.corrupt") they start empty.
//
// A write that fails (a read-only or unusable home) keeps the values in memory and is tried again
// after each delay; the failure is logged once, and again only when it changes or after a write
// has succeeded. Every member may be called from any thread.
class UserDefaults {
public:
    static constexpr const char* kBundleIdentifier = "com.pelodrin.tiskaverun";

    // The app's defaults, in <preferences>/com.pelodrin.tiskaverun.plist, loaded on first use.
    static std::shared_ptr<UserDefaults> standardUserDefaults();
    // Writes and forgets the app's defaults; the next standardUserDefaults() loads them again from
    // the preferences folder of that moment (tests point the home folder elsewhere in between).
    static void resetStandardUserDefaults();

    // Defaults kept in the given file (a suite of its own, or a test's file).
    explicit UserDefaults(std::string path);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& path() const { return path_; }

    // The value set for the key, else the registered default, else null.
    Value objectForKey(std::string_view key) const;
    // A string as it is, a number as its text; null for anything else.
    Value stringForKey(std::string_view key) const;
    // Numbers, and strings read as numbers the platform's way ("42" is 42, "YES" is true); 0 /
    // false for anything else.
    std::int64_t integerForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // The value when it is of that kind, else null.
    Value dictionaryForKey(std::string_view key) const;
    Value arrayForKey(std::string_view key) const;
    Value dataForKey(std::string_view key) const;
    // Everything set, over the registered defaults.
    Dictionary dictionaryRepresentation() const;

    // Sets a value; null removes the key. A value no property list can hold (null inside a
    // container, a string that is not UTF-8, ...) is refused: logged, nothing changes, false.
    bool setObject_forKey(const Value& value, const std::string& key);
    void setInteger_forKey(std::int64_t value, const std::string& key);
    void setBool_forKey(bool value, const std::string& key);
    void setDouble_forKey(double value, const std::string& key);
    void removeObjectForKey(const std::string& key);
    // Sets every entry as one change (a null value removes its key): the file never holds some of
    // them without the others. Refused whole, as setObject_forKey refuses, when one value cannot be
    // kept.
    bool setObjectsForKeys(const Dictionary& entries);

    // Values read when nothing is set for a key; kept in memory only. Later registrations add to
    // and replace earlier ones.
    void registerDefaults(const Dictionary& defaults);

    // Writes unwritten changes now. True when the file holds every change made before the call.
    bool synchronize();

    // From now on nothing is written: the values live in memory only, and every write fails as on a
    // read-only home (synchronize() gives false; said once in the log with the reason). Used when
    // the file cannot be read, and by a process that may not write its home.
    void keepInMemory(const std::string& reason);
    bool isKeptInMemory() const;

    double autosaveDelay() const;
    void setAutosaveDelay(double seconds);

private:
    enum class FileState { Read, Missing, Unreadable, Damaged };
    void load();
    // Reads the file at the path into values_ when it holds a dictionary; else says why not.
    FileState readInto(const std::string& path, Data& bytes, std::string& reason);
    bool readDictionary(const Data& bytes, std::string* reason); // into values_
    // Renames the file to "<path>.corrupt"; `fault` says why ("is damaged (...)").
    static void setAside(const std::string& path, const std::string& fault);
    std::string lastGoodCopyPath() const;
    void changed(); // called with mutex_ held
    void runWriter();
    bool failWrite(const std::string& problem); // called with writeMutex_ held

    const std::string path_;
    mutable std::mutex mutex_;
    Dictionary values_;
    Dictionary registered_;
    std::uint64_t generation_ = 0;        // counts changes
    std::uint64_t writtenGeneration_ = 0; // the change the file holds
    std::chrono::steady_clock::time_point firstUnwrittenChange_;
    std::chrono::duration<double> autosaveDelay_ { 1.0 };
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread writer_;      // started on the first change
    std::mutex writeMutex_;   // one write at a time, in the order of the snapshots
    std::string loggedWriteProblem_; // the failure last logged, until a write succeeds
    std::string memoryOnlyReason_;   // set: nothing is written (under mutex_)
};

} // namespace pf
