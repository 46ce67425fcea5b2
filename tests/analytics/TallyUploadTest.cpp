/*
 * Tests how Tally decides when to upload, what each upload carries, and what stays behind when it
 * does not go. Each test drives the library through the fixture's lifecycle helpers (start,
 * relaunch, resign, becomeActive) and its virtual clock (advance, settle). It then checks two
 * things: the requests the scripted AnalyticsServer received, and the cache file left on disk.
 * Server scripts set per role and path decide each answer, so one test can make the primary fail
 * and the backup succeed. The last test checks the URL encoding, deflate and byte-limited cut
 * helpers alone, without the fixture.
 */
#include "tests/analytics/TallyFixture.h"

#include <zlib.h>

namespace tk::test {
namespace {

using Role = AnalyticsServer::Role;

class TallyUpload : public TallyFixture { };

// Used for the cache file's and request bodies' record arrays, whose counts several tests compare
// against expected numbers.
size_t countOf(const pf::Array& array) { return array.size(); }

TEST_F(TallyUpload, CallerPoliciesDecideWhichRecordsCommit)
{
    struct Case {
        int policy;
        int internal;
        // Counts are cumulative since the case began, so afterStop includes the launch upload;
        // policy 7 sends nothing until its stop, then one upload.
        size_t afterLaunch, afterEvent, afterStop; // uploads the server has taken
    };
    const Case cases[] = {
        { 0, 1, 1, 1, 1 }, // a launch commits; events and stops wait
        { 4, 3, 1, 1, 1 }, // the first launch of a day
        { 6, 6, 1, 1, 1 }, // at most one upload per send interval
        { 7, 2, 0, 0, 1 }, // at every stop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        relaunch(c.policy);
        // The caller's policy is mapped to a different internal one, for example 4 becomes 3 and 7
        // becomes 2, while 0 becomes 1.
        EXPECT_EQ(Tally::reportPolicy(), c.internal);
        size_t before = received().size();
        settle();
        EXPECT_EQ(received().size() - before, c.afterLaunch);
        Tally::event_label("tap", "x");
        settle();
        EXPECT_EQ(received().size() - before, c.afterEvent);
        resign();
        settle();
        // The result is not asserted: the count check below reports a missing upload with the
        // case's trace.
        waitForRequests(before + c.afterStop);
        EXPECT_EQ(received().size() - before, c.afterStop);
        // Clearing the stored post date and interval keeps one case's upload from counting against
        // the next case's daily or interval rule.
        defaults()->removeObjectForKey("lastPostDate");
        defaults()->removeObjectForKey("lastPostInterval");
        defaults()->synchronize();
    }
}

TEST_F(TallyUpload, PolicyFourCommitsOnlyTheFirstLaunchOfADay)
{
    start(4);
    ASSERT_TRUE(waitForRequests(1));
    resign();
    becomeActive();
    settle();
    EXPECT_EQ(received().size(), 1u);
    // One day of virtual time later, the next return is a new day's first launch and commits.
    advance(86400);
    resign();
    becomeActive();
    ASSERT_TRUE(waitForRequests(2));
}

TEST_F(TallyUpload, PolicySixWaitsForTheSendInterval)
{
    start(6);
    ASSERT_TRUE(waitForRequests(1));
    Tally::event("a");
    settle();
    EXPECT_EQ(received().size(), 1u);
    // Past the send interval, the next event triggers an upload that also carries "a", which
    // waited; hence two events uploaded.
    advance(11);
    Tally::event("b");
    ASSERT_TRUE(waitForRequests(2));
    EXPECT_EQ(uploaded("event").size(), 2u);
}

TEST_F(TallyUpload, NetworkAccessFromTheInterfaces)
{
    using Interface = pf::DeviceInfo::NetworkInterface;
    struct Case {
        std::vector<Interface> interfaces;
        const char* access;
    };
    // Only the interface names and flags decide the label: loopback alone gives none, a wwan
    // interface gives CellNetwork, ppp0 beside eth0 still counts as WiFi.
    const Case cases[] = {
        { { { "lo", true, false } }, "" },
        { { { "lo", true, false }, { "wwan0", false, false } }, "CellNetwork" },
        { { { "ppp0", false, false }, { "eth0", false, false } }, "WiFi" },
        { { { "wlan0", false, true } }, "WiFi" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access);
        pf::DeviceInfo::setIPv4InterfacesOverride(c.interfaces);
        EXPECT_EQ(TLANUtil::accessString(), c.access);
    }

    // No network: nothing is sent, the records wait in the cache file.
    pf::DeviceInfo::setIPv4InterfacesOverride(cases[0].interfaces);
    start();
    Tally::event("offline");
    resign();
    settle();
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(countOf(cacheFile()["launch"].array()), 1u);

    // A modem link: sent, and so labelled.
    pf::DeviceInfo::setIPv4InterfacesOverride(cases[1].interfaces);
    relaunch();
    ASSERT_TRUE(waitForRequests(1));
    pf::Value header = received()[0]["document"]["header"];
    EXPECT_EQ(header["access"].stringValue(), "CellNetwork");
    EXPECT_EQ(header["mc"].stringValue(), "");
    EXPECT_EQ(header["device_model"].stringValue(), pf::DeviceInfo::model());
    EXPECT_EQ(header["appkey"].stringValue(), kAppKey);
    EXPECT_EQ(header["channel"].stringValue(), "App Store");
    // The device id has a fixed length of 40 characters, and the session id checked later has 32.
    EXPECT_EQ(header["device_id"].stringValue().size(), 40u);
    // Two launches: the one from the cache file and the new run's own.
    EXPECT_EQ(uploaded("launch").size(), 2u);
    EXPECT_EQ(uploaded("event").size(), 1u);
    EXPECT_EQ(uploaded("terminate").size(), 1u);
}

TEST_F(TallyUpload, OnlyTheExactSuccessTextCounts)
{
    struct Case {
        const char* primary;
        const char* backup;
        bool sent;
    };
    const Case cases[] = {
        { "ok", "fail", true },
        { "fail", "ok", true },      // the backup after a failure
        { "near", "ok", true },
        { "near", "near", false },   // {"success":"ok"} is no success
        { "garbage", "fail", false },
        { "reply:{\"success\": \"ok\"} ", "fail", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.primary) + " / " + c.backup);
        server_.script(Role::Primary, AnalyticsServer::kUploadPath, c.primary);
        server_.script(Role::Backup, AnalyticsServer::kUploadPath, c.backup);
        defaults()->removeObjectForKey("lastPostDate");
        relaunch();
        settle();
        // A stored post date is the sign that some host's answer counted as success.
        EXPECT_EQ(defaults()->objectForKey("lastPostDate").isString(), c.sent);
        pf::Array left;
        {
            std::lock_guard lock(Tally::sharedInternal().mutex);
            left = Tally::sharedInternal().launches;
        }
        // A failed job keeps its launch records in memory instead of dropping them.
        EXPECT_EQ(left.empty(), c.sent);
        // Kept records go with the next job, once.
        server_.script(Role::Primary, AnalyticsServer::kUploadPath, "ok");
        size_t before = received().size();
        // A job started by hand with the primary now answering ok sends the kept launch once;
        // after a success there is nothing left, so no request goes.
        Tally::sharedInternal().beginPerformJob();
        settle();
        EXPECT_EQ(received().size() - before, c.sent ? 0u : 1u);
        resign();
        settle();
        // Removes this case's cache file so the next case starts from an empty file.
        std::remove(TallyInternal::cacheFilePath().c_str());
    }
}

TEST_F(TallyUpload, AHangingServerTimesOutAndTheNextJobGoesOn)
{
    server_.script(Role::Primary, AnalyticsServer::kUploadPath, "hang");
    server_.script(Role::Backup, AnalyticsServer::kUploadPath, "hang");
    start();
    ASSERT_TRUE(runUntil([&] { return received().size() == 1; }));
    EXPECT_TRUE(Tally::hasTallyJobRunning());
    // 20.5 seconds is past the request time-out, so the primary attempt ends and the backup is
    // tried with the same body.
    advance(20.5);
    ASSERT_TRUE(runUntil([&] { return received().size() == 2; })); // the backup, after the time-out
    advance(20.5);
    // The backup also times out, and the job ends without losing its records.
    ASSERT_TRUE(runUntil([] { return !Tally::hasTallyJobRunning(); }));
    server_.script(Role::Primary, AnalyticsServer::kUploadPath, "ok");
    Tally::sharedInternal().beginPerformJob();
    ASSERT_TRUE(waitForRequests(3));
    EXPECT_EQ(received()[2]["role"].stringValue(), "primary");
    // The next job goes to the primary again, carrying the one launch that neither hung host took.
    EXPECT_EQ(countOf(received()[2]["document"]["body"]["launch"].array()), 1u);
}

TEST_F(TallyUpload, AJobInFlightAtResignIsNeitherCachedNorLost)
{
    server_.script(Role::Primary, AnalyticsServer::kUploadPath, "hang");
    start();
    ASSERT_TRUE(runUntil([&] { return received().size() == 1; }));
    // The save waits for the hanging job, so the launch is not written to the file while it is
    // still in flight.
    resign(); // the save waits for the job
    advance(20.5);
    ASSERT_TRUE(waitForRequests(2)); // the backup took it
    pf::Value file = cacheFile();
    // The backup took the launch, so the file holds only the terminate written at resign.
    EXPECT_TRUE(file["launch"].isNull()) << file.description();
    EXPECT_EQ(countOf(file["terminate"].array()), 1u);

    server_.script(Role::Primary, AnalyticsServer::kUploadPath, "ok");
    relaunch();
    ASSERT_TRUE(waitForRequests(3));
    // uploaded counts every received request, including the primary's unanswered one.
    EXPECT_EQ(uploaded("launch").size(), 3u); // the unanswered try, the backup's, the new launch
    // The new upload carries only the new launch, so the one the backup took is not sent twice.
    EXPECT_EQ(received()[2]["document"]["body"]["launch"].array().size(), 1u);
    EXPECT_EQ(uploaded("terminate").size(), 1u);
}

TEST_F(TallyUpload, ResignThenTerminateKeepsEverythingAndEndsTheSessionOnce)
{
    pf::DeviceInfo::setIPv4InterfacesOverride(std::vector<pf::DeviceInfo::NetworkInterface> {});
    start();
    Tally::event("before");
    resign();
    Tally::event("between");
    // Terminating after a resign adds no second terminate, and it keeps the event recorded between
    // the two.
    post(pf::kApplicationWillTerminateNotification);
    settle();
    pf::Value file = cacheFile();
    EXPECT_EQ(countOf(file["launch"].array()), 1u);
    EXPECT_EQ(countOf(file["terminate"].array()), 1u);
    EXPECT_EQ(countOf(file["event"].array()), 2u);
}

TEST_F(TallyUpload, EachReturnIsANewSession)
{
    start();
    ASSERT_TRUE(waitForRequests(1));
    resign();
    becomeActive();
    // Being active already, this call adds no launch, so only one new session begins.
    becomeActive(); // already active: no second launch
    ASSERT_TRUE(waitForRequests(2));
    resign();
    settle();
    auto launches = uploaded("launch");
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_NE(launches[0]["session_id"], launches[1]["session_id"]);
    EXPECT_EQ(launches[0]["session_id"].stringValue().size(), 32u);
    pf::Value file = cacheFile();
    ASSERT_EQ(countOf(file["terminate"].array()), 1u);
    relaunch();
    ASSERT_TRUE(waitForRequests(3));
    auto terminates = uploaded("terminate");
    ASSERT_EQ(terminates.size(), 2u);
    // Terminates come from the cache file in session order, each matching its own launch.
    EXPECT_EQ(terminates[0]["session_id"], launches[0]["session_id"]);
    EXPECT_EQ(terminates[1]["session_id"], launches[1]["session_id"]);
}

TEST_F(TallyUpload, SessionDurations)
{
    pf::DeviceInfo::setIPv4InterfacesOverride(std::vector<pf::DeviceInfo::NetworkInterface> {}); // every record stays in the cache file
    start();
    settle();
    resign();
    const double lengths[] = { 100.7, 7200, 7201 };
    for (double length : lengths) {
        becomeActive();
        settle();
        advance(length);
        resign();
        settle();
    }
    std::vector<double> durations;
    pf::Value file = cacheFile(); // kept: the loop below walks into it
    for (const pf::Value& record : file["terminate"].array())
        durations.push_back(record["duration"].doubleValue());
    // Expected values per session in order: the first resign right after start gives 0; 100.7
    // seconds is stored as 100; 7200 stays 7200; 7201 is stored as 60.
    EXPECT_EQ(durations, (std::vector<double> { 0, 100, 7200, 60 }));
}

TEST_F(TallyUpload, DamagedCacheFileKeepsWellTypedRecords)
{
    struct Case {
        const char* name;
        std::string content;
        size_t events;
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    const Case cases[] = {
        { "garbage", "\x01\x02 not a plist", 0 },
        { "an array", head + "<array><string>x</string></array></plist>", 0 },
        { "a wrong body", head + "<dict><key>body</key><string>x</string></dict></plist>", 0 },
        { "wrong types beside good ones",
          head + "<dict><key>body</key><dict><key>launch</key><string>x</string><key>event</key><array><dict><key>tag</key><string>kept</string><key>date</key><string>2026-01-01</string><key>time</key><string>08:00:00</string><key>session_id</key><string>S</string></dict><integer>3</integer></array></dict></dict></plist>",
          1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(logMutex_);
            // The log is cleared for each case, so logged sees only the current case's message.
            log_.clear();
        }
        pf::createDirectoryWithParents(pf::cachesDirectory());
        ASSERT_TRUE(pf::writeFileAtomically(TallyInternal::cacheFilePath(), c.content));
        relaunch();
        settle();
        EXPECT_TRUE(logged("cache file")) << c.name;
        // Any damaged file is reported and then removed, whether or not some of its records were
        // usable.
        EXPECT_FALSE(std::filesystem::exists(TallyInternal::cacheFilePath()));
        size_t events = 0;
        for (const pf::Value& request : received())
            if (request["document"]["body"]["event"].isArray())
                events += request["document"]["body"]["event"].array().size();
        // In the mixed case, the launch string and the integer entry are dropped, and only the
        // well-typed "kept" event is sent.
        EXPECT_EQ(events, c.events);
    }
}

TEST_F(TallyUpload, ErrorsCachedByAStopAreKeptForThisVersion)
{
    pf::DeviceInfo::setIPv4InterfacesOverride(std::vector<pf::DeviceInfo::NetworkInterface> {});
    Tally::setAppVersion("3.1");
    start();
    settle();
    {
        std::lock_guard lock(Tally::sharedInternal().mutex);
        // Puts an error record straight into the shared state, under its mutex, as a caught error
        // would.
        Tally::sharedInternal().errors.push_back(pf::Value::makeDictionary({ { "context", pf::Value("boom") }, { "message_type", pf::Value("error") }, { "date", pf::Value("d") }, { "time", pf::Value("t") } }));
    }
    resign();
    settle();
    // The stop records the app version along with the cached errors; the next process with the
    // same version uploads them.
    EXPECT_EQ(defaults()->objectForKey("TLAppVersion"), pf::Value("3.1"));
    pf::DeviceInfo::setIPv4InterfacesOverride(std::vector<pf::DeviceInfo::NetworkInterface> { { "eth0", false, false } });
    Tally::resetForNewProcess();
    Tally::setCrashReportEnabled(false);
    Tally::setAppVersion("3.1");
    start();
    ASSERT_TRUE(waitForRequests(1));
    EXPECT_EQ(uploaded("error").size(), 1u);
}

TEST_F(TallyUpload, AnEmptyJobLeavesNoFlagBehind)
{
    start();
    ASSERT_TRUE(waitForRequests(1));
    Tally::sharedInternal().beginPerformJob();
    // A job with nothing to send ends at once, so no running flag is left to block later jobs.
    EXPECT_FALSE(Tally::hasTallyJobRunning());
    Tally::event_label("later", "x");
    settle();
    EXPECT_EQ(received().size(), 1u); // policy 1: events wait, but nothing blocks them
}

TEST(TallyWire, UrlEncodingDeflateAndCuts)
{
    // Letters, digits and ~ - _ . pass through; space, + and / are percent-encoded.
    EXPECT_EQ(TLANUtil::urlEncode("a b+c/d~e-f_g.h"), "a%20b%2Bc%2Fd~e-f_g.h");
    // Non-ASCII text is encoded byte by byte from its UTF-8 form, three bytes for this character.
    EXPECT_EQ(TLANUtil::urlEncode("字"), "%E5%AD%97");
    for (size_t size : { size_t(0), size_t(10), size_t(100000) }) {
        std::string source;
        for (size_t i = 0; i < size; ++i)
            source += char((i * 2654435761u) >> 13); // incompressible bytes
        auto deflated = TLANUtil::deflatedData(source);
        ASSERT_TRUE(deflated);
        // One byte more than the source leaves room to notice if uncompress returns more than was
        // deflated.
        std::string back(size + 1, '\0');
        uLongf length = back.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &length, deflated->data(), deflated->size()), Z_OK);
        EXPECT_EQ(back.substr(0, length), source);
    }
    struct Cut {
        std::string text;
        size_t limit;
        std::string expected;
    };
    const Cut cuts[] = {
        { std::string(300, 'a'), 256, std::string(256, 'a') },
        { "字字字", 8, "字字" },
        { "字字字", 9, "字字字" },
        { "a字", 2, "a" },
    };
    for (const Cut& c : cuts)
        EXPECT_EQ(TLANUtil::getString_bytesLength(c.text, c.limit), c.expected);
}

} // namespace
} // namespace tk::test
