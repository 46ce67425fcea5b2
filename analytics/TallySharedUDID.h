#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/pasteboard/Pasteboard.h"

#include <memory>
#include <string>

// The analytics kit's user of the device identifier every app of the device shares (the scheme, its
// record, slots and device lock are pf::SharedDeviceIdentifier's). It shares the app's record and
// the device's slots with the game's user, so both arrive at one value, but caches the value for the
// process on its own. A fresh value is the MD5 of a new UUID's text followed by eight random
// hexadecimal digits. All operations are class operations and may be called from any thread.
class TallySharedUDID {
public:
    // valueWithError without the error.
    static std::string value();
    // The identifier; *error (when given) tells how it was found: code 0 (found, or cached), 1 (this
    // app opted out: forty "0" characters are returned), 2 (this app's value differs from what most
    // slots hold; this app's value is returned).
    static std::string valueWithError(pf::Error* error);
    // Records (YES) or withdraws (NO) this app's opt-out and forgets the cached value.
    static void setOptOut(bool optOut);

    static void _setDict_forPasteboard(const pf::Dictionary& dict, pf::Pasteboard& pasteboard);
    static pf::Dictionary _getDictFromPasteboard(const pf::Pasteboard& pasteboard);
    // A fresh identifier: the MD5 of a new UUID's text (32 hex digits) and a random 32-bit number (8).
    static std::string _generateFreshSharedUDID();

    // The user defaults holding this app's record (null: the standard defaults); forgets the
    // cached value.
    static void useUserDefaults(std::shared_ptr<pf::UserDefaults> defaults);
};
