#pragma once

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the rest of the kit asks about the device.
class BRXDeviceSpecsProtocol {
public:
    virtual ~BRXDeviceSpecsProtocol() = default;
    virtual std::string osVersion() const = 0;
    virtual std::string deviceIdentifier() = 0;
    virtual std::string deviceModel() const = 0;
    virtual std::string deviceSubmodel() = 0;
    virtual std::string locale() = 0;
    virtual int audioRoute() const = 0;
    virtual bool isOrientationLandscape() const = 0;
    virtual double screenDensity() const = 0;
    virtual std::pair<double, double> screenSize() const = 0;
};

// The device and app facts every ad request carries, the OS-level tests and the kit's device
// identifier. The OS level is the device's system version (pf::DeviceInfo), never the kernel's.
// The device identifier is a digest of the advertising identifier and is never made while the user
// has ad tracking turned off. "ios_metadata" is the app's store metadata file ("iTunesMetadata.plist"
// in the app's home folder, beside Documents) when there is one. No device-integrity probe runs
// (this system is never a modified device): "ios_jb" is never sent.
class BRXIdentifierUtilities : public BRXDeviceSpecsProtocol {
public:
    static BRXIdentifierUtilities& sharedInstance();
    BRXIdentifierUtilities();

    // The device and app parameters, in request order (a new dictionary each call).
    pf::Dictionary parameters();

    std::string osVersion() const override;
    static void getOSMajor_minor_bugFix(int* major, int* minor, int* bugFix);
    static bool isOSAtLeastMajor_minor_bug(int major, int minor, int bug);
    // The same over a given version text (what the two above apply to the platform's).
    static void getOSMajor_minor_bugFix_ofVersion(std::string_view version, int* major, int* minor, int* bugFix);
    static bool isVersion_atLeastMajor_minor_bug(std::string_view version, int major, int minor, int bug);

    // The MD5 of the advertising identifier, 32 lowercase hex digits; "" while tracking is off.
    std::string deviceIdentifier() override;
    bool deviceOptedOut() const;
    std::string deviceModel() const override;
    std::string deviceSubmodel() override;
    // The user's first language ("AppleLanguages", else the system's), lowercased; kept.
    std::string locale() override;
    int audioRoute() const override;
    // 1 speaker, 2 headphones or headset, 3 no route, 5 another route; 1 when none can be read.
    static int audioRouteFromText(const std::optional<std::string>& route);
    bool isOrientationLandscape() const override;
    double screenDensity() const override;
    std::pair<double, double> screenSize() const override;
    // The dictionary of "iTunesMetadata.plist" in the folder above Documents; empty without one.
    // Read on first use and kept.
    pf::Value iTunesMetadata();
    // The property list at a path when it is a dictionary; else (missing, unreadable, damaged or
    // not a dictionary) the empty dictionary.
    static pf::Value readITunesMetadataFileAt(const std::string& path);
    // From "DTSDKName" less "DTPlatformName"; none without "DTSDKName". Kept.
    std::optional<std::string> baseSdkVersion();
    static std::optional<std::string> baseSdkVersionFrom(const pf::Value& sdkName, const pf::Value& platformName);
    pf::Dictionary canOpenURLs(const std::vector<std::string>& urls) const;

    // The device's interface idiom (pf::Device) is the phone's.
    bool isPhoneIdiom() const;
    std::shared_ptr<pf::UserDefaults> userDefaults() const { return userDefaults_; }
    void setUserDefaults(std::shared_ptr<pf::UserDefaults> defaults) { userDefaults_ = std::move(defaults); }

private:
    std::shared_ptr<pf::UserDefaults> userDefaults_;
    std::optional<std::string> deviceIdentifier_;
    std::optional<pf::Value> iTunesMetadata_;
    std::optional<std::string> deviceSubmodel_;
    std::optional<std::string> locale_;
    bool baseSdkVersionRead_ = false;
    std::optional<std::string> baseSdkVersion_;
};
