/*
 * Builds what an ad request sends. BRXLocation holds precise coordinates or a text. The error
 * helpers turn a code into a localized message and an error object. BRXRequest gathers device
 * identifiers, version, network type, targeting, extras, location, shared statistics, signals and
 * the publisher ID into one dictionary in parameters(). Extras sit in a map keyed by class name
 * and shared between copies, and the first request made logs a one-time hint.
 */
#include "bannerads/BRXRequest.h"

#include "bannerads/BRXIdentifierUtilities.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXNetworkChecker.h"
#include "bannerads/BRXSignal.h"
#include "bannerads/BRXStatistics.h"
#include "platform/foundation/Strings.h"
#include "platform/net/URLResponse.h"

#include <chrono>
#include <cmath>
#include <mutex>

namespace {
// This is the float machine epsilon: a coordinate within it of zero counts as unset, and
// differences below it count as equal.
constexpr float kEpsilon = 1.1920928955078125e-7f;
}

// ---- BRXLocation

bool BRXLocation::isPrecise(float latitude, float longitude)
{
    // Both range bounds are inclusive, but exactly zero on either axis is rejected, so (0, 45) is
    // not precise even though it is a real point.
    return std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180 && std::fabs(latitude) > kEpsilon && std::fabs(longitude) > kEpsilon;
}

std::optional<BRXLocation> BRXLocation::initWithLatitude_longitude_accuracy(float latitude, float longitude, float accuracy)
{
    if (!isPrecise(latitude, longitude))
        return std::nullopt;
    BRXLocation l;
    l.latitude_ = latitude;
    l.longitude_ = longitude;
    l.accuracy_ = accuracy;
    // The timestamp is in seconds since 1970, taken when the location is made.
    l.timestamp_ = pf::Date::now().timeIntervalSince1970();
    return l;
}

std::optional<BRXLocation> BRXLocation::initWithDescription(const std::string& description)
{
    if (description.empty())
        return std::nullopt;
    BRXLocation l;
    l.description_ = description;
    l.timestamp_ = pf::Date::now().timeIntervalSince1970();
    return l;
}

std::string BRXLocation::description() const
{
    // A text location wins. Otherwise coordinates print with %f, so 37.5,-122.25 gives
    // "37.500000,-122.250000", and a location with neither gives "".
    if (description_)
        return *description_;
    if (isPreciseLocation())
        return pf::format("%f,%f", double(latitude_), double(longitude_));
    return "";
}

std::optional<pf::Value> BRXLocation::dictionaryRepresentation() const
{
    if (!isPreciseLocation())
        return std::nullopt;
    // time is seconds times 10^6. lat and long are scaled by 10^7 and truncated toward zero (37.5
    // gives 375000000). radius is the accuracy times 1000, computed in float.
    return pf::Value::makeDictionary({
        { "time", timestamp_ * 1000000.0 },
        { "lat", static_cast<long long>(double(latitude_) * 10000000.0) },
        { "long", static_cast<long long>(double(longitude_) * 10000000.0) },
        { "radius", double(accuracy_ * 1000.0f) },
    });
}

bool BRXLocation::isEqual(const BRXLocation& other) const
{
    // A precise and a text location never compare equal. Precise ones compare coordinates and
    // accuracy within the epsilon and ignore the timestamp; text ones compare their texts.
    if (isPreciseLocation() != other.isPreciseLocation())
        return false;
    if (isPreciseLocation())
        return std::fabs(latitude_ - other.latitude_) < kEpsilon && std::fabs(longitude_ - other.longitude_) < kEpsilon
            && std::fabs(accuracy_ - other.accuracy_) < kEpsilon;
    return description() == other.description();
}

// ---- errors

