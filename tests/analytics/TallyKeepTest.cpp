// Records are neither lost nor sent twice: the cache file keeps what the server has not taken,
// saves come within a second of a record, a failed save keeps the records, and a return during an
// upload sends nothing again.

#include "tests/analytics/TallyFixture.h"

#include "platform/foundation/DelayedPerform.h"
#include "tests/support/WithoutPermissionOverride.h"

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace tk::test {
namespace {

using Role = AnalyticsServer::Role;
using Interfaces = std::vector<pf::DeviceInfo::NetworkInterface>;

class TallyKeep : public TallyFixture {
protected:
    // A server slower than a policy-2 stop's wait: once the upload reached it, another thread moves
    // virtual time past the wait's limit (the stop blocks the main thread meanwhile).
    class SlowServer {
    public:
        SlowServer(TallyKeep& test, size_t requestsBefore)
            : thread_([&test, requestsBefore] {
                  if (waitFor([&] { return test.received().size() > requestsBefore; }))
                      pf::Clock::advance(TallyInternal::kStopWait);
              })
        {
        }
        ~SlowServer() { thread_.join(); }

    private:
        std::thread thread_;
    };

    // Polls what a server process does, for at most kCapSeconds.
    static bool waitFor(const std::function<bool()>& condition)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kCapSeconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    void network(bool up) { pf::DeviceInfo::setIPv4InterfacesOverride(up ? Interfaces { { "eth0", false, false } } : Interfaces {}); }

    // Every record the server took counts once.
    void expectEachTakenOnce(size_t records)
    {
        auto counts = server_.acceptedCounts();
        EXPECT_EQ(counts.size(), records);
        for (const auto& [record, count] : counts)
            EXPECT_EQ(count, 1) << record;
    }

    std::vector<std::string> sessionsOf(const pf::Value& records)
    {
        std::vector<std::string> sessions;
        for (const pf::Value& record : records.isArray() ? records.array() : pf::Array())
            sessions.push_back(record["session_id"].stringValue());
        return sessions;
    }

    std::vector<std::string> tagsOf(const pf::Value& records)
    {
        std::vector<std::string> tags;
        for (const pf::Value& record : records.isArray() ? records.array() : pf::Array())
            tags.push_back(record["tag"].stringValue());
        return tags;
    }
};

TEST_F(TallyKeep, AReturnDuringTheStopsUploadSendsNothingTwice)
{
    server_.script(Role::Primary, AnalyticsServer::kUploadPath, "hold");
    start(7);
    ASSERT_EQ(Tally::reportPolicy(), 2);
    Tally::event_label("first", "x");
    {
        SlowServer slow(*this, 0); // the stop waits for the upload's answer a second, in vain
        resign();
    }
    ASSERT_EQ(received().size(), 1u);
    becomeActive(); // before the upload has ended
    Tally::event_label("second", "x");
    server_.releaseHangs();
    ASSERT_TRUE(runUntil([] { return !Tally::hasTallyJobRunning(); }));
    settle();
    resign();
    ASSERT_TRUE(waitForRequests(2));
    expectEachTakenOnce(6); // two launches, two events, two terminates
    EXPECT_EQ(received()[1]["document"]["body"]["launch"].count(), 1u);
    EXPECT_FALSE(std::filesystem::exists(TallyInternal::cacheFilePath()));
}

TEST_F(TallyKeep, APolicyTwoStopWaitsForItsUploadBeforeTheProcessEnds)
{
    struct Case {
        const char* answer;
        bool slow;         // the server answers only after the stop's wait
    };
    const Case cases[] = {
        { "ok", false },  // the server's answer is in: the file no longer holds the session
        { "hold", true }, // no answer within the wait: the file keeps the session until there is one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        server_.holdAgain();
        server_.script(Role::Primary, AnalyticsServer::kUploadPath, c.answer);
        relaunch(7);
        Tally::event_label("tap", "x");
        size_t before = received().size();
        double startedAt = pf::Clock::monotonic();
        {
            std::optional<SlowServer> slow;
            if (c.slow)
                slow.emplace(*this, before);
            post(pf::kApplicationWillTerminateNotification);
        }
        // The process ends here: what the next launch would read.
        EXPECT_EQ(received().size(), before + 1);
        pf::Value file = cacheFile();
        EXPECT_EQ(file["event"].count(), c.slow ? 1u : 0u) << file.description();
        EXPECT_EQ(file["terminate"].count(), c.slow ? 1u : 0u) << file.description();
        EXPECT_DOUBLE_EQ(pf::Clock::monotonic() - startedAt, c.slow ? TallyInternal::kStopWait : 0.0);
        server_.releaseHangs();
        ASSERT_TRUE(runUntil([] { return !Tally::hasTallyJobRunning(); }));
        settle();
        EXPECT_FALSE(std::filesystem::exists(TallyInternal::cacheFilePath()));
    }
    expectEachTakenOnce(6); // per run: its launch, the event, the terminate
}

// A policy-2 stop whose upload has no answer, on a clock nobody moves (a test whose server never
// answers), ends after a few seconds of real time: the test goes on to its checks instead of
// hanging. The records stay in the cache file and go once the server takes them.
TEST_F(TallyKeep, APolicyTwoStopOnAStandingClockEndsInRealTimeAndKeepsItsRecords)
{
    server_.script(Role::Primary, AnalyticsServer::kUploadPath, "hold");
    start(7);
    Tally::event_label("tap", "x");
    const double startedAt = pf::Clock::monotonic();
    const auto realStart = std::chrono::steady_clock::now();
    post(pf::kApplicationWillTerminateNotification);
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count(), TallyInternal::kVirtualClockWaitRealLimit);
    EXPECT_EQ(pf::Clock::monotonic(), startedAt) << "the clock stood";
    EXPECT_EQ(received().size(), 1u) << "the upload is at the server, without an answer";
    pf::Value file = cacheFile();
    EXPECT_EQ(file["event"].count(), 1u) << file.description();
    EXPECT_EQ(file["terminate"].count(), 1u) << file.description();

    server_.releaseHangs();
    ASSERT_TRUE(runUntil([] { return !Tally::hasTallyJobRunning(); }));
    settle();
    EXPECT_FALSE(std::filesystem::exists(TallyInternal::cacheFilePath()));
    expectEachTakenOnce(3); // the launch, the event, the terminate
}

// Writes that would make a file bigger than a few bytes fail, as on a full disk, while it lives.
class FullDisk {
public:
    FullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        rlimit small = old_;
        small.rlim_cur = 16; // room for the test server's release file
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit old_ {};
    void (*previous_)(int) = nullptr;
};

TEST_F(TallyKeep, AFailedRewriteAfterTheServerTookAJobLeavesNothingToSendAgain)
{
    server_.script(Role::Primary, AnalyticsServer::kUploadPath, "hold");
    start();
    ASSERT_TRUE(runUntil([&] { return received().size() == 1; }));
    ASSERT_EQ(cacheFile()["launch"].count(), 1u); // saved before the post
    Tally::event("during"); // not taken: the rewrite after the answer has this to write
    {
        FullDisk full;
        server_.releaseHangs();
        ASSERT_TRUE(runUntil([] { return !Tally::hasTallyJobRunning(); }));
        settle();
    }
    EXPECT_TRUE(logged("could not write the cache file"));
    EXPECT_FALSE(std::filesystem::exists(TallyInternal::cacheFilePath()));
    // The process ends before another save: the next run sends its own launch only (the disk
    // was full: what only memory held is gone).
    relaunch();
    ASSERT_TRUE(waitForRequests(2));
    expectEachTakenOnce(2);
}

TEST_F(TallyKeep, RecordsReachTheCacheFileWithinASecond)
{
    network(false);
    start();
    settle();
    EXPECT_EQ(cacheFile()["launch"].count(), 1u); // the launch is saved at once
    Tally::event("tap");
    Tally::event_attributes("buy", pf::Dictionary { { "item", pf::Value("hint") } });
    advance(TallyInternal::kSaveDelay);
    ASSERT_TRUE(runUntil([&] { return cacheFile()["event"].count() == 1 && cacheFile()["ekv"].count() == 1; }));
    EXPECT_EQ(cacheFile()["launch"].count(), 1u);
    // In memory still: the stop adds its terminate record, and the file holds each record once.
    resign();
    settle();
    pf::Value file = cacheFile();
    EXPECT_EQ(file["launch"].count(), 1u);
    EXPECT_EQ(file["event"].count(), 1u);
    EXPECT_EQ(file["terminate"].count(), 1u);
    EXPECT_EQ(file["ekv"].count(), 1u);
}

// When the desktop host ends the process without the quit (its main thread held elsewhere), its
// notification, posted on a thread of its own, ends the session and writes every record before it
// returns, the one made a moment before included.
TEST_F(TallyKeep, AnAbruptEndWritesTheSessionsEndAndEveryRecordAtOnce)
{
    network(false);
    start();
    settle();
    Tally::event("tap");
    std::thread([] {
        pf::NotificationCenter::defaultCenter().postNotificationName_object(pf::kApplicationWillEndAbruptlyNotification, nullptr);
    }).join();
    pf::Value file = cacheFile();
    EXPECT_EQ(file["launch"].count(), 1u);
    EXPECT_EQ(file["event"].count(), 1u);
    EXPECT_EQ(file["terminate"].count(), 1u);
}

TEST_F(TallyKeep, TheCacheFileStaysUntilTheServerTookItAndGoesFirst)
{
    network(false);
    start();
    Tally::event("offline");
    resign();
    settle();
    std::vector<std::string> sessions = sessionsOf(cacheFile()["launch"]);
    ASSERT_EQ(sessions.size(), 1u);

    // The next run reads the file; its upload fails both hosts; the process dies without a stop.
    network(true);
    server_.script(Role::Primary, AnalyticsServer::kUploadPath, "fail");
    server_.script(Role::Backup, AnalyticsServer::kUploadPath, "fail");
    relaunch();
    ASSERT_TRUE(waitForRequests(2));
    pf::Value file = cacheFile();
    EXPECT_EQ(tagsOf(file["event"]), (std::vector<std::string> { "offline" }));
    EXPECT_EQ(file["terminate"].count(), 1u);
    std::vector<std::string> launches = sessionsOf(file["launch"]);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0], sessions[0]); // the file's record before the new launch record
    sessions.push_back(launches[1]);

    // The run after sends all of it once, the older records first, and the file goes.
    server_.script(Role::Primary, AnalyticsServer::kUploadPath, "ok");
    relaunch();
    ASSERT_TRUE(waitForRequests(3));
    pf::Value body = received()[2]["document"]["body"];
    launches = sessionsOf(body["launch"]);
    ASSERT_EQ(launches.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(launches.begin(), launches.begin() + 2), sessions);
    expectEachTakenOnce(5); // three launches, the event, the terminate
    EXPECT_FALSE(std::filesystem::exists(TallyInternal::cacheFilePath()));
}

