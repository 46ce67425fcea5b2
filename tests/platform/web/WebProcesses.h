#pragma once

// The engine's processes, children of the program, found in /proc (tests and benchmarks).

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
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

// What a process uses, as /proc tells: the processor time of all its threads, in seconds, and its
// resident memory, in megabytes: all of it, and the part no file backs (its own). Nothing for a
// process that has gone.
struct ProcessUse {
    double processorSeconds = 0;
    double residentMegabytes = 0;
    double anonymousMegabytes = 0;
};

inline std::optional<ProcessUse> processUse(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    long long residentPages = 0;
    // From the state (field 3) on: utime and stime are fields 14 and 15, rss field 24.
    for (int number = 3; number <= 24 && fields >> field; ++number) {
        if (number == 3 && field == "Z")
            return std::nullopt;
        if (number == 14)
            user = std::stoull(field);
        else if (number == 15)
            system = std::stoull(field);
        else if (number == 24)
            residentPages = std::stoll(field);
    }
    // statm: "size resident shared ...", in pages; shared is what files back.
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long long size = 0, resident = 0, shared = 0;
    if (!(statm >> size >> resident >> shared))
        return std::nullopt;
    const double pageMegabytes = double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    ProcessUse use;
    use.processorSeconds = double(user + system) / double(sysconf(_SC_CLK_TCK));
    use.residentMegabytes = double(residentPages) * pageMegabytes;
    use.anonymousMegabytes = double(std::max(0LL, resident - shared)) * pageMegabytes;
    return use;
}

// The program's one web process (0 while none runs, or while an ended one has not yet gone).
inline pid_t theWebProcess()
{
    auto found = childProcessesNamed("WebKitWebProces");
    return found.size() == 1 ? found.front() : 0;
}

// Whether a process has been idle lately: asked again and again (a condition a test runs the loop
// until), it says yes once the process has used at most `share` of one processor over the last
// `window` seconds of real time, or has gone.
class ProcessIdleness {
public:
    explicit ProcessIdleness(pid_t pid, double share = 0.05, double window = 1) : pid_(pid), share_(share), window_(window) { }
    bool idle()
    {
        auto use = processUse(pid_);
        if (!use)
            return true;
        auto now = std::chrono::steady_clock::now();
        samples_.push_back({ now, use->processorSeconds });
        // The oldest sample kept is the newest one at least a window old.
        while (samples_.size() > 1 && std::chrono::duration<double>(now - samples_[1].first).count() >= window_)
            samples_.erase(samples_.begin());
        double span = std::chrono::duration<double>(now - samples_.front().first).count();
        return span >= window_ && (use->processorSeconds - samples_.front().second) <= share_ * span;
    }

private:
    pid_t pid_;
    double share_;
    double window_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, double>> samples_;
};

// Whether a process has let go of a page it ran (as a condition a test runs the loop until): it
// still runs, is idle (ProcessIdleness) and holds `megabytes` less than when this was made.
class ProcessLetGo {
public:
    ProcessLetGo(pid_t pid, double megabytes) : idleness_(pid, 0.2), pid_(pid), megabytes_(megabytes)
    {
        held_ = resident_ = processUse(pid).value_or(ProcessUse {}).residentMegabytes;
    }
    bool letGo()
    {
        auto use = processUse(pid_);
        if (!use)
            return false; // ended: it let go of everything, not of the page
        resident_ = use->residentMegabytes;
        return idleness_.idle() && resident_ < held_ - megabytes_;
    }
    std::string describe() const { return "held " + std::to_string(int(held_)) + " MB, now " + std::to_string(int(resident_)) + " MB"; }

private:
    ProcessIdleness idleness_;
    pid_t pid_;
    double megabytes_;
    double held_ = 0;
    double resident_ = 0;
};

} // namespace pf::test
