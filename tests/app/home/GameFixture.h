#pragma once

// A fresh device for each test: temporary app and device home folders, the "statisticsHost"
// setting pointed at a local statistics server, web views on the in-process fake engine (the game
// starts no web process), and the game started on the headless host (on virtual time). Launching
// again stands in for a new process of the same installation.

#include "app/AppDelegate.h"
#include "net/http/HttpRequest.h"
#include "offerwall/ads/LMSpotManager.h"
#include "platform/foundation/AppHomeLock.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/net/HttpReadStream.h"
#include "platform/ui/URLSchemeRegistry.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebView.h"
#include "tests/support/StatisticsServer.h"
#include "tests/support/StoreTestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tk::test {

inline constexpr double kReplyCapSeconds = 10.0;
inline constexpr const char* kStoreHost = "store.example.test";

// Runs the main run loop until the condition holds, in real time with a cap: the only time a test
// of the game waits is for the local server's replies. The watchdog wakes the loop now and then (on
// virtual time its wait otherwise lasts until the next event) and stops it when the cap passes.
inline bool runUntil(const std::function<bool()>& condition, double capSeconds = kReplyCapSeconds)
{
    return runMainLoopWithWatchdog(condition, capSeconds);
}

class GameFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tiskaverun-home-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        pf::setAppHomeDirectoryOverride(root_ + "/app");
        pf::setDeviceHomeDirectoryOverride(root_ + "/device");
        std::filesystem::create_directories(root_ + "/app");
        writeSettings(server_.host());
        pf::UserDefaults::resetStandardUserDefaults();
        webEngine_ = pf::FakeWebEngine::install();
        actionToken_ = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
            kTrackUserActionNotification, nullptr, nullptr,
            [this](const pf::Notification& note) { posted_.push_back(note.userInfo["ac"].stringValue()); });
    }

    void TearDown() override
    {
        quit();
        pf::NotificationCenter::defaultCenter().removeObserver(actionToken_);
        pf::WebView::setEngine(nullptr);
        pf::UserDefaults::resetStandardUserDefaults();
        pf::setAppHomeDirectoryOverride("");
        pf::setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(root_);
    }

    // The home folder's settings file, overriding the bundle's defaults.
    void writeSettings(const std::string& statisticsHost)
    {
        std::ofstream(root_ + "/app/settings.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << "<key>statisticsHost</key><string>" << statisticsHost << "</string>"
            << "<key>storeHost</key><string>" << kStoreHost << "</string>"
            << "</dict></plist>\n";
    }

    // Starts the game as a new process of this installation would, holding the home's lock as the
    // game's program does (a child process of the test may take the home in between).
    void launch()
    {
        quit();
        std::string problem;
        homeLock_ = pf::AppHomeLock::tryLock(&problem);
        EXPECT_TRUE(homeLock_) << problem;
        host_ = std::make_unique<pf::HeadlessHost>();
        delegate_ = std::make_shared<AppDelegate>();
        host_->launch(delegate_);
        host_->runPending();
    }

    // Ends the running game (applicationWillTerminate) and forgets its process state.
    void quit()
    {
        if (!host_)
            return;
        settle();
        // The spot ads' engine that the launch started, with its pending refetch: a new process has none.
        LMSpotManager::resetSharedInstance();
        host_.reset();
        delegate_.reset();
        pf::UserDefaults::resetStandardUserDefaults();
        homeLock_.reset();
    }

    // Lets virtual time pass in steps of a tenth of a second with the main loop turning, the fakes'
    // replies handled as they come. Before each step every HTTP exchange in flight ends first (real
    // time, capped): virtual time never runs past a reply the test waits for, which a busy machine
    // may deliver late, so no request times out on virtual time while its reply is on its way.
    void pass(double seconds)
    {
        double until = pf::Clock::now() + seconds;
        for (;;) {
            awaitReplies();
            double step = std::min(0.1, until - pf::Clock::now());
            if (step <= 0)
                break;
            host_->advance(step);
            deliverReports();
        }
    }
    // The same up to a time of the virtual clock.
    void passTo(double time) { pass(std::max(0.0, time - pf::Clock::now())); }
    // Runs the main loop (real time, capped) until no HTTP exchange of the process (any thread,
    // any kit) is in flight and every reply has been handled. Other threads may start exchanges
    // meanwhile: those are waited for too.
    void awaitReplies()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kReplyCapSeconds);
        while (repliesPending()) {
            double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                ADD_FAILURE() << "a fake's reply did not come within " << kReplyCapSeconds << " s";
                return;
            }
            runUntil([] { return !repliesPending(); }, left);
        }
        deliverReports();
    }
    static bool repliesPending() { return pf::HttpReadStream::exchangesInFlight() > 0 || !requestsDone(); }

    // Waits until the server has received `count` requests and every reply has been handled.
    bool waitForRequests(size_t count)
    {
        return runUntil([&] { return server_.requestCount() >= count && requestsDone(); }) && deliverReports();
    }
    // Waits until no request is running any more (every reply or failure handled).
    bool settle()
    {
        return runUntil(requestsDone) && deliverReports();
    }
    // A request reports to its delegate through the main run loop, without waiting for it: the
    // report may still be queued when the request is done. Runs what is queued.
    static bool deliverReports()
    {
        pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false);
        return true;
    }
    static bool requestsDone()
    {
        return HttpRequest::sharedQueue().operationCount() == 0 && !HttpRequest::isNetworkInUse();
    }

    std::string stored(const std::string& key) const
    {
        return pf::UserDefaults::standardUserDefaults()->stringForKey(key).stringValue();
    }
    bool isStored(const std::string& key) const
    {
        return !pf::UserDefaults::standardUserDefaults()->objectForKey(key).isNull();
    }
    void store(const std::string& key, const std::string& value)
    {
        pf::UserDefaults::standardUserDefaults()->setObject_forKey(pf::Value(value), key);
    }

    std::string root_;
    StatisticsServer server_;
    std::unique_ptr<pf::AppHomeLock> homeLock_;
    std::unique_ptr<pf::HeadlessHost> host_;
    std::shared_ptr<AppDelegate> delegate_;
    std::shared_ptr<pf::FakeWebEngine> webEngine_;
    std::vector<std::string> posted_; // the "ac" of every "trackUserAction", in order
    pf::NotificationCenter::ObserverToken actionToken_;
};

} // namespace tk::test