std::string BRXRequestError::localizedStringForErrorCode(long code)
{
    // The table is indexed by error code. Slot 4 is null because that message is built from the
    // device's OS version.
    static const char* const texts[] = {
        "Invalid ad request parameter(s).  Check the Xcode console for details.",
        "No ad to show.",
        "A network error occurred.",
        "Server error processing the request.",
        nullptr, // code 4: made below
        "The Banrix Ad request was unable to be fulfilled before a timeout occurred.",
        "Will not send request because interstitial object has been used.",
        "The Banrix Mediation reponse was invalid.",
        "Cannot find an ad network adapter for mediation.",
        "No ad to show from all configured ad networks.",
        "Incompatible ad type requested.",
    };
    if (code == 4) {
        int major = 0, minor = 0, bug = 0;
        BRXIdentifierUtilities::getOSMajor_minor_bugFix(&major, &minor, &bug);
        return "Request Error: " + pf::format("This device's OS is %ld.%ld.%ld.  It is below the minimum of %d.%d.", long(major), long(minor), long(bug), 4, 3);
    }
    // Any code outside 0..10 falls back to the code-0 text, so 42 reads as an invalid-parameter
    // error.
    if (code < 0 || code > 10)
        code = 0;
    return std::string("Request Error: ") + texts[code];
}

pf::Error BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(long code, BRXRequest* request, int httpStatusCode,
                                                                               const std::optional<std::string>& customMessage)
{
    pf::Dictionary info;
    // A custom message replaces the code's text under both the description and the failure-reason
    // keys.
    std::string message = customMessage ? *customMessage : localizedStringForErrorCode(code);
    info.set(pf::Error::kLocalizedDescriptionKey, message);
    info.set("NSLocalizedFailureReason", message);
    // Only code 0 copies every request parameter into the info, and only when a request is given.
    if (code == 0 && request)
        for (const auto& [key, value] : request->parameters())
            info.set(key, value);
    // A status of 0 or less adds no HttpStatus entry; 404 adds "HTTP status 404:  " followed by
    // the platform's text for that status.
    if (httpStatusCode >= 1)
        info.set("HttpStatus", pf::format("HTTP status %i:  %@", httpStatusCode, pf::URLResponse::localizedStringForStatusCode(httpStatusCode)));
    return pf::Error { kDomain, code, pf::Value(std::move(info)) };
}

// ---- BRXRequest

std::shared_ptr<BRXRequest> BRXRequest::request()
{
    // Every new request passes through the one-time log first.
    initialize();
    return std::make_shared<BRXRequest>();
}

const std::string& BRXRequest::sdkVersion()
{
    static const std::string version = pf::format("brxs-sdk-i-v%d.%d.%d", 6, 4, 1);
    return version;
}

void BRXRequest::initialize()
{
    static std::once_flag once;
    // call_once makes the hint log once per process even when requests are made on several
    // threads; an empty device identifier logs the other hint instead.
    std::call_once(once, [] {
        std::string id = BRXIdentifierUtilities::sharedInstance().deviceIdentifier();
        if (id.empty())
            BRXMacros::pubLog("Test ads are only available on iOS6+.");
        else
            BRXMacros::pubLog(pf::format("To get test ads on this device, call: request.testDevices = [NSArray arrayWithObjects:@\"%@\", nil];", id));
    });
}

// Copy-construction copies the shared_ptrs, so keywords added and extras registered through either
// request show in both, while testDevices, location and the other optionals are separate copies.
std::shared_ptr<BRXRequest> BRXRequest::copy() const { return std::make_shared<BRXRequest>(*this); }

void BRXRequest::setBirthdayWithMonth_day_year(int month, int day, int year)
{
    using namespace std::chrono;
    year_month_day ymd { std::chrono::year(year), std::chrono::month(unsigned(month)), std::chrono::day(unsigned(day)) };
    sys_days days = sys_days(ymd); // out-of-range components roll over as the calendar does
    // The birthday is stored as midnight UTC of that day: days since 1970 times 86400, so 2 Jan
    // 1970 gives 86400.
    birthday_ = pf::Date(double(days.time_since_epoch().count()) * 86400.0);
}

