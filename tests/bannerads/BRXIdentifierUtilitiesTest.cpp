/*
 * Tests the identifier utilities and the network checker. They cover version parsing and
 * comparison, the interface idiom, the advertising-identifier digest and the opt-out, audio-route
 * codes, the base SDK version, reading the store's metadata file and the request parameters built
 * from device facts. Several tests change process-wide settings (the system version override, the
 * idiom, the tracking flag and the reachability backend) and set them back before returning, so
 * later tests start from the defaults. The checker tests feed reachability flags through an
 * injected backend and pump the main run loop until the checker counts a change.
 */
#include "BannerTestHome.h"
#include "bannerads/BRXIdentifierUtilities.h"
#include "bannerads/BRXNetworkChecker.h"
#include "platform/foundation/AdvertisingIdentifier.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "platform/ui/Device.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A missing part counts as zero, so "6.0" is at least 6.0.0 and "4.3" is at least 4.3.0. Parts
// compare as numbers, so "10" is at least 6.0.0. "5.1.1" is below 6.0.0 and "6.0.1" is below
// 6.0.2.
TEST(BRXIdentifierUtilities, ComparesVersions)
{
    struct Case {
        const char* version;
        int major, minor, bug;
        bool atLeast;
    };
    const Case cases[] = {
        { "6.0", 6, 0, 0, true },
        { "6.1", 6, 0, 0, true },
        { "5.1.1", 6, 0, 0, false },
        { "4.3", 4, 3, 0, true },
        { "10", 6, 0, 0, true },
        { "6.0.1", 6, 0, 2, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(BRXIdentifierUtilities::isVersion_atLeastMajor_minor_bug(c.version, c.major, c.minor, c.bug), c.atLeast) << c.version;
    // The outputs start at -1, so the check shows that all three are written, with the missing
    // bug-fix part set to 0.
    int major = -1, minor = -1, bug = -1;
    BRXIdentifierUtilities::getOSMajor_minor_bugFix_ofVersion("7.2", &major, &minor, &bug);
    EXPECT_EQ(std::vector<int>({ major, minor, bug }), std::vector<int>({ 7, 2, 0 }));
    // Only the bug-fix part is asked for here. The call must not touch the null outputs.
    BRXIdentifierUtilities::getOSMajor_minor_bugFix_ofVersion("7.2", nullptr, nullptr, &bug); // absent outputs are skipped
    // The kit sees the device's system version, never the kernel's.
    EXPECT_EQ(BRXIdentifierUtilities().osVersion(), "6.1");
    // With the device at 6.1, the OS is at least 6.0.0 and 4.3.0 but not 6.1.1.
    EXPECT_TRUE(BRXIdentifierUtilities::isOSAtLeastMajor_minor_bug(6, 0, 0));
    EXPECT_TRUE(BRXIdentifierUtilities::isOSAtLeastMajor_minor_bug(4, 3, 0));
    EXPECT_FALSE(BRXIdentifierUtilities::isOSAtLeastMajor_minor_bug(6, 1, 1));
    // The override replaces the reported system version until it is reset to nullopt at the end of
    // the test. With it set, the OS is below 6.0.0 and getOSMajor_minor_bugFix reads 5, 1 and 1.
    pf::DeviceInfo::setSystemVersionOverride("5.1.1");
    EXPECT_EQ(BRXIdentifierUtilities().osVersion(), "5.1.1");
    EXPECT_FALSE(BRXIdentifierUtilities::isOSAtLeastMajor_minor_bug(6, 0, 0));
    BRXIdentifierUtilities::getOSMajor_minor_bugFix(&major, &minor, &bug);
    EXPECT_EQ(std::vector<int>({ major, minor, bug }), std::vector<int>({ 5, 1, 1 }));
    pf::DeviceInfo::setSystemVersionOverride(std::nullopt);
}

// The idiom is Phone by default and follows the current device when the device changes. The test
// sets it back to Phone for the tests after it.
TEST(BRXIdentifierUtilities, IdiomIsTheDevices)
{
    EXPECT_TRUE(BRXIdentifierUtilities().isPhoneIdiom());
    pf::Device::currentDevice().setUserInterfaceIdiom(pf::UserInterfaceIdiom::Pad);
    EXPECT_FALSE(BRXIdentifierUtilities().isPhoneIdiom());
    pf::Device::currentDevice().setUserInterfaceIdiom(pf::UserInterfaceIdiom::Phone);
}

// While tracking is enabled, the identifier is the MD5 hex digest of the advertising identifier.
// Turning tracking off makes it empty at once, even on an object that already made a digest, and
// turning it back on returns the same digest, so the opt-out is checked on every call.
TEST(BRXIdentifierUtilities, HandsOutNoIdentifierDigestWhileTrackingIsOff)
{
    BannerTestHome home;
    BRXIdentifierUtilities facts;
    pf::AdvertisingIdentifier::setAdvertisingTrackingEnabled(true);
    std::string digest = facts.deviceIdentifier();
    EXPECT_EQ(digest, pf::md5Hex(pf::AdvertisingIdentifier::advertisingIdentifier()));
    EXPECT_FALSE(facts.deviceOptedOut());
    pf::AdvertisingIdentifier::setAdvertisingTrackingEnabled(false);
    EXPECT_TRUE(facts.deviceOptedOut());
    EXPECT_EQ(facts.deviceIdentifier(), ""); // not even the digest made before
    BRXIdentifierUtilities fresh;
    EXPECT_EQ(fresh.deviceIdentifier(), "");
    pf::AdvertisingIdentifier::setAdvertisingTrackingEnabled(true);
    EXPECT_EQ(facts.deviceIdentifier(), digest);
}

TEST(BRXIdentifierUtilities, MapsAudioRoutes)
{
    // No route gives 1, the same as Speaker. An empty route gives 3, both headphone routes give 2,
    // and LineOut gives 5.
    const std::pair<std::optional<std::string>, int> cases[] = {
        { std::nullopt, 1 }, { "", 3 }, { "Headphone", 2 }, { "Headset", 2 }, { "Speaker", 1 }, { "LineOut", 5 },
    };
    for (const auto& [route, code] : cases)
        EXPECT_EQ(BRXIdentifierUtilities::audioRouteFromText(route), code) << route.value_or("(none)");
}

// Given a platform name, its prefix is cut from the SDK name, leaving "6.1". Without a platform
// the SDK name comes back whole, and without an SDK name there is no result.
TEST(BRXIdentifierUtilities, ReadsTheBaseSdkVersion)
{
    EXPECT_EQ(BRXIdentifierUtilities::baseSdkVersionFrom(pf::Value("iphoneos6.1"), pf::Value("iphoneos")), "6.1");
    EXPECT_EQ(BRXIdentifierUtilities::baseSdkVersionFrom(pf::Value("iphoneos6.1"), pf::Value()), "iphoneos6.1");
    EXPECT_FALSE(BRXIdentifierUtilities::baseSdkVersionFrom(pf::Value(), pf::Value("iphoneos")));
}

// Every outcome is a dictionary. Only a file that holds an XML dictionary gives entries, and a
// missing, empty, cut-off, array or binary file gives the empty one.
TEST(BRXIdentifierUtilities, ReadsTheStoreMetadataFileOnlyWhenItHoldsADictionary)
{
    BannerTestHome home;
    const std::string path = home.root() + "/metadata.plist";
    const pf::Value empty(pf::Dictionary {});
    struct Case {
        const char* content; // none: no file
        bool dictionary;
        const char* what;
    };
    const Case cases[] = {
        { nullptr, false, "missing" },
        { "<plist version=\"1.0\"><dict><key>itemName</key><string>Tiskaverun</string></dict></plist>", true, "XML dictionary" },
        { "<plist version=\"1.0\"><array><string>a</string></array></plist>", false, "an array" },
        { "<plist version=\"1.0\"><dict><key>a</key>", false, "cut off" },
        { "", false, "empty" },
        { "\xff\xfe\x01", false, "bytes" },
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        // A null content means the case has no file at all, since the file was removed just above.
        if (c.content)
            std::ofstream(path, std::ios::binary) << c.content;
        pf::Value read = BRXIdentifierUtilities::readITunesMetadataFileAt(path);
        ASSERT_TRUE(read.isDictionary()) << c.what;
        EXPECT_EQ(read.count() > 0, c.dictionary) << c.what;
    }
    std::filesystem::remove(path);
    // A folder in place of the file, or an empty path, also gives the empty dictionary.
    std::filesystem::create_directories(path); // a folder cannot be read
    EXPECT_EQ(BRXIdentifierUtilities::readITunesMetadataFileAt(path), empty);
    EXPECT_EQ(BRXIdentifierUtilities::readITunesMetadataFileAt(""), empty);
}

TEST(BRXIdentifierUtilities, GivesTheRequestFactsWithTheStoreMetadataAndNoIntegrityProbe)
{
    BannerTestHome home;
    // The store leaves its metadata file in the app's folder, beside Documents.
    std::ofstream(home.root() + "/app/iTunesMetadata.plist") << "<plist version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>";
    // With zh-Hans as the first language, the hl parameter comes out lower-cased as zh-hans.
    pf::UserDefaults::standardUserDefaults()->setObject_forKey(pf::Value::makeArray({ "zh-Hans", "en" }), "AppleLanguages");
    BRXIdentifierUtilities facts;
    pf::Dictionary p = facts.parameters();
    EXPECT_EQ(p.get("ios_metadata"), pf::Value::makeDictionary({ { "a", "b" } }));
    // After the file is removed the same object still reports the metadata, so each object reads
    // the file once and keeps it. A new object finds no file and gets the empty dictionary.
    std::filesystem::remove(home.root() + "/app/iTunesMetadata.plist");
    EXPECT_EQ(facts.parameters().get("ios_metadata"), pf::Value::makeDictionary({ { "a", "b" } })) << "read once and kept";
    EXPECT_EQ(BRXIdentifierUtilities().iTunesMetadata(), pf::Value(pf::Dictionary {})) << "no file: the empty dictionary";
    // The parameters carry no ios_jb or ios_ipadc key.
    EXPECT_FALSE(p.contains("ios_jb"));
    EXPECT_FALSE(p.contains("ios_ipadc"));
    EXPECT_EQ(p.get("hl").string(), "zh-hans");
    EXPECT_EQ(p.get("u_so").string(), "p");
    EXPECT_EQ(p.get("u_audio").string(), "1");
    // The app name must end with the device kind and the bundle identifier, joined by a dot.
    EXPECT_TRUE(pf::hasSuffix(p.get("app_name").string(), "iphone.com.pelodrin.tiskaverun")) << p.get("app_name").string();
    // Takes the listed keys that are present and requires the parameters to list them in this same
    // order, so parameters() must add them in this order and keys() must keep it.
    std::vector<std::string> keys = p.keys();
    std::vector<std::string> order;
    for (const char* key : { "ios_metadata", "app_name", "platform", "submodel", "hl", "u_audio", "u_so", "u_sd", "u_w", "u_h" })
        if (p.contains(key))
            order.push_back(key);
    std::vector<std::string> seen;
    for (const std::string& key : keys)
        if (std::find(order.begin(), order.end(), key) != order.end())
            seen.push_back(key);
    EXPECT_EQ(seen, order);
}

// The probe host comes from the home's settings. With it the checker starts enabled and reports
// type 0, with no text, until the first report arrives.
TEST(BRXNetworkChecker, FollowsReachabilityReports)
{
    BannerTestHome home(std::map<std::string, std::string> { { "bannerReachabilityHost", "probe.test:8080" } });
    auto backend = std::make_shared<pf::InjectedReachabilityBackend>();
    auto previous = pf::NetworkReachability::backend();
    // The old backend is put back only after the checker's scope ends, so the checker is destroyed
    // while the injected backend is still installed.
    pf::NetworkReachability::setBackend(backend);
    {
        BRXNetworkChecker checker;
        checker.startNetworkChecking();
        ASSERT_TRUE(checker.isEnabled());
        EXPECT_EQ(checker.networkType(), 0);
        EXPECT_FALSE(checker.networkTypeString());
        struct Case {
            std::uint32_t flags;
            int type;
            std::optional<std::string> text;
        };
        // Reachable over WWAN gives type 3 with text "ed", plain reachable gives type 2 with "wi",
        // and unreachable gives type 1 with no text.
        const Case cases[] = {
            { pf::ReachabilityFlag::Reachable | pf::ReachabilityFlag::IsWWAN, 3, "ed" },
            { pf::ReachabilityFlag::Reachable, 2, "wi" },
            { 0, 1, std::nullopt },
        };
        for (const Case& c : cases) {
            // Reads the change count before the flags change, so the loop below can tell when the
            // checker has handled this report.
            unsigned before = checker.changeCount();
            backend->setFlags(c.flags);
            // Reports arrive through the main run loop, so the loop runs in 10 ms slices, up to
            // 100 times or about a second, until the change count moves.
            for (int i = 0; i < 100 && checker.changeCount() == before; ++i)
                pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0.01, true);
            EXPECT_EQ(checker.networkType(), c.type);
            EXPECT_EQ(checker.networkTypeString(), c.text);
        }
        // Disabling the checker also resets the type to 0.
        checker.setEnabled(false);
        EXPECT_FALSE(checker.isEnabled());
        EXPECT_EQ(checker.networkType(), 0);
    }
    pf::NetworkReachability::setBackend(previous);
}

// Without bannerReachabilityHost in the home's settings, starting does nothing: the checker stays
// disabled and reports type 0.
TEST(BRXNetworkChecker, StaysOffWithoutAProbeHost)
{
    BannerTestHome home;
    BRXNetworkChecker checker;
    checker.startNetworkChecking();
    EXPECT_FALSE(checker.isEnabled());
    EXPECT_EQ(checker.networkType(), 0);
}

} // namespace