TEST_F(TallyKeep, EventsBeforeTheFirstLaunchStayBeforeTheFilesEvents)
{
    network(false);
    start();
    Tally::event("old");
    resign();
    settle();
    Tally::resetForNewProcess();
    Tally::setCrashReportEnabled(false);
    Tally::startWithAppkey_reportPolicy_channelId(kAppKey, 0, "");
    Tally::event("early"); // in the second before the first session
    advance(1.0);
    Tally::event("late");
    resign();
    settle();
    EXPECT_EQ(tagsOf(cacheFile()["event"]), (std::vector<std::string> { "early", "old", "late" }));
}

TEST_F(TallyKeep, ASaveThatCannotWriteKeepsItsRecordsForTheNext)
{
    network(false);
    // A folder where the file should be.
    std::string path = TallyInternal::cacheFilePath();
    std::filesystem::create_directories(path);
    std::ofstream(path + "/inside") << "x";
    start();
    Tally::event("kept");
    resign();
    settle();
    EXPECT_TRUE(logged("could not write the cache file"));
    EXPECT_TRUE(std::filesystem::is_directory(path));

    std::filesystem::remove_all(path);
    Tally::event("later");
    resign();
    settle();
    pf::Value file = cacheFile();
    EXPECT_EQ(file["launch"].count(), 1u);
    EXPECT_EQ(file["terminate"].count(), 1u);
    EXPECT_EQ(tagsOf(file["event"]), (std::vector<std::string> { "kept", "later" }));
}

