#include "platform/web/WebKitProcessWatch.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/web/GLibPump.h"
#include "platform/web/WebKitContext.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebKitProcessReaper.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

// Last: the web engine's calls go through the library loaded on first use.
#include "platform/web/WebKitCalls.h"

namespace pf {

namespace {

// The watch's script world: no page's script sees it or its questions.
constexpr const char* kWatchWorld = "pf-process-watch";
constexpr const char* kNotAnswering = "web view: the web process does not answer: it is ended, and the pages in it fail";

double secondsSince(std::chrono::steady_clock::time_point moment)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - moment).count();
}

// What /proc/<pid>/stat says of a process: its parent, its name and the processor time it used.
struct ProcessStat {
    pid_t parent = 0;
    std::string name;
    double seconds = 0;
};

// The kernel keeps the first 15 bytes of a process's or thread's name.
bool isWebProcess(const ProcessStat& stat) { return stat.name.rfind("WebKitWebProces", 0) == 0; }
bool isNetworkProcess(const ProcessStat& stat) { return stat.name.rfind("WebKitNetworkPr", 0) == 0; }
constexpr std::string_view kWorkerThreadName = "WebCore: Worker";

// What <proc>/<pid>/stat says of a process, or <proc>/<pid>/task/<thread>/stat of one of its threads
// (its own processor time alone).
std::optional<ProcessStat> readStat(const std::string& proc, pid_t pid, pid_t thread = 0)
{
    auto file = readFileText(proc + "/" + std::to_string(pid) + (thread ? "/task/" + std::to_string(thread) : std::string()) + "/stat");
    if (!file)
        return std::nullopt;
    std::string_view text(*file);
    // "pid (name) state ppid ... utime stime ...": the name may hold spaces and parentheses.
    size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    ProcessStat stat;
    stat.name = std::string(text.substr(open + 1, close - open - 1));
    std::vector<std::string_view> fields; // from the state on: field 3 of the file is fields[0]
    for (size_t at = close + 1; at < text.size() && fields.size() < 13;) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        size_t end = text.find(' ', at);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > at)
            fields.push_back(text.substr(at, end - at));
        at = end;
    }
    auto number = [](std::string_view field, unsigned long long& value) {
        return std::from_chars(field.data(), field.data() + field.size(), value).ec == std::errc();
    };
    unsigned long long parent = 0, user = 0, system = 0;
    if (fields.size() < 13 || !number(fields[1], parent) || !number(fields[11], user) || !number(fields[12], system))
        return std::nullopt;
    static const double ticks = double(std::max(1L, sysconf(_SC_CLK_TCK)));
    stat.parent = pid_t(parent);
    stat.seconds = double(user + system) / ticks;
    return stat;
}

// The program's web processes: its descendants (the engine starts them through a sandbox's launcher
// or not) that bear the engine's name for them (or the network process's, with that test). Empty
// where the folder (/proc) cannot tell.
std::vector<pid_t> findWebProcesses(const std::string& folder, bool (*isWanted)(const ProcessStat&) = isWebProcess)
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir(folder.c_str());
    if (!proc)
        return found;
    std::map<pid_t, ProcessStat> processes;
    while (dirent* entry = ::readdir(proc)) {
        int pid = 0;
        std::string_view name(entry->d_name);
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc() || pid <= 0)
            continue;
        if (auto stat = readStat(folder, pid_t(pid)))
            processes.emplace(pid_t(pid), std::move(*stat));
    }
    ::closedir(proc);
    const pid_t self = ::getpid();
    for (const auto& [pid, stat] : processes) {
        if (!isWanted(stat))
            continue;
        bool ours = false;
        // Bounded: a parent's number is read, not trusted to end the chain (a chain read while
        // processes end and their numbers are taken again may loop, A's parent B and B's A).
        size_t steps = 0;
        for (pid_t up = stat.parent; up > 1 && !ours && steps <= processes.size(); ++steps) {
            ours = up == self;
            auto parent = processes.find(up);
            if (parent == processes.end() || parent->second.parent == up)
                break;
            up = parent->second.parent;
        }
        if (ours)
            found.push_back(pid);
    }
    return found;
}

// The first `count` numbers of a /proc file's text, separated by spaces; nothing where it holds
// fewer.
template <size_t count>
std::optional<std::array<unsigned long long, count>> leadingNumbers(std::string_view text)
{
    std::array<unsigned long long, count> fields {};
    size_t at = 0;
    for (auto& field : fields) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), field);
        if (error != std::errc())
            return std::nullopt;
        at = size_t(end - text.data());
    }
    return fields;
}

