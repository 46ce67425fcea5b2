#pragma once

// A fresh device for each test of the analytics kit: temporary app and device home folders, the
// kit's host settings pointed at a local fake analytics server (primary and backup), virtual time,
// a wired network, and the kit's memory forgotten (as a new process would start).

#include "analytics/TLANUtil.h"
#include "analytics/Tally.h"
#include "analytics/TallyInternal.h"
#include "analytics/TallyJsonParser.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/AnalyticsServer.h"
#include "tests/support/ReachableFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tk::test {

inline constexpr const char* kAppKey = "6c0b9e27d4a1f53e8b72c0d9";
inline constexpr double kCapSeconds = 15.0;

// Runs the main run loop until the condition holds, with a real-time cap (the kit's queues and the
// server run on threads of their own).
inline bool runUntil(const std::function<bool()>& condition, double capSeconds = kCapSeconds)
{
    auto& loop = pf::RunLoop::main();
    auto keepAlive = loop.addKeepAliveSource(pf::kRunLoopCommonModes);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(capSeconds * 1000));
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> expired { false };
    // Wakes the loop now and then so that it looks at the condition again (the work happens on
    // other threads), and stops it at the cap.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        while (!done.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished; })) {
            if (std::chrono::steady_clock::now() > deadline) {
                expired = true;
                loop.stop();
                return;
            }
            loop.stop();
        }
    });
    while (!condition() && !expired)
        loop.runInMode(pf::kDefaultRunLoopMode, 1.0, true);
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
    watchdog.join();
    // The watchdog may have stopped the loop after its last run. A stop asked of a loop that is not
    // running waits for its next run, which then returns at once: the next advance() would fire
    // nothing. One more stop, and a run that takes both at once before doing any work.
    loop.stop();
    loop.runInMode(pf::kDefaultRunLoopMode, 0, false);
    loop.removeKeepAliveSource(keepAlive);
    return condition();
}

class TallyFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.started()) << "python3 is needed for the fake analytics server";
        // Where the unprivileged user can reach it: a test drops to that user to meet a home it
        // may not write (withoutPermissionOverrideInEveryThread).
        const ReachableFolder home = makeFolderReachableBy(unprivilegedUser(), "tally-home");
        ASSERT_FALSE(home.path.empty()) << home.failure;
        root_ = home.path;
        pf::setAppHomeDirectoryOverride(root_ + "/app");
        pf::setDeviceHomeDirectoryOverride(root_ + "/device");
        std::filesystem::create_directories(root_ + "/app");
        writeSettings(true);
        pf::UserDefaults::resetStandardUserDefaults();
        pf::Clock::useVirtualTime();
        pf::DeviceInfo::setIPv4InterfacesOverride(std::vector<pf::DeviceInfo::NetworkInterface> { { "lo", true, false }, { "eth0", false, false } });
        Tally::resetForNewProcess();
        Tally::setCrashReportEnabled(false); // the crash harness has processes of its own
        pf::setLogCapture([this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        });
    }

    void TearDown() override
    {
        server_.releaseHangs();
        Tally::resetForNewProcess();
        pf::setLogCapture({});
        pf::DeviceInfo::setIPv4InterfacesOverride(std::nullopt);
        pf::Clock::useRealTime();
        pf::UserDefaults::resetStandardUserDefaults();
        pf::setAppHomeDirectoryOverride("");
        pf::setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(root_);
    }

    // The home folder's settings: the kit's hosts (or none), a time-out of 20 s.
    void writeSettings(bool withHosts)
    {
        auto host = [&](AnalyticsServer::Role role) { return withHosts ? server_.host(role) : std::string(); };
        std::ofstream(root_ + "/app/settings.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << "<key>analyticsUploadHost</key><string>" << host(AnalyticsServer::Role::Primary) << "</string>"
            << "<key>analyticsUploadBackupHost</key><string>" << host(AnalyticsServer::Role::Backup) << "</string>"
            << "<key>analyticsConfigHost</key><string>" << host(AnalyticsServer::Role::Primary) << "</string>"
            << "<key>analyticsConfigBackupHost</key><string>" << host(AnalyticsServer::Role::Backup) << "</string>"
            << "<key>analyticsUpdateHost</key><string>" << host(AnalyticsServer::Role::Primary) << "</string>"
            << "<key>analyticsUpdateBackupHost</key><string>" << host(AnalyticsServer::Role::Backup) << "</string>"
            << "<key>analyticsRequestTimeout</key><real>20</real>"
            << "</dict></plist>\n";
    }

    // Starts the kit as the game does and lets its first session begin (1 s later).
    void start(int policy = 0)
    {
        Tally::startWithAppkey_reportPolicy_channelId(kAppKey, policy, "");
        advance(1.0);
    }

    // Moves virtual time on and lets the main loop run what fell due.
    void advance(double seconds)
    {
        pf::Clock::advance(seconds);
        pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false);
    }

    // Waits until the kit's queues are idle.
    void settle() { Tally::sharedInternal().waitUntilIdle(); }

    void post(const char* name) { pf::NotificationCenter::defaultCenter().postNotificationName_object(name, nullptr); }
    void resign() { post(pf::kApplicationWillResignActiveNotification); }
    void becomeActive() { post(pf::kApplicationDidBecomeActiveNotification); }

    // A new process of this installation: the kit forgets its memory, files and defaults stay.
    void relaunch(int policy = 0)
    {
        Tally::resetForNewProcess();
        Tally::setCrashReportEnabled(false);
        pf::UserDefaults::resetStandardUserDefaults();
        start(policy);
    }

    static pf::Value parse(const std::string& json)
    {
        TallyJsonParser parser;
        return parser.objectWithString(json).value_or(pf::Value());
    }

    // The server's records of a path: decoded requests (rejections fail the test).
    std::vector<pf::Value> received(const std::string& path = AnalyticsServer::kUploadPath)
    {
        std::vector<pf::Value> documents;
        for (const std::string& line : server_.records()) {
            pf::Value record = parse(line);
            if (record["path"].stringValue() != path)
                continue;
            EXPECT_TRUE(record["rejected"].isNull()) << record["rejected"].stringValue();
            documents.push_back(record);
        }
        return documents;
    }

    // Every record of one kind ("launch", "event", ...) in the uploads the server took with success.
    std::vector<pf::Value> uploaded(const std::string& kind)
    {
        std::vector<pf::Value> records;
        for (const pf::Value& request : received())
            for (const pf::Value& record : request["document"]["body"][kind].isArray() ? request["document"]["body"][kind].array() : pf::Array())
                records.push_back(record);
        return records;
    }

    bool waitForRequests(size_t count, const std::string& path = AnalyticsServer::kUploadPath)
    {
        bool reached = runUntil([&] { return received(path).size() >= count; });
        settle();
        return reached;
    }

    pf::Value cacheFile() const
    {
        auto data = pf::readFile(TallyInternal::cacheFilePath());
        return data ? pf::Value(TallyInternal::bodyFromCacheFileData(*data)) : pf::Value();
    }

    bool logged(const std::string& text)
    {
        std::lock_guard lock(logMutex_);
        for (const auto& line : log_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::shared_ptr<pf::UserDefaults> defaults() { return pf::UserDefaults::standardUserDefaults(); }

    AnalyticsServer server_;
    std::string root_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

} // namespace tk::test
