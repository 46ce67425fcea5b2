/*
 * Implements the share kit's helpers: a screen-scale test, guarded decoding of pasteboard property
 * lists, binary encoding, and the URLs and checks for the messaging app and this app. It also
 * reads the SDK version pasteboard and masks access tokens in logged URLs. Every pasteboard read
 * here goes through propertyListFromData. getSDKVersion falls back from _internal_getSDKVersion to
 * isPLAppSupportApi.
 */
#include "share/ParloApiUtil.h"

#include "platform/foundation/PropertyList.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace {

// Counts container nesting but stops descending once limit drops below zero, where any value
// counts as 1, so a tree deeper than limit reports more than limit without being walked further. A
// scalar is 0, an empty container is 1, and {a:{b:1}} is 2.
int depthOf(const pf::Value& value, int limit)
{
    if (limit < 0)
        return 1;
    int deepest = 0;
    if (value.isDictionary())
        for (const auto& [key, child] : value.dictionary())
            deepest = std::max(deepest, depthOf(child, limit - 1));
    else if (value.isArray())
        for (const auto& child : value.array())
            deepest = std::max(deepest, depthOf(child, limit - 1));
    else
        return 0;
    return deepest + 1;
}

} // namespace

bool ParloApiUtil::is2xScreen()
{
    // Worked out on the first call and kept in a function-local static, so a later change of the
    // scale is not seen.
    static const int scale = pf::Screen::mainScreen().scale() == 2.0 ? 2 : 1;
    return scale == 2;
}

pf::Value ParloApiUtil::propertyListFromData(const std::optional<pf::Data>& data, std::string* problem)
{
    auto refuse = [&](std::string reason) {
        if (problem)
            *problem = std::move(reason);
        return pf::Value();
    };
    if (!data)
        return refuse("no item");
    if (data->size() > kMaximumPropertyListSize)
        return refuse("more than " + std::to_string(kMaximumPropertyListSize) + " bytes");
    pf::Error error;
    pf::Value value = pf::PropertyList::propertyListWithData(*data, &error);
    // A null result stands for both empty and undecodable bytes; the two are told apart only in
    // the reason text.
    if (value.isNull())
        return refuse(data->empty() ? "empty" : "not a property list: " + error.localizedDescription());
    // The walk descends at most kMaximumDepth + 1 levels, however deep the list is.
    if (depthOf(value, kMaximumDepth) > kMaximumDepth)
        return refuse("nested more than " + std::to_string(kMaximumDepth) + " deep");
    return value;
}

std::optional<pf::Data> ParloApiUtil::dataFromPropertyList(const pf::Value& value)
{
    return pf::PropertyList::dataWithPropertyList(value, pf::PropertyListFormat::Binary);
}

std::optional<pf::URL> ParloApiUtil::getParloUrl(const std::optional<std::string>& appID)
{
    if (!appID || appID->empty())
        return std::nullopt;
    return pf::URL::URLWithString("parlo://app/" + *appID + "/");
}

std::optional<pf::URL> ParloApiUtil::getAppUrl(const std::optional<std::string>& appID)
{
    if (!appID || appID->empty())
        return std::nullopt;
    return pf::URL::URLWithString(*appID + "://");
}

bool ParloApiUtil::isAppOpenUrl_appID(const pf::URL& url, const std::optional<std::string>& appID)
{
    if (!appID || appID->empty())
        return false;
    return url.absoluteString().starts_with(*appID + "://");
}

bool ParloApiUtil::isAppInstalled(const std::optional<std::string>& appID)
{
    auto url = getAppUrl(appID);
    return url && pf::Application::sharedApplication().canOpenURL(*url);
}

bool ParloApiUtil::launchApp(const std::optional<std::string>& appID)
{
    auto url = getAppUrl(appID);
    return url && pf::Application::sharedApplication().openURL(*url);
}

bool ParloApiUtil::isPLAppSupportApi()
{
    return pf::Application::sharedApplication().canOpenURL(*pf::URL::URLWithString("parlo://"));
}

std::optional<std::string> ParloApiUtil::_internal_getSDKVersion()
{
    auto pasteboard = pf::Pasteboard::pasteboardWithName_create("parlo_sdk_infomation", false);
    if (!pasteboard)
        return std::nullopt;
    pf::Value info = propertyListFromData(pasteboard->dataForPasteboardType("content"));
    const pf::Value& version = info["version"];
    if (!version.isString())
        return std::nullopt;
    return version.string();
}

std::string ParloApiUtil::getSDKVersion()
{
    if (auto version = _internal_getSDKVersion())
        return *version;
    return isPLAppSupportApi() ? "1.0" : "";
}

std::string ParloApiUtil::redactedForLog(const std::string& url)
{
    std::string text = url;
    const std::string key = "access_token=";
    // Only an occurrence preceded by '?', '&' or ';' is a field, so "my_access_token=" is kept.
    // The value runs to the next '&', '#' or ';', or to the end. For example,
    // "a?access_token=abc&x=1" becomes "a?access_token=<redacted>&x=1".
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        bool fieldStart = at > 0 && (text[at - 1] == '?' || text[at - 1] == '&' || text[at - 1] == ';');
        at += key.size();
        if (!fieldStart)
            continue;
        size_t end = text.find_first_of("&#;", at);
        text.replace(at, (end == std::string::npos ? text.size() : end) - at, "<redacted>");
    }
    return text;
}
