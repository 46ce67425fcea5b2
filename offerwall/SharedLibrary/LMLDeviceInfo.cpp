/*
 * Gathers device facts once into a process-wide instance. sharedInstance builds it under a lock,
 * runs _fillInfos and only then publishes it, so the fixed fields are never seen half written.
 * Identifiers are chained inside _fillInfos: the hardware-address lookup, which yields nothing
 * here, decides whether the client id hashes that address or the shared device identifier. The
 * older client id is built from fields copied just before it. Reachability is the part that
 * changes later: the notification handler rewrites it under mutex_ and then posts a notification
 * of its own. The static functions query the platform again on every call.
 */
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"

#include "offerwall/SharedLibrary/LMLGlobalTracking.h"
#include "offerwall/SharedLibrary/LMLSharedUDID.h"
#include "offerwall/SharedLibrary/Tool/LMLDataToolkit.h"
#include "offerwall/SharedLibrary/Tool/LMLHexPacking.h"
#include "platform/foundation/AdvertisingIdentifier.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Device.h"
#include "platform/ui/URLSchemeRegistry.h"

#include <algorithm>

namespace {

std::mutex instanceMutex;
std::shared_ptr<LMLDeviceInfo>& instanceSlot()
{
    // A function-local static, so the slot is built on first use whatever the order of static
    // initialisation; instanceMutex guards every read and write of it.
    static std::shared_ptr<LMLDeviceInfo> instance;
    return instance;
}

bool containsIgnoringCase(const std::string& text, const std::string& part)
{
    return pf::lowercaseASCII(text).find(pf::lowercaseASCII(part)) != std::string::npos;
}

// Read from the main bundle's settings each time it is called.
std::string salt() { return pf::Bundle::mainBundle()->stringSetting(LMLDeviceInfo::kClientIdSaltSetting); }

// The 18 hex digits of the digest from index 7, packed into 12 alphabet characters.
std::string packedDigest(const std::string& text)
{
    // 18 hex digits are 72 bits, exactly 12 characters of 6 bits each, so the 16-byte buffer
    // leaves room for the 12 characters and a terminator. If packing fails, the result is an empty
    // string.
    const std::string digest = LMLDataToolkit::md5HexDigest(text);
    char packed[16];
    return lml_hex_to_64(packed, digest.c_str(), 7, 18) ? std::string(packed) : std::string();
}

int alphabetValue(char c)
{
    // lml_64_to_int takes a string, so the character is wrapped in a one-character NUL-terminated
    // string.
    const char one[2] = { c, '\0' };
    return lml_64_to_int(one);
}

} // namespace

std::shared_ptr<LMLDeviceInfo> LMLDeviceInfo::sharedInstance()
{
    std::lock_guard lock(instanceMutex);
    if (!instanceSlot()) {
        std::shared_ptr<LMLDeviceInfo> info(new LMLDeviceInfo());
        // The instance is filled before it is stored, so a thread waiting on the lock never gets
        // an instance without its facts.
        info->_fillInfos();
        instanceSlot() = info;
    }
    return instanceSlot();
}

void LMLDeviceInfo::resetSharedInstance()
{
    std::lock_guard lock(instanceMutex);
    // Only the slot is emptied. Callers holding the old instance keep it alive, and the next
    // sharedInstance call builds and fills a new one.
    instanceSlot().reset();
}

LMLDeviceInfo::~LMLDeviceInfo() { _removeObservers(); }

void LMLDeviceInfo::_fillInfos()
{
    UDID_ = LMLSharedUDID::value();
    MAC_ADDR_ = MAC_ADDR_class();
    IFA_ = IFA_class();
    isIfaOpen_ = isIfaOpen_class();
    // MAC_ADDR_ is set just above. Since MAC_ADDR_class gives nullopt, the client id is in
    // practice computed from UDID_ and the salt.
    CID_ = clientIdForSource(MAC_ADDR_ && !MAC_ADDR_->empty() ? *MAC_ADDR_ : UDID_, salt());
    device_ = platform();
    // The one further condition: the device is jailbroken. Never probed here, so always 0.
    deviceDetail_ = pf::format("Device:%@", device_) + "  Jailbreak:0" + pf::format("  OS:%@", pf::DeviceInfo::systemName())
        + pf::format("  Version:%@", pf::DeviceInfo::systemVersion()) + pf::format("  Name:%@", pf::DeviceInfo::deviceName())
        + pf::format("  Model:%@", pf::DeviceInfo::model());
    phoneOS_ = pf::format("%@ %@", pf::DeviceInfo::systemName(), pf::DeviceInfo::systemVersion());
    countryCode_ = countryCode_class();
    language_ = language_class();

    const std::string probeHost = pf::Bundle::mainBundle()->stringSetting(kProbeHostSetting);
    // With no probe host configured, reachability is checked for any route out; otherwise it is
    // checked for the named host.
    reachability_ = probeHost.empty() ? LMLReachability::reachabilityForInternetConnection()
                                      : LMLReachability::reachabilityWithHostName(probeHost);
    // If no probe could be made, accessPointName_ stays "None" and reachabilityStatus_ stays 0.
    if (reachability_) {
        reachability_->startNotifier();
        reachabilityStatus_ = reachability_->currentReachabilityStatus();
        accessPointName_ = _accessPointNameForStatus(reachabilityStatus_);
    }
    _addObservers();

    const pf::DeviceInfo::Screen screen = pf::DeviceInfo::mainScreen();
    // Only a scale of exactly 2.0 doubles the size. A 375 by 667 screen gives 750 by 1334 at scale
    // 2, and stays 375 by 667 at any other scale.
    const double factor = isRetina() ? 2.0 : 1.0;
    screenWidth_ = static_cast<float>(screen.width * factor);
    screenHeight_ = static_cast<float>(screen.height * factor);

    _getTelephonyInfo();
    // The older identifier fields are copied from values already set. IMEI_ takes the shared
    // identifier, BD_ADDR_ takes the hardware address (nullopt, so "" goes into deprecatedCID_),
    // and IMSI_ is empty.
    IMEI_ = UDID_;
    BD_ADDR_ = MAC_ADDR_;
    IMSI_ = "";
    SMSCenterNumber_ = "";
    deviceVendor_ = pf::DeviceInfo::systemName();
    deprecatedCID_ = deprecatedClientIdFor(IMEI_, IMSI_, BD_ADDR_.value_or(""), salt());
}

