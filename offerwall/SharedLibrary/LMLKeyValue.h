#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <set>
#include <string>

// The offer-wall kit's string-keyed store: one dictionary of plain values and the kit's records
// (keyed-archive objects such as LMLTrackingData), kept as a keyed archive in
// Library/.Lumo/__lumo_keyvalue_data.dict. The ad services keep their points balance and launch
// flags here, the usage tracking its previous session.
//
// Used through class operations, each on the one instance and under one class-wide lock, so any
// thread may use it. Values reach the disk on synchronize() and when the app resigns or ends.
// A damaged file (not an archive of the store's values) is moved aside to "<file>.damaged"
// (logged) and the store starts empty. A file that is there but cannot be read (a read error, no
// permission, a folder in its place) may still hold the points balance and the records counted:
// the store then starts empty in memory and refuses every write in that run (logged once), so no
// save replaces the file. A value the archive cannot hold is refused with a log line, so one bad
// value never stops every later save. A save that fails is logged once for each reason, until a
// save succeeds.
class LMLKeyValue {
public:
    static constexpr const char* kFileName = "__lumo_keyvalue_data.dict";
    // The record classes the file may hold besides plain values.
    static const std::set<std::string>& recordClasses();

    static std::shared_ptr<LMLKeyValue> sharedInstance();
    // Forgets the instance: the next use reads the file again, as a new process would.
    static void resetSharedInstance();

    static bool existValueOfKey(const std::string& key);
    // Null when missing.
    static pf::Value objectForKey(const std::string& key);
    // The stored value when it is of that kind, else null.
    static pf::Value stringForKey(const std::string& key);
    static pf::Value arrayForKey(const std::string& key);
    static pf::Value dictionaryForKey(const std::string& key);
    // The stored number's value; 0 / false when missing or not a number.
    static float floatForKey(const std::string& key);
    static long integerForKey(const std::string& key);
    static bool boolForKey(const std::string& key);

    // False (with a log line) for null, for a value of the wrong kind, and for one the archive
    // cannot hold; nothing is stored then.
    static bool setObject_forKey(const pf::Value& object, const std::string& key);
    static bool setString_forKey(const pf::Value& value, const std::string& key);
    static bool setArray_forKey(const pf::Value& value, const std::string& key);
    static bool setDictionary_forKey(const pf::Value& value, const std::string& key);
    static void setFloat_forKey(float value, const std::string& key);
    static void setIntegerForKey_forKey(long value, const std::string& key);
    static void setBoolForKey_forKey(bool value, const std::string& key);
    static void removeObjectForKey(const std::string& key);
    // Writes the whole dictionary now; false (and logged) when the file cannot be written.
    static bool synchronize();

    LMLKeyValue();
    ~LMLKeyValue();
    LMLKeyValue(const LMLKeyValue&) = delete;
    LMLKeyValue& operator=(const LMLKeyValue&) = delete;

    static std::string filePath();
    pf::Dictionary dict() const;
    void setDict(pf::Dictionary dict);

private:
    void _addObservers();
    void _removeObservers();
    bool save(); // with the class lock held

    pf::Dictionary dict_;
    std::string unreadable_; // why the file could not be read at the start ("" when it could)
    bool refusalSaid_ = false;
    std::set<int> loggedWriteProblems_; // errno of the failed saves said since the last one that succeeded
    pf::NotificationCenter::ObserverToken terminateToken_;
    pf::NotificationCenter::ObserverToken resignToken_;
};
