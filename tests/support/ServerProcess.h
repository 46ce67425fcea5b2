#pragma once

#include "tests/support/ReachableFolder.h"

#include <functional>
#include <string>
#include <vector>

namespace tk::test {

// A server program run for a test in a private folder of its own: a program from the system
// (nginx, squid, Apache httpd) listening on the ports its configuration names, or one of the
// project's fakes (tests/support/fake_*.py) binding ports of the kernel's choice and reporting
// them. Started in the foreground, waited for until it listens itself (another process's answer
// on a port is never taken for the program's), stopped (SIGTERM, then SIGKILL) and its folder
// removed when the object goes. The program is killed when the thread that started it ends, so a
// test process that crashes takes its servers with it.
class ServerProcess {
public:
    // The program's path, or "" when it is not installed.
    static std::string findProgram(const std::string& name);
    // A port on 127.0.0.1 that nothing listens on at the moment. Another process may take it
    // before the program does: start() then fails and says so, startOnFreePorts() tries others.
    static int freePort();

    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // A fresh folder for the program's configuration, logs and files, in the app's temporary folder:
    // for a program that runs as the test's own user.
    const std::string& folder();
    // The same, for a program that serves as another user (one started as superuser drops to
    // one): made where that user can pass every folder on the way (ReachableFolder.h), not in the
    // app's temporary folder, which may lie under a home only its owner may enter. "" when there is
    // no such place: folderFailure() then says why. Call before folder(); later calls return the
    // folder already made.
    const std::string& folderReachableBy(const OtherUser& user);
    const std::string& folderFailure() const { return folderFailure_; }
    // Starts the program with the arguments and waits until the program itself listens on every
    // port, alone. False (with the program stopped) when it exits, does not listen in time, or
    // another process listens on one of the ports (portTaken() then says so).
    bool start(const std::string& program, const std::vector<std::string>& arguments, const std::vector<int>& ports);
    // Whether the last start() failed because another process listened on one of its ports.
    bool portTaken() const { return portTaken_; }
    // For a program whose configuration names its ports: `launch` gets `count` free ports, writes
    // the configuration for them and returns start()'s answer. While another process took one of
    // the ports first, it runs again with fresh ones (a few times).
    bool startOnFreePorts(size_t count, const std::function<bool(const std::vector<int>& ports)>& launch);
    // For a program that binds its own ports (port 0, which no other process can hold) and reports
    // them: starts it with "--ports-file=<a file in its folder>" after the arguments and waits
    // until that file names `count` ports, which it returns in their order. Empty (with the
    // program stopped) when the program exits or does not report in time.
    std::vector<int> startReportingPorts(const std::string& program, const std::vector<std::string>& arguments, size_t count);
    // The running program's process id (-1 when none).
    int pid() const { return pid_; }
    // The file the program logs to, for a failing test's message.
    std::string readFile(const std::string& name) const;

private:
    enum class Readiness { Waiting, Ready, Failed };
    // Starts the program and, once its exec has succeeded (never before: until then the child is a
    // copy of the test, with the test's descriptors), asks `readiness` until it answers Ready (true)
    // or Failed, the program exits (asked once more, then false) or the time is up (false); stopped
    // unless ready. A program that cannot be run fails at once, with a line on standard error.
    bool run(const std::string& program, const std::vector<std::string>& arguments, const std::function<Readiness()>& readiness);
    void stop();

    std::string folder_;
    std::string folderFailure_;
    int pid_ = -1;
    bool portTaken_ = false;
};

} // namespace tk::test
