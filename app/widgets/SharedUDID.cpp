#include "app/widgets/SharedUDID.h"

#include "platform/foundation/Date.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/pasteboard/FileLock.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <unistd.h>
#include <utility>
#include <vector>

using pf::Date;
using pf::Dictionary;
using pf::Value;

namespace {

std::recursive_mutex mutex;                         // guards everything below
std::optional<std::string> cachedValue;             // the first value found in this process
std::shared_ptr<pf::UserDefaults> userDefaultsInUse; // null: the standard defaults

std::shared_ptr<pf::UserDefaults> userDefaults()
{
    return userDefaultsInUse ? userDefaultsInUse : pf::UserDefaults::standardUserDefaults();
}

pf::Error makeError(long code, std::string description)
{
    return pf::Error { SharedUDID::kErrorDomain, code,
                       Value::makeDictionary({ { SharedUDID::kErrorDescriptionKey, std::move(description) } }) };
}

std::string slotName(int slot) { return SharedUDID::kSlotNamePrefix + std::to_string(slot); }

// The classes a slot's archive may hold: the record is a dictionary of strings and dates.
const std::set<std::string>& recordClasses()
{
    static const std::set<std::string> classes { "NSDictionary", "NSMutableDictionary", "NSDate", "NSString", "NSMutableString" };
    return classes;
}

// A string unique to this call in this process, on this machine.
std::string globallyUniqueString()
{
    static std::atomic<unsigned long> counter { 0 };
    return pf::uuidString() + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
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

} // namespace

bool SharedUDID::isWellFormedIdentifier(const Value& value)
{
    if (!value.isString() || value.string().size() != 40)
        return false;
    for (char c : value.string())
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string SharedUDID::value() { return valueWithError(nullptr); }

std::string SharedUDID::valueWithError(pf::Error* error)
{
    std::lock_guard guard(mutex);
    auto report = [error](long code, std::string description) {
        if (error)
            *error = makeError(code, std::move(description));
    };
    if (cachedValue) {
        report(kSuccessCode, "SharedUDID in cache from first call");
        return *cachedValue;
    }

    auto defaults = userDefaults();
    Value storedAppUID = defaults->objectForKey(kAppUIDKey);
    const std::string appUID = storedAppUID.isString() && !storedAppUID.string().empty() ? storedAppUID.string() : pf::uuidString();

    // Other apps run these same steps on the same slots: holding the device lock from the scan to
    // the slot write keeps two of them from taking one free slot or making two fresh values.
    pf::FileLock deviceLock = pf::FileLock::deviceLock(kDeviceLockName);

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
        auto pasteboard = pf::Pasteboard::pasteboardWithName_create(name, false);
        Dictionary slotRecord = pasteboard ? _getDictFromPasteboard(*pasteboard) : Dictionary {};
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
        chosen = majority ? *majority : _generateFreshSharedUDID();
        if (!record) {
            record = Dictionary { { kValueKey, chosen }, { kAppUIDKey, appUID }, { kCreatedKey, Date::now() } };
            recordChanged = true;
        }
    }

    // A copy on a slot, unless this app already has one elsewhere.
    if (freeSlot && (!ownSlot || *ownSlot == *freeSlot)) {
        if (auto pasteboard = pf::Pasteboard::pasteboardWithName_create(*freeSlot, true)) {
            pasteboard->setPersistent(true);
            record->set(kSlotKey, *freeSlot);
            recordChanged = true;
            _setDict_forPasteboard(*record, *pasteboard);
        }
    }

    if (recordChanged) {
        defaults->setObject_forKey(Value(*record), kDefaultsKey);
        defaults->synchronize();
    }

    if (optedOut) {
        cachedValue = std::string(40, '0');
        std::string since = optOutDate.isDate() ? optOutDate.date().description() : optOutDate.description();
        report(kOptedOutCode, "Application with unique id " + appUID + " is opted-out from SharedUDID as of " + since);
    } else {
        cachedValue = chosen;
        if (discrepancy)
            report(kDiscrepancyCode, "Found a discrepancy between stored SharedUDID (reliable) and redundant copies; one of "
                                     "the apps on the device is most likely corrupting the SharedUDID protocol");
        else
            report(kSuccessCode, "SharedUDID succesfully retrieved");
    }
    return *cachedValue;
}

void SharedUDID::setOptOut(bool optOut)
{
    std::lock_guard guard(mutex);
    value(); // makes sure a record exists
    auto defaults = userDefaults();
    Value stored = defaults->objectForKey(kDefaultsKey);
    Dictionary record = stored.isDictionary() ? stored.dictionary() : Dictionary {};
    if (optOut)
        record.set(kOptOutKey, Date::now());
    else
        record.erase(kOptOutKey);
    defaults->setObject_forKey(Value(std::move(record)), kDefaultsKey);
    defaults->synchronize();
    cachedValue.reset();
}

void SharedUDID::_setDict_forPasteboard(const Dictionary& dict, pf::Pasteboard& pasteboard)
{
    if (auto archive = pf::KeyedArchiver::archivedDataWithRootObject(Value(dict)))
        pasteboard.setData_forPasteboardType(*archive, kPasteboardType);
}

Dictionary SharedUDID::_getDictFromPasteboard(const pf::Pasteboard& pasteboard)
{
    auto archive = pasteboard.dataForPasteboardType(kPasteboardType);
    if (!archive)
        return {};
    auto root = pf::KeyedUnarchiver::unarchiveObjectWithData(*archive, recordClasses());
    if (!root || !root->isDictionary())
        return {};
    return root->dictionary();
}

std::string SharedUDID::_generateFreshSharedUDID()
{
    std::string digest = pf::md5Hex(globallyUniqueString());
    pf::Data random = pf::randomBytes(4);
    std::uint32_t number = (std::uint32_t(random[0]) << 24) | (std::uint32_t(random[1]) << 16) | (std::uint32_t(random[2]) << 8)
        | std::uint32_t(random[3]);
    char tail[9];
    std::snprintf(tail, sizeof tail, "%08x", unsigned(number % 4294967295u));
    return digest + tail;
}

void SharedUDID::useUserDefaults(std::shared_ptr<pf::UserDefaults> defaults)
{
    std::lock_guard guard(mutex);
    userDefaultsInUse = std::move(defaults);
    cachedValue.reset();
}
