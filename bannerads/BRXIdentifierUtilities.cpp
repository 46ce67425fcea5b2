/*
 * Gathers device and app facts into a request parameter dictionary and answers OS-version tests by
 * splitting dotted version text. Several values are computed on first call and then kept in
 * optional members: the device identifier, submodel, locale, store metadata and base SDK version.
 * Later changes to their sources are therefore not seen. One shared instance is made and never
 * deleted. parameters() calls the other getters in turn and sets a key only when its value is
 * present, so a caller cannot count on every key.
 */
#include "bannerads/BRXIdentifierUtilities.h"

#include "bannerads/BRXNumberUtilities.h"
#include "platform/foundation/AdvertisingIdentifier.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

#include <filesystem>

BRXIdentifierUtilities& BRXIdentifierUtilities::sharedInstance()
{
    // Never deleted, so the reference stays valid even during static destruction at process exit.
    static BRXIdentifierUtilities* shared = new BRXIdentifierUtilities; // lives for the process
    return *shared;
}

BRXIdentifierUtilities::BRXIdentifierUtilities() : userDefaults_(pf::UserDefaults::standardUserDefaults()) { }

void BRXIdentifierUtilities::getOSMajor_minor_bugFix_ofVersion(std::string_view version, int* major, int* minor, int* bugFix)
{
    // Missing pieces read as 0, null out-pointers are skipped and pieces past the third are
    // ignored; e.g. "10.2" gives 10, 2, 0.
    std::vector<std::string> pieces = pf::componentsSeparatedByString(version, ".");
    int* out[3] = { major, minor, bugFix };
    for (size_t i = 0; i < 3; ++i)
        if (out[i])
            *out[i] = i < pieces.size() ? int(pf::integerValueOfString(pieces[i])) : 0;
}

bool BRXIdentifierUtilities::isVersion_atLeastMajor_minor_bug(std::string_view version, int major, int minor, int bug)
{
    int have[3];
    getOSMajor_minor_bugFix_ofVersion(version, &have[0], &have[1], &have[2]);
    const int want[3] = { major, minor, bug };
    // Compares from major down, and the first differing piece decides; e.g. "6.1" against 6, 0, 5
    // has an equal major, then minor 1 > 0, so true. Equal versions give true.
    for (int i = 0; i < 3; ++i)
        if (have[i] != want[i])
            return have[i] > want[i];
    return true;
}

void BRXIdentifierUtilities::getOSMajor_minor_bugFix(int* major, int* minor, int* bugFix)
{
    getOSMajor_minor_bugFix_ofVersion(pf::DeviceInfo::systemVersion(), major, minor, bugFix);
}

bool BRXIdentifierUtilities::isOSAtLeastMajor_minor_bug(int major, int minor, int bug)
{
    return isVersion_atLeastMajor_minor_bug(pf::DeviceInfo::systemVersion(), major, minor, bug);
}

std::string BRXIdentifierUtilities::osVersion() const { return pf::DeviceInfo::systemVersion(); }

bool BRXIdentifierUtilities::isPhoneIdiom() const
{
    return pf::Device::currentDevice().userInterfaceIdiom() == pf::UserInterfaceIdiom::Phone;
}

std::string BRXIdentifierUtilities::deviceIdentifier()
{
    // Below 6.0 no identifier is given at all, cached or not.
    if (!isOSAtLeastMajor_minor_bug(6, 0, 0))
        return "";
    // Tracking off: no digest is made or handed out, and none made before is used.
    if (deviceOptedOut())
        return "";
    // The digest is kept only after a non-empty advertising identifier that differs from
    // kZeroIdentifier is seen; otherwise "" is returned uncached and the identifier is asked for
    // again on the next call.
    if (!deviceIdentifier_) {
        std::string uuid = pf::AdvertisingIdentifier::advertisingIdentifier();
        if (uuid.empty() || uuid == pf::AdvertisingIdentifier::kZeroIdentifier)
            return "";
        deviceIdentifier_ = BRXNumberUtilities::md5OfString(uuid);
    }
    return *deviceIdentifier_;
}

