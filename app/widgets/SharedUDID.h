#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/pasteboard/Pasteboard.h"

#include <memory>
#include <string>

// The game's user of the device identifier every app of the device shares (the scheme, its record,
// slots and device lock are pf::SharedDeviceIdentifier's): 40 lowercase hexadecimal digits, the
// value most of the device's slots agree on, cached for the process after the first call. A fresh
// value is the MD5 of a string unique to the call, process and machine, followed by eight random
// hexadecimal digits. All operations are class operations and may be called from any thread.
class SharedUDID {
public:
    // valueWithError without the error.
    static std::string value();
    // The identifier; *error (when given) tells how it was found: code 0 (found, or cached), 1 (this
    // app opted out: forty "0" characters are returned), 2 (this app's value differs from what most
    // slots hold; this app's value is returned).
    static std::string valueWithError(pf::Error* error);
    // Records (YES) or withdraws (NO) this app's opt-out and forgets the cached value.
    static void setOptOut(bool optOut);

    // A slot's record written to / read from a pasteboard. Reading gives an empty dictionary for
    // no data, data that is not a keyed archive of plain values, or anything but a dictionary.
    static void _setDict_forPasteboard(const pf::Dictionary& dict, pf::Pasteboard& pasteboard);
    static pf::Dictionary _getDictFromPasteboard(const pf::Pasteboard& pasteboard);
    // A fresh identifier: the MD5 of a unique string (32 hex digits) and a random 32-bit number (8).
    static std::string _generateFreshSharedUDID();

    // True for a string of exactly 40 lowercase hexadecimal digits.
    static bool isWellFormedIdentifier(const pf::Value& value);

    // The user defaults holding this app's record: the app's standard defaults unless set here
    // (null goes back to them). Setting them forgets the cached value, so tests stand in for a
    // second app on the device with a second defaults file.
    static void useUserDefaults(std::shared_ptr<pf::UserDefaults> defaults);
};