// A Caches folder that cannot be written (a read-only home) refuses every save, each a second
// after a record: the failure is logged once, until a save succeeds; failing after that is logged
// once again.
TEST_F(TallyKeep, AnUnwritableCachesFolderIsLoggedOnceUntilASaveSucceeds)
{
    network(false);
    const std::filesystem::path caches = pf::cachesDirectory();
    std::filesystem::create_directories(caches);
    auto failures = [&] {
        std::lock_guard lock(logMutex_);
        return std::count_if(log_.begin(), log_.end(), [](const std::string& line) { return line.find("could not write the cache file") != std::string::npos; });
    };
    auto writable = [&](bool yes) {
        using std::filesystem::perms;
        std::filesystem::permissions(caches, perms::owner_read | perms::owner_exec | (yes ? perms::owner_write : perms::none));
    };
    // A record, and the save that comes a second later.
    auto recordAndSave = [&](const char* tag) {
        Tally::event(tag);
        advance(TallyInternal::kSaveDelay);
        TallyInternal& kit = Tally::sharedInternal();
        ASSERT_TRUE(runUntil([&] {
            std::lock_guard lock(kit.mutex);
            return !kit.saveScheduled;
        }));
        settle();
    };
    withoutPermissionOverrideInEveryThread(root_, [&] {
        writable(false);
        start();
        for (const char* tag : { "a", "b", "c", "d" })
            recordAndSave(tag);
        resign(); // the stop's save fails too
        settle();
        EXPECT_EQ(failures(), 1);
        EXPECT_FALSE(std::filesystem::exists(TallyInternal::cacheFilePath()));

        writable(true);
        recordAndSave("e");
        EXPECT_EQ(tagsOf(cacheFile()["event"]), (std::vector<std::string> { "a", "b", "c", "d", "e" }));
        EXPECT_EQ(failures(), 1);

        writable(false);
        for (const char* tag : { "f", "g", "h" })
            recordAndSave(tag);
        EXPECT_EQ(failures(), 2) << "a failure after a save that succeeded is logged again";
        writable(true);
    });
}

TEST_F(TallyKeep, AnUncaughtExceptionsNoticeSavesTheRecordsOnce)
{
    start();
    ASSERT_TRUE(waitForRequests(1));
    Tally::setCrashReportEnabled(true);
    Tally::setCrashReportEnabled(true); // still one observation
    pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(&Tally::sharedInternal()); // no handlers in this process
    Tally::event("before-crash");
    post(Tally::kCrashCatchNotification);
    // At once, on the posting thread: the process ends right after.
    pf::Value file = cacheFile();
    EXPECT_EQ(tagsOf(file["event"]), (std::vector<std::string> { "before-crash" }));
    EXPECT_EQ(file["terminate"].count(), 1u);
    EXPECT_EQ(defaults()->objectForKey("TLAppVersion"), pf::Value(TLANUtil::appVersionString()));
    resign();
    settle();
    EXPECT_EQ(received().size(), 1u); // a crashed session sends nothing
}

} // namespace
} // namespace tk::test
