/*
 * Keeps one dictionary in a lazily made shared instance. Every static accessor takes the recursive
 * class lock, reaches the instance through sharedInstance and reads or changes dict_. The
 * constructor loads the file once and sorts failures into three cases: a read error, which makes
 * every save refuse; damaged content, which is moved aside; or no file. synchronize writes the
 * whole dictionary, called directly or by the terminate and resign observers the constructor adds.
 * The typed getters and setters all pass through objectForKey and setObject_forKey.
 */
#include "offerwall/SharedLibrary/LMLKeyValue.h"

#include "offerwall/SharedLibrary/LMLFileToolkit.h"
#include "platform/foundation/CLocale.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"

#include <cerrno>
#include <mutex>
#include <utility>

namespace {

// The class-wide lock: every read and change of the dictionary, and saving.
std::recursive_mutex& storeMutex()
{
    // Recursive because the accessors hold it and then call sharedInstance, which locks it again
    // on the same thread.
    static std::recursive_mutex mutex;
    return mutex;
}

std::shared_ptr<LMLKeyValue>& instanceSlot()
{
    static std::shared_ptr<LMLKeyValue> instance;
    return instance;
}

bool setChecked(const pf::Value& value, const std::string& key, bool ofKind, const char* kindName)
{
    // The kind check comes first, so a value of the wrong kind is logged and nothing is stored.
    if (!ofKind) {
        pf::log("<ERROR>: [KeyValue] value is not %@ for key(%@)", kindName, key);
        return false;
    }
    return LMLKeyValue::setObject_forKey(value, key);
}

} // namespace

const std::set<std::string>& LMLKeyValue::recordClasses()
{
    static const std::set<std::string> classes { "LMLTrackingData" };
    return classes;
}

std::shared_ptr<LMLKeyValue> LMLKeyValue::sharedInstance()
{
    std::lock_guard lock(storeMutex());
    // The first use makes the instance here, so the file is read under the lock.
    if (!instanceSlot())
        instanceSlot() = std::make_shared<LMLKeyValue>();
    return instanceSlot();
}

void LMLKeyValue::resetSharedInstance()
{
    std::lock_guard lock(storeMutex());
    // Drops only the slot's reference; callers still holding the old instance keep it, and its
    // observers, until they release it.
    instanceSlot().reset();
}

std::string LMLKeyValue::filePath() { return LMLFileToolkit::lumoFolderPath() + "/" + kFileName; }

LMLKeyValue::LMLKeyValue()
{
    const std::string path = filePath();
    pf::Error error;
    bool readFailed = false;
    // readFailed tells an I/O failure apart from content that could not be decoded; the two get
    // opposite handling below.
    std::optional<pf::Value> stored = LMLFileToolkit::deserializeObjectAtPath(path, recordClasses(), &error, &readFailed);
    if (stored && stored->isDictionary()) {
        dict_ = stored->dictionary();
    } else if (readFailed) {
        // What the file holds is unknown, not lost: it stays as it is, and nothing replaces it.
        unreadable_ = error.localizedDescription().empty() ? "a read error" : error.localizedDescription();
        pf::log("<ERROR>: [KeyValue] cannot read %@ (%@): the store runs from memory and is not written", path, unreadable_);
    } else if (pf::FileManager::fileExists(path) && !(stored && stored->isNull())) {
        // Kept for inspection rather than overwritten by the first save.
        const std::string aside = path + ".damaged";
        // Removing an old .damaged file first lets the move take its place; dict_ stays empty. A
        // file that decodes to null is left where it is.
        pf::FileManager::removeItem(aside);
        pf::FileManager::moveItem(path, aside);
        pf::log("<ERROR>: [KeyValue] unreadable store moved to %@: %@", aside, error.localizedDescription());
    }
    // Observers are added whatever the load's outcome, so a refused store still attempts a save
    // and logs its refusal.
    _addObservers();
}

LMLKeyValue::~LMLKeyValue() { _removeObservers(); }

void LMLKeyValue::_addObservers()
{
    auto& center = pf::NotificationCenter::defaultCenter();
    // Calls the static synchronize, which saves whatever instance the slot holds at that time.
    auto save = [](const pf::Notification&) { LMLKeyValue::synchronize(); };
    terminateToken_ = center.addObserverForName_object_queue_usingBlock(pf::kApplicationWillTerminateNotification, nullptr, nullptr, save);
    resignToken_ = center.addObserverForName_object_queue_usingBlock(pf::kApplicationWillResignActiveNotification, nullptr, nullptr, save);
}

void LMLKeyValue::_removeObservers()
{
    auto& center = pf::NotificationCenter::defaultCenter();
    center.removeObserver(terminateToken_);
    center.removeObserver(resignToken_);
}

pf::Dictionary LMLKeyValue::dict() const
{
    std::lock_guard lock(storeMutex());
    return dict_;
}

void LMLKeyValue::setDict(pf::Dictionary dict)
{
    std::lock_guard lock(storeMutex());
    dict_ = std::move(dict);
}