std::optional<std::string> BRXRequest::birthdayString() const
{
    if (!birthday_)
        return std::nullopt;
    using namespace std::chrono;
    // Flooring the seconds and then the day keeps a pre-1970 time on its own calendar day: -1 s
    // gives 19691231. The output has the form YYYYMMDD.
    auto days = floor<std::chrono::days>(sys_seconds(seconds(static_cast<long long>(std::floor(birthday_->timeIntervalSince1970())))));
    year_month_day ymd(days);
    return pf::format("%04d%02d%02d", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

std::optional<std::string> BRXRequest::genderString() const
{
    // Only 1 and 2 are sent; 0 or any other value leaves the gender out.
    if (gender_ == 1 || gender_ == 2)
        return std::to_string(gender_);
    return std::nullopt;
}

void BRXRequest::setLocationWithLatitude_longitude_accuracy(float latitude, float longitude, float accuracy)
{
    // Invalid coordinates produce no location, which also clears any location set before.
    location_ = BRXLocation::initWithLatitude_longitude_accuracy(latitude, longitude, accuracy);
}

// An empty text clears the location the same way.
void BRXRequest::setLocationWithDescription(const std::string& description) { location_ = BRXLocation::initWithDescription(description); }

std::optional<std::vector<std::string>> BRXRequest::keywords() const
{
    if (!keywords_)
        return std::nullopt;
    // This hands back a copy, so a caller cannot change the list shared with copies of the
    // request.
    return *keywords_;
}

void BRXRequest::addKeyword(const std::string& keyword)
{
    // Empty keywords are ignored. The list is made on first use, so "kw" is absent until a keyword
    // is added.
    if (keyword.empty())
        return;
    if (!keywords_)
        keywords_ = std::make_shared<std::vector<std::string>>();
    keywords_->push_back(keyword);
}

void BRXRequest::registerAdNetworkExtras(const std::shared_ptr<BRXAdNetworkExtras>& extras)
{
    // Extras are keyed by their className, so registering a second one of the same class replaces
    // the first; a null one is only logged.
    if (!extras) {
        BRXMacros::pubLog(pf::format("Must specify extras for %@.", std::string("registerAdNetworkExtras:")));
        return;
    }
    (*networkExtrasMap_)[extras->className()] = extras;
}

std::shared_ptr<BRXAdNetworkExtras> BRXRequest::adNetworkExtrasFor(const std::string& className) const
{
    auto it = networkExtrasMap_->find(className);
    return it == networkExtrasMap_->end() ? nullptr : it->second;
}

void BRXRequest::removeAdNetworkExtrasFor(const std::string& className) { networkExtrasMap_->erase(className); }

void BRXRequest::setAdditionalParameters(std::optional<pf::Dictionary> parameters)
{
    // A fresh BRXBanrixExtras is registered even for a nullopt dictionary, replacing whatever was
    // stored under its className.
    auto extras = std::make_shared<BRXBanrixExtras>();
    extras->setAdditionalParameters(std::move(parameters));
    registerAdNetworkExtras(extras);
}

std::optional<pf::Dictionary> BRXRequest::additionalParameters() const
{
    // "PUBExtras" is checked before "BRXBanrixExtras". The first entry that casts to
    // BRXBanrixExtras answers, even when it holds no parameters.
    for (const char* name : { "PUBExtras", "BRXBanrixExtras" })
        if (auto extras = std::dynamic_pointer_cast<BRXBanrixExtras>(adNetworkExtrasFor(name)))
            return extras->additionalParameters();
    return std::nullopt;
}

bool BRXRequest::isATestDevice() const
{
    // With no list, or an OS below 6.0.0, this is never a test device; otherwise the device
    // identifier must match a list entry exactly.
    if (!testDevices_ || !BRXIdentifierUtilities::isOSAtLeastMajor_minor_bug(6, 0, 0))
        return false;
    std::string id = BRXIdentifierUtilities::sharedInstance().deviceIdentifier();
    if (id.empty())
        return false;
    return std::find(testDevices_->begin(), testDevices_->end(), id) != testDevices_->end();
}

pf::Dictionary BRXRequest::spamSignals() const
{
    pf::Dictionary out;
    brx_signal_init(sdkVersion());
    std::string text;
    brx_signal_append_request(&text);
    // The signal text is read as key=value. "ms=5" itself, and text with no '=' or nothing after
    // it, yield an empty dictionary.
    if (text == "ms=5")
        return out;
    size_t equals = text.find('=');
    if (equals == std::string::npos || equals + 1 >= text.size())
        return out;
    std::string value = text.substr(equals + 1);
    // Only the part before any second '=' is kept as the value, so "a=b=c" gives {a: "b"}.
    out.set(text.substr(0, equals), value.substr(0, value.find('=')));
    return out;
}

void BRXRequest::addPUBParameters(pf::Dictionary& parameters) const
{
    auto pub = std::dynamic_pointer_cast<PUBExtras>(adNetworkExtrasFor("PUBExtras"));
    // Only a publisher ID that is not blank after trimming is sent, and it is sent trimmed, as
    // "ppid".
    if (!pub || !pub->publisherProvidedID())
        return;
    std::string_view trimmed = pf::trimmed(*pub->publisherProvidedID());
    if (!trimmed.empty())
        parameters.set("ppid", std::string(trimmed));
}

pf::Dictionary BRXRequest::parameters() const
{
    // Later sets overwrite keys of the same name, so shared statistics, then signals, then ppid
    // take precedence over everything set before them.
    pf::Dictionary p = BRXIdentifierUtilities::sharedInstance().parameters();
    p.set("js", sdkVersion());
    if (auto net = BRXNetworkChecker::sharedChecker().networkTypeString())
        p.set("net", *net);
    if (testing_)
        p.set("testing", "1");
    if (isATestDevice())
        p.set("adtest", "on");
    if (auto extras = additionalParameters())
        p.set("extras", *extras);
    if (mediationExtras_)
        p.set("mediation_extras", *mediationExtras_);
    if (auto gender = genderString())
        p.set("cust_gender", *gender);
    if (auto age = birthdayString())
        p.set("cust_age", *age);
    if (keywords_) {
        pf::Array kw(keywords_->begin(), keywords_->end());
        p.set("kw", pf::Value(std::move(kw)));
    }
    // "uule" is sent only for a precise location; a text location adds nothing here.
    if (location_)
        if (auto uule = location_->dictionaryRepresentation())
            p.set("uule", *uule);
    if (auto shared = BRXSharedStatistics::sharedInstance().parameters())
        for (const auto& [key, value] : *shared)
            p.set(key, value);
    for (const auto& [key, value] : spamSignals())
        p.set(key, value);
    addPUBParameters(p);
    return p;
}

int BRXRequest::requestTypeFromString(std::string_view type)
{
    if (type == "banrix")
        return 2;
    if (type == "xfp")
        return 3;
    if (type == "adsearch")
        return 1;
    // Unknown names give 0.
    return 0;
}

bool BRXRequest::deviceAtLeastMinimumOSMajorVersion_minorVersion(int major, int minor)
{
    int have = 0, haveMinor = 0;
    BRXIdentifierUtilities::getOSMajor_minor_bugFix(&have, &haveMinor, nullptr);
    // Major is compared first, then minor; the bug-fix part is ignored, so 6.0 meets (5, 9) and
    // (6, 0) but not (6, 1).
    return have > major || (have == major && haveMinor >= minor);
}

std::string BRXRequest::description() const
{
    std::string out = pf::format("BRXRequest<%p>: ", static_cast<const void*>(this));
    // Only fields that are set appear in the output, and a gender other than 1 or 2 is omitted.
    if (gender_ == 1)
        out += "\ngender:Male";
    else if (gender_ == 2)
        out += "\ngender:Female";
    if (birthday_)
        out += "\nbirthday:" + birthday_->description();
    if (location_)
        out += "\nlocation:" + location_->description();
    if (keywords_)
        out += "\nkeywords:" + pf::Value(pf::Array(keywords_->begin(), keywords_->end())).description();
    if (auto extras = additionalParameters())
        out += "\nadditionalParameters:" + pf::Value(*extras).description();
    return out;
}
