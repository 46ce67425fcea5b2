#pragma once

#include "offerwall/SharedLibrary/LMLReachability.h"
#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Every device fact the offer-wall kit reports: identifiers (the shared device identifier, the
// advertising identifier, the kit's client ids), model and system, locale, screen, carrier and
// reachability. Made once per process and filled at once; the facts then stay fixed, except
// reachability and carrier, which follow the platform. docs/device-facts.md lists what each fact is
// on Linux: no hardware address is read, so the client ids come from the shared identifier.
//
// Every member may be called from any thread: the fixed facts are written before the instance is
// handed out, the changing ones sit behind a lock, and reachability changes arrive on the main run
// loop.
class LMLDeviceInfo {
public:
    static constexpr const char* kReachabilityChangedNotification = "LMLReachabilityChangedNotification";
    static constexpr const char* kCellularProviderDidUpdateNotification = "LMLCellularProviderDidUpdateNotification";
    static constexpr const char* kClientIdAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";
    // The settings naming the probe host (empty: any route out) and the salt of the client ids.
    static constexpr const char* kProbeHostSetting = "offerwallProbeHost";
    static constexpr const char* kClientIdSaltSetting = "offerwallClientIdSalt";

    static std::shared_ptr<LMLDeviceInfo> sharedInstance();
    // Forgets the instance (tests: a new process).
    static void resetSharedInstance();

    ~LMLDeviceInfo();
    LMLDeviceInfo(const LMLDeviceInfo&) = delete;
    LMLDeviceInfo& operator=(const LMLDeviceInfo&) = delete;

    const std::string& UDID() const { return UDID_; }
    const std::optional<std::string>& MAC_ADDR() const { return MAC_ADDR_; }
    const std::string& IFA() const { return IFA_; }
    bool isIfaOpen() const { return isIfaOpen_; }
    const std::string& CID() const { return CID_; }
    const std::string& device() const { return device_; }
    const std::string& deviceDetail() const { return deviceDetail_; }
    const std::string& phoneOS() const { return phoneOS_; }
    const std::string& countryCode() const { return countryCode_; }
    const std::string& language() const { return language_; }
    std::string accessPointName() const;
    int reachabilityStatus() const;
    float screenWidth() const { return screenWidth_; }
    float screenHeight() const { return screenHeight_; }
    std::string carrierName() const;
    std::string carrierNameNew() const;
    std::string mobileCountryCode() const;
    std::string mobileNetworkCode() const;
    const std::string& IMEI() const { return IMEI_; }
    const std::optional<std::string>& BD_ADDR() const { return BD_ADDR_; }
    const std::string& IMSI() const { return IMSI_; }
    const std::string& SMSCenterNumber() const { return SMSCenterNumber_; }
    const std::string& deviceVendor() const { return deviceVendor_; }
    const std::string& deprecatedCID() const { return deprecatedCID_; }
    std::shared_ptr<LMLReachability> reachability() const { return reachability_; }
    // Bits: 0 "tel:" opens, 1 "sms:" opens, 2 a location fix succeeded, 3 the probe says Wi-Fi,
    // 4 an iPad, 5 pad interface, 6 jailbroken (never probed: 0), 7 ad tracking allowed.
    unsigned attribute() const;

    // Class operations, computed on each call.
    static std::optional<std::string> MAC_ADDR_class();
    static std::string IFA_class();
    static bool isIfaOpen_class();
    static std::string platform();
    static std::string hwmodel();
    static std::string countryCode_class();
    static std::string language_class();
    static int systemMainVersion();
    static bool isSimulator() { return false; }
    static bool isDevice() { return true; }
    static bool isIPhoneSimulator() { return false; }
    static bool isIPadSimulator() { return false; }
    static bool isIPhone();
    static bool isIPodTouch();
    static bool isIPad();
    static bool isIPhoneOrIPodTouch() { return isIPhone() || isIPodTouch(); }
    // The device's interface idiom (pf::Device).
    static bool isPadUI();
    static bool isPhoneUI() { return !isPadUI(); }
    static bool isRetina();
    static bool isMultitaskingSupported();
    static std::uint64_t totalDiskSpace();
    static std::uint64_t freeDiskSpace();
    static std::uint32_t cpuFrequency();
    static std::uint32_t busFrequency();
    static std::uint32_t totalMemory();
    static std::uint32_t userMemory();
    static std::uint32_t maxSocketBufferSize();

    // The client id of a source text (13 characters: 12 packed digest characters and a check
    // character) and the older one (12, no check character).
    static std::string clientIdForSource(const std::string& source, const std::string& salt);
    static std::string deprecatedClientIdFor(const std::string& imei, const std::string& imsi, const std::string& bdAddr,
                                             const std::string& salt);
    static std::string _convertCarrierName(const std::string& name);
    static std::string _accessPointNameForStatus(int status);

private:
    LMLDeviceInfo() = default;
    void _fillInfos();
    void _addObservers();
    void _removeObservers();
    void _reachabilityChanged(const pf::Notification& notification);
    void _getTelephonyInfo();

    std::string UDID_;
    std::optional<std::string> MAC_ADDR_;
    std::string IFA_;
    bool isIfaOpen_ = false;
    std::string CID_, device_, deviceDetail_, phoneOS_, countryCode_, language_;
    float screenWidth_ = 0, screenHeight_ = 0;
    std::string IMEI_;
    std::optional<std::string> BD_ADDR_;
    std::string IMSI_, SMSCenterNumber_, deviceVendor_, deprecatedCID_;
    std::shared_ptr<LMLReachability> reachability_;
    pf::NotificationCenter::ObserverToken reachabilityToken_;

    mutable std::mutex mutex_; // guards the fields below, which change after filling
    std::string accessPointName_ = "None";
    int reachabilityStatus_ = 0;
    std::string carrierName_, carrierNameNew_, mobileCountryCode_, mobileNetworkCode_;
};
