/*
 * Installs the kit's crash capture and turns a crash record left by an earlier run into an error
 * record. install first collects what the last run left, then gathers the program image's facts.
 * It then truncates the record file and writes a prologue of those facts, and sets the signal
 * handlers and the terminate handler. At a crash, handleSignal or handleTerminate writes the crash
 * part once through writeCrash, using only write() on the open descriptor and the session and
 * version buffers that setSessionAndVersion keeps current. At the next launch parseRecord reads
 * the file back and contextForRecord builds the error record's text.
 */
#include "analytics/TallyCrash.h"

#include "analytics/TLANBaseEvent.h"
#include "analytics/TLANUtil.h"
#include "analytics/Tally.h"
#include "analytics/TallyPrivate.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SignalStack.h"
#include "platform/foundation/StandardErrorRelay.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <mutex>
#include <time.h>
#include <unistd.h>

using tally_detail::internal;

namespace {

// The record file's first line; parseRecord returns nullopt for any text whose first line differs,
// so an empty file or a file in another format yields no record.
constexpr const char* kMagic = "TALLY-CRASH 1";
// The signals install hooks; SIGTRAP has a name in signalName but gets no handler here.
constexpr int kSignals[] = { SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS };
// Size of each fixed buffer the handler reads; copyField keeps at most 255 characters plus the
// terminator, and handleTerminate cuts the exception text to the same size.
constexpr size_t kFieldSize = 256;

// Set by the first install and never cleared, even when the record file cannot be opened, so
// install does its work at most once per process.
std::atomic<bool> installed { false };
// Makes writeCrash run once per process: a second fault, or the abort that follows an uncaught
// exception, adds no second crash part.
std::atomic<bool> recordWritten { false };
// The record file's descriptor, opened by install and kept open so a handler only has to write();
// while it is -1 writeCrash writes nothing.
int crashFd = -1;
// Fixed buffers the handlers write; each is a complete NUL-terminated string at all times (the
// length is published last).
char sessionBuffer[kFieldSize];
char versionBuffer[kFieldSize];
// Serializes setSessionAndVersion callers; the handlers read the buffers without it, since a
// signal handler must not take a lock.
std::mutex bufferMutex;

// ---- Async-signal-safe output

void writeAll(const char* text, size_t length)
{
    // Loops because write() may take only part of the text; a return of 0 or an error ends the
    // output, as a handler has nothing else to fall back on.
    while (length > 0) {
        ssize_t n = ::write(crashFd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

void writeText(const char* text) { writeAll(text, std::strlen(text)); }

void writeNumber(long long value)
{
    // Formats without printf, which is not async-signal-safe; 24 bytes hold the 20 digits of the
    // largest 64-bit magnitude plus a sign.
    char digits[24];
    int i = sizeof digits;
    bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the most negative value from overflowing. Example: -42
    // gives v = 42, the loop puts '2' then '4' from the end, the sign goes before them, and "-42"
    // is written.
    unsigned long long v = negative ? 0ULL - (unsigned long long)value : (unsigned long long)value;
    do {
        digits[--i] = char('0' + v % 10);
        v /= 10;
    } while (v && i > 1);
    if (negative)
        digits[--i] = '-';
    writeAll(digits + i, sizeof digits - size_t(i));
}

// The crash part of the record: once per process, whatever crashes after.
void writeCrash(const char* signalName, const char* exceptionText)
{
    // exchange tests and sets the flag in one step, so two threads crashing together produce a
    // single crash part.
    if (crashFd < 0 || recordWritten.exchange(true))
        return;
    if (signalName) {
        writeText("signal ");
        writeText(signalName);
    } else {
        writeText("exception ");
        writeText(exceptionText);
    }
    // The layout parseRecord expects: a "signal" or "exception" line, then "time", "session",
    // "version", the "stack" marker, one frame per line and "end".
    writeText("\ntime ");
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    writeNumber(now.tv_sec);
    writeText("\nsession ");
    writeText(sessionBuffer);
    writeText("\nversion ");
    writeText(versionBuffer);
    writeText("\nstack\n");
    void* frames[128];
    int count = backtrace(frames, 128);
    // backtrace_symbols_fd writes straight to the descriptor instead of returning allocated
    // strings as backtrace_symbols does.
    backtrace_symbols_fd(frames, count, crashFd);
    writeText("end\n");
    // Pushes the record to disk before the process dies by the re-raised signal or abort.
    fsync(crashFd);
}

void restoreDefault(int signal)
{
    struct sigaction action {};
    // SIG_DFL makes the re-raise in handleSignal run the default action instead of entering the
    // handler again.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void handleSignal(int signal, siginfo_t*, void*)
{
    // errno is saved and restored because the writes inside may change it under the interrupted
    // code.
    int saved = errno;
    writeCrash(TallyCrash::signalName(signal), nullptr);
    // What the process said last on standard error (the C library's reason for an abort, say)
    // still reaches it.
    pf::StandardErrorRelay::writeOutBeforeDeath();
    restoreDefault(signal);
    errno = saved;
    // Pending until the handler returns (the signal is blocked meanwhile), then the default action.
    raise(signal);
}

void handleTerminate()
{
    // Stays "unknown exception" when there is no current exception or it is not a std::exception.
    char text[kFieldSize] = "unknown exception";
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            // snprintf cuts a long what() text to 255 characters.
            std::snprintf(text, sizeof text, "%s", error.what());
        } catch (...) {
        }
    }
    // Line breaks become spaces so the text stays on its "exception" line; parseRecord would
    // otherwise read the rest as further keys.
    for (char* c = text; *c; ++c)
        if (*c == '\n' || *c == '\r')
            *c = ' ';
    // The record is written before the notification, so it exists even if an observer hangs or
    // throws.
    writeCrash(nullptr, text);
    // Observers may save what they must keep; the kit saves its records held in memory. Once: a
    // second uncaught exception in an observer only ends the process.
    static std::atomic<bool> posted { false };
    if (!posted.exchange(true)) {
        try {
            std::exception_ptr exception = std::current_exception();
            // The object is the address of a local exception_ptr that lives until abort; anything
            // thrown while posting is swallowed so abort still runs.
            pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(
                Tally::kCrashCatchNotification, &exception, pf::Value::makeDictionary({ { "reason", pf::Value(std::string(text)) } }));
        } catch (...) {
        }
    }
    // abort raises SIGABRT; its handler finds recordWritten already set, so it only relays
    // standard error and re-raises, and the record keeps the exception rather than the signal.
    std::abort();
}

void copyField(char (&buffer)[kFieldSize], const std::string& text)
{
    // Text longer than 255 bytes is cut; newlines become spaces to keep the record line-based,
    // while carriage returns are kept.
    size_t length = std::min(text.size(), kFieldSize - 1);
    buffer[length] = '\0';
    for (size_t i = length; i-- > 0;)
        buffer[i] = (text[i] == '\n') ? ' ' : text[i];
}

// ---- The program's image

struct ImageSearch {
    pf::Dictionary facts;
};

// At least eight hex digits after "0x": 0x400000 becomes "0x00400000".
std::string hex8(unsigned long long value) { return pf::format("0x%08llx", value); }

int visitImage(dl_phdr_info* info, size_t, void* context)
{
    auto& search = *static_cast<ImageSearch*>(context);
    const ElfW(Ehdr)* header = nullptr;
    unsigned long long textAddress = 0;
    std::string uuid;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        // The load segment at file offset 0 maps the ELF header, so its run-time address is the
        // load bias plus its p_vaddr.
        if (segment.p_type == PT_LOAD && segment.p_offset == 0 && !header)
            header = reinterpret_cast<const ElfW(Ehdr)*>(info->dlpi_addr + segment.p_vaddr);
        // The first executable load segment's link-time address, without the load bias, is what
        // gets recorded as the slide address.
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) && !textAddress)
            textAddress = segment.p_vaddr;
        if (segment.p_type == PT_NOTE && uuid.empty()) {
            auto note = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
            auto end = note + segment.p_memsz;
            // Walks the note entries; name and description are each padded to 4 bytes, and an
            // entry that runs past the segment ends the walk.
            while (note + sizeof(ElfW(Nhdr)) <= end) {
                auto n = reinterpret_cast<const ElfW(Nhdr)*>(note);
                const unsigned char* name = note + sizeof(ElfW(Nhdr));
                const unsigned char* desc = name + ((n->n_namesz + 3) & ~3u);
                if (desc + n->n_descsz > end)
                    break;
                // Only a GNU build id of at least 16 bytes is used; its first 16 bytes are shown
                // as upper-case hex in 8-4-4-4-12 groups, with dashes after bytes 4, 6, 8 and 10.
                if (n->n_type == NT_GNU_BUILD_ID && n->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 && n->n_descsz >= 16) {
                    static const char hex[] = "0123456789ABCDEF";
                    for (int b = 0; b < 16; ++b) {
                        if (b == 4 || b == 6 || b == 8 || b == 10)
                            uuid += '-';
                        uuid += hex[desc[b] >> 4];
                        uuid += hex[desc[b] & 15];
                    }
                    break;
                }
                note = desc + ((n->n_descsz + 3) & ~3u);
            }
        }
    }
    char path[4096];
    // readlink adds no terminator, so the string is built from the returned length; on failure the
    // name is "unknown".
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string image = length > 0 ? std::string(path, size_t(length)) : std::string("unknown");
    // rfind gives npos when there is no slash, and npos + 1 wraps to 0, so the whole path is kept.
    search.facts.set("image_name", pf::Value(image.substr(image.rfind('/') + 1)));
    search.facts.set("image_base_address", pf::Value(hex8((unsigned long long)(uintptr_t)header)));
    // The key depends on pointer size; contextForRecord reads binary_slide_address when present,
    // else slide_address.
    search.facts.set(sizeof(void*) == 8 ? "binary_slide_address" : "slide_address", pf::Value(hex8(textAddress)));
    if (!uuid.empty())
        search.facts.set("binary_uuid", pf::Value(uuid));
    const char* arch = "???";
    if (header) {
        switch (header->e_machine) {
        case EM_386:
            arch = "i386";
            break;
        case EM_X86_64:
            arch = "x86_64";
            break;
        case EM_ARM:
            arch = "arm-unknown";
            break;
        case EM_PPC:
            arch = "powerpc";
            break;
        default:
            break;
        }
    }
    search.facts.set("cpu_arch", pf::Value(arch));
    return 1; // the first entry is the program itself
}

