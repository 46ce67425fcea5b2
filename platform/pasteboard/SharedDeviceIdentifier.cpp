#include "platform/pasteboard/SharedDeviceIdentifier.h"

#include "platform/foundation/Date.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/pasteboard/FileLock.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pf {

namespace {

using Self = SharedDeviceIdentifier;

Error makeError(long code, std::string description)
{
    return Error { Self::kErrorDomain, code, Value::makeDictionary({ { Self::kErrorDescriptionKey, std::move(description) } }) };
}

// The classes a slot's archive may hold: the record is a dictionary of strings and dates.
const std::set<std::string>& recordClasses()
{
    static const std::set<std::string> classes { "NSDictionary", "NSMutableDictionary", "NSDate", "NSString", "NSMutableString" };
    return classes;
}

// How many slots hold each value, in the order the values were first met.
class ValueCounts {
public:
    void add(const std::string& value)
    {
        for (auto& [known, count] : counts_)
            if (known == value) {
                ++count;
                return;
            }
        counts_.emplace_back(value, 1);
    }
    // The value most slots hold; between values held equally often, the one met first (so every
    // app reading the same slots picks the same value).
    std::optional<std::string> mostFrequent() const
    {
        const std::pair<std::string, int>* best = nullptr;
        for (const auto& entry : counts_)
            if (!best || entry.second > best->second)
                best = &entry;
        return best ? std::optional(best->first) : std::nullopt;
    }

private:
    std::vector<std::pair<std::string, int>> counts_;
};

// Writes a record to a slot, made persistent; false when the slot cannot be made.
bool publish(const Dictionary& record, const std::string& slot)
{
    auto pasteboard = Pasteboard::pasteboardWithName_create(slot, true);
    if (!pasteboard)
        return false;
    pasteboard->setPersistent(true);
    Self::setRecord_forPasteboard(record, *pasteboard);
    return true;
}

} // namespace

SharedDeviceIdentifier::SharedDeviceIdentifier(FreshValueMaker makeFreshValue) : makeFreshValue_(std::move(makeFreshValue)) { }

bool SharedDeviceIdentifier::isWellFormedIdentifier(const Value& value)
{
    if (!value.isString() || value.string().size() != 40)
        return false;
    for (char c : value.string())
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string SharedDeviceIdentifier::slotName(int slot) { return kSlotNamePrefix + std::to_string(slot); }

std::shared_ptr<UserDefaults> SharedDeviceIdentifier::userDefaults() const
{
    return userDefaultsInUse_ ? userDefaultsInUse_ : UserDefaults::standardUserDefaults();
}

void SharedDeviceIdentifier::forget()
{
    cachedValue_.reset();
    ownSlot_.reset();
}

std::string SharedDeviceIdentifier::value() { return valueWithError(nullptr); }

std::string SharedDeviceIdentifier::valueWithError(Error* error)
{
    std::lock_guard guard(mutex_);
    auto report = [error](long code, std::string description) {
        if (error)
            *error = makeError(code, std::move(description));
    };
    if (cachedValue_) {
        report(kSuccessCode, "SharedUDID in cache from first call");
        return *cachedValue_;
    }

    auto defaults = userDefaults();
    Value storedAppUID = defaults->objectForKey(kAppUIDKey);
    const std::string appUID = storedAppUID.isString() && !storedAppUID.string().empty() ? storedAppUID.string()
                                                                                          : appIdentifierForDefaults(*defaults);

    // Other apps run these same steps on the same slots: holding the device lock from the scan to
    // the slot write keeps two of them from taking one free slot or making two fresh values.
    FileLock deviceLock = FileLock::deviceLock(kDeviceLockName);

    // This app's own record.
    std::optional<Dictionary> record;
    std::optional<std::string> localValue;
    std::optional<std::string> ownSlot;
    bool optedOut = false;
    Value optOutDate;
    if (Value stored = defaults->objectForKey(kDefaultsKey); stored.isDictionary()) {
        record = stored.dictionary();
        if (isWellFormedIdentifier(record->get(kValueKey)))
            localValue = record->get(kValueKey).string();
        if (record->get(kSlotKey).isString())
            ownSlot = record->get(kSlotKey).string();
        if (record->contains(kOptOutKey)) {
            optedOut = true;
            optOutDate = record->get(kOptOutKey);
        }
    }

    // The slots: the first free one, the values the others hold, and this app's own.
    std::optional<std::string> freeSlot;
    ValueCounts counts;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        std::string name = slotName(slot);
        auto pasteboard = Pasteboard::pasteboardWithName_create(name, false);
        Dictionary slotRecord = pasteboard ? recordFromPasteboard(*pasteboard) : Dictionary {};
        if (!isWellFormedIdentifier(slotRecord.get(kValueKey))) {
            // Free, whatever else it holds: an app that wrote a bad identifier is not trusted.
            if (!freeSlot)
                freeSlot = name;
            continue;
        }
        counts.add(slotRecord.get(kValueKey).string());
        if (slotRecord.get(kAppUIDKey) == Value(appUID)) {
            ownSlot = name;
            if (optedOut) {
                optedOut = slotRecord.contains(kOptOutKey);
                if (optedOut)
                    optOutDate = slotRecord.get(kOptOutKey);
            }
        }
    }

    // This app's value wins; without one, the slots' majority, else a fresh value.
    const std::optional<std::string> majority = counts.mostFrequent();
    std::string chosen;
    bool discrepancy = false;
    bool recordChanged = false;
    if (localValue) {
        chosen = *localValue;
        discrepancy = majority && *majority != chosen;
    } else {
        chosen = majority ? *majority : makeFreshValue_();
        if (!record) {
            record = Dictionary { { kValueKey, chosen }, { kAppUIDKey, appUID }, { kCreatedKey, Date::now() } };
            recordChanged = true;
        }
    }

    // A copy on a slot, unless this app already has one elsewhere.
    if (freeSlot && (!ownSlot || *ownSlot == *freeSlot)) {
        Dictionary published = *record;
        published.set(kSlotKey, *freeSlot);
        if (publish(published, *freeSlot)) {
            record = std::move(published);
            recordChanged = true;
            ownSlot = freeSlot;
        }
    }

    if (recordChanged) {
        defaults->setObject_forKey(Value(*record), kDefaultsKey);
        defaults->synchronize();
    }

    ownSlot_ = ownSlot;
    if (optedOut) {
        cachedValue_ = std::string(40, '0');
        std::string since = optOutDate.isDate() ? optOutDate.date().description() : optOutDate.description();
        report(kOptedOutCode, "Application with unique id " + appUID + " is opted-out from SharedUDID as of " + since);
    } else {
        cachedValue_ = chosen;
        if (discrepancy)
            report(kDiscrepancyCode, "Found a discrepancy between stored SharedUDID (reliable) and redundant copies; one of "
                                     "the apps on the device is most likely corrupting the SharedUDID protocol");
        else
            report(kSuccessCode, "SharedUDID succesfully retrieved");
    }
    return *cachedValue_;
}

