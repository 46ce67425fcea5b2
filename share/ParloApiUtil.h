#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <optional>
#include <string>

// Small helpers of the share kit: the screen scale, property-list coding of what travels on the
// pasteboards, and the URLs of the messaging app and of this app.
class ParloApiUtil {
public:
    // Pasteboard contents are written by other programs: more bytes than this are not decoded, and
    // a property list nested deeper than kMaximumDepth is refused (every list the kit reads is a
    // dictionary of dictionaries at most).
    static constexpr std::size_t kMaximumPropertyListSize = 16u << 20;
    static constexpr int kMaximumDepth = 4;

    // The main screen's scale is exactly 2 (worked out once).
    static bool is2xScreen();
    // The property list in the data; null for no data, bytes over the cap, too deep a nesting or
    // bytes that do not decode (the reason then in *problem when given).
    static pf::Value propertyListFromData(const std::optional<pf::Data>& data, std::string* problem = nullptr);
    // Binary property-list bytes, or nullopt when the value cannot be written.
    static std::optional<pf::Data> dataFromPropertyList(const pf::Value& value);
    // "parlo://app/<id>/"; nullopt for no (or an empty) identifier.
    static std::optional<pf::URL> getParloUrl(const std::optional<std::string>& appID);
    // "<id>://"; nullopt for no identifier.
    static std::optional<pf::URL> getAppUrl(const std::optional<std::string>& appID);
    // The URL begins with the identifier's own scheme prefix "<id>://"; false for no identifier.
    static bool isAppOpenUrl_appID(const pf::URL& url, const std::optional<std::string>& appID);
    static bool isAppInstalled(const std::optional<std::string>& appID);
    static bool launchApp(const std::optional<std::string>& appID);
    // The messaging app can be opened by "parlo://".
    static bool isPLAppSupportApi();
    // The "version" of the "parlo_sdk_infomation" pasteboard, when it is there and a string.
    static std::optional<std::string> _internal_getSDKVersion();
    // That version; else "1.0" when the messaging app supports the API; else "".
    static std::string getSDKVersion();
    // The URL's text for a log line, with the value of every "access_token" field replaced.
    static std::string redactedForLog(const std::string& url);
};