bool BRXIdentifierUtilities::deviceOptedOut() const
{
    return isOSAtLeastMajor_minor_bug(6, 0, 0) && !pf::AdvertisingIdentifier::isAdvertisingTrackingEnabled();
}

std::string BRXIdentifierUtilities::deviceModel() const { return pf::DeviceInfo::model(); }

std::string BRXIdentifierUtilities::deviceSubmodel()
{
    // Filled once from the same model query deviceModel uses, then kept.
    if (!deviceSubmodel_)
        deviceSubmodel_ = pf::DeviceInfo::model();
    return *deviceSubmodel_;
}

std::string BRXIdentifierUtilities::locale()
{
    if (!locale_) {
        // Without user defaults, or when the first AppleLanguages entry is absent or not a string,
        // falls back to the system's first preferred language.
        pf::Value languages = userDefaults_ ? userDefaults_->arrayForKey("AppleLanguages") : pf::Value();
        std::string first = languages.count() > 0 && languages[size_t(0)].isString() ? languages[size_t(0)].string()
                                                                                    : pf::DeviceInfo::preferredLanguages().front();
        locale_ = pf::lowercase(first);
    }
    return *locale_;
}

int BRXIdentifierUtilities::audioRouteFromText(const std::optional<std::string>& route)
{
    // Matches are exact and case-sensitive: a missing route and "Speaker" both give 1, empty text
    // gives 3, and "speaker" falls through to 5.
    if (!route)
        return 1;
    if (route->empty())
        return 3;
    if (*route == "Headphone" || *route == "Headset")
        return 2;
    if (*route == "Speaker")
        return 1;
    return 5;
}

// The desktop plays through its speakers.
int BRXIdentifierUtilities::audioRoute() const { return audioRouteFromText(std::string("Speaker")); }

bool BRXIdentifierUtilities::isOrientationLandscape() const
{
    pf::InterfaceOrientation o = pf::Application::sharedApplication().statusBarOrientation();
    return o == pf::InterfaceOrientation::LandscapeLeft || o == pf::InterfaceOrientation::LandscapeRight;
}

double BRXIdentifierUtilities::screenDensity() const { return pf::DeviceInfo::mainScreen().scale; }

std::pair<double, double> BRXIdentifierUtilities::screenSize() const
{
    pf::DeviceInfo::Screen screen = pf::DeviceInfo::mainScreen();
    return { screen.width, screen.height };
}

pf::Value BRXIdentifierUtilities::readITunesMetadataFileAt(const std::string& path)
{
    // A missing or unreadable file and a list that is not a dictionary all give an empty
    // dictionary; nothing is cached at this level.
    std::optional<pf::Data> bytes = pf::readFile(path);
    if (!bytes)
        return pf::Value(pf::Dictionary {});
    pf::Value list = pf::PropertyList::propertyListWithData(*bytes);
    return list.isDictionary() ? list : pf::Value(pf::Dictionary {});
}

pf::Value BRXIdentifierUtilities::iTunesMetadata()
{
    // Only a read attempt is cached: when Documents is empty or not a directory the empty
    // dictionary is returned uncached and a later call tries again, while a failed file read is
    // cached as the empty dictionary.
    if (!iTunesMetadata_) {
        std::error_code ec;
        std::string documents = pf::documentsDirectory();
        if (documents.empty() || !std::filesystem::is_directory(documents, ec))
            return pf::Value(pf::Dictionary {});
        // Standardizing collapses the "..", so the path names the file in the parent folder of
        // Documents.
        std::string path = pf::URL::fileURLWithPath(documents + "/../iTunesMetadata.plist").standardizedURL().path();
        iTunesMetadata_ = readITunesMetadataFileAt(path);
    }
    return *iTunesMetadata_;
}

