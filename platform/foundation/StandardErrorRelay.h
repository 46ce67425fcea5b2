#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pf {

// The relay's buffer (its own lock is the caller's): bytes are taken as they arrive, line by line,
// up to the capacity. A line, or the part of one that arrives, that does not fit is dropped and
// counted, and so is the rest of that line; a part of it already taken ends with a newline where it
// was cut. The next line that fits comes after a line telling how many were lost (a log line:
// "37 log lines were lost: standard error was not taking them"), as does a writer's next batch once
// nothing else waits.
class LogLineBuffer {
public:
    // The room reckoned for the line telling of lost lines when a line is to follow it.
    static constexpr std::size_t kNoticeRoom = 160;

    explicit LogLineBuffer(std::size_t capacity) : capacity_(capacity) { }

    void take(std::string_view bytes);
    // Everything waiting, taken out; when nothing waits, the line telling of lost lines if one is
    // due (not while a line is open, nor while the output fails).
    std::string takeOut();
    // What the writer could not write of what it took out (empty: all of it was written). Its
    // lines are lost; while the output fails, no line tells of them.
    void written(std::string_view unwritten);

    std::size_t size() const { return waiting_.size(); }
    // The bytes taken so far, and where among them the first one still waiting is (bytesTaken()
    // when none waits): every byte before it was taken out or dropped. How many of the bytes
    // waiting were taken (the lines the buffer adds itself aside).
    std::uint64_t bytesTaken() const { return taken_; }
    std::uint64_t waitingFrom() const { return takenWaiting_ ? waitingFrom_ : taken_; }
    std::size_t takenWaiting() const { return takenWaiting_; }
    // Whether takeOut has anything to give.
    bool ready() const { return !waiting_.empty() || noticeDue(); }
    std::uint64_t linesLost() const { return lost_; }

private:
    bool noticeDue() const { return unsaid_ > 0 && !lineOpen_ && !outputFailing_; }
    std::string notice();

    std::size_t capacity_;
    std::string waiting_;
    bool lineOpen_ = false;      // the last line taken has no end yet
    bool droppingLine_ = false;  // part of the line arriving was dropped: its rest goes too
    bool outputFailing_ = false; // the writer's last write failed
    std::uint64_t lost_ = 0;     // lines dropped, in all
    std::uint64_t unsaid_ = 0;   // lines dropped that no line has told of yet
    std::uint64_t taken_ = 0;
    std::uint64_t waitingFrom_ = 0;
    std::size_t takenWaiting_ = 0;
};

// Keeps an output that takes nothing (standard error on a pipe nobody reads, a terminal that
// stopped) from holding whoever writes to it. The relay makes the descriptor a pipe of its own,
// which one of its threads empties as soon as anything arrives, into a buffer of a bounded size;
// another thread writes the buffer to the output the descriptor had, kept on a close-on-exec
// descriptor of the relay's. Whatever writes to the descriptor (the console log, GLib's warnings,
// fprintf(stderr, ...), a child process that inherited it, such as the web engine's) writes into
// the pipe, which is always emptied, and so never waits on the output.
//
// While the output takes nothing and the buffer is full, each line that arrives is dropped and
// counted: time is never lost, lines may be. A line that says so takes their place once lines get
// through again ("37 log lines were lost: standard error was not taking them"). A line cut by the
// drop ends where it was cut. Should the output fail for good (its reader gone: the relay's writes
// raise no SIGPIPE), what it does not take is dropped and counted too.
class StandardErrorRelay {
public:
    // The buffer's size in bytes, about two thousand log lines; the thread writing holds at most as
    // much again.
    static constexpr std::size_t kCapacity = 256 * 1024;
    // How long the end of the program waits for lines still held to be written while the output
    // takes nothing (at exit(), and flushStandardError's callers before _exit).
    static constexpr double kEndFlushLimit = 0.25;
    // How long a flush waits at most while the output takes what it is given: only for the relay's
    // threads, which a busy machine may keep from the processor.
    static constexpr double kBusyFlushLimit = 2;

    // Takes the descriptor over. When it cannot (no such descriptor, no pipe to be had), it leaves
    // the descriptor as it was and relays nothing (active() is false). A relay of STDERR_FILENO
    // is the process's relay of standard error (standardErrorRelay) while it lives, and handles
    // each of SIGABRT, SIGSEGV, SIGBUS, SIGILL and SIGFPE that nothing handles yet: its handler
    // (on the thread's alternate stack where it has one) writes out what waits
    // (writeOutBeforeDeath), and the signal's default action ends the process. A handler set
    // later (the crash capture's) takes its place and writes out itself. The relay's end gives
    // the signals it still handles their default action back. The relay's own descriptors are
    // all 3 or above, whichever of the standard three the process started without.
    explicit StandardErrorRelay(int descriptor, std::size_t capacity = kCapacity);
    // Waits up to kEndFlushLimit for what is held, gives the descriptor its output back and ends
    // the threads. A write the output does not take at all holds this: a test makes its output take
    // what is held before.
    ~StandardErrorRelay();
    StandardErrorRelay(const StandardErrorRelay&) = delete;
    StandardErrorRelay& operator=(const StandardErrorRelay&) = delete;

    bool active() const;
    // The output the descriptor had (the relay's copy of it; the descriptor itself while inactive).
    int output() const;
    // Waits for what was written to the descriptor before the call to reach the output (written,
    // or dropped and counted); true once it has. What is written during the call (a child that
    // keeps writing) is not waited for. An output that takes nothing for `seconds` ends the wait then: nothing here waits on
    // the output itself. While it takes what it is given, the wait is for the relay's threads
    // alone, and goes on up to kBusyFlushLimit (or `seconds`, if longer).
    bool flush(double seconds);
    // The lines dropped so far.
    std::uint64_t linesLost() const;

    // The program's: relays standard error for the rest of the process (later calls do nothing) and
    // flushes it within kEndFlushLimit at exit(). Under a sanitizer, its reports go straight to the
    // output: a report is written as the process dies.
    static void relayStandardError();
    // The process's relay of standard error, or null.
    static StandardErrorRelay* standardErrorRelay();

    // For a fatal signal's handler, just before the process dies (async-signal-safe, no memory
    // allocated): for at most 0.2 s, writes to the output what waits in the pipe (where the output
    // takes it at once, and not to an output whose reader has gone) and lets the relay's writer finish what it holds. Nothing without a relay.
    static void writeOutBeforeDeath();

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Flushes the process's relay of standard error (StandardErrorRelay::flush); true without one.
bool flushStandardError(double seconds);
// The standard error to hand a child process: the output the process's relay writes to, else
// STDERR_FILENO.
int standardErrorForChildren();

} // namespace pf
