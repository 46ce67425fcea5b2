#pragma once

// The engine's processes, children of the program, found in /proc (tests and benchmarks).

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace pf::test {

// The live child processes of this program whose name (as the kernel keeps it, 15 characters at
// most) is the given one.
inline std::vector<pid_t> childProcessesNamed(const std::string& name)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string id = entry.path().filename();
        if (id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close == std::string::npos || line.find("(" + name + ")") == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && state != "Z")
            found.push_back(pid_t(std::stoi(id)));
    }
    return found;
}

// The web processes this program started (children named by WebKit).
inline std::vector<pid_t> webProcesses() { return childProcessesNamed("WebKitWebProces"); }

// The program's web processes held without using the processor (stopped), as a page whose process
// waits in the engine for something that never comes holds it, until this goes: they go on then.
class HeldWebProcesses {
public:
    HeldWebProcesses() : held_(webProcesses())
    {
        for (pid_t pid : held_)
            ::kill(pid, SIGSTOP);
    }
    ~HeldWebProcesses()
    {
        for (pid_t pid : held_)
            ::kill(pid, SIGCONT);
    }
    HeldWebProcesses(const HeldWebProcesses&) = delete;
    HeldWebProcesses& operator=(const HeldWebProcesses&) = delete;
    bool any() const { return !held_.empty(); }

private:
    std::vector<pid_t> held_;
};

// The engine's network process (0 when none runs).
inline pid_t networkProcess()
{
    auto found = childProcessesNamed("WebKitNetworkPr");
    return found.empty() ? 0 : found.front();
}

} // namespace pf::test