std::optional<std::string> BRXIdentifierUtilities::baseSdkVersionFrom(const pf::Value& sdkName, const pf::Value& platformName)
{
    // Every occurrence of the platform text is removed; e.g. "iphoneos7.0" with platform
    // "iphoneos" gives "7.0". A non-string or empty platform leaves the SDK name whole.
    if (!sdkName.isString())
        return std::nullopt;
    if (!platformName.isString() || platformName.string().empty())
        return sdkName.string();
    return pf::replacingOccurrences(sdkName.string(), platformName.string(), "");
}

std::optional<std::string> BRXIdentifierUtilities::baseSdkVersion()
{
    // A separate flag marks the read because a result of none is also kept and must not cause
    // another read.
    if (!baseSdkVersionRead_) {
        auto bundle = pf::Bundle::mainBundle();
        baseSdkVersion_ = baseSdkVersionFrom(bundle->objectForInfoDictionaryKey("DTSDKName"), bundle->objectForInfoDictionaryKey("DTPlatformName"));
        baseSdkVersionRead_ = true;
    }
    return baseSdkVersion_;
}

pf::Dictionary BRXIdentifierUtilities::canOpenURLs(const std::vector<std::string>& urls) const
{
    pf::Dictionary out;
    for (const std::string& text : urls) {
        std::optional<pf::URL> url = pf::URL::URLWithString(text);
        // Text that does not parse as a URL maps to false, as does a URL the application cannot
        // open.
        out.set(text, pf::Value(url && pf::Application::sharedApplication().canOpenURL(*url)));
    }
    return out;
}

pf::Dictionary BRXIdentifierUtilities::parameters()
{
    pf::Dictionary p;
    p.reserve(15);
    // Sets ios_ipadc when the model reads "iPad" while the interface idiom is the phone's.
    if (deviceModel() == "iPad" && isPhoneIdiom())
        p.set("ios_ipadc", "1");
    p.set("ios_metadata", iTunesMetadata());
    if (auto sdk = baseSdkVersion())
        p.set("ios_base_sdk", *sdk);
    // The bundle's version and identifier do not change while the app runs.
    static const std::string appName = [] {
        auto bundle = pf::Bundle::mainBundle();
        std::string name;
        if (const pf::Value& version = bundle->objectForInfoDictionaryKey("CFBundleVersion"); version.isString())
            name = version.string() + ".";
        const pf::Value& identifier = bundle->objectForInfoDictionaryKey("CFBundleIdentifier");
        return name + "iphone." + (identifier.isString() ? identifier.string() : std::string("(null)"));
    }();
    // appName is built once per process as version + ".iphone." + identifier; the version and its
    // dot are left out when not a string, and a missing identifier becomes "(null)"; e.g. version
    // "3" and identifier "a.b" give "3.iphone.a.b".
    p.set("app_name", appName);
    if (std::string model = deviceModel(); !model.empty())
        p.set("platform", model);
    if (std::string submodel = deviceSubmodel(); !submodel.empty())
        p.set("submodel", submodel);
    if (std::string language = locale(); !language.empty())
        p.set("hl", language);
    p.set("u_audio", std::to_string(audioRoute()));
    p.set("u_so", isOrientationLandscape() ? "l" : "p");
    // Density, width and height are narrowed to float before formatting, so very precise values
    // lose digits.
    p.set("u_sd", BRXNumberUtilities::stringWithFloat(float(screenDensity())));
    auto [width, height] = screenSize();
    p.set("u_w", BRXNumberUtilities::stringWithFloat(float(width)));
    p.set("u_h", BRXNumberUtilities::stringWithFloat(float(height)));
    pf::Dictionary readers = canOpenURLs({ "itms-books://", "kindle://home" });
    // cap_bs is a bit set, 1 for the first scheme and 2 for the second; e.g. both openable gives
    // 3, and the key is left out when neither can be opened.
    int books = (readers.get("itms-books://").boolValue() ? 1 : 0) | (readers.get("kindle://home").boolValue() ? 2 : 0);
    if (books)
        p.set("cap_bs", books);
    return p;
}