// The resident pages of a process that no file backs (its own memory, as the engine counts it), as
// <proc>/<pid>/statm tells; nothing where it cannot be read.
std::optional<size_t> anonymousResidentPages(const std::string& proc, pid_t pid)
{
    auto file = readFileText(proc + "/" + std::to_string(pid) + "/statm");
    if (!file)
        return std::nullopt;
    // "size resident shared text lib data dt", in pages: shared is the resident pages files back.
    auto fields = leadingNumbers<3>(*file);
    if (!fields)
        return std::nullopt;
    return (*fields)[1] > (*fields)[2] ? size_t((*fields)[1] - (*fields)[2]) : 0;
}

// The processor time of a web process's threads, in seconds, but its pages' Web Workers' (the engine
// names their threads so): a process's stat would count those too. Nothing where it cannot be read.
std::optional<double> threadsTimeBesideWorkers(const std::string& proc, pid_t pid)
{
    DIR* tasks = ::opendir((proc + "/" + std::to_string(pid) + "/task").c_str());
    if (!tasks)
        return std::nullopt;
    double total = 0;
    bool main = false;
    while (dirent* entry = ::readdir(tasks)) {
        int thread = 0;
        std::string_view name(entry->d_name);
        if (std::from_chars(name.data(), name.data() + name.size(), thread).ec != std::errc() || thread <= 0)
            continue;
        auto stat = readStat(proc, pid, pid_t(thread)); // a thread that has just ended counts no more
        if (!stat || stat->name == kWorkerThreadName)
            continue;
        main = main || thread == pid;
        total += stat->seconds;
    }
    ::closedir(tasks);
    if (!main)
        return std::nullopt;
    return total;
}

// A process's main thread as the kernel tells of its turns: whether it is runnable now (running, or
// queued for a processor: "R" in <proc>/<pid>/task/<pid>/stat), and the time it has spent queued
// for a processor that it then had, in seconds (<proc>/<pid>/task/<pid>/schedstat: "time run, time
// queued, turns", in nanoseconds; the kernel adds a wait once the thread has its turn, so a thread
// that gets none adds nothing yet; none where the kernel keeps no such count). Nothing where the
// thread cannot be read (gone).
std::optional<WebKitProcessWatch::Turns> mainThreadTurns(const std::string& proc, pid_t pid)
{
    const std::string task = proc + "/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    auto stat = readFileText(task + "/stat");
    size_t close = stat ? stat->rfind(')') : std::string::npos;
    if (close == std::string::npos || close + 2 >= stat->size())
        return std::nullopt;
    WebKitProcessWatch::Turns turns;
    turns.runnable = (*stat)[close + 2] == 'R';
    if (auto file = readFileText(task + "/schedstat"))
        if (auto fields = leadingNumbers<2>(*file))
            turns.queued = double((*fields)[1]) / 1e9;
    return turns;
}

// Gives every thread of a process at least `niceness` (the kernel's niceness is a thread's own, and a
// new thread takes its creator's), as <proc>/<pid>/task lists them.
void lowerPriority(const std::string& proc, pid_t pid, int niceness)
{
    DIR* tasks = ::opendir((proc + "/" + std::to_string(pid) + "/task").c_str());
    if (!tasks)
        return;
    while (dirent* entry = ::readdir(tasks)) {
        int thread = 0;
        std::string_view name(entry->d_name);
        if (std::from_chars(name.data(), name.data() + name.size(), thread).ec != std::errc() || thread <= 0)
            continue;
        errno = 0;
        int current = ::getpriority(PRIO_PROCESS, id_t(thread));
        if (errno == 0 && current < niceness)
            ::setpriority(PRIO_PROCESS, id_t(thread), niceness);
    }
    ::closedir(tasks);
}

} // namespace

WebKitProcessWatch& WebKitProcessWatch::shared()
{
    static auto* watch = new WebKitProcessWatch; // lives as long as the process anchor it asks
    return *watch;
}

WebKitProcessWatch::WebKitProcessWatch()
    : alarm_([this] { tick(); }), memoryAlarm_([this] { lookAtMemory(); }), othersAlarm_([this] { lookAtOtherProcesses(); })
{
}

