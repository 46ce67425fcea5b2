#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

// The analytics kit's device and application facts for its upload header, and its encodings.
// Class operations only; every operation may be called from any thread.
class TLANUtil {
public:
    static constexpr const char* kSdkVersion = "2.2.0.SharedUDID";

    static std::string returnCheck(const std::optional<std::string>& text) { return text.value_or(""); }
    // The MAC address is never sent: "".
    static std::string deviceMacAddressString() { return ""; }
    // MD5 of the UTF-8 bytes, 32 upper-case hexadecimal digits.
    static std::string md5Value(std::string_view text);

    static std::string countryString();
    static std::string languageString();
    // The real machine (pf::DeviceInfo::model), never a simulator's name.
    static std::string deviceModelString();
    static std::string osVersionString();
    // The version given to Tally::setAppVersion, else the bundle's "CFBundleVersion".
    static std::string appVersionString();
    static std::string appShortVersionString();
    static std::string appPackageNameString();
    static std::string appDisplayNameString();
    // Whole hours of the system time zone's offset from GMT, truncated toward zero.
    static std::string timezoneString();
    // "<height> x <width>" in pixels.
    static std::string resolutionString();
    static std::string sdkVersionString() { return kSdkVersion; }
    static std::string sdkTypeString() { return "iOS"; }
    static std::string osString() { return "iOS"; }
    static std::string protocolVersionString() { return "6"; }
    // How the device reaches the network, from the interfaces holding an IPv4 address (loopback
    // aside): only modem links ("wwan", "ppp", "rmnet", "wwp", "ccmni") -> "CellNetwork", any other
    // -> "WiFi", none -> "".
    static std::string accessString();
    // No cellular provider is known here: "".
    static std::string carrierString() { return ""; }
    // Now as "HH:mm:ss" and "yyyy-MM-dd" in the default time zone.
    static std::string timeString();
    static std::string dateString();
    static std::string sharedUDIDString();
    static bool deviceIsDebugging() { return false; }

    // Every byte but ASCII letters, digits and "-_.~" as "%XX" (upper-case hexadecimal).
    static std::string urlEncode(std::string_view text);
    // JSON text of any value / the value of a JSON text, through the kit's own writer and parser;
    // nullopt (and a console line with the error trace) on failure.
    static std::optional<std::string> JSONFragment(const pf::Value& value);
    static std::optional<pf::Value> JSONValue(std::string_view text);
    // The longest prefix of whole characters whose UTF-8 form fits the limit.
    static std::string getString_bytesLength(std::string_view text, size_t limit);
    // A zlib stream (RFC 1950) of the bytes at zlib's default level, after the prefix; nullopt on
    // a zlib error.
    static std::optional<pf::Data> deflatedData(std::string_view bytes);
    static std::optional<pf::Data> deflatedDataPrefixedWith_level_source(std::string_view prefix, int level, std::string_view source);
    // A fresh session id: upper-case MD5 of "<whole seconds since 1970><app key>".
    static std::string sessionId(std::string_view appKey);
};
