// The game's calls into the analytics kit: its statistics actions reach the analytics server as
// events labelled with the shared device id.

#include "analytics/Tally.h"
#include "analytics/TallyInternal.h"
#include "analytics/TallyJsonParser.h"
#include "app/StatisticsChannel.h"
#include "platform/foundation/DeviceInfo.h"
#include "tests/app/home/GameFixture.h"
#include "tests/support/AnalyticsServer.h"

#include <set>

namespace tk::test {
namespace {

class GameAnalytics : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // The server must be up before its host is written into the settings the game reads at
        // launch.
        ASSERT_TRUE(analytics_.started());
        using Role = AnalyticsServer::Role;
        // Points statistics at the fixture's server, and both analytics upload and configuration
        // at the same fake.
        std::ofstream(root_ + "/app/settings.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << "<key>statisticsHost</key><string>" << server_.host() << "</string>"
            << "<key>analyticsUploadHost</key><string>" << analytics_.host(Role::Primary) << "</string>"
            << "<key>analyticsConfigHost</key><string>" << analytics_.host(Role::Primary) << "</string>"
            << "</dict></plist>\n";
        // Replaces the reported IPv4 interface list with one fixed entry; TearDown lifts it with
        // nullopt.
        pf::DeviceInfo::setIPv4InterfacesOverride(std::vector<pf::DeviceInfo::NetworkInterface> { { "eth0", false, false } });
        // Reset on both setup and teardown so the kit's state never crosses between tests.
        Tally::resetForNewProcess();
    }

    void TearDown() override
    {
        GameFixture::TearDown();
        Tally::resetForNewProcess();
        pf::DeviceInfo::setIPv4InterfacesOverride(std::nullopt);
    }

    std::vector<pf::Value> events()
    {
        // Gathers events from every record the server kept. A record marked rejected fails the
        // test, and one without an event array adds nothing.
        std::vector<pf::Value> events;
        for (const std::string& line : analytics_.records()) {
            TallyJsonParser parser;
            pf::Value record = parser.objectWithString(line).value_or(pf::Value());
            EXPECT_TRUE(record["rejected"].isNull()) << line;
            const pf::Value& list = record["document"]["body"]["event"];
            if (list.isArray())
                events.insert(events.end(), list.array().begin(), list.array().end());
        }
        return events;
    }

    AnalyticsServer analytics_;
};

TEST_F(GameAnalytics, ActionsReachTheAnalyticsServerLabelledWithTheDeviceId)
{
    launch();
    ASSERT_TRUE(runUntil([&] { return !analytics_.records().empty(); }));
    // Lets the kit finish its pending work before the device id is read and the game quits.
    Tally::sharedInternal().waitUntilIdle();
    std::string device = pf::UserDefaults::standardUserDefaults()->stringForKey(StatisticsChannel::kDeviceKey).stringValue();
    // The shared device id is expected to be exactly 40 characters.
    ASSERT_EQ(device.size(), 40u);
    quit(); // the rest waits in the cache file
    launch();
    // Waits until the second launch's "appstart" and "appactive" events have arrived.
    ASSERT_TRUE(runUntil([&] {
        std::set<std::string> tags;
        for (const pf::Value& event : events())
            tags.insert(event["tag"].stringValue());
        return tags.contains("appstart") && tags.contains("appactive");
    }));
    // Every event, from both launches, must carry the id stored at the first launch.
    for (const pf::Value& event : events())
        EXPECT_EQ(event["label"].stringValue(), device) << event["tag"].stringValue();
}

} // namespace
} // namespace tk::test
