/*
 * Builds the "ms" signal record from process-wide state. brx_signal_init sets that state up once,
 * and app lifecycle notifications plus the touch, acceleration and ad-view setters keep it
 * current. brx_signal_collect writes numbered fields into a BRXRecordBuffer for each bit set in
 * its mask and seals the bytes as unpadded URL-safe Base64; the request and click helpers wrap the
 * result as an "ms=" parameter. BRXGestureUtil supplies the reachability flags and the ad view's
 * overlap with views after it in the key window, and BRXGestureIdUtil supplies the device
 * identifier and its digest.
 */
#include "bannerads/BRXSignal.h"

#include "bannerads/BRXIdentifierUtilities.h"
#include "bannerads/BRX_StringEncoding.h"
#include "platform/foundation/AdvertisingIdentifier.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkReachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstdlib>
#include <netinet/in.h>

// ---- record buffer

BRXRecordBuffer::BRXRecordBuffer() : capacity_(256) { bytes_.reserve(capacity_); }

// capacity_ tracks the buffer's own growth target and grows to at least double. With 256 capacity,
// 250 bytes written and 10 needed: 6 < 10, so it becomes max(512, 260) = 512.
void BRXRecordBuffer::reserve(size_t n)
{
    if (capacity_ - bytes_.size() < n) {
        capacity_ = std::max(capacity_ * 2, bytes_.size() + n);
        bytes_.reserve(capacity_);
    }
}

void BRXRecordBuffer::writeVarint(std::uint64_t value)
{
    // Ten bytes is the longest varint a 64-bit value can take, which is what a negative int32
    // produces after sign extension.
    reserve(10);
    // Seven bits go out per byte, lowest first, with the high bit set on every byte but the last.
    // For 300 that is 0xAC, then 0x02.
    while (value >= 0x80) {
        bytes_.push_back(std::uint8_t(value | 0x80));
        value >>= 7;
    }
    bytes_.push_back(std::uint8_t(value));
}

void BRXRecordBuffer::writeKey(std::uint32_t field, std::uint32_t wireType)
{
    reserve(5);
    // The key packs the field number above three wire-type bits: field 3 with wire type 0 gives (3
    // << 3) | 0 = 24, one byte 0x18.
    writeVarint((std::uint64_t(field) << 3) | wireType);
}

void BRXRecordBuffer::writeInteger(std::uint32_t field, std::int32_t value)
{
    writeKey(field, 0);
    // The value is sign-extended through int64 before the unsigned cast, so -1 is written as ten
    // bytes, not five.
    writeVarint(std::uint64_t(std::int64_t(value)));
}

void BRXRecordBuffer::writeString(std::uint32_t field, std::string_view text)
{
    writeKey(field, 2);
    // A string is written as wire type 2, then its byte length as a varint, then the raw bytes. An
    // empty string writes just the key and a 0 length.
    writeVarint(text.size());
    reserve(text.size());
    bytes_.insert(bytes_.end(), text.begin(), text.end());
}

// ---- state

namespace {

// The one state record shared by init, the lifecycle observers, the setters and collect. A value
// of -1 in the two time fields means unknown.
struct SignalState {
    bool setUp = false;
    std::string version;
    long long firstActivation = -1;
    long long activeStart = -1;
    bool active = false;
    std::int32_t touchX = 0, touchY = 0, touchD = 0;
    std::int32_t accX = 0, accY = 0, accZ = 0, accT = 0;
    std::weak_ptr<pf::View> adView;
    std::vector<pf::NotificationCenter::ObserverToken> observers;
};

SignalState& state()
{
    // The state is allocated once and never freed, so the lifecycle observers can still reach it
    // during static destruction.
    static SignalState* s = new SignalState; // lives for the process
    return *s;
}

long long nowSeconds() { return static_cast<long long>(std::floor(pf::Clock::now())); }

void activate()
{
    SignalState& s = state();
    // Every activation restarts the active clock, but firstActivation is only set by the first
    // one, so up-time counts from the first activation in the process.
    s.activeStart = nowSeconds();
    s.active = true;
    if (s.firstActivation == -1)
        s.firstActivation = s.activeStart;
}

std::int32_t clampToInt32(double v)
{
    // NaN is the only value unequal to itself, and it maps to 0.
    if (!(v == v))
        return 0;
    // The value is truncated toward zero and then clamped: -2.7 gives -2, and 3e10 gives
    // 2147483647.
    return std::int32_t(std::max(-2147483648.0, std::min(2147483647.0, std::trunc(v))));
}

// Seconds since a moment, or -1 when the moment is unknown or lies after now.
std::int32_t secondsSince(long long moment, long long now)
{
    if (moment <= 0 || moment > now)
        return -1;
    // With now 1000 and moment 990 this gives 10. A moment of -1 (unknown) or one in the future
    // gives -1, and very long gaps saturate at the int32 maximum.
    return std::int32_t(std::min<long long>(now - moment, 2147483647));
}

std::string systemInfo()
{
    return pf::DeviceInfo::systemName() + " " + pf::DeviceInfo::systemVersion() + " (" + pf::DeviceInfo::model() + ")";
}

} // namespace