void WebKitProcessWatch::watch(WebKitWebView* view)
{
    if (!anchorWatched_) {
        anchorWatched_ = true;
        WebKitWebView* anchor = WebKitContext::shared().processAnchor();
        g_signal_connect(anchor, "notify::is-web-process-responsive", G_CALLBACK(onResponsiveness), this);
        g_signal_connect(anchor, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                             if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
                                 log("web view: the web process reached its memory limit (%u MB): the engine ended it, and the pages in "
                                     "it fail",
                                     WebKitContext::shared().memoryLimit());
                             else if (reason == WEBKIT_WEB_PROCESS_CRASHED)
                                 log("web view: the web process ended by itself (it crashed, or was killed): the pages in it fail");
                             static_cast<WebKitProcessWatch*>(self)->processEnded();
                         }),
                         this);
    }
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(onResponsiveness), this);
    ++watched_;
    // Resting, the watch has not asked since the process last answered: a page that was closed
    // since may hold it (its handlers run as it closes). The new page's load goes to that process,
    // so the watch asks at once.
    if (std::exchange(resting_, false)) {
        processRuns();
        ask();
    }
}

void WebKitProcessWatch::unwatch(WebKitWebView* view)
{
    g_signal_handlers_disconnect_by_data(view, this);
    if (watched_ > 0)
        --watched_;
    // The last page went while the process did not answer: a page held it, and no page is left in
    // it to fail. It is ended now, so that the next page starts in a new process instead of
    // waiting on this one.
    if (watched_ == 0 && running_ && asked_ && dialogsOpen_ == 0 && secondsSince(*asked_) >= WebKitEngine::kEvaluationTimeout)
        end(format("%@ (it held its last page when that page closed)", kNotAnswering));
}

void WebKitProcessWatch::setBounds(const Bounds& bounds)
{
    bounds_ = bounds;
    if (running_)
        alarm_.wakeAfter(bounds_.probeInterval);
}

std::optional<double> WebKitProcessWatch::pageThreadsTime()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (webProcesses_.empty())
            webProcesses_ = findWebProcesses(procFolder_);
        double total = 0;
        bool read = !webProcesses_.empty();
        for (pid_t pid : webProcesses_) {
            auto stat = readStat(procFolder_, pid);
            auto time = stat && isWebProcess(*stat) ? threadsTimeBesideWorkers(procFolder_, pid) : std::nullopt;
            if (!time) {
                read = false; // gone, or its number taken by another process: found again
                break;
            }
            total += *time;
        }
        if (read)
            return total;
        webProcesses_.clear();
    }
    return std::nullopt;
}

std::vector<std::pair<pid_t, WebKitProcessWatch::Turns>> WebKitProcessWatch::mainThreadsTurns()
{
    std::vector<std::pair<pid_t, Turns>> found;
    for (pid_t pid : webProcesses_) {
        auto turns = mainThreadTurns(procFolder_, pid);
        if (!turns)
            return {};
        found.emplace_back(pid, *turns);
    }
    return found;
}

void WebKitProcessWatch::startOwnWait()
{
    ownWait_ = 0;
    lastLook_ = std::chrono::steady_clock::now();
    lastTurns_ = mainThreadsTurns();
}

void WebKitProcessWatch::countOwnWait()
{
    const auto now = std::chrono::steady_clock::now();
    const double interval = std::chrono::duration<double>(now - lastLook_).count();
    auto turns = mainThreadsTurns();
    // What the main threads waited for their turns over the interval: all of it for one runnable now
    // (queued for a processor, or running: a page's script that holds it is the busy bound's), what
    // the kernel counted for one in a wait of its own now. The question waits in one of the
    // processes, which the watch cannot tell (there is one in practice): the least of them, and
    // nothing where one cannot be told.
    bool told = !turns.empty() && turns.size() == lastTurns_.size();
    double waitedForTurns = interval;
    for (size_t i = 0; told && i < turns.size(); ++i) {
        const auto& [pid, current] = turns[i];
        const auto& [pidBefore, before] = lastTurns_[i];
        told = pid == pidBefore && (current.runnable || (current.queued && before.queued));
        if (told && !current.runnable)
            waitedForTurns = std::min(waitedForTurns, *current.queued - *before.queued);
    }
    ownWait_ += told ? std::max(0.0, interval - waitedForTurns) : interval;
    lastLook_ = now;
    lastTurns_ = std::move(turns);
}

void WebKitProcessWatch::processRuns()
{
    if (!std::exchange(lookingAtOthers_, true))
        othersAlarm_.wakeAfter(kMemoryLookInterval);
    if (running_)
        return;
    running_ = true;
    alarm_.wakeAfter(bounds_.probeInterval);
    memoryAlarm_.wakeAfter(kMemoryLookInterval);
}

void WebKitProcessWatch::processEnded()
{
    running_ = false;
    resting_ = false;
    dialogsOpen_ = 0;
    ++generation_;
    asked_.reset();
    askedTime_.reset();
    lastTurns_.clear();
    webProcesses_.clear();
    evaluationUnanswered_ = false;
    refusalLogged_ = false;
}

