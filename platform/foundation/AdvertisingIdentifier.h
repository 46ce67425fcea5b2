#pragma once

#include <string>

namespace pf {

// The device's advertising identifier and the user's tracking switch, shared by every app of the
// user: the ad kits and the analytics kit read them here, and no kit reads a hardware address,
// serial number or machine id instead.
//
// The identifier is a random (version 4) UUID in the platform's upper-case form, made on first use
// and kept in "<device folder>/Advertising/identifier"; the first app to make it wins and every
// other app reads its value. Tracking is on unless the user turns it off (the file
// "<device folder>/Advertising/trackingDisabled" exists while it is off). While it is off the
// identifier reads as zeros ("00000000-0000-0000-0000-000000000000"). Resetting makes a new
// identifier for every app. Where the device folder cannot be written, a value made for the
// process is used (logged once). Every member may be called from any thread.
class AdvertisingIdentifier {
public:
    static constexpr const char* kZeroIdentifier = "00000000-0000-0000-0000-000000000000";

    static std::string advertisingIdentifier();
    static bool isAdvertisingTrackingEnabled();
    // The user's switch (the device's settings, and tests).
    static void setAdvertisingTrackingEnabled(bool enabled);
    // A new identifier in place of the old one; it is returned.
    static std::string resetAdvertisingIdentifier();
    // The folder holding both.
    static std::string directory();
};

} // namespace pf
