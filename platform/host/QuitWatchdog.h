#pragma once

namespace pf {

// Bounds the desktop app's quit. SIGINT and SIGTERM (Ctrl+C, kill, the session ending) ask the
// app to quit as closing its window does; from that request, or from the window's close, the
// process ends within kOrderlyLimit + kLastSaveLimit seconds, and the log's flush, whatever its
// main thread is doing. The flush waits for the lines written before it: StandardErrorRelay::
// kEndFlushLimit while standard error takes nothing, up to kBusyFlushLimit while it takes them and
// the relay's threads are kept from the processor.
//
// The quit runs in order on the main thread: the host terminates the app (each kit saves as it
// does), and the program writes the user defaults and ends. When that has not ended the process
// kOrderlyLimit seconds after the request (the main thread is held by a page's work, a web process
// that does not answer, a nested wait), the watchdog's thread saves what is kept in memory: it
// posts kApplicationWillEndAbruptlyNotification on a thread of its own (its observers save from
// there) and writes the user defaults; after that, or after kLastSaveLimit seconds however far
// the save got, it gives the log's last lines that flush to reach standard error and ends the
// process with status 0, as the orderly quit does. Its log lines never wait (in the game, standard
// error is relayed). Every write it waits for is atomic (a temporary
// file renamed), so ending during one leaves the file before it.
//
// The signal handler only stores the signal and posts a semaphore, both safe in a handler; the
// host sees the request in its loop (quitRequested) and the watchdog's thread wakes on the
// semaphore.
class QuitWatchdog {
public:
    static constexpr double kOrderlyLimit = 1.5;
    static constexpr double kLastSaveLimit = 0.75;

    // Handles SIGINT and SIGTERM and starts the watchdog's thread; once per process (later calls
    // do nothing). Call it before a library (SDL) installs handlers of its own.
    static void install();
    // Whether a signal has asked to quit.
    static bool quitRequested();
    // Starts the count without a signal (the window was closed); once counting, nothing changes.
    static void arm();
};

} // namespace pf
