#pragma once

#include "bannerads/BRXJavaScriptController.h"
#include "bannerads/BRXMacros.h"
#include "platform/foundation/URL.h"
#include "platform/web/FakeWebEngine.h"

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
    std::vector<std::string> events;
    std::optional<pf::Value> answer;
};

inline std::string escapedComponent(std::string_view text) { return pf::addingPercentEscapes(text, pf::PercentEscaping::UnreservedOnly); }

// Plays tests/support/ad-script-v40.js on the fake engine: "BRXS_buildAdURL({...});" navigates to
// the "loadAdURL" answer built from its JSON (the ad URL on the page's host, "/page" with every
// parameter in its query), "BRXS_getSdkConstants();" to the constants. The navigation's origin is
// the page's when `originKnown`, else unknown (as WebKitGTK reports it).
inline pf::FakeWebEngine::ScriptPlayer adScriptPlayer(std::string pageHost, bool originKnown = true)
{
    return [pageHost, originKnown](const std::string& script) -> std::optional<pf::FakeWebEngine::Navigation> {
        pf::FakeWebEngine::Navigation navigation;
        navigation.originURL = originKnown ? "http://" + pageHost + "/" : "";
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
