#pragma once

#include "BannerRunLoop.h"
#include "BannerTestHome.h"
#include "bannerads/BRXJavaScriptController.h"
#include "bannerads/BRXMRAIDInterceptor.h"
#include "bannerads/BRXMacros.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/URL.h"
#include "platform/net/TlsContext.h"
#include "platform/net/TlsIdentity.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebView.h"
#include "tests/support/FakeAdServer.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// An ad object waiting on the script controller: records what it hears, one line a call.
struct ScriptWaiter : BRXJavaScriptControllerDelegate {
    explicit ScriptWaiter(pf::Dictionary parameters = {}) : parameters(std::move(parameters)) { }
    std::optional<pf::Dictionary> requestParameters() override
    {
        ++asked;
        if (silent)
            return std::nullopt;
        pf::Dictionary p = parameters;
        if (!requestId.empty())
            p.set("request_id", requestId);
        return p;
    }
    void setRequestId(const std::string& id) override { requestId = id; }
    void loadAdURL(const pf::Notification& n) override
    {
        answer = n.userInfo;
        events.push_back("url " + n.userInfo["url"].string());
    }
    void invalidJavaScriptRequest() override { events.push_back("invalid"); }
    void failedJavaScriptFile() override { events.push_back("failed"); }

    pf::Dictionary parameters;
    std::string requestId;
    int asked = 0;
    bool silent = false; // gives no parameters: the script is never asked
    std::vector<std::string> events;
    std::optional<pf::Value> answer;
};

inline std::string escapedComponent(std::string_view text) { return pf::addingPercentEscapes(text, pf::PercentEscaping::UnreservedOnly); }

// Plays tests/support/ad-script-v40.js on the fake engine: "BRXS_buildAdURL({...});" navigates a
// frame to the "loadAdURL" answer built from its JSON (the ad URL on the page's host, "/page" with
// every parameter in its query), "BRXS_getSdkConstants();" to the constants. The navigation's
// frame and origin (the page's) are told when `originKnown`, else unknown (as WebKitGTK reports).
inline pf::FakeWebEngine::ScriptPlayer adScriptPlayer(std::string pageHost, bool originKnown = true)
{
    return [pageHost, originKnown](const std::string& script) -> std::optional<pf::FakeWebEngine::Navigation> {
        pf::FakeWebEngine::Navigation navigation;
        navigation.originURL = originKnown ? "http://" + pageHost + "/" : "";
        navigation.mainFrame = false;
        navigation.frameUnknown = !originKnown;
        const std::string build = "BRXS_buildAdURL(";
        if (script == "BRXS_getSdkConstants();") {
            navigation.url = "bxmsg://message/loadSdkConstants?as_domains=127.0.0.1";
            return navigation;
        }
        if (script.rfind(build, 0) != 0 || script.size() < build.size() + 2)
            return std::nullopt;
        std::optional<pf::Value> parameters = BRXMacros::readJsonIntoDictionary(script.substr(build.size(), script.size() - build.size() - 2));
        if (!parameters)
            return std::nullopt;
        std::string query;
        for (const auto& [key, value] : parameters->dictionary()) {
            std::string text = value.isString() ? value.string()
                : value.isDictionary() ? BRXMacros::jsonifyDictionary(value).value_or("")
                : value.isArray()      ? BRXMacros::jsonifyArray(value).value_or("")
                                       : value.description();
            query += (query.empty() ? "" : "&") + escapedComponent(key) + "=" + escapedComponent(text);
        }
        std::string adURL = "http://" + pageHost + "/page?" + query;
        const pf::Value& id = (*parameters)["request_id"];
        navigation.url = "bxmsg://message/loadAdURL?request_id=" + escapedComponent(id.isString() ? id.string() : "") + "&url="
            + escapedComponent(adURL) + "&request_scenario=online_request";
        return navigation;
    };
}

// Lets the run loop and the virtual clock go on for a while (pages, delayed posts).
inline void settle(double seconds = 0.5)
{
    double until = pf::Clock::now() + seconds;
    runUntil([&] { return pf::Clock::now() >= until; });
}

// The script controller on the fake web engine and the virtual clock, its script served over TLS by
// the fake ad server (the test's own authority trusted), ad pages on the same server's plain port.
class ScriptControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certificates_ = new tk::test::TestCertificates; }
    static void TearDownTestSuite()
    {
        delete certificates_;
        certificates_ = nullptr;
    }

    void SetUp() override
    {
        pf::TlsContext::addTrustedCertificate(pf::TlsIdentity::certificateWithPEM(certificates_->authority().certificate));
        ASSERT_TRUE(server.startWithTLS(*certificates_)) << "python3 is needed for the fake ad server";
        home.writeSettings({ { "bannerScriptHost", server.secureHost() }, { "bannerAdRequestHost", server.host() } });
        pf::Clock::useVirtualTime();
        engine = pf::FakeWebEngine::install();
        engine->setScriptPlayer(adScriptPlayer(server.host()));
    }

    void TearDown() override
    {
        BRXJavaScriptController::clear();
        pf::WebView::setEngine(nullptr);
        pf::Clock::useRealTime();
        pf::TlsContext::removeAllTrustedCertificates();
        BRXMRAIDInterceptor::resetToDefaultPaths();
    }

    std::shared_ptr<ScriptWaiter> start(const std::string& url = BRXJavaScriptController::scriptURL())
    {
        auto waiter = std::make_shared<ScriptWaiter>(pf::Dictionary { { "slotname", "unit-1" } });
        BRXJavaScriptController::sharedInstance()->executeJavaScriptFileFromURL_withDelegate(url, waiter);
        return waiter;
    }
    static bool heard(const std::shared_ptr<ScriptWaiter>& waiter) { return !waiter->events.empty(); }
    std::string adURL(const std::string& requestId) const { return server.url("/page?slotname=unit-1&request_id=" + requestId); }

    static inline tk::test::TestCertificates* certificates_ = nullptr;
    BannerTestHome home;
    tk::test::FakeAdServer server;
    std::shared_ptr<pf::FakeWebEngine> engine;
};
