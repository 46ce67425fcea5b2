/*
 * Tests the device facts object and its helpers on the test machine. It covers identifiers derived
 * from the shared UDID, the client id's check character, screen, model and system version facts,
 * carrier name codes, and network status from reachability flags. The fixture adds an injected
 * reachability backend to KitFixture's fresh directories and starts it as reachable over WWAN.
 * Flag changes pushed to the backend are delivered by running the main loop once. The fixture's
 * restart() rebuilds the shared instances from disk, which is how identifiers are shown to last.
 */
#include "offerwall/SharedLibrary/LMLAppInfo.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLSharedUDID.h"
#include "offerwall/SharedLibrary/Tool/LMLDataToolkit.h"
#include "tests/offerwall/SharedLibrary/KitFixture.h"

#include "app/widgets/SharedUDID.h"
#include "platform/foundation/AdvertisingIdentifier.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "platform/net/NetworkReachability.h"
#include "platform/ui/Device.h"

#include <thread>

namespace {

namespace flag = pf::ReachabilityFlag;

class LMLDeviceInfoTest : public tk::test::KitFixture {
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        // The backend is installed before any test touches LMLDeviceInfo, so the shared instance's
        // first reading is WWAN.
        pf::NetworkReachability::setBackend(backend);
        backend->setFlags(flag::Reachable | flag::IsWWAN);
    }
    void TearDown() override
    {
        // The kit services are dropped before the backend is removed and the screen is reset.
        KitFixture::TearDown();
        pf::NetworkReachability::setBackend(nullptr);
        pf::DeviceInfo::setMainScreen({});
    }
    // A single non-blocking pass that delivers any waiting reachability callbacks.
    void runMainLoop() { pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false); }

    std::shared_ptr<pf::InjectedReachabilityBackend> backend = std::make_shared<pf::InjectedReachabilityBackend>();
};

// True when every character is in the client id alphabet; an empty text also counts as true.
bool inAlphabet(const std::string& text)
{
    return text.find_first_not_of(LMLDeviceInfo::kClientIdAlphabet) == std::string::npos;
}

TEST_F(LMLDeviceInfoTest, ClientIdsComeFromTheSharedIdentifierAndHoldAcrossRestarts)
{
    auto info = LMLDeviceInfo::sharedInstance();
    EXPECT_FALSE(info->MAC_ADDR()); // no hardware address is read
    EXPECT_FALSE(info->BD_ADDR());
    // The 40-character UDID also serves as IMEI. CID has 13 characters and deprecatedCID has 12,
    // all from the alphabet.
    ASSERT_EQ(info->UDID().size(), 40u);
    EXPECT_EQ(info->IMEI(), info->UDID());
    EXPECT_EQ(info->CID().size(), 13u);
    EXPECT_EQ(info->deprecatedCID().size(), 12u);
    EXPECT_TRUE(inAlphabet(info->CID()) && inAlphabet(info->deprecatedCID()));
    EXPECT_EQ(info->CID(), LMLDeviceInfo::clientIdForSource(info->UDID(), "Rk3wTq8ZbN5xVa2L"));
    // The older id: the digest of UDID, IMSI (""), the missing hardware address ("") and the salt.
    EXPECT_EQ(info->deprecatedCID(), LMLDeviceInfo::clientIdForSource(info->UDID(), "Rk3wTq8ZbN5xVa2L").substr(0, 12));

    const std::string cid = info->CID(), old = info->deprecatedCID(), udid = info->UDID();
    restart();
    auto again = LMLDeviceInfo::sharedInstance();
    EXPECT_NE(again.get(), nullptr);
    EXPECT_EQ(again->UDID(), udid);
    EXPECT_EQ(again->CID(), cid);
    EXPECT_EQ(again->deprecatedCID(), old);
}

TEST_F(LMLDeviceInfoTest, TheGameAndTheKitAgreeOnTheIdentifier)
{
    const std::string kit = LMLSharedUDID::value();
    SharedUDID::useUserDefaults(nullptr);
    EXPECT_EQ(SharedUDID::value(), kit);
    // A fresh kit value is 32 digest digits and 8 random ones, all lowercase hex.
    const std::string fresh = LMLSharedUDID::_generateFreshSharedUDID();
    EXPECT_TRUE(SharedUDID::isWellFormedIdentifier(fresh));
    EXPECT_NE(fresh, LMLSharedUDID::_generateFreshSharedUDID());
}

