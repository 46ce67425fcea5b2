#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pf {
class View;
}

// The click signal record behind the ad parameter "ms": numbered fields in the tag-and-varint wire
// layout, sealed as unpadded URL-safe Base64 of the bytes (docs/banner-signal-record.md). Requests
// carry the device-identifier fields only; clicks every group. The device-integrity fields (13, 19,
// 22) carry their "not modified" values (an empty trace, 0 and 0): this system is never a modified
// device. While the user has ad tracking off no identifier field is written at all.

// The growable byte buffer a record is written into (256 bytes at first).
class BRXRecordBuffer {
public:
    BRXRecordBuffer();
    void writeKey(std::uint32_t field, std::uint32_t wireType);
    void writeVarint(std::uint64_t value);
    void writeInteger(std::uint32_t field, std::int32_t value);
    void writeString(std::uint32_t field, std::string_view text);
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    size_t capacity() const { return capacity_; }

private:
    void reserve(size_t n);
    std::vector<std::uint8_t> bytes_;
    size_t capacity_;
};

// Field numbers.
enum BRXSignalField : std::uint32_t {
    kBRXSignalSystemInfo = 1, kBRXSignalVersionNumber = 2, kBRXSignalIsAppActive = 3, kBRXSignalAppActiveTime = 4,
    kBRXSignalBatteryState = 5, kBRXSignalBatteryLevel = 6, kBRXSignalAccelerometerX = 7, kBRXSignalAccelerometerY = 8,
    kBRXSignalAccelerometerZ = 9, kBRXSignalAccelerometerT = 10, kBRXSignalNetworkType = 11, kBRXSignalOrientation = 12,
    kBRXSignalStacktrace = 13, kBRXSignalTouchX = 14, kBRXSignalTouchY = 15, kBRXSignalTouchD = 16, kBRXSignalAppUpTime = 17,
    kBRXSignalAdVisibility = 18, kBRXSignalSwizzle = 19, kBRXSignalPoison = 20, kBRXSignalJailBreak = 22, kBRXSignalAppUsage = 23, kBRXSignalDeviceID = 24, kBRXSignalEventTime = 25,
    kBRXSignalDeviceIDType = 26, kBRXSignalDeviceIDOptOut = 28,
};

inline constexpr std::uint32_t kBRXSignalRequestMask = 0x2000;
inline constexpr std::uint32_t kBRXSignalClickMask = 0x3fff;

// Sets the signal state up once per process (later calls do nothing).
void brx_signal_init(std::string_view version);
// Writes the record for the mask, seals it and appends the text ("7" when sealing gives nothing);
// the number of groups written. Nothing without an output string or with a zero mask.
int brx_signal_collect(std::uint32_t mask, const std::optional<std::string>& sealingArgument, std::string* out);
// "ms=<sealed>" (or "ms=5" when no group was written) appended; 0 without a string.
int brx_signal_append_request(std::string* out);
int brx_signal_append_click(const std::optional<std::string>& ai, std::string* out);
// The last touch an ad page reported; a value of -1 keeps the previous touch.
void brx_signal_set_touch(double x, double y, double duration);
// An accelerometer reading (the device's motion, where it has a sensor).
void brx_signal_set_acceleration(double x, double y, double z, double timestamp);
// The ad view whose visibility clicks report (not retained); none until an ad view shows.
void brx_signal_set_ad_view(std::weak_ptr<pf::View> adView);
// The sealed text of record bytes: unpadded URL-safe Base64. The argument (a click's "ai") is
// accepted for the seal's form and does not change it.
std::optional<std::string> brx_signal_seal(const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& argument);
// The record with field 20 alone.
std::vector<std::uint8_t> brx_signal_poison_record();

// The view facts the record reads.
class BRXGestureUtil {
public:
    struct ViewRecord {
        const pf::View* view = nullptr;
        double x = 0, y = 0, w = 0, h = 0; // in the key window's coordinates
    };
    // The reachability flags of 0.0.0.0; 0 when they cannot be had.
    static std::uint32_t reachability();
    // Depth first from the window: hidden views are skipped with their subviews; the stop view's
    // subviews are not visited.
    static std::vector<ViewRecord> walkViews(const std::shared_ptr<pf::View>& window, const pf::View* stop);
    // -1 when the ad view is not among the visible views; else 0, or the area of the first later
    // view that overlaps it.
    static std::int32_t adVisibility(const std::shared_ptr<pf::View>& window, const pf::View* adView);
};

// The device-identifier fields of the record.
class BRXGestureIdUtil {
public:
    static BRXGestureIdUtil& sharedInstance();
    // The advertising identifier's text; none while the user has ad tracking off.
    std::optional<std::string> deviceIdentifier();
    int deviceIdentifierType() const;
    bool deviceOptedOut() const;
    // The record's digest: MD5 of the identifier, URL-safe Base64 without padding (22 characters).
    static std::string identifierDigest(std::string_view identifier);
};

// For tests: the state back to a process that has not set the signal up.
void brx_signal_reset_for_testing();
