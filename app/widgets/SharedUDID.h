#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/pasteboard/Pasteboard.h"

#include <memory>
#include <string>

// The device identifier every app of the device shares: 40 lowercase hexadecimal digits.
//
// Each app keeps its own record in its user defaults under "SharedUDID" and a copy of it on one of
// 100 persistent pasteboards "org.SharedUDID.slot.0" to "org.SharedUDID.slot.99" (a keyed archive
// under the pasteboard type "org.SharedUDID"). An app without a record of its own adopts the value
// most slots hold, or makes a fresh one on an empty device; its own record always wins afterwards,
// and a majority that disagrees with it is reported. The first value found is cached for the
// process. All operations are class operations and may be called from any thread.
//
// Slots are written by other programs and are untrusted: a slot that does not decode, is not a
// dictionary, or whose "SharedUDID" is not 40 lowercase hexadecimal digits counts as free. Apps
// following the scheme in this system take the device lock "org.SharedUDID" (pf::FileLock) while
// they read and take slots, so two apps starting at once agree on one value.
class SharedUDID {
public:
    static constexpr const char* kErrorDomain = "org.SharedUDID";
    static constexpr const char* kErrorDescriptionKey = "description";
    static constexpr long kSuccessCode = 0;
    static constexpr long kOptedOutCode = 1;
    static constexpr long kDiscrepancyCode = 2;

    // The user-defaults key of the record, and the record's keys.
    static constexpr const char* kDefaultsKey = "SharedUDID";
    static constexpr const char* kValueKey = "SharedUDID";
    static constexpr const char* kAppUIDKey = "SharedUDID_appUID";
    static constexpr const char* kSlotKey = "SharedUDID_slot";
    static constexpr const char* kCreatedKey = "SharedUDID_createdTS";
    static constexpr const char* kOptOutKey = "SharedUDID_optOutTS";

    static constexpr const char* kSlotNamePrefix = "org.SharedUDID.slot.";
    static constexpr int kSlotCount = 100;
    static constexpr const char* kPasteboardType = "org.SharedUDID";
    static constexpr const char* kDeviceLockName = "org.SharedUDID";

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
