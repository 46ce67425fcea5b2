#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/pasteboard/Pasteboard.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

// The device identifier every app of the device shares: 40 lowercase hexadecimal digits.
//
// Each app keeps its own record in its user defaults under "SharedUDID" and a copy of it on one of
// 100 persistent pasteboards "org.SharedUDID.slot.0" to "org.SharedUDID.slot.99" (a keyed archive
// under the pasteboard type "org.SharedUDID"). An app without a record of its own adopts the value
// most slots hold, or makes a fresh one on an empty device; its own record always wins afterwards,
// and a majority that disagrees with it is reported.
//
// The game and two of its kits each carry a user of the scheme (one object each, usually a
// function-local static): they share the app's record and the device's slots, so they arrive at
// one value, and each caches the first value it finds for the process. They differ only in how
// they make a fresh value (the FreshValueMaker; freshValueFromText builds the usual form).
//
// The app's own identifier, kept in its records as "SharedUDID_appUID", is the one stored in the
// defaults under that key when there is one; otherwise it is derived from the path of the defaults
// file, so it stays the same when the record is lost (a damaged defaults file): the app then
// recognises the slot it wrote before and takes no other.
//
// Slots are written by other programs and are untrusted: a slot that does not decode, is not a
// dictionary, or whose "SharedUDID" is not 40 lowercase hexadecimal digits counts as free. Every
// user of the scheme in this system holds the device lock "org.SharedUDID" (pf::FileLock) while it
// reads and takes slots, so two apps starting at once agree on one value. Every member may be
// called from any thread.
class SharedDeviceIdentifier {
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

    // Makes a fresh 40-digit value, for a device where no slot holds one.
    using FreshValueMaker = std::function<std::string()>;

    explicit SharedDeviceIdentifier(FreshValueMaker makeFreshValue);
    SharedDeviceIdentifier(const SharedDeviceIdentifier&) = delete;
    SharedDeviceIdentifier& operator=(const SharedDeviceIdentifier&) = delete;

    // valueWithError without the error.
    std::string value();
    // The identifier; *error (when given) tells how it was found: code 0 (found, or cached), 1 (this
    // app opted out: forty "0" characters are returned), 2 (this app's value differs from what most
    // slots hold; this app's value is returned).
    std::string valueWithError(Error* error);
    // Records (YES) or withdraws (NO) this app's opt-out, in its record and on its own slot, and
    // forgets the cached value.
    void setOptOut(bool optOut);
    // A fresh value from this user's maker.
    std::string freshValue() const { return makeFreshValue_(); }

    // The user defaults holding this app's record: the app's standard defaults unless set here
    // (null goes back to them). Setting them forgets the cached value, so tests stand in for a
    // second app on the device with a second defaults file.
    void useUserDefaults(std::shared_ptr<UserDefaults> defaults);

    // A slot's record written to / read from a pasteboard. Reading gives an empty dictionary for
    // no data, data that is not a keyed archive of plain values, or anything but a dictionary.
    static bool setRecord_forPasteboard(const Dictionary& record, Pasteboard& pasteboard);
    static Dictionary recordFromPasteboard(const Pasteboard& pasteboard);
    static std::string slotName(int slot);

    // True for a string of exactly 40 lowercase hexadecimal digits.
    static bool isWellFormedIdentifier(const Value& value);

    // The usual fresh value: the MD5 of the text as 32 lowercase hexadecimal digits, then "%08x" of
    // a random 32-bit number taken modulo 4294967295.
    static std::string freshValueFromText(std::string_view text);
    // A text no other call, process or machine produces: the game's seed for a fresh value.
    static std::string processUniqueString();
    // The kits' fresh value: freshValueFromText of a new random UUID's text (36 characters, upper-case
    // hexadecimal digits and hyphens).
    static std::string freshValueFromNewUUID();
    // The app's own identifier when the defaults do not name one: a UUID string derived from the
    // defaults file's path.
    static std::string appIdentifierForDefaults(const UserDefaults& defaults);

private:
    std::shared_ptr<UserDefaults> userDefaults() const;
    void forget();

    const FreshValueMaker makeFreshValue_;
    std::recursive_mutex mutex_;                  // guards everything below
    std::optional<std::string> cachedValue_;      // the first value found in this process
    std::optional<std::string> ownSlot_;          // the slot of this app found with it
    std::shared_ptr<UserDefaults> userDefaultsInUse_; // null: the standard defaults
};

} // namespace pf