void brx_signal_init(std::string_view version)
{
    SignalState& s = state();
    // Later calls return here and neither re-register the observers nor replace the version.
    if (s.setUp)
        return;
    // The C random generator is seeded from the current second, once per set-up.
    std::srand(unsigned(nowSeconds()));
    activate();
    auto& center = pf::NotificationCenter::defaultCenter();
    s.observers.push_back(center.addObserverForName_object_queue_usingBlock(pf::kApplicationDidBecomeActiveNotification, nullptr, nullptr,
        [](const pf::Notification&) { activate(); }));
    // Coming to the foreground restarts only the active clock and leaves firstActivation alone.
    s.observers.push_back(center.addObserverForName_object_queue_usingBlock(pf::kApplicationWillEnterForegroundNotification, nullptr, nullptr,
        [](const pf::Notification&) {
            state().activeStart = nowSeconds();
            state().active = true;
        }));
    // Resigning active makes the active-time field read as -1 until the app is active again.
    s.observers.push_back(center.addObserverForName_object_queue_usingBlock(pf::kApplicationWillResignActiveNotification, nullptr, nullptr,
        [](const pf::Notification&) {
            state().activeStart = -1;
            state().active = false;
        }));
    s.version = std::string(version);
    s.setUp = true;
}

void brx_signal_reset_for_testing()
{
    SignalState& s = state();
    // The observers are removed before the state is wiped, so their blocks no longer write into
    // the fresh state. Clearing setUp lets init run again.
    for (auto& token : s.observers)
        pf::NotificationCenter::defaultCenter().removeObserver(token);
    s = SignalState {};
}

void brx_signal_set_touch(double x, double y, double duration)
{
    // A -1 in any of the three values drops the whole report, keeping the previous touch.
    if (x == -1 || y == -1 || duration == -1)
        return;
    state().touchX = clampToInt32(x);
    state().touchY = clampToInt32(y);
    state().touchD = clampToInt32(duration);
}

void brx_signal_set_acceleration(double x, double y, double z, double timestamp)
{
    // The axes are stored in hundredths: 0.981 is recorded as 98.
    state().accX = clampToInt32(x * 100.0);
    state().accY = clampToInt32(y * 100.0);
    state().accZ = clampToInt32(z * 100.0);
    state().accT = clampToInt32(timestamp);
}

void brx_signal_set_ad_view(std::weak_ptr<pf::View> adView) { state().adView = std::move(adView); }

std::optional<std::string> brx_signal_seal(const std::vector<std::uint8_t>& bytes, const std::optional<std::string>&)
{
    // An empty record gives no text. The second argument does not change the result.
    if (bytes.empty())
        return std::nullopt;
    // The encoder is built once, with padding turned off.
    static const BRX_StringEncoding encoding = [] {
        BRX_StringEncoding e = BRX_StringEncoding::rfc4648Base64WebsafeStringEncoding();
        e.setDoPad(false);
        return e;
    }();
    return encoding.encode(bytes);
}

std::vector<std::uint8_t> brx_signal_poison_record()
{
    BRXRecordBuffer record;
    // The record holds field 20 with value 1, written as the three bytes 0xA0 0x01 0x01.
    record.writeInteger(kBRXSignalPoison, 1);
    return record.bytes();
}