void SharedDeviceIdentifier::setOptOut(bool optOut)
{
    std::lock_guard guard(mutex_);
    value(); // makes sure a record exists, and finds this app's slot
    auto defaults = userDefaults();
    Value stored = defaults->objectForKey(kDefaultsKey);
    Dictionary record = stored.isDictionary() ? stored.dictionary() : Dictionary {};
    if (optOut)
        record.set(kOptOutKey, Date::now());
    else
        record.erase(kOptOutKey);
    defaults->setObject_forKey(Value(record), kDefaultsKey);
    defaults->synchronize();
    // The own slot says whether the opt-out holds (the next scan reads it), so it carries the change.
    if (ownSlot_) {
        FileLock deviceLock = FileLock::deviceLock(kDeviceLockName);
        publish(record, *ownSlot_);
    }
    forget();
}

void SharedDeviceIdentifier::useUserDefaults(std::shared_ptr<UserDefaults> defaults)
{
    std::lock_guard guard(mutex_);
    userDefaultsInUse_ = std::move(defaults);
    forget();
}

bool SharedDeviceIdentifier::setRecord_forPasteboard(const Dictionary& record, Pasteboard& pasteboard)
{
    auto archive = KeyedArchiver::archivedDataWithRootObject(Value(record));
    return archive && pasteboard.setData_forPasteboardType(*archive, kPasteboardType);
}

Dictionary SharedDeviceIdentifier::recordFromPasteboard(const Pasteboard& pasteboard)
{
    auto archive = pasteboard.dataForPasteboardType(kPasteboardType);
    if (!archive)
        return {};
    auto root = KeyedUnarchiver::unarchiveObjectWithData(*archive, recordClasses());
    if (!root || !root->isDictionary())
        return {};
    return root->dictionary();
}

std::string SharedDeviceIdentifier::freshValueFromText(std::string_view text)
{
    Data random = randomBytes(4);
    std::uint32_t number = (std::uint32_t(random[0]) << 24) | (std::uint32_t(random[1]) << 16) | (std::uint32_t(random[2]) << 8)
        | std::uint32_t(random[3]);
    char tail[9];
    std::snprintf(tail, sizeof tail, "%08x", unsigned(number % 4294967295u));
    return md5Hex(text) + tail;
}

std::string SharedDeviceIdentifier::processUniqueString()
{
    static std::atomic<unsigned long> counter { 0 };
    return uuidString() + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

std::string SharedDeviceIdentifier::freshValueFromNewUUID() { return freshValueFromText(uuidString()); }

std::string SharedDeviceIdentifier::appIdentifierForDefaults(const UserDefaults& defaults)
{
    std::error_code ignored;
    std::filesystem::path path = std::filesystem::absolute(defaults.path(), ignored).lexically_normal();
    // A name-based UUID (version 3: MD5) in the platform's upper-case form.
    Data digest = md5(std::string("org.SharedUDID.app:") + path.string());
    digest[6] = std::uint8_t((digest[6] & 0x0f) | 0x30);
    digest[8] = std::uint8_t((digest[8] & 0x3f) | 0x80);
    std::string text;
    char hex[3];
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        std::snprintf(hex, sizeof hex, "%02X", unsigned(digest[i]));
        text += hex;
    }
    return text;
}

} // namespace pf
