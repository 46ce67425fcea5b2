#pragma once

#include "offerwall/SharedLibrary/Tool/LMLJSONToolkit.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "offerwall/ads/LMRequest.h"
#include "offerwall/ads/LMStateManager.h"
#include "offerwall/ads/LMWallPointsManager.h"
#include "platform/foundation/RunLoop.h"
#include "tests/offerwall/SharedLibrary/KitFixture.h"
#include "tests/support/FakeOfferwallServer.h"
#include "tests/support/StoreTestHome.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace tk::test {

// The kit's fixture with the ad services forgotten as well, and the home folder's settings file
// for pointing the kit's hosts at a local server.
class AdsFixture : public KitFixture {
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        forgetAdServices();
    }
    void TearDown() override
    {
        forgetAdServices();
        KitFixture::TearDown();
    }
    void restart()
    {
        forgetAdServices();
        KitFixture::restart();
    }

    // Writes <home>/settings.plist with string settings.
    void writeSettings(const std::map<std::string, std::string>& settings)
    {
        std::filesystem::create_directories(dir + "/home");
        std::ofstream out(dir + "/home/settings.plist");
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        for (const auto& [key, value] : settings)
            out << "<key>" << key << "</key><string>" << value << "</string>";
        out << "</dict></plist>\n";
    }

    // Starts the fake server with the game's app registered and every kit host pointed at it.
    void startServer()
    {
        ASSERT_TRUE(server.start());
        server.addApp(kAppID, kAppSecret);
        configureKit();
    }
    // Points the kit at the running server and sets the game's id and secret (again after restart()).
    void configureKit()
    {
        writeSettings({ { "offerwallStatHost", server.host() }, { "offerwallAdHost", server.host() },
                        { "offerwallWallHost", server.host() }, { "offerwallImageHost", server.host() } });
        LMDevConfiguration::sharedInstance().setAppID(kAppID);
        LMDevConfiguration::sharedInstance().setAppSecret(kAppSecret);
    }

    // Runs the main loop until the condition holds (real time capped).
    static bool runUntil(const std::function<bool()>& condition, double capSeconds = 10.0)
    {
        return runMainLoopWithWatchdog(condition, capSeconds);
    }

    // Moves virtual time on and runs what falls due on the main loop.
    static void advance(double seconds)
    {
        pf::Clock::advance(seconds);
        for (int i = 0; i < 3; ++i)
            pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false);
    }

    // Sends a GET of the URL through the kit's request and waits for its end: the reply body, or
    // nothing after a failure.
    std::optional<std::string> get(const std::string& url)
    {
        auto request = LMRequest::requestWithURL(pf::URL::URLWithString(url));
        std::optional<bool> outcome;
        request->requestAsynchronouslyWithCompletionUsingBlock([&](bool success, LMRequest&) { outcome = success; });
        EXPECT_TRUE(runUntil([&] { return outcome.has_value(); }));
        if (!outcome || !*outcome)
            return std::nullopt;
        return pf::stringFromData(request->data());
    }
    // What the server received at a path, decoded: all requests, or the last one.
    pf::Value received(const std::string& path) { return json(server.requests(path)); }
    pf::Value lastReceived(const std::string& path)
    {
        pf::Value all = received(path);
        return all.count() ? all[all.count() - 1] : pf::Value();
    }
    static pf::Value json(const std::string& text)
    {
        pf::Data data = pf::dataFromString(text);
        return LMLJSONToolkit::objectWithJSONData_error(&data, nullptr).value_or(pf::Value());
    }

    static constexpr const char* kAppID = "b47e20d9c3a8165f";
    static constexpr const char* kAppSecret = "0e9c5a7b1d34f28e";
    FakeOfferwallServer server;

private:
    void forgetAdServices()
    {
        LMWallPointsManager::resetSharedInstance();
        LMStateManager::resetSharedInstance();
        LMDevConfiguration::resetSharedInstance();
    }
};

} // namespace tk::test