std::string valueText(const pf::Dictionary& facts, const char* key)
{
    // Missing keys and non-string values read as "(null)", which is how a fact the image did not
    // provide, such as a build id, shows in the context.
    const pf::Value& value = facts.get(key);
    return value.isString() ? value.string() : "(null)";
}

} // namespace

namespace tally_detail {

// Called with state.mutex held and takes bufferMutex inside, so the lock order is state first,
// buffers second. Without an app version set, the bundle's CFBundleVersion is used.
void sessionIdChangedLocked(const TallyInternal& state)
{
    std::string version = state.appVersion;
    if (version.empty())
        version = pf::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleVersion").stringValue();
    TallyCrash::setSessionAndVersion(state.sessionId, version);
}

void collectPendingCrashRecord()
{
    // A crash record read at one launch stays on disk, as "<file>.pending", until a save has put
    // its error record into the cache file.
    std::string path = TallyCrash::crashFilePath();
    std::string pending = path + ".pending";
    std::vector<TallyCrash::Record> records;
    bool crashInFile = false;
    // The pending file is read first: it holds a record from an earlier launch whose error record
    // was not saved yet, and the main file may add a newer crash.
    for (const std::string& file : { pending, path }) {
        auto data = pf::readFile(file);
        if (!data)
            continue;
        auto record = TallyCrash::parseRecord(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        if (!record)
            continue;
        if (file == path)
            crashInFile = true;
        // Versions are compared case-insensitively; a record written by version "2.0" while "2.1"
        // runs is dropped.
        if (pf::asciiCaseInsensitiveCompare(record->version, TLANUtil::appVersionString()) != 0) {
            Tally::log("a crash record of version %@ is dropped", record->version);
            continue;
        }
        records.push_back(std::move(*record));
    }
    // Renaming replaces any older pending file, whose record is already in records; install
    // truncates the main path afterwards.
    if (crashInFile)
        std::rename(path.c_str(), pending.c_str());
    // With no usable record the pending file has no further use.
    if (records.empty()) {
        std::remove(pending.c_str());
        return;
    }
    // The error records belong to this version (the cache file's are read only for it).
    auto defaults = pf::UserDefaults::standardUserDefaults();
    defaults->setObject_forKey(pf::Value(TLANUtil::appVersionString()), "TLAppVersion");
    defaults->synchronize();
    for (size_t i = 0; i < records.size(); ++i) {
        const TallyCrash::Record& record = records[i];
        TLANError error;
        pf::Date when(double(record.time));
        error.date = when.formattedInDefaultTimeZone("%Y-%m-%d");
        error.time = when.formattedInDefaultTimeZone("%H:%M:%S");
        error.ts = double(record.time);
        error.session_id = record.session;
        error.context = TallyCrash::contextForRecord(record);
        Tally::log("%@", error.context);
        std::function<void()> done;
        // Only the last store removes the pending file, so if the process ends before that save,
        // every record is read again at the next launch.
        if (i + 1 == records.size())
            done = [pending] { std::remove(pending.c_str()); };
        internal().storeErrorRecord(error.attributes(), std::move(done));
    }
}

} // namespace tally_detail

const char* TallyCrash::signalName(int signal)
{
    switch (signal) {
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGSEGV:
        return "SIGSEGV";
    case SIGTRAP:
        return "SIGTRAP";
    default:
        return "";
    }
}

std::string TallyCrash::crashFilePath()
{
    const pf::Value& identifier = pf::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier");
    // A hidden file in Caches named after the bundle identifier; without a string identifier the
    // name is just "._tally_crash.txt".
    return pf::cachesDirectory() + "/." + (identifier.isString() ? identifier.string() : std::string()) + "_tally_crash.txt";
}

void TallyCrash::setSessionAndVersion(const std::string& session, const std::string& version)
{
    // Both fields change under one lock so concurrent callers cannot leave one call's session
    // beside another call's version.
    std::lock_guard lock(bufferMutex);
    copyField(sessionBuffer, session);
    copyField(versionBuffer, version);
}

pf::Dictionary TallyCrash::imageFacts()
{
    ImageSearch search;
    dl_iterate_phdr(visitImage, &search);
    return search.facts;
}

bool TallyCrash::isInstalled() { return installed.load(); }

void TallyCrash::install()
{
    if (installed.exchange(true))
        return;
    // What the last run left, before the file starts afresh.
    tally_detail::collectPendingCrashRecord();
    // The facts are computed once, kept in state.error_support_info and written into the prologue.
    pf::Dictionary facts = imageFacts();
    {
        TallyInternal& state = internal();
        std::lock_guard lock(state.mutex);
        state.error_support_info = facts;
        // Fills the handler's session and version buffers before any handler is set.
        tally_detail::sessionIdChangedLocked(state);
    }
    pf::createDirectoryWithParents(pf::cachesDirectory());
    // O_TRUNC empties the file, which is why the last run's record is collected first; O_CLOEXEC
    // keeps the descriptor out of programs this process executes.
    crashFd = ::open(crashFilePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (crashFd < 0) {
        Tally::logLine("crash capture is off: the crash record file cannot be opened");
        return;
    }
    std::string prologue = std::string(kMagic) + "\n";
    // Each fact becomes "fact <key> <value>"; parseRecord takes the key up to the next space and
    // the rest as the value.
    for (const auto& [key, value] : facts)
        prologue += "fact " + key + " " + value.stringValue() + "\n";
    writeAll(prologue.data(), prologue.size());
    // Loads the unwinder now, so that the handler never has to.
    void* frames[4];
    backtrace(frames, 4);

    // The handlers run on the faulting thread's alternate stack: this thread's is made here, the
    // threads pf starts make their own (threads made by libraries have none).
    pf::SignalStack::ensureForCurrentThread();
    // SA_ONSTACK puts the handler on the alternate stack; the empty sa_mask blocks nothing extra,
    // while the caught signal itself stays blocked until its handler returns.
    for (int signal : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = handleSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    // Set after the signal handlers, so handleTerminate's abort is caught by the SIGABRT handler.
    std::set_terminate(handleTerminate);
}

std::optional<TallyCrash::Record> TallyCrash::parseRecord(std::string_view text)
{
    std::vector<std::string> lines = pf::componentsSeparatedByString(text, "\n");
    if (lines.empty() || lines[0] != kMagic)
        return std::nullopt;
    Record record;
    bool crashed = false, inStack = false, ended = false;
    // Keys are the text before the first space and unknown keys are ignored; once "stack" is seen,
    // every non-empty line up to "end" is a frame.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (inStack) {
            if (line == "end") {
                ended = true;
                break;
            }
            if (!line.empty())
                record.stack.push_back(pf::validUTF8(line));
            continue;
        }
        size_t space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? std::string() : pf::validUTF8(line.substr(space + 1));
        if (key == "fact") {
            size_t split = value.find(' ');
            if (split != std::string::npos)
                record.imageFacts.set(value.substr(0, split), pf::Value(value.substr(split + 1)));
        } else if (key == "signal") {
            record.signal = value;
            crashed = true;
        } else if (key == "exception") {
            record.exception = value;
            crashed = true;
        } else if (key == "time") {
            record.time = pf::integerValueOfString(value);
        } else if (key == "session") {
            record.session = value;
        } else if (key == "version") {
            record.version = value;
        } else if (key == "stack") {
            inStack = true;
        }
    }
    (void)ended; // a stack cut short by a second fault still makes a record
    // A file holding only the prologue, as left by a run that did not crash, gives nullopt.
    if (!crashed)
        return std::nullopt;
    return record;
}

std::string TallyCrash::contextForRecord(const Record& record)
{
    // Example: signal SIGSEGV gives "Application received signal SIGSEGV", a fixed "(null)" line,
    // the frames one per line, then a blank line and the dSYM UUID, CPU Type, Slide Address,
    // Binary Image and Base Address lines.
    std::string reason = record.signal.empty() ? "Uncaught exception: " + record.exception : "Application received signal " + record.signal;
    std::string stack = pf::componentsJoinedByString(record.stack, "\n");
    std::string context = pf::format("%@\n%@\n%@", reason, "(null)", stack);
    const pf::Dictionary& facts = record.imageFacts;
    std::string slide = facts.contains("binary_slide_address") ? valueText(facts, "binary_slide_address") : valueText(facts, "slide_address");
    return pf::format("%@\n\ndSYM UUID: %@\nCPU Type: %@\nSlide Address: %@\nBinary Image: %@\nBase Address: %@\n", context,
                      valueText(facts, "binary_uuid"), valueText(facts, "cpu_arch"), slide, valueText(facts, "image_name"),
                      valueText(facts, "image_base_address"));
}

// ---- The facade's part

void Tally::setCrashReportEnabled(bool enabled)
{
    TallyInternal& state = internal();
    {
        std::lock_guard lock(state.mutex);
        state.crashReportEnabled = enabled;
    }
    // Turning reports off only clears the flag; handlers already installed stay in place.
    if (!enabled)
        return;
    // Installation runs 0.01 s later through DelayedPerform, keyed by the state object and the
    // name.
    pf::DelayedPerform::performAfterDelay(&state, "installUncaughtExceptionHandler", 0.01, [] { installUncaughtExceptionHandler(); });
    {
        std::lock_guard lock(state.mutex);
        if (state.crashCatchObserved)
            return; // one observation, however often crash reports are turned on
        state.crashCatchObserved = true;
    }
    auto token = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        kCrashCatchNotification, nullptr, nullptr, [](const pf::Notification& notification) { saveCrashInfo(notification); });
    std::lock_guard lock(state.mutex);
    state.observers.push_back(token);
}

void Tally::saveCrashInfo(const pf::Notification& /*notification*/)
{
    // The error record itself comes from the crash record file at the next launch.
    auto defaults = pf::UserDefaults::standardUserDefaults();
    // The version is stamped even when the lock below cannot be taken.
    defaults->setObject_forKey(pf::Value(TLANUtil::appVersionString()), "TLAppVersion");
    defaults->synchronize();
    TallyInternal& state = internal();
    bool active;
    {
        // try_to_lock because the crashing thread may already hold state.mutex, and blocking on it
        // would hang the dying process; when it is busy nothing is saved.
        std::unique_lock lock(state.mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return;
        state.crashed = true;
        active = state.sessionActive;
    }
    // The session ends outside the lock, then saveNow writes what is held in memory.
    if (active)
        markTerminatedTime();
    state.saveNow(false);
}

void Tally::installUncaughtExceptionHandler() { TallyCrash::install(); }