int brx_signal_collect(std::uint32_t mask, const std::optional<std::string>& sealingArgument, std::string* out)
{
    if (!out || mask == 0)
        return 0;
    // Collecting before any init sets the state up with the version "missing".
    if (!state().setUp)
        brx_signal_init("missing");
    SignalState& s = state();
    BRXRecordBuffer record;
    long long now = nowSeconds();
    // Fields 1, 2 and 25 are written whatever the mask, so the record is never empty. They do not
    // count as groups.
    record.writeString(kBRXSignalSystemInfo, systemInfo());
    record.writeString(kBRXSignalVersionNumber, s.version);
    record.writeInteger(kBRXSignalEventTime, std::int32_t(now));
    int groups = 0;
    if (mask & 0x1) {
        std::int32_t r = std::int32_t(pf::Random::uniform(64)) + 1;
        // The active state rides in bit 16 of a random number, set when active and cleared when
        // not; the other bits stay random.
        record.writeInteger(kBRXSignalIsAppActive, s.active ? (r | 16) : (r & ~16));
        ++groups;
    }
    if (mask & 0x2) {
        // No battery is reported here: the platform's "unknown" state and level.
        record.writeInteger(kBRXSignalBatteryState, 0);
        record.writeInteger(kBRXSignalBatteryLevel, -1);
        ++groups;
    }
    // Bits 0x4, 0x80 and 0x1000 each add their own time field and count as a separate group.
    if (mask & (0x4 | 0x80 | 0x1000)) {
        if (mask & 0x4) {
            record.writeInteger(kBRXSignalAppActiveTime, secondsSince(s.activeStart, now));
            ++groups;
        }
        if (mask & 0x80) {
            record.writeInteger(kBRXSignalAppUpTime, secondsSince(s.firstActivation, now));
            ++groups;
        }
        if (mask & 0x1000) {
            // This writes the raw first-activation second cast to int32, not a duration.
            record.writeInteger(kBRXSignalAppUsage, std::int32_t(s.firstActivation));
            ++groups;
        }
    }
    if (mask & 0x8) {
        std::uint32_t flags = BRXGestureUtil::reachability();
        // -1 means not reachable (including flags that could not be read, which come back as 0), 0
        // means a cellular path, and 1 means any other reachable path.
        record.writeInteger(kBRXSignalNetworkType,
            !(flags & pf::ReachabilityFlag::Reachable) ? -1 : (flags & pf::ReachabilityFlag::IsWWAN) ? 0 : 1);
        ++groups;
    }
    if (mask & 0x10) {
        record.writeInteger(kBRXSignalOrientation, std::int32_t(pf::Application::sharedApplication().statusBarOrientation()));
        ++groups;
    }
    if (mask & 0x400) {
        record.writeInteger(kBRXSignalAccelerometerX, s.accX);
        record.writeInteger(kBRXSignalAccelerometerY, s.accY);
        record.writeInteger(kBRXSignalAccelerometerZ, s.accZ);
        record.writeInteger(kBRXSignalAccelerometerT, s.accT);
        ++groups;
    }
    if (mask & 0x20) {
        // The device-integrity trace: nothing found on a device that is never modified.
        record.writeString(kBRXSignalStacktrace, "");
        ++groups;
    }
    if (mask & 0x40) {
        record.writeInteger(kBRXSignalTouchX, s.touchX);
        record.writeInteger(kBRXSignalTouchY, s.touchY);
        record.writeInteger(kBRXSignalTouchD, s.touchD);
        ++groups;
    }
    if (mask & 0x100) {
        std::shared_ptr<pf::View> ad = s.adView.lock();
        std::shared_ptr<pf::Window> window = pf::Application::sharedApplication().keyWindow();
        // -1 when the ad view is gone or there is no key window; otherwise the overlap result from
        // adVisibility.
        record.writeInteger(kBRXSignalAdVisibility, ad && window ? BRXGestureUtil::adVisibility(window, ad.get()) : -1);
        ++groups;
    }
    if (mask & 0x800) {
        record.writeInteger(kBRXSignalJailBreak, 0);
        ++groups;
    }
    if (mask & 0x200) {
        record.writeInteger(kBRXSignalSwizzle, 0);
        ++groups;
    }
    if (mask & 0x2000) {
        BRXGestureIdUtil& ids = BRXGestureIdUtil::sharedInstance();
        // Without an identifier none of the three identifier fields are written and groups stays
        // unchanged. With the request mask alone this makes collect return 0.
        if (std::optional<std::string> identifier = ids.deviceIdentifier()) {
            record.writeString(kBRXSignalDeviceID, BRXGestureIdUtil::identifierDigest(*identifier));
            record.writeInteger(kBRXSignalDeviceIDType, ids.deviceIdentifierType());
            record.writeInteger(kBRXSignalDeviceIDOptOut, 0); // an identifier is only had while tracking is on
            // The identifier counts as three groups, one for each field it writes.
            groups += 3;
        }
    }
    std::optional<std::string> sealed = brx_signal_seal(record.bytes(), sealingArgument);
    *out += sealed ? *sealed : "7";
    return groups;
}

namespace {
int appendSignal(std::uint32_t mask, const std::optional<std::string>& argument, std::string* out)
{
    if (!out)
        return 0;
    std::string text;
    // The sealed text goes into a scratch string, so when no group was written it is discarded and
    // replaced by "ms=5".
    int groups = brx_signal_collect(mask, argument, &text);
    *out += groups != 0 ? "ms=" + text : "ms=5";
    // The return is 1 whenever an output string exists, even for "ms=5".
    return 1;
}
}

int brx_signal_append_request(std::string* out) { return appendSignal(kBRXSignalRequestMask, std::nullopt, out); }
int brx_signal_append_click(const std::optional<std::string>& ai, std::string* out) { return appendSignal(kBRXSignalClickMask, ai, out); }

// ---- views and reachability