void WebKitProcessWatch::dialogOpened(unsigned generation)
{
    if (generation == generation_)
        ++dialogsOpen_;
}

void WebKitProcessWatch::dialogClosed(unsigned generation)
{
    if (generation != generation_ || dialogsOpen_ == 0 || --dialogsOpen_ > 0)
        return;
    // The process waited on the player: its question counts from now.
    if (asked_) {
        asked_ = std::chrono::steady_clock::now();
        askedTime_ = pageThreadsTime();
        startOwnWait();
    }
}

bool WebKitProcessWatch::answersEvaluations()
{
    if (dialogsOpen_ > 0)
        return false; // it waits on the player's answer, not held
    bool unanswering = evaluationUnanswered_ || (asked_ && secondsSince(*asked_) >= WebKitEngine::kEvaluationTimeout);
    if (!unanswering)
        return true;
    if (!std::exchange(refusalLogged_, true))
        log("web view: the web process does not answer: scripts return at once until it does or is ended");
    return false;
}

void WebKitProcessWatch::evaluationAnswered()
{
    evaluationUnanswered_ = false;
    refusalLogged_ = false;
}

void WebKitProcessWatch::evaluationUnanswered()
{
    evaluationUnanswered_ = true;
    // The process's next answer ends the refusals: asked now, not at the next probe.
    if (running_ && !asked_)
        ask();
}

void WebKitProcessWatch::tick()
{
    if (!running_)
        return;
    ++wakes_;
    if (asked_ && dialogsOpen_ == 0) {
        // An answer the main thread has not read yet (it was busy) still counts.
        GLibPump::shared().turn();
        if (!running_)
            return; // the process ended meanwhile
        double waited = asked_ ? secondsSince(*asked_) : 0;
        // The last bound counts the question's own wait: not the time the main thread waited for
        // its turn (the machine gives it the processor late: it is slow, not held).
        countOwnWait();
        if (ownWait_ >= bounds_.neverAnswered) {
            end(format("%@ (its question has waited %g s)", kNotAnswering, bounds_.neverAnswered));
            return;
        }
        if (waited >= bounds_.unanswered) {
            // A process that had the processor for its pages and did not answer is held by a page;
            // one that had little is only slow on a busy machine, or left it to the pages' workers.
            // Unknown times count as held.
            std::optional<double> time = askedTime_ ? pageThreadsTime() : std::nullopt;
            if (!time || *time - *askedTime_ >= bounds_.busy) {
                end(format("%@ (its question has waited %g s while the process ran)", kNotAnswering, bounds_.unanswered));
                return;
            }
            if (!std::exchange(sparedLogged_, true))
                log("web view: the web process has not answered for %g s, but had little processor time beside its pages' workers: "
                    "it is waited for",
                    bounds_.unanswered);
            ++spared_;
        }
    }
    if (!asked_)
        ask();
    alarm_.wakeAfter(bounds_.probeInterval);
}

void WebKitProcessWatch::ask()
{
    asked_ = std::chrono::steady_clock::now();
    askedTime_ = pageThreadsTime();
    startOwnWait();
    askedWithoutPages_ = watched_ == 0;
    sparedLogged_ = false;
    webkit_web_view_evaluate_javascript(
        WebKitContext::shared().processAnchor(), "0", -1, kWatchWorld, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer generation) {
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
            if (value)
                g_object_unref(value);
            shared().answered(GPOINTER_TO_UINT(generation));
        },
        GUINT_TO_POINTER(generation_));
}

void WebKitProcessWatch::answered(unsigned generation)
{
    if (generation != generation_)
        return;
    asked_.reset();
    askedTime_.reset();
    lastTurns_.clear();
    evaluationAnswered();
    // No page's script runs in the process now: nothing to watch until a page commits.
    if (askedWithoutPages_ && watched_ == 0) {
        running_ = false;
        resting_ = true;
    }
}

void WebKitProcessWatch::lookAtMemory()
{
    if (!running_)
        return;
    // Found once a second at most while /proc cannot tell (each look goes through all of /proc).
    auto now = std::chrono::steady_clock::now();
    if (webProcesses_.empty() && (!lastSearch_ || now - *lastSearch_ >= std::chrono::seconds(1))) {
        lastSearch_ = now;
        webProcesses_ = findWebProcesses(procFolder_);
    }
    size_t pages = 0;
    for (pid_t pid : webProcesses_)
        pages += anonymousResidentPages(procFolder_, pid).value_or(0);
    static const double pageMegabytes = double(std::max(1L, sysconf(_SC_PAGESIZE))) / (1024.0 * 1024.0);
    const double megabytes = double(pages) * pageMegabytes;
    const unsigned limit = WebKitContext::shared().memoryLimit();
    if (megabytes >= bounds_.memory * double(limit)) {
        end(format("web view: the web process holds %.0f MB, past its memory limit (%u MB): it is ended, and the pages in it fail",
                   megabytes, limit));
        return;
    }
    memoryAlarm_.wakeAfter(kMemoryLookInterval);
}

