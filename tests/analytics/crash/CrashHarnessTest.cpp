// Children of this program crash with the kit's crash capture installed; the next "launch" (another
// child) must upload exactly one error record for it, and the one after none.

#include "analytics/Tally.h"
#include "analytics/TallyCrash.h"
#include "analytics/TallyInternal.h"
#include "analytics/TallyJsonParser.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Thread.h"
#include "tests/support/AnalyticsServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <spawn.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kAppKey = "6c0b9e27d4a1f53e8b72c0d9";

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

volatile int sink;

#pragma GCC diagnostic ignored "-Winfinite-recursion"
int overflow(int depth)
{
    volatile char block[1024];
    block[0] = char(depth);
    return overflow(depth + 1) + block[0];
}

void crash(const std::string& kind)
{
    if (kind == "segv") {
        // A read of a page mapped without access: a real SIGSEGV from the hardware. A null load would
        // not do: the undefined-behaviour sanitizer stops it before it reaches memory.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            std::_Exit(5);
        sink = *static_cast<volatile int*>(page);
    } else if (kind == "overflow") {
        sink = overflow(0);
    } else if (kind == "thread-overflow") {
        pf::Thread thread([] { sink = overflow(0); }, "overflow");
        thread.start();
        thread.join();
    } else if (kind == "abort") {
        std::abort();
    } else if (kind == "exception") {
        throw std::runtime_error("the level table is gone");
    } else if (kind == "bus") {
        // A mapping past the end of its file: touching it is a real SIGBUS.
        std::string path = pf::temporaryDirectory() + "/short";
        pf::createDirectoryWithParents(pf::temporaryDirectory());
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ::ftruncate(fd, 4096);
        auto* bytes = static_cast<volatile char*>(::mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ::ftruncate(fd, 0);
        bytes[100] = 1;
    } else if (kind == "pipe") {
        int fds[2];
        ::pipe(fds);
        ::close(fds[0]);
        ::write(fds[1], "x", 1);
    }
    std::_Exit(3);
}

// Polls for something another thread or process does, for at most ten seconds.
bool waitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

bool fileHolds(const std::string& path, const std::string& text)
{
    auto data = pf::readFile(path);
    return data && std::string(data->begin(), data->end()).find(text) != std::string::npos;
}

// What the exit handler below needs, kept where no destructor reaches it.
struct ExitDuringUpload {
    char release[4096];   // the server's release file: the held upload fails, the backup takes it
    char cacheFile[4096]; // gone once the kit's worker has saved after the backup's answer
};
ExitDuringUpload* exitDuringUpload = nullptr;

// Registered before anything of the kit or the platform is made, so it runs after the static data
// made since is destroyed (and after the handlers libraries registered meanwhile): the upload the
// process was waiting for ends only now, and the worker finishes it during the exit. Plain system
// calls only: the platform's own code may be gone by then.
void finishUploadDuringExit()
{
    int fd = ::open(exitDuringUpload->release, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
        ::close(fd);
    for (int i = 0; i < 1000 && ::access(exitDuringUpload->cacheFile, F_OK) == 0; ++i)
        ::usleep(10000);
}

// The child's side, run before the tests when the harness asks for it.
[[noreturn]] void runChild()
{
    if (env("TK_TALLY_CHILD") == "exit-during-upload") {
        exitDuringUpload = new ExitDuringUpload {};
        std::atexit(finishUploadDuringExit);
    }
    if (!env("TK_TALLY_CLOCK").empty())
        pf::Clock::useVirtualTime(pf::doubleValueOfString(env("TK_TALLY_CLOCK")));
    pf::setAppHomeDirectoryOverride(env("TK_TALLY_HOME"));
    pf::DeviceInfo::setIPv4InterfacesOverride(std::vector<pf::DeviceInfo::NetworkInterface> { { "eth0", false, false } });
    Tally::setAppVersion(env("TK_TALLY_VERSION"));
    std::string role = env("TK_TALLY_CHILD");
    // Installed by hand below, without a run loop; the crash notice is observed when asked.
    Tally::setCrashReportEnabled(role == "exception-kept");
    Tally::startWithAppkey_reportPolicy_channelId(kAppKey, 0, "");
    Tally::installUncaughtExceptionHandler();
    if (role == "launch") {
        Tally::startSession(pf::Notification {});
        Tally::sharedInternal().waitUntilIdle();
        std::_Exit(0);
    }
    if (role == "upload-crash") {
        // The launch's upload hangs at the server; records made meanwhile reach the cache file
        // within a second; then the process dies.
        Tally::startSession(pf::Notification {});
        Tally::event("e1");
        if (!waitUntil([] { return fileHolds(env("TK_TALLY_SERVER") + "/records.jsonl", "/app_logs"); }))
            std::_Exit(6);
        Tally::event("during");
        pf::Clock::advance(TallyInternal::kSaveDelay);
        if (!waitUntil([] { return fileHolds(TallyInternal::cacheFilePath(), "during"); }))
            std::_Exit(7);
        std::ofstream(env("TK_TALLY_HOME") + "/session.txt") << Tally::sessionID();
        std::abort();
    }
    if (role == "exit-during-upload") {
        // The program ends normally while the launch's upload waits for the primary host.
        std::snprintf(exitDuringUpload->release, sizeof exitDuringUpload->release, "%s/release", env("TK_TALLY_SERVER").c_str());
        std::snprintf(exitDuringUpload->cacheFile, sizeof exitDuringUpload->cacheFile, "%s", TallyInternal::cacheFilePath().c_str());
        Tally::startSession(pf::Notification {});
        if (!waitUntil([] { return fileHolds(env("TK_TALLY_SERVER") + "/records.jsonl", "/app_logs"); }))
            std::_Exit(6);
        std::ofstream(env("TK_TALLY_HOME") + "/session.txt") << Tally::sessionID();
        std::exit(0);
    }
    if (role == "exception-kept") {
        Tally::startSession(pf::Notification {});
        Tally::sharedInternal().waitUntilIdle(); // the launch is sent
        std::ofstream(env("TK_TALLY_HOME") + "/session.txt") << Tally::sessionID();
        Tally::event("kept"); // in memory only when the exception comes
        crash("exception");
    }
    if (role == "double")
        Tally::installUncaughtExceptionHandler();
    std::ofstream(env("TK_TALLY_HOME") + "/session.txt") << Tally::sessionID();
    crash(role == "double" ? "segv" : role);
    std::_Exit(4);
}

// The child's entry: this program run with the filter CrashChild.Run and the role in the environment.
TEST(CrashChild, Run)
{
    if (env("TK_TALLY_CHILD").empty())
        GTEST_SKIP() << "run by the harness only";
    runChild();
}

// Runs this program as a child in a role; its wait status. `extra`: more environment words.
int runAs(const std::string& role, const std::string& home, const std::string& version, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> words;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 8) != "TK_TALLY" && std::string_view(*e).substr(0, 12) != "ASAN_OPTIONS")
            words.push_back(*e);
    words.push_back("TK_TALLY_CHILD=" + role);
    words.push_back("TK_TALLY_HOME=" + home);
    words.push_back("TK_TALLY_VERSION=" + version);
    words.insert(words.end(), extra.begin(), extra.end());
    // The sanitizer's own fatal-signal handling would stand in front of the kit's.
    words.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=0:use_sigaltstack=0");
    std::vector<char*> envp;
    for (auto& word : words)
        envp.push_back(word.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=CrashChild.Run";
    std::string uncaught = "--gtest_catch_exceptions=0";
    char* argv[] = { self.data(), filter.data(), uncaught.data(), nullptr };
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

class CrashHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.started());
        std::string pattern = (std::filesystem::temp_directory_path() / "tally-crash-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        using Role = tk::test::AnalyticsServer::Role;
        std::ofstream(home_ + "/settings.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                                 << "<key>analyticsUploadHost</key><string>" << server_.host(Role::Primary) << "</string>"
                                                 << "<key>analyticsUploadBackupHost</key><string>" << server_.host(Role::Backup) << "</string>"
                                                 << "</dict></plist>\n";
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    // The error records of the server's uploads since `from`.
    std::vector<pf::Value> errorsSince(size_t from)
    {
        std::vector<pf::Value> errors;
        auto records = server_.records();
        for (size_t i = from; i < records.size(); ++i) {
            TallyJsonParser parser;
            pf::Value record = parser.objectWithString(records[i]).value_or(pf::Value());
            EXPECT_TRUE(record["rejected"].isNull()) << records[i];
            const pf::Value& list = record["document"]["body"]["error"];
            if (list.isArray())
                errors.insert(errors.end(), list.array().begin(), list.array().end());
        }
        return errors;
    }

    std::string session()
    {
        std::ifstream in(home_ + "/session.txt");
        std::string text;
        std::getline(in, text);
        return text;
    }

    tk::test::AnalyticsServer server_;
    std::string home_;
};

TEST_F(CrashHarness, EachCrashBecomesOneErrorRecordAtTheNextLaunch)
{
    struct Case {
        const char* role;
        int signal;
        const char* reason;
    };
    const Case cases[] = {
        { "segv", SIGSEGV, "Application received signal SIGSEGV" },
        { "overflow", SIGSEGV, "Application received signal SIGSEGV" },
        { "thread-overflow", SIGSEGV, "Application received signal SIGSEGV" },
        { "abort", SIGABRT, "Application received signal SIGABRT" },
        { "exception", SIGABRT, "Uncaught exception: the level table is gone" },
        { "bus", SIGBUS, "Application received signal SIGBUS" },
        { "double", SIGSEGV, "Application received signal SIGSEGV" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        int status = runAs(c.role, home_, "1.0");
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        std::string crashed = session();
        size_t before = server_.records().size();
        ASSERT_EQ(runAs("launch", home_, "1.0"), 0);
        auto errors = errorsSince(before);
        ASSERT_EQ(errors.size(), 1u);
        std::string context = errors[0]["context"].stringValue();
        EXPECT_EQ(context.rfind(c.reason, 0), 0u) << context;
        EXPECT_NE(context.find("CPU Type: x86_64"), std::string::npos) << context;
        EXPECT_EQ(context.find("dSYM UUID: (null)"), std::string::npos) << context;
        EXPECT_NE(context.find("Binary Image: test_analytics_crash"), std::string::npos) << context;
        EXPECT_EQ(errors[0]["session_id"].stringValue(), crashed);
        EXPECT_EQ(errors[0]["message_type"].stringValue(), "error");

        before = server_.records().size();
        ASSERT_EQ(runAs("launch", home_, "1.0"), 0);
        EXPECT_TRUE(errorsSince(before).empty());
    }
}

TEST_F(CrashHarness, BrokenPipesAndNewVersionsLeaveNoRecord)
{
    int status = runAs("pipe", home_, "1.0");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    size_t before = server_.records().size();
    ASSERT_EQ(runAs("launch", home_, "1.0"), 0);
    EXPECT_TRUE(errorsSince(before).empty());

    status = runAs("segv", home_, "1.0");
    ASSERT_TRUE(WIFSIGNALED(status));
    before = server_.records().size();
    ASSERT_EQ(runAs("launch", home_, "2.0"), 0); // an update came between
    EXPECT_TRUE(errorsSince(before).empty());
}

// Each record the server took, counted once; the lines of one session.
std::map<std::string, int> ofSession(const std::map<std::string, int>& counts, const std::string& session)
{
    std::map<std::string, int> lines;
    for (const auto& [line, count] : counts)
        if (line.find(" " + session + " ") != std::string::npos)
            lines[line] = count;
    return lines;
}

TEST_F(CrashHarness, RecordsOfACrashDuringAnUploadAreSentOnceAtTheNextLaunch)
{
    using Role = tk::test::AnalyticsServer::Role;
    server_.script(Role::Primary, "/app_logs", "hang");
    server_.script(Role::Backup, "/app_logs", "hang");
    int status = runAs("upload-crash", home_, "1.0", { "TK_TALLY_CLOCK=1767225600", "TK_TALLY_SERVER=" + server_.folder() });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    std::string crashed = session();
    server_.script(Role::Primary, "/app_logs", "ok");
    server_.releaseHangs();
    for (const char* clock : { "1767312000", "1767398400" }) { // two later launches, a day apart
        SCOPED_TRACE(clock);
        ASSERT_EQ(runAs("launch", home_, "1.0", { std::string("TK_TALLY_CLOCK=") + clock }), 0);
        auto counts = server_.acceptedCounts();
        const std::map<std::string, int> expected {
            { "launch " + crashed + " ", 1 },
            { "event " + crashed + " e1", 1 },
            { "event " + crashed + " during", 1 },
            { "error " + crashed + " Application received signal SIGABRT", 1 },
        };
        EXPECT_EQ(ofSession(counts, crashed), expected);
        for (const auto& [line, count] : counts)
            EXPECT_EQ(count, 1) << line;
    }
}

TEST_F(CrashHarness, AnUploadThatEndsWhileTheProgramExitsEndsCleanly)
{
    using Role = tk::test::AnalyticsServer::Role;
    server_.script(Role::Primary, "/app_logs", "hang");
    server_.script(Role::Backup, "/app_logs", "ok");
    int status = runAs("exit-during-upload", home_, "1.0", { "TK_TALLY_SERVER=" + server_.folder() });
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string exited = session();
    const std::map<std::string, int> expected { { "launch " + exited + " ", 1 } };
    EXPECT_EQ(ofSession(server_.acceptedCounts(), exited), expected);
    // The worker saved after the answer: the next launch sends its own records only.
    server_.script(Role::Primary, "/app_logs", "ok");
    ASSERT_EQ(runAs("launch", home_, "1.0", { "TK_TALLY_CLOCK=1767312000" }), 0); // a day later: another session id
    EXPECT_EQ(ofSession(server_.acceptedCounts(), exited), expected);
}

TEST_F(CrashHarness, AnUncaughtExceptionSavesTheRecordsHeldInMemory)
{
    int status = runAs("exception-kept", home_, "1.0", { "TK_TALLY_CLOCK=1767225600" });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    std::string crashed = session();
    ASSERT_EQ(runAs("launch", home_, "1.0", { "TK_TALLY_CLOCK=1767312000" }), 0);
    const std::map<std::string, int> expected {
        { "launch " + crashed + " ", 1 },
        { "event " + crashed + " kept", 1 },
        { "terminate " + crashed + " ", 1 },
        { "error " + crashed + " Uncaught exception: the level table is gone", 1 },
    };
    EXPECT_EQ(ofSession(server_.acceptedCounts(), crashed), expected);
}

TEST(CrashRecord, ParsesOnlyWholeRecords)
{
    struct Case {
        const char* text;
        bool record;
    };
    const Case cases[] = {
        { "", false },
        { "TALLY-CRASH 1\nfact cpu_arch x86_64\n", false },
        { "TALLY-CRASH 1\nsignal SIGBUS\ntime 5\nsession S\nversion 1.0\nstack\nframe\nend\n", true },
        { "TALLY-CRASH 1\nsignal SIGBUS\ntime 5\nstack\nframe", true }, // cut short by a second fault
        { "garbage\nsignal SIGSEGV\n", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TallyCrash::parseRecord(c.text).has_value(), c.record) << c.text;
    auto record = TallyCrash::parseRecord("TALLY-CRASH 1\nfact binary_uuid AB\nsignal SIGFPE\ntime 7\nsession S1\nversion 2\nstack\na\nb\nend\n");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stack, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(record->session, "S1");
    EXPECT_EQ(record->time, 7);
    EXPECT_EQ(record->imageFacts.get("binary_uuid"), pf::Value("AB"));
}

} // namespace
