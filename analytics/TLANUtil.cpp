/*
 * Supplies device and application facts to the analytics kit, along with its text and byte
 * encodings. Bundle info, device info and the Tally settings feed the header strings. JSON goes
 * through the kit's own writer and parser, logging the error trace on failure. UTF-8-aware
 * truncation and zlib compression serve record building and upload. Session ids are MD5 hashes of
 * the current second and the app key.
 */
#include "analytics/TLANUtil.h"

#include "analytics/Tally.h"
#include "analytics/TallyJSON.h"
#include "analytics/TallySharedUDID.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

#include <cmath>
#include <zlib.h>

namespace {

// A key whose value is not a string, or that is absent, yields "".
std::string infoString(std::string_view key)
{
    const pf::Value& value = pf::Bundle::mainBundle()->objectForInfoDictionaryKey(key);
    return value.isString() ? value.string() : "";
}

// Joins the descriptions of the trace's errors with ", ". No trace gives "".
std::string traceText(const std::optional<std::vector<pf::Error>>& trace)
{
    std::string text;
    if (trace)
        for (const pf::Error& error : *trace)
            text += (text.empty() ? "" : ", ") + error.localizedDescription();
    return text;
}

// Only the name's prefix is checked, so "pdp_ip0" does not count as a modem link.
bool isModemInterface(const std::string& name)
{
    for (const char* prefix : { "wwan", "ppp", "rmnet", "wwp", "ccmni" })
        if (pf::hasPrefix(name, prefix))
            return true;
    return false;
}

} // namespace

std::string TLANUtil::md5Value(std::string_view text) { return pf::md5HexUppercase(text); }

std::string TLANUtil::countryString() { return pf::DeviceInfo::countryCode(); }

// Uses the first of the preferred languages.
std::string TLANUtil::languageString() { return pf::DeviceInfo::preferredLanguages().front(); }

std::string TLANUtil::deviceModelString() { return pf::DeviceInfo::model(); }

std::string TLANUtil::osVersionString() { return pf::DeviceInfo::systemVersion(); }

std::string TLANUtil::appVersionString()
{
    std::string version = Tally::appVersion();
    // The version set through Tally takes precedence. The bundle is read only when it is empty.
    return version.empty() ? infoString("CFBundleVersion") : version;
}

std::string TLANUtil::appShortVersionString() { return infoString("CFBundleShortVersionString"); }

std::string TLANUtil::appPackageNameString() { return infoString("CFBundleIdentifier"); }

std::string TLANUtil::appDisplayNameString() { return infoString("CFBundleDisplayName"); }

// Integer division truncates: an offset of -12600 seconds (minus 3:30) gives "-3".
std::string TLANUtil::timezoneString() { return std::to_string(pf::DeviceInfo::secondsFromGMT() / 3600); }

std::string TLANUtil::resolutionString()
{
    pf::DeviceInfo::Screen screen = pf::DeviceInfo::mainScreen();
    // Height comes first, and both sides are scaled to pixels and truncated: 844 by 390 points at
    // scale 3 give "2532 x 1170".
    return pf::format("%d x %d", int(screen.height * screen.scale), int(screen.width * screen.scale));
}

std::string TLANUtil::accessString()
{
    bool modem = false;
    // The first non-loopback interface that is not a modem decides "WiFi" at once. Modem links
    // only set the fallback.
    for (const auto& interface : pf::DeviceInfo::ipv4Interfaces()) {
        if (interface.isLoopback)
            continue;
        if (!isModemInterface(interface.name))
            return "WiFi";
        modem = true;
    }
    return modem ? "CellNetwork" : "";
}

std::string TLANUtil::timeString() { return pf::Date::now().formattedInDefaultTimeZone("%H:%M:%S"); }

std::string TLANUtil::dateString() { return pf::Date::now().formattedInDefaultTimeZone("%Y-%m-%d"); }

std::string TLANUtil::sharedUDIDString() { return TallySharedUDID::value(); }

std::string TLANUtil::urlEncode(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            // The high nibble is written, then the low nibble: a space (0x20) becomes "%20", and
            // the UTF-8 bytes C3 A9 become "%C3%A9".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> TLANUtil::JSONFragment(const pf::Value& value)
{
    TallyJsonWriter writer;
    auto text = writer.stringWithFragment(value);
    if (!text)
        pf::log("-JSONFragment failed. Error trace is: %@", traceText(writer.errorTrace()));
    return text;
}

std::optional<pf::Value> TLANUtil::JSONValue(std::string_view text)
{
    TallyJsonParser parser;
    auto value = parser.objectWithString(text);
    if (!value)
        pf::log("-JSONValue failed. Error trace is: %@", traceText(parser.errorTrace()));
    return value;
}

std::string TLANUtil::getString_bytesLength(std::string_view text, size_t limit)
{
    // Text that already fits is returned whole. Otherwise text[limit] is the first byte left out.
    if (text.size() <= limit)
        return std::string(text);
    size_t end = limit;
    // Step back over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    // For "aé" (bytes 61 C3 A9) with limit 2, text[2] is the continuation byte A9, so end steps
    // back to 1 and the result is "a".
    return std::string(text.substr(0, end));
}

std::optional<pf::Data> TLANUtil::deflatedData(std::string_view bytes) { return deflatedDataPrefixedWith_level_source({}, Z_DEFAULT_COMPRESSION, bytes); }

std::optional<pf::Data> TLANUtil::deflatedDataPrefixedWith_level_source(std::string_view prefix, int level, std::string_view source)
{
    // compressBound, not a guess: a stream of incompressible bytes is larger than its source.
    uLongf length = compressBound(uLong(source.size()));
    // The buffer holds the prefix plus the worst-case stream. compress2 writes after the prefix
    // and sets length to the stream's real size, which the resize then keeps.
    pf::Data out(prefix.size() + length);
    std::copy(prefix.begin(), prefix.end(), out.data());
    if (compress2(reinterpret_cast<Bytef*>(out.data() + prefix.size()), &length, reinterpret_cast<const Bytef*>(source.data()),
                  uLong(source.size()), level)
        != Z_OK)
        return std::nullopt;
    out.resize(prefix.size() + length);
    return out;
}

std::string TLANUtil::sessionId(std::string_view appKey)
{
    // Seconds are floored, so two calls in the same second with the same key give the same id: now
    // 1000.7 and key "k" hash "1000k".
    return md5Value(pf::format("%d%@", (long long)std::floor(pf::Clock::now()), std::string(appKey)));
}
