#pragma once

#include "platform/web/RealTimeAlarm.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace pf {

// Whether the web process every page shares still answers, and its end when it does not.
//
// A page's script that never returns (`for (;;) {}`, a print or a dialog asked for in a loop)
// holds the web process's main thread, and with it every page of the program: none loads, draws or
// runs a script again for as long as the program runs. The engine notices a process that does not
// answer only while it waits for an answer itself (an input event, a load), so the watch asks too:
// while the process runs (from a page's commit to the process's end) it evaluates a script of its
// own, every `probeInterval`, in the process anchor's page, in a script world of its own that no
// page sees. Before it counts a question as unanswered, the watch dispatches what GLib has ready,
// so an answer that a busy main thread has not yet read still counts.
//
// A question can wait because a page holds the process, or because the process has had no
// processor to answer with: the machine is busy (other programs, a build: its answer then comes
// late, and ending it would fail every page for nothing), or the pages' Web Workers, which run on
// threads of their own, took what the process got. The two differ in the processor time the
// process's other threads have used meanwhile: a page's endless script uses all of its main thread
// (where every page's script and the watch's question run), a loop of calls that each wait on the
// program (print for ever) keeps the threads that carry them busy, while a starved process gets
// little and the workers' time is theirs. So the process is ended when its question has waited
// `unanswered` and its threads but the workers' have used `busy` of processor time since it was
// asked without answering (a single task of a page running that long holds every page anyway),
// or when the question has waited `neverAnswered` whatever the process did (a process stopped in
// some wait of its own), less the time the process's main thread waited for its turns on a
// processor, as the kernel tells (/proc/<pid>/task/<pid>: all the time while it is runnable, "R"
// in stat; the time schedstat counted it queued while it is in a wait of its own, a wait the kernel
// adds once the thread has had its turn): a process the machine gives the processor late is slow,
// not held. The engine's processes run below the program, so two busy programs and eight test
// programs on two processors left the main thread a twentieth of one, and a page that cost it a
// second of work took 20-60 s to load. A main thread stopped, or waiting on something that never
// comes, is counted all of the time; where the kernel counts no time queued, wall time counts.
// While a page's dialog is up the process waits on the player: the
// question's time starts anew once the last dialog is answered. The engine's own word that a
// view's process does not answer (its is-web-process-responsive property, measured in wall time
// alone) only has the watch ask at once. Where the threads' times cannot be read (no /proc), wall
// time alone decides, after `unanswered`. Every view the process served then fails its load with
// WebProcessTerminated, and the next load starts a new process.
//
// Memory: the engine ends a web process that has reached its memory limit (WebKitEngine::
// kMemoryLimit), but reads the process's memory afresh at most once a second, so a page that grows
// fast (640 MB a second) could go up to 0.7 GB past it first. So the watch also reads the web
// processes' anonymous resident memory (/proc's statm) every kMemoryLookInterval while they run, and
// ends them when it has passed the limit by a quarter (`memory`): such a page goes little further.
//
// The engine's other processes, and the program's place before them. The network process's own
// memory (the program's descendant named so, found as the web processes are): nothing else bounds
// it, and a page can fill it as fast as a server sends: reading an endless response (kept or
// dropped), a WebSocket flood or a frame whose HTML never ends grew it by about 200 MB a second, to
// 3.4 GB; it went on growing after the page's web process had ended at its limit, and kept what it
// held after the page's screen closed. So from a page's commit, while a page is watched and after,
// until it holds less than a quarter of its bound, the watch reads it (statm) every
// kMemoryLookInterval. Past `networkMemory` megabytes the watch ends the web process (the
// page that fed it goes with it, and every view fails and recovers as at any end of that process:
// a page left running would only fill the next network process) and kills the network process;
// the next load starts both anew. The new network process lacks the server certificates the
// program accepted (WebKitEngine::acceptServerCertificate): they are given again once the ended
// one has gone. Every engine process it finds runs below the program: each of its threads gets
// kEngineNiceness more than the program's niceness (the kernel's niceness is a thread's own, and a
// new thread takes its creator's; found threads are looked at again once a second), so a page's
// busy workers yield to the game's frames and taps while the game has work, and have all that is
// left while it has none. And each is handed to the reaper (WebKitProcessReaper), which ends those
// left once the program has ended.
//
// While no page is watched (the process anchor aside), the watch rests once the process has
// answered a question asked after the last page went (no page's script can hold it after that),
// until the next page is watched or commits; the next page has it ask at once. When the last page
// goes while the process does not answer (its question has waited an evaluation's bound), a page
// held it, and it is ended at once: no page is left in it to fail.
//
// Real time, whatever pf::Clock's mode (RealTimeAlarm): the process runs in it. Main thread.
class WebKitProcessWatch {
public:
    // The network process's own memory at most, in megabytes. Loading small pages it holds about
    // 20 MB (what is in flight between the servers and the web process, and its caches' indexes);
    // what passes ten times that is a page's flood, and at 200 MB a second it is ended within 1.5 s.
    static constexpr double kNetworkMemoryLimit = 256;
    // How much less the engine's processes' threads get than the program's (niceness, 0-19): a
    // tenth of a processor's time the game's threads want beside them.
    static constexpr int kEngineNiceness = 10;

    // How often it asks, and how long a question may wait, in seconds of real time.
    struct Bounds {
        double probeInterval = 1;
        double unanswered = 3;     // as long as the engine's own wait for an answer
        double busy = 2;           // of the process's processor time beside its workers', since the question
        double neverAnswered = 15; // whatever the process did meanwhile
        double memory = 1.25;      // of the engine's memory limit: the process is ended past it
        double networkMemory = kNetworkMemoryLimit; // megabytes of the network process's own memory
    };