// Rebuilds the check character for each source, including the empty one. Each of the first 12
// characters is turned into its alphabet index x; positions 0, 1, 4, 6, 8, 9 and 10 use x*x, and
// the others use x*i. Each term adds its two base-64 digits: x=10 at position 0 gives t=100, which
// adds 36+1=37.
TEST_F(LMLDeviceInfoTest, CheckCharacterFollowsTheWeightedSum)
{
    // Worked by hand for one source: the 12 packed characters, then alphabet[(-S) mod 64].
    struct Case {
        std::string source;
    };
    for (const Case& c : { Case { "" }, Case { "abc" }, Case { std::string(40, 'f') } }) {
        const std::string cid = LMLDeviceInfo::clientIdForSource(c.source, "salt");
        ASSERT_EQ(cid.size(), 13u);
        const std::string alphabet = LMLDeviceInfo::kClientIdAlphabet;
        long sum = 0;
        for (int i = 0; i < 12; ++i) {
            const long x = static_cast<long>(alphabet.find(cid[i]));
            const bool squared = i == 0 || i == 1 || i == 4 || i == 6 || i == 8 || i == 9 || i == 10;
            const long t = squared ? x * x : x * i;
            sum += t % 64 + t / 64;
        }
        EXPECT_EQ(cid[12], alphabet[static_cast<size_t>((64 - sum % 64) % 64)]) << c.source;
        const std::string digest = LMLDataToolkit::md5HexDigest(c.source + "salt");
        // The first two characters are three hex digits of the MD5 of source plus salt, taken from
        // offset 7 and written as two base-64 digits: 0x7ff = 2047 gives alphabet[31], then
        // alphabet[63].
        const long firstGroup = std::stol(digest.substr(7, 3), nullptr, 16);
        EXPECT_EQ(cid[0], alphabet[static_cast<size_t>(firstGroup / 64)]);
        EXPECT_EQ(cid[1], alphabet[static_cast<size_t>(firstGroup % 64)]);
    }
}

TEST_F(LMLDeviceInfoTest, FactsOfThisDevice)
{
    // Screen size is points times scale, so 320x480 at scale 2 gives 640x960. The model override
    // is cleared right after the instance is made, yet device() still reads x86_64.
    pf::DeviceInfo::setMainScreen({ 320, 480, 2 });
    pf::DeviceInfo::setModelOverride("x86_64");
    auto info = LMLDeviceInfo::sharedInstance();
    pf::DeviceInfo::setModelOverride(std::nullopt);
    EXPECT_EQ(info->screenWidth(), 640.0f);
    EXPECT_EQ(info->screenHeight(), 960.0f);
    EXPECT_EQ(info->device(), "x86_64");
    EXPECT_EQ(info->deviceDetail().rfind("Device:x86_64  Jailbreak:0  OS:Linux  Version:", 0), 0u);
    EXPECT_EQ(info->phoneOS(), "Linux " + pf::DeviceInfo::systemVersion());
    EXPECT_EQ(info->carrierName(), "");
    EXPECT_EQ(info->carrierNameNew(), "");
    EXPECT_EQ(info->IMSI(), "");
    EXPECT_EQ(info->deviceVendor(), "Linux");
    // Read before the checks; only IFA's 32-character length and the tracking switch are compared
    // against the platform.
    std::string ifa = pf::AdvertisingIdentifier::advertisingIdentifier();
    EXPECT_EQ(info->IFA().size(), 32u);
    EXPECT_EQ(info->isIfaOpen(), pf::AdvertisingIdentifier::isAdvertisingTrackingEnabled());
    EXPECT_FALSE(LMLDeviceInfo::isIPad());
    EXPECT_TRUE(LMLDeviceInfo::isPhoneUI());
    EXPECT_FALSE(LMLDeviceInfo::isPadUI());
    EXPECT_EQ(LMLDeviceInfo::maxSocketBufferSize(), pf::DeviceInfo::maxSocketBufferSize());
    // Bit 7 follows the tracking switch; bits 0-2 and 4-6 are clear on this machine.
    EXPECT_EQ(info->attribute() & ~(1u << 3), info->isIfaOpen() ? 0x80u : 0u);
}

TEST_F(LMLDeviceInfoTest, SystemVersionAndIdiomAreTheDevices)
{
    // The phone system's version, not the kernel's release (a 5.x kernel would read as 5, a
    // "6.1.0-13" one as 6 only by chance).
    EXPECT_EQ(LMLDeviceInfo::systemMainVersion(), 6);
    // The override changes the result right away, so the main version is read on every call.
    pf::DeviceInfo::setSystemVersionOverride("7.0.3");
    EXPECT_EQ(LMLDeviceInfo::systemMainVersion(), 7);
    pf::DeviceInfo::setSystemVersionOverride(std::nullopt);

    auto& device = pf::Device::currentDevice();
    device.setUserInterfaceIdiom(pf::UserInterfaceIdiom::Pad);
    EXPECT_TRUE(LMLDeviceInfo::isPadUI());
    EXPECT_FALSE(LMLDeviceInfo::isPhoneUI());
    // The same shared instance reports bit 5 set, then clear, as the idiom changes, so attribute()
    // reflects the current idiom.
    EXPECT_TRUE(LMLDeviceInfo::sharedInstance()->attribute() & (1u << 5)) << "the pad interface bit";
    device.setUserInterfaceIdiom(pf::UserInterfaceIdiom::Phone);
    EXPECT_FALSE(LMLDeviceInfo::sharedInstance()->attribute() & (1u << 5));
}