void LMLDeviceInfo::_addObservers()
{
    // Held weakly by the centre's token removal in the destructor: the instance outlives it.
    reachabilityToken_ = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        LMLReachability::kChangedNotificationPrivate, nullptr, nullptr, [this](const pf::Notification& n) { _reachabilityChanged(n); });
}

void LMLDeviceInfo::_removeObservers() { pf::NotificationCenter::defaultCenter().removeObserver(reachabilityToken_); }

void LMLDeviceInfo::_reachabilityChanged(const pf::Notification& notification)
{
    // Only this instance's own probe: the posting object's address is all the centre gives.
    if (!reachability_ || notification.object != reachability_.get())
        return;
    const int status = reachability_->currentReachabilityStatus();
    {
        // Both fields change together under the lock, so a reader never sees a status paired with
        // another status's name.
        std::lock_guard lock(mutex_);
        accessPointName_ = _accessPointNameForStatus(status);
        reachabilityStatus_ = status;
    }
    // Posted after the lock is released. mutex_ is not recursive, so an observer that reads
    // accessPointName() from its handler on this thread would otherwise block. Observers receive
    // this instance as the object.
    pf::NotificationCenter::defaultCenter().postNotificationName_object(kReachabilityChangedNotification, this);
}

void LMLDeviceInfo::_getTelephonyInfo()
{
    // No telephony on Linux: no provider, so every carrier field is empty.
    std::lock_guard lock(mutex_);
    carrierName_.clear();
    carrierNameNew_.clear();
    mobileCountryCode_.clear();
    mobileNetworkCode_.clear();
}

std::string LMLDeviceInfo::accessPointName() const
{
    std::lock_guard lock(mutex_);
    return accessPointName_;
}

int LMLDeviceInfo::reachabilityStatus() const
{
    std::lock_guard lock(mutex_);
    return reachabilityStatus_;
}

std::string LMLDeviceInfo::carrierName() const
{
    std::lock_guard lock(mutex_);
    return carrierName_;
}

std::string LMLDeviceInfo::carrierNameNew() const
{
    std::lock_guard lock(mutex_);
    return carrierNameNew_;
}

std::string LMLDeviceInfo::mobileCountryCode() const
{
    std::lock_guard lock(mutex_);
    return mobileCountryCode_;
}

std::string LMLDeviceInfo::mobileNetworkCode() const
{
    std::lock_guard lock(mutex_);
    return mobileNetworkCode_;
}

unsigned LMLDeviceInfo::attribute() const
{
    // For example, Wi-Fi reachability with ad tracking allowed and nothing else gives bits 3 and
    // 7, that is 8 + 128 = 136. Bit 6 is never set.
    unsigned bits = 0;
    bits |= pf::URLSchemeRegistry::appForScheme("tel") ? 1u << 0 : 0;
    bits |= pf::URLSchemeRegistry::appForScheme("sms") ? 1u << 1 : 0;
    bits |= LMLGlobalTracking::locationAvailableInProcess() ? 1u << 2 : 0;
    // The status kept current by the reachability callbacks: probing again here cost more than a
    // whole ad URL.
    bits |= reachabilityStatus() == LMLReachability::ReachableViaWiFi ? 1u << 3 : 0;
    bits |= isIPad() ? 1u << 4 : 0;
    bits |= isPadUI() ? 1u << 5 : 0;
    bits |= isIfaOpen_ ? 1u << 7 : 0;
    return bits;
}

std::optional<std::string> LMLDeviceInfo::MAC_ADDR_class()
{
    // No hardware address is read on this platform (privacy): the failure path.
    return std::nullopt;
}

std::string LMLDeviceInfo::IFA_class()
{
    std::string id = pf::AdvertisingIdentifier::advertisingIdentifier();
    // Hyphens are removed and letters lowercased, so "AB-CD-12" becomes "abcd12".
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    return pf::lowercaseASCII(id);
}