std::uint32_t BRXGestureUtil::reachability()
{
    sockaddr_in any {};
    any.sin_family = AF_INET;
    auto target = pf::NetworkReachability::reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&any));
    std::uint32_t flags = 0;
    // When the flags cannot be read the result is 0, which collect reports as not reachable.
    if (!target || !target->getFlags(flags))
        return 0;
    return flags;
}

namespace {
void walk(const std::shared_ptr<pf::View>& view, const pf::View* window, const pf::View* stop, std::vector<BRXGestureUtil::ViewRecord>& out)
{
    // A hidden view is skipped together with its whole subtree.
    if (view->isHidden())
        return;
    // The window keeps its own frame, and every other view's frame is converted from its superview
    // into window coordinates.
    pf::Rect r = view.get() == window ? view->frame() : view->superview()->convertRect_toView(view->frame(), window);
    out.push_back({ view.get(), r.x(), r.y(), r.width(), r.height() });
    // The stop view is recorded, but its subviews are not walked, so the ad's own contents never
    // count as covering it.
    if (view.get() == stop)
        return;
    for (const auto& sub : view->subviews())
        walk(sub, window, stop, out);
}
}

std::vector<BRXGestureUtil::ViewRecord> BRXGestureUtil::walkViews(const std::shared_ptr<pf::View>& window, const pf::View* stop)
{
    std::vector<ViewRecord> out;
    if (window)
        walk(window, window.get(), stop, out);
    return out;
}

std::int32_t BRXGestureUtil::adVisibility(const std::shared_ptr<pf::View>& window, const pf::View* adView)
{
    // The walk is depth-first pre-order, so only views listed after the ad are tested against it.
    std::vector<ViewRecord> views = walkViews(window, adView);
    const ViewRecord* ad = nullptr;
    for (const ViewRecord& v : views) {
        if (!ad) {
            if (v.view == adView)
                ad = &v;
            continue;
        }
        // These are the overlap edges along each axis. A zero or negative value means the two
        // views do not intersect.
        double w = std::min(v.x + v.w, ad->x + ad->w) - std::max(v.x, ad->x);
        double h = std::min(v.y + v.h, ad->y + ad->h) - std::max(v.y, ad->y);
        if (w > 0 && h > 0) {
            double area = w * h;
            // An overlap that truncates to 0 is ignored: 0.5 by 0.5 points (area 0.25) does not
            // count, while 10 by 4 returns 40.
            if (std::int32_t(area) > 0)
                return clampToInt32(area);
        }
    }
    // 0 when the ad was found and nothing after it overlaps; -1 when the ad was hidden or is not
    // in the window.
    return ad ? 0 : -1;
}

// ---- identifier

BRXGestureIdUtil& BRXGestureIdUtil::sharedInstance()
{
    static BRXGestureIdUtil* shared = new BRXGestureIdUtil; // lives for the process
    return *shared;
}

std::optional<std::string> BRXGestureIdUtil::deviceIdentifier()
{
    // On OS 6.0 and later the advertising identifier is used, and nothing is persisted.
    if (BRXIdentifierUtilities::isOSAtLeastMajor_minor_bug(6, 0, 0)) {
        // Zeros while the user has tracking off: then there is no identifier to give.
        std::string id = pf::AdvertisingIdentifier::advertisingIdentifier();
        // An empty identifier, or the all-zero identifier, gives no identifier at all.
        if (id.empty() || id == pf::AdvertisingIdentifier::kZeroIdentifier)
            return std::nullopt;
        return id;
    }
    // Before 6.0 a UUID is stored under "madAppId" on first use and reused on later calls.
    auto defaults = pf::UserDefaults::standardUserDefaults();
    pf::Value stored = defaults->stringForKey("madAppId");
    if (stored.isString() && !stored.string().empty())
        return stored.string();
    std::string fresh = pf::uuidString();
    defaults->setObject_forKey(pf::Value(fresh), "madAppId");
    return fresh;
}

// The type matches the branch deviceIdentifier takes: 3 for the advertising identifier, 1 for the
// stored UUID.
int BRXGestureIdUtil::deviceIdentifierType() const { return BRXIdentifierUtilities::isOSAtLeastMajor_minor_bug(6, 0, 0) ? 3 : 1; }

bool BRXGestureIdUtil::deviceOptedOut() const
{
    return BRXIdentifierUtilities::isOSAtLeastMajor_minor_bug(6, 0, 0) && !pf::AdvertisingIdentifier::isAdvertisingTrackingEnabled();
}

std::string BRXGestureIdUtil::identifierDigest(std::string_view identifier)
{
    pf::Data digest = pf::md5(identifier);
    // The digest bytes are sealed with the same unpadded URL-safe Base64 as the record.
    return *brx_signal_seal(std::vector<std::uint8_t>(digest.begin(), digest.end()), std::nullopt);
}