TEST_F(LMLDeviceInfoTest, CarrierNamesGiveTheirCodes)
{
    // The listed names map to single-digit codes. Other names, including the lowercase "china
    // unicom" and the empty name, come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        { "中国联通", "2" }, { "移动", "1" }, { "CHINA MOBILE", "1" }, { "China Telecom", "3" },
        { "china unicom", "china unicom" }, { "Elisa", "Elisa" }, { "", "" },
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(LMLDeviceInfo::_convertCarrierName(name), code) << name;
}

TEST_F(LMLDeviceInfoTest, StatusFromFlags)
{
    struct Case {
        std::uint32_t flags;
        int general;
        int localWiFi;
    };
    // General status is 0 when unreachable, 1 when reachable without WWAN and 2 over WWAN.
    // ConnectionRequired makes it 0 unless ConnectionOnTraffic is set, and the on-demand case that
    // needs intervention stays 0. Local WiFi needs both Reachable and IsDirect.
    const Case cases[] = {
        { 0, 0, 0 },
        { flag::Reachable, 1, 0 },
        { flag::Reachable | flag::IsWWAN, 2, 0 },
        { flag::Reachable | flag::ConnectionRequired, 0, 0 },
        { flag::Reachable | flag::ConnectionRequired | flag::ConnectionOnTraffic, 1, 0 },
        { flag::Reachable | flag::ConnectionRequired | flag::ConnectionOnDemand | flag::InterventionRequired, 0, 0 },
        { flag::Reachable | flag::IsDirect, 1, 1 },
        { flag::IsDirect, 0, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LMLReachability::LMLNetworkStatusForFlags(c.flags), c.general) << c.flags;
        EXPECT_EQ(LMLReachability::localWiFiStatusForFlags(c.flags), c.localWiFi) << c.flags;
    }
}

TEST_F(LMLDeviceInfoTest, ReachabilityChangesArriveOnTheMainLoopEvenWhenAWorkerAskedFirst)
{
    std::shared_ptr<LMLDeviceInfo> info;
    // The instance is made on a worker that has no run loop; its WWAN reading is "GPRS|3G" with
    // status 2.
    std::thread([&info] { info = LMLDeviceInfo::sharedInstance(); }).join(); // a worker without a run loop
    EXPECT_EQ(info->accessPointName(), "GPRS|3G");
    EXPECT_EQ(info->reachabilityStatus(), 2);

    int posted = 0;
    auto token = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        LMLDeviceInfo::kReachabilityChangedNotification, info.get(), nullptr, [&](const pf::Notification&) {
            ++posted;
            EXPECT_EQ(info->accessPointName(), "WiFi");
        });
    backend->setFlags(flag::Reachable);
    runMainLoop();
    pf::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(info->reachabilityStatus(), 1);
    // Bit 3 is set once the reading is WiFi.
    EXPECT_EQ(info->attribute() & (1u << 3), 1u << 3);
    // Clearing the flags altogether reads as no network, "None".
    backend->setFlags(std::nullopt);
    runMainLoop();
    EXPECT_EQ(info->accessPointName(), "None");
}

TEST_F(LMLDeviceInfoTest, FactsAreReadSafelyFromManyThreads)
{
    auto info = LMLDeviceInfo::sharedInstance();
    std::vector<std::thread> readers;
    // Four readers call the getters while the main thread flips reachability twenty times. The
    // access point name must never be empty and CID must keep its 13 characters throughout.
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([info] {
            for (int i = 0; i < 200; ++i) {
                EXPECT_FALSE(info->accessPointName().empty());
                info->attribute();
                EXPECT_EQ(LMLDeviceInfo::sharedInstance()->CID().size(), 13u);
            }
        });
    for (int i = 0; i < 20; ++i) {
        backend->setFlags(i % 2 ? flag::Reachable : flag::Reachable | flag::IsWWAN);
        runMainLoop();
    }
    for (auto& reader : readers)
        reader.join();
}

TEST(LMLAppInfo, NamesTheApp)
{
    EXPECT_FALSE(LMLAppInfo::name().empty());
    EXPECT_FALSE(LMLAppInfo::identifier().empty());
}

} // namespace
