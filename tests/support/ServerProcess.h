#pragma once

#include <string>
#include <vector>

namespace tk::test {

// A server program from the system (nginx, squid) run for a test in a private folder of its own:
// started in the foreground, waited for until its port answers, stopped (SIGTERM, then SIGKILL)
// and its folder removed when the object goes. The program is killed when the thread that started
// it ends, so a test process that crashes takes its servers with it.
class ServerProcess {
public:
    // The program's path, or "" when it is not installed.
    static std::string findProgram(const std::string& name);
    // A port on 127.0.0.1 that nothing listens on at the moment.
    static int freePort();

    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // A fresh folder for the program's configuration, logs and files (readable by anyone: servers
    // that drop privileges must reach it).
    const std::string& folder();
    // The same, made in the system's temporary folder instead of the app's (which may lie under a
    // home folder other users cannot enter), for servers whose workers run as another user. Call
    // before folder(); later calls return the folder already made.
    const std::string& folderReachableByOtherUsers();
    // Starts the program with the arguments and waits until every port accepts connections.
    // False (with the program stopped) when it exits or does not listen in time.
    bool start(const std::string& program, const std::vector<std::string>& arguments, const std::vector<int>& ports);
    // The running program's process id (-1 when none).
    int pid() const { return pid_; }
    // The file the program logs to, for a failing test's message.
    std::string readFile(const std::string& name) const;

private:
    void stop();

    std::string folder_;
    int pid_ = -1;
};

} // namespace tk::test