bool LMLDeviceInfo::isIfaOpen_class() { return pf::AdvertisingIdentifier::isAdvertisingTrackingEnabled(); }

std::string LMLDeviceInfo::platform() { return pf::DeviceInfo::model(); }

std::string LMLDeviceInfo::hwmodel() { return pf::DeviceInfo::model(); }

std::string LMLDeviceInfo::countryCode_class() { return pf::DeviceInfo::countryCode(); }

std::string LMLDeviceInfo::language_class()
{
    std::vector<std::string> languages = pf::DeviceInfo::preferredLanguages();
    // The first preferred language wins; an empty list falls back to the language code.
    return languages.empty() ? pf::DeviceInfo::languageCode() : languages.front();
}

int LMLDeviceInfo::systemMainVersion() { return pf::Value(pf::DeviceInfo::systemVersion()).intValue(); }

bool LMLDeviceInfo::isPadUI() { return pf::Device::currentDevice().userInterfaceIdiom() == pf::UserInterfaceIdiom::Pad; }

bool LMLDeviceInfo::isIPhone() { return containsIgnoringCase(platform(), "iPhone"); }

bool LMLDeviceInfo::isIPodTouch() { return containsIgnoringCase(platform(), "iPod"); }

bool LMLDeviceInfo::isIPad() { return containsIgnoringCase(platform(), "iPad"); }

// The comparison is exact, so a scale of 3.0 counts as not retina.
bool LMLDeviceInfo::isRetina() { return pf::DeviceInfo::mainScreen().scale == 2.0; }

bool LMLDeviceInfo::isMultitaskingSupported() { return pf::DeviceInfo::isMultitaskingSupported(); }

std::uint64_t LMLDeviceInfo::totalDiskSpace() { return pf::DeviceInfo::totalDiskSpace(); }

std::uint64_t LMLDeviceInfo::freeDiskSpace() { return pf::DeviceInfo::freeDiskSpace(); }

std::uint32_t LMLDeviceInfo::cpuFrequency() { return pf::DeviceInfo::cpuFrequency(); }

std::uint32_t LMLDeviceInfo::busFrequency() { return pf::DeviceInfo::busFrequency(); }

std::uint32_t LMLDeviceInfo::totalMemory() { return pf::DeviceInfo::totalMemory(); }

std::uint32_t LMLDeviceInfo::userMemory() { return pf::DeviceInfo::userMemory(); }

std::uint32_t LMLDeviceInfo::maxSocketBufferSize() { return pf::DeviceInfo::maxSocketBufferSize(); }

std::string LMLDeviceInfo::clientIdForSource(const std::string& source, const std::string& salt)
{
    const std::string packed = packedDigest(source + salt);
    unsigned sum = 0;
    // At most 12 characters are summed. If packing failed, the string is empty, the sum stays 0
    // and the id is just "0", alphabet index 0.
    for (int i = 0; i < 12 && i < static_cast<int>(packed.size()); ++i) {
        const unsigned x = static_cast<unsigned>(alphabetValue(packed[i]));
        // Positions 0, 1, 4, 6, 8, 9 and 10 square their value; the other positions multiply it by
        // the position. For example, value 5 at position 3 gives 15.
        const bool squared = i == 0 || i == 1 || i == 4 || i == 6 || i == 8 || i == 9 || i == 10;
        const unsigned t = squared ? x * x : x * static_cast<unsigned>(i);
        // A term of 64 or more adds its quotient and its remainder by 64. Value 10 squared at
        // position 0 gives 100, so 36 + 1 = 37.
        sum += t % 64 + (t >= 64 ? t / 64 : 0);
    }
    // (0u - sum) & 63 is the negated sum modulo 64, so the sum plus the check character's index is
    // a multiple of 64. A sum of 70 picks index 58, 'W'.
    return packed + kClientIdAlphabet[(0u - sum) & 63u];
}

std::string LMLDeviceInfo::deprecatedClientIdFor(const std::string& imei, const std::string& imsi, const std::string& bdAddr,
                                                 const std::string& salt)
{
    // The same packing without a check character. With IMSI empty and no hardware address, only
    // the IMEI and the salt contribute.
    return packedDigest(imei + imsi + bdAddr + salt);
}

std::string LMLDeviceInfo::_convertCarrierName(const std::string& name)
{
    static const std::pair<const char*, const char*> codes[] = {
        { "移动", "1" }, { "中国移动", "1" }, { "CHINA MOBILE", "1" },
        { "联通", "2" }, { "中国联通", "2" }, { "China Unicom", "2" },
        { "电信", "3" }, { "中国电信", "3" }, { "China Telecom", "3" },
    };
    // Matches are exact and case-sensitive; a name not in the table is returned unchanged.
    for (const auto& [carrier, code] : codes)
        if (name == carrier)
            return code;
    return name;
}

std::string LMLDeviceInfo::_accessPointNameForStatus(int status)
{
    // Statuses 1 and 2 have names; 0 and every other value give "None".
    switch (status) {
    case 1:
        return "WiFi";
    case 2:
        return "GPRS|3G";
    default:
        return "None";
    }
}
