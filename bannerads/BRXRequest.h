#pragma once

#include "bannerads/BRXExtras.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Where the user is: precise coordinates, or a free text.
class BRXLocation {
public:
    // None unless |latitude| <= 90, |longitude| <= 180 and neither is within 1.19e-7 of zero.
    static std::optional<BRXLocation> initWithLatitude_longitude_accuracy(float latitude, float longitude, float accuracy);
    // None for an empty text.
    static std::optional<BRXLocation> initWithDescription(const std::string& description);
    static bool isPrecise(float latitude, float longitude);

    bool isPreciseLocation() const { return !description_ && isPrecise(latitude_, longitude_); }
    std::string description() const;
    // {"time" (microseconds since 1970), "lat", "long" (x 10^7), "radius" (x 1000)}; none unless precise.
    std::optional<pf::Value> dictionaryRepresentation() const;
    bool isEqual(const BRXLocation& other) const;
    float latitude() const { return latitude_; }
    float longitude() const { return longitude_; }
    float accuracy() const { return accuracy_; }
    double timestamp() const { return timestamp_; }
    void setTimestamp(double t) { timestamp_ = t; }

private:
    BRXLocation() = default;
    float latitude_ = 0, longitude_ = 0, accuracy_ = 0;
    std::optional<std::string> description_;
    double timestamp_ = 0;
};

// The errors the kit reports, domain "com.banrix.ads".
class BRXRequest;
namespace BRXRequestError {
inline constexpr const char* kDomain = "com.banrix.ads";
// "Request Error: " and the code's text.
std::string localizedStringForErrorCode(long code);
// The message (the custom one, else the code's) under the description and failure-reason keys; a
// code-0 error with a request carries the request's parameters; a status of 1 or more "HttpStatus".
pf::Error errorWithCode_request_httpStatusCode_customMessage(long code, BRXRequest* request, int httpStatusCode,
                                                              const std::optional<std::string>& customMessage);
inline pf::Error errorWithCode(long code) { return errorWithCode_request_httpStatusCode_customMessage(code, nullptr, 0, std::nullopt); }
}

// What the app knows about the user and how it wants to be served. The public request is its own
// implementation: one class holds the state the platform kept in a private companion.
class BRXRequest {
public:
    static std::shared_ptr<BRXRequest> request();
    // "brxs-sdk-i-v6.4.1"
    static const std::string& sdkVersion();
    // A copy that shares this request's extras map and keyword list.
    std::shared_ptr<BRXRequest> copy() const;

    const std::optional<std::vector<std::string>>& testDevices() const { return testDevices_; }
    void setTestDevices(std::optional<std::vector<std::string>> devices) { testDevices_ = std::move(devices); }
    bool isTesting() const { return testing_; }
    void setTesting(bool testing) { testing_ = testing; }
    int gender() const { return gender_; }
    void setGender(int gender) { gender_ = gender; }
    const std::optional<pf::Date>& birthday() const { return birthday_; }
    void setBirthday(std::optional<pf::Date> birthday) { birthday_ = birthday; }
    // The day (Gregorian, UTC) those components name.
    void setBirthdayWithMonth_day_year(int month, int day, int year);
    std::optional<std::string> birthdayString() const;
    std::optional<std::string> genderString() const;
    const std::optional<BRXLocation>& location() const { return location_; }
    void setLocationWithLatitude_longitude_accuracy(float latitude, float longitude, float accuracy);
    void setLocationWithDescription(const std::string& description);
    std::optional<std::vector<std::string>> keywords() const;
    void addKeyword(const std::string& keyword);
    const std::optional<pf::Dictionary>& mediationExtras() const { return mediationExtras_; }
    void setMediationExtras(std::optional<pf::Dictionary> extras) { mediationExtras_ = std::move(extras); }

    void registerAdNetworkExtras(const std::shared_ptr<BRXAdNetworkExtras>& extras);
    std::shared_ptr<BRXAdNetworkExtras> adNetworkExtrasFor(const std::string& className) const;
    void removeAdNetworkExtrasFor(const std::string& className);
    void setAdditionalParameters(std::optional<pf::Dictionary> parameters);
    std::optional<pf::Dictionary> additionalParameters() const;

    bool isATestDevice() const;
    pf::Dictionary spamSignals() const;
    pf::Dictionary parameters() const;
    void addPUBParameters(pf::Dictionary& parameters) const;
    static int requestTypeFromString(std::string_view type);
    static bool deviceAtLeastMinimumOSMajorVersion_minorVersion(int major, int minor);
    std::string description() const;
    // The test-device hint, logged once per process when the first request is made.
    static void initialize();

private:
    using ExtrasMap = std::map<std::string, std::shared_ptr<BRXAdNetworkExtras>>;
    std::optional<std::vector<std::string>> testDevices_;
    bool testing_ = false;
    int gender_ = 0;
    std::optional<pf::Date> birthday_;
    std::optional<BRXLocation> location_;
    std::shared_ptr<std::vector<std::string>> keywords_;
    std::optional<pf::Dictionary> mediationExtras_;
    std::shared_ptr<ExtrasMap> networkExtrasMap_ = std::make_shared<ExtrasMap>();
};