bool LMLKeyValue::save() { return LMLFileToolkit::serializeObject_toPath(pf::Value(dict_), filePath()); }

// Null is never stored (setObject_forKey refuses it), so this is true exactly when the key is
// present.
bool LMLKeyValue::existValueOfKey(const std::string& key) { return !objectForKey(key).isNull(); }

pf::Value LMLKeyValue::objectForKey(const std::string& key)
{
    std::lock_guard lock(storeMutex());
    auto store = sharedInstance();
    const pf::Value* value = store->dict_.find(key);
    return value ? *value : pf::Value();
}

pf::Value LMLKeyValue::stringForKey(const std::string& key)
{
    pf::Value value = objectForKey(key);
    return value.isString() ? value : pf::Value();
}

pf::Value LMLKeyValue::arrayForKey(const std::string& key)
{
    pf::Value value = objectForKey(key);
    return value.isArray() ? value : pf::Value();
}

pf::Value LMLKeyValue::dictionaryForKey(const std::string& key)
{
    pf::Value value = objectForKey(key);
    // A record is stored as a dictionary with a class entry; it is no dictionary to callers.
    return value.isDictionary() && !pf::ArchivedObject::fromValue(value) ? value : pf::Value();
}

float LMLKeyValue::floatForKey(const std::string& key)
{
    pf::Value value = objectForKey(key);
    return value.isNumber() ? static_cast<float>(value.doubleValue()) : 0.0f;
}

long LMLKeyValue::integerForKey(const std::string& key)
{
    pf::Value value = objectForKey(key);
    return value.isNumber() ? static_cast<long>(value.int64Value()) : 0;
}

bool LMLKeyValue::boolForKey(const std::string& key)
{
    pf::Value value = objectForKey(key);
    // Only numbers count; a stored string such as "true" gives false.
    return value.isNumber() && value.boolValue();
}

bool LMLKeyValue::setObject_forKey(const pf::Value& object, const std::string& key)
{
    if (object.isNull()) {
        pf::log("<ERROR>: [KeyValue] set nil to key(%@)", key);
        return false;
    }
    pf::Error error;
    // A trial archive outside the lock rejects a value now, which would otherwise make every later
    // save fail.
    if (!pf::KeyedArchiver::archivedDataWithRootObject(object, &error)) {
        pf::log("<ERROR>: [KeyValue] value for key(%@) cannot be stored: %@", key, error.localizedDescription());
        return false;
    }
    std::lock_guard lock(storeMutex());
    // Replaces any value already under the key.
    sharedInstance()->dict_.set(key, object);
    return true;
}

bool LMLKeyValue::setString_forKey(const pf::Value& value, const std::string& key)
{
    return setChecked(value, key, value.isString(), "string");
}

bool LMLKeyValue::setArray_forKey(const pf::Value& value, const std::string& key)
{
    return setChecked(value, key, value.isArray(), "array");
}

bool LMLKeyValue::setDictionary_forKey(const pf::Value& value, const std::string& key)
{
    return setChecked(value, key, value.isDictionary() && !pf::ArchivedObject::fromValue(value), "dictionary");
}

// The setter's result is dropped here; a refusal only shows in the log.
void LMLKeyValue::setFloat_forKey(float value, const std::string& key) { setObject_forKey(pf::Value(static_cast<double>(value)), key); }

void LMLKeyValue::setIntegerForKey_forKey(long value, const std::string& key) { setObject_forKey(pf::Value(value), key); }

void LMLKeyValue::setBoolForKey_forKey(bool value, const std::string& key) { setObject_forKey(pf::Value(value), key); }

void LMLKeyValue::removeObjectForKey(const std::string& key)
{
    std::lock_guard lock(storeMutex());
    sharedInstance()->dict_.erase(key);
}

bool LMLKeyValue::synchronize()
{
    std::lock_guard lock(storeMutex());
    auto store = sharedInstance();
    if (!store->unreadable_.empty()) {
        // std::exchange returns the old flag, so only the first refused call logs.
        if (!std::exchange(store->refusalSaid_, true))
            pf::log("<ERROR>: [KeyValue] %@ is not written: it could not be read at the start (%@)", filePath(), store->unreadable_);
        return false;
    }
    // Cleared so an errno left by earlier code is not blamed for this save.
    errno = 0;
    if (store->save()) {
        // Forgetting the logged reasons after a success lets the same reason be logged again if it
        // comes back.
        store->loggedWriteProblems_.clear();
        return true;
    }
    // Every resign, end and write of the ad services saves: a home that stays unwritable would
    // say the same at each.
    const int problem = errno; // 0: the store cannot be archived
    // insert(...).second is true only the first time for an errno: two EACCES failures log once,
    // and a following ENOSPC logs again.
    if (store->loggedWriteProblems_.insert(problem).second)
        pf::log("<ERROR>: [KeyValue] cannot write %@ (%@)", filePath(), problem ? pf::systemErrorText(problem) : std::string("the store cannot be archived"));
    return false;
}