    static constexpr double kMemoryLookInterval = 0.1;

    // A web process's main thread as the kernel tells of its turns (/proc/<pid>/task/<pid>).
    struct Turns {
        bool runnable = false; // running, or queued for a processor
        std::optional<double> queued; // seconds queued for a processor it then had, where counted
    };

    static WebKitProcessWatch& shared();

    // A page's view: the engine's word on its process counts. Until unwatch (before it goes).
    void watch(WebKitWebView* view);
    void unwatch(WebKitWebView* view);
    // A page committed a load: its process runs and can be asked.
    void processRuns();
    // The web process ended (a view was told): nothing is asked until one runs again.
    void processEnded();

    // A page's dialog is up (or waits its turn), and closed: meanwhile the process waits on the
    // player, not on a page, so its question does not count, and evaluations return at once. The
    // dialog of a process that has ended (its generation) counts no more.
    unsigned generation() const { return generation_; }
    void dialogOpened(unsigned generation);
    void dialogClosed(unsigned generation);

    // Whether a synchronous evaluation is worth waiting for: not while the process is known not to
    // answer (an evaluation then goes without waiting and returns at once, so that a hung page
    // cannot make the program wait its bound at every call). Known after a synchronous evaluation
    // went unanswered for its whole bound (the watch then asks at once, if the process runs), or
    // once the watch's question has waited as long; forgotten at any answer and at the process's
    // end. The first refusal of each such time is logged.
    bool answersEvaluations();
    // A synchronous evaluation got its answer, or waited its whole bound for none.
    void evaluationAnswered();
    void evaluationUnanswered();
    // How many times the watch ended the process (for tests and logs).
    unsigned endings() const { return endings_; }
    // How many times a question that had waited `unanswered` was left waiting because the process
    // had used little processor time beside its workers meanwhile (for tests and logs).
    unsigned spared() const { return spared_; }
    // How many times the watch has woken while a process ran (for tests).
    unsigned wakes() const { return wakes_; }
    // Whether it asks and looks now, or rests (no process running, or no page; for tests).
    bool isRunning() const { return running_; }
    // Whether a question waits for its answer (for tests: one asked later goes to the process as
    // it is then).
    bool isAsking() const { return asked_.has_value(); }
    // How many times it ended the network process (for tests and logs).
    unsigned networkEndings() const { return networkEndings_; }

    // Tests: other bounds (the defaults back with Bounds {}), and the folder read for the
    // processes' times instead of /proc (one that does not exist: times that cannot be read).
    const Bounds& bounds() const { return bounds_; }
    void setBounds(const Bounds& bounds);
    void setProcFolder(std::string folder)
    {
        procFolder_ = std::move(folder);
        webProcesses_.clear(); // found again there
    }

private:
    WebKitProcessWatch();
    void ask();
    void tick();
    void answered(unsigned generation);
    void lookAtMemory();
    // Logs the line and ends the process.
    void end(const std::string& line);
    // The processor time the program's web processes have used, but their Web Workers', in
    // seconds; nothing where it cannot be read.
    std::optional<double> pageThreadsTime();
    // Each web process's main thread's turns (empty where one cannot be read).
    std::vector<std::pair<pid_t, Turns>> mainThreadsTurns();
    // The question's own wait: from its asking (or the last dialog's close), and counted on at each
    // look (the time since the last, less what the main threads waited for their turns).
    void startOwnWait();
    void countOwnWait();
    static void onResponsiveness(GObject* view, GParamSpec*, gpointer);

    // The engine's processes beside the web process's memory: the network process's memory, each
    // process's priority and its reaper; from a page's commit, every kMemoryLookInterval.
    void lookAtOtherProcesses();
    void endNetworkProcess(double megabytes);

    RealTimeAlarm alarm_;
    RealTimeAlarm memoryAlarm_;
    Bounds bounds_;
    std::string procFolder_ = "/proc";
    bool running_ = false;
    unsigned generation_ = 0; // of the process: answers from an ended one do not count
    std::optional<std::chrono::steady_clock::time_point> asked_; // the question waiting, when it was asked
    std::optional<double> askedTime_; // the processes' time then (pageThreadsTime), if it could be read
    double ownWait_ = 0; // of the question waiting, in seconds (countOwnWait)
    std::chrono::steady_clock::time_point lastLook_;
    std::vector<std::pair<pid_t, Turns>> lastTurns_; // the main threads' turns then
    std::vector<pid_t> webProcesses_; // found at the first reading after a process's start
    std::optional<std::chrono::steady_clock::time_point> lastSearch_; // of the memory's look for them
    bool evaluationUnanswered_ = false;
    unsigned dialogsOpen_ = 0; // of the process's pages, waiting on the player
    bool refusalLogged_ = false;
    bool sparedLogged_ = false; // for the question waiting
    bool anchorWatched_ = false;
    size_t watched_ = 0;            // the pages' views watched
    bool askedWithoutPages_ = false; // the question waiting was asked while no page was watched
    bool resting_ = false;           // the process answered with no page watched: nothing asked until a page comes
    unsigned endings_ = 0;
    unsigned spared_ = 0;
    unsigned wakes_ = 0;

    // The engine's other processes (lookAtOtherProcesses).
    RealTimeAlarm othersAlarm_;
    bool lookingAtOthers_ = false;
    std::vector<pid_t> networkProcesses_; // found at the first reading after one's start
    std::optional<std::chrono::steady_clock::time_point> lastNetworkSearch_;
    std::vector<pid_t> adopted_; // made to yield to the program and handed to the reaper
    std::optional<std::chrono::steady_clock::time_point> lastYield_; // their threads looked at
    std::vector<pid_t> endedNetwork_; // ended by the watch, until they have gone
    unsigned networkEndings_ = 0;
};

} // namespace pf