// ---- The engine's other processes, and the program's place before them

void WebKitProcessWatch::lookAtOtherProcesses()
{
    // The network process is found as the web processes are, again once one it knew has gone.
    auto now = std::chrono::steady_clock::now();
    if (!endedNetwork_.empty() && std::none_of(endedNetwork_.begin(), endedNetwork_.end(), [](pid_t pid) { return readStat("/proc", pid).has_value(); })) {
        endedNetwork_.clear();
        WebKitContext::shared().acceptServerCertificatesAgain();
    }
    if (networkProcesses_.empty() && (!lastNetworkSearch_ || now - *lastNetworkSearch_ >= std::chrono::seconds(1))) {
        lastNetworkSearch_ = now;
        networkProcesses_ = findWebProcesses(procFolder_, isNetworkProcess);
    }
    size_t pages = 0;
    for (pid_t pid : networkProcesses_) {
        auto held = anonymousResidentPages(procFolder_, pid);
        if (!held) {
            networkProcesses_.clear(); // gone: found again
            pages = 0;
            break;
        }
        pages += *held;
    }
    static const double pageMegabytes = double(std::max(1L, sysconf(_SC_PAGESIZE))) / (1024.0 * 1024.0);
    const double megabytes = double(pages) * pageMegabytes;
    if (megabytes >= bounds_.networkMemory)
        endNetworkProcess(megabytes);
    // Each process found is made to yield and handed to the reaper at once; the threads it made
    // since are looked at once a second.
    const bool again = !lastYield_ || now - *lastYield_ >= std::chrono::seconds(1);
    if (again)
        lastYield_ = now;
    const int niceness = std::min(19, ::getpriority(PRIO_PROCESS, 0) + kEngineNiceness);
    for (const auto* found : { &webProcesses_, &networkProcesses_ })
        for (pid_t pid : *found) {
            bool known = std::find(adopted_.begin(), adopted_.end(), pid) != adopted_.end();
            if (!known) {
                // One the system names an engine process (not only a folder a test made).
                auto stat = readStat("/proc", pid);
                if (!stat || !(isWebProcess(*stat) || isNetworkProcess(*stat)))
                    continue;
                WebKitProcessReaper::keep(pid);
                adopted_.push_back(pid);
                if (adopted_.size() > size_t(WebKitProcessReaper::kMaxProcesses))
                    adopted_.erase(adopted_.begin());
            }
            if (!known || again)
                lowerPriority("/proc", pid, niceness);
        }
    // A page's flood can go on in the network process after its web process has ended, even after
    // its view has gone: the look rests once no page is watched and the process holds little.
    if (watched_ == 0 && megabytes < bounds_.networkMemory / 4 && endedNetwork_.empty()) {
        lookingAtOthers_ = false;
        return;
    }
    othersAlarm_.wakeAfter(kMemoryLookInterval);
}

void WebKitProcessWatch::endNetworkProcess(double megabytes)
{
    std::vector<pid_t> processes = std::exchange(networkProcesses_, {});
    ++networkEndings_;
    // The web process first: a page left running would fill the next network process, and its
    // views, like every other, fail their loads and recover as at any end of their process.
    end(format("web view: the network process holds %.0f MB, past its bound (%g MB): it is ended with the web process, and the pages "
               "in it fail",
               megabytes, bounds_.networkMemory));
    for (pid_t pid : processes) {
        // Still the one found (its number not taken by another since), as the system tells.
        auto stat = readStat("/proc", pid);
        if (stat && isNetworkProcess(*stat) && ::kill(pid, SIGKILL) == 0)
            endedNetwork_.push_back(pid);
    }
}

void WebKitProcessWatch::end(const std::string& line)
{
    logMessage(line);
    ++endings_;
    processEnded();
    webkit_web_view_terminate_web_process(WebKitContext::shared().processAnchor());
}

void WebKitProcessWatch::onResponsiveness(GObject* object, GParamSpec*, gpointer data)
{
    auto* self = static_cast<WebKitProcessWatch*>(data);
    if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(object)) || !self->running_ || self->asked_)
        return;
    // The engine measures wall time only: the watch's own question decides.
    self->ask();
}

} // namespace pf
