#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Crash capture of the analytics kit. Installed once per process (later calls do nothing): a crash
// record file in Caches is opened, the program's own image facts are written to it, and handlers
// are set for SIGABRT, SIGILL, SIGSEGV, SIGFPE and SIGBUS (on the faulting thread's alternate stack,
// so a stack overflow is caught too: the installing thread and every thread pf starts have one;
// threads made by libraries do not) and for std::terminate. A handler only write()s fixed buffers (signal,
// time, session, version) and the stack from backtrace_symbols_fd, once per crash, lets standard
// error's relay write out what waits (pf::StandardErrorRelay::writeOutBeforeDeath, at most 0.2 s),
// then restores the default action and raises the signal again, so the process dies by it. SIGPIPE
// is left alone.
// The next run turns the record into an error record of the cache file (the record file is kept,
// as "<file>.pending", until that is saved). Records held in memory at the crash and not yet saved
// (at most a second's) are lost; an uncaught exception first posts Tally::kCrashCatchNotification,
// whose kit observer saves them.
class TallyCrash {
public:
    // What a crash record file says.
    struct Record {
        pf::Dictionary imageFacts; // image_name, image_base_address, binary_slide_address / slide_address, binary_uuid, cpu_arch
        std::string signal;        // "SIGSEGV", ... (empty for an uncaught exception)
        std::string exception;     // the uncaught exception's text
        long long time = 0;        // seconds since 1970
        std::string session;
        std::string version;
        std::vector<std::string> stack;
    };

    static void install();
    static bool isInstalled();
    static std::string crashFilePath();
    // The record of a crash record file's text; nullopt when the text holds no crash (facts only,
    // empty, damaged).
    static std::optional<Record> parseRecord(std::string_view text);
    // The program's own image facts (from the loader's list and its build id).
    static pf::Dictionary imageFacts();
    // "Application received signal <name>" or the exception's text, the addresses line and the
    // stack, then the image facts: the context of the error record.
    static std::string contextForRecord(const Record& record);
    // Keeps the fixed buffers the handler writes in step with the kit.
    static void setSessionAndVersion(const std::string& session, const std::string& version);
    // The signal's name as the record writes it ("SIGBUS"); "" for a signal without a name.
    static const char* signalName(int signal);
};
