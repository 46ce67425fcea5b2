/*
 * Declares the kit's statistics model. BRXTiming records one start and end on the monotonic clock,
 * together with attached values. BRXTimingManager keeps timings by category and BRXStatisticsCore
 * keeps a dictionary of counters and values; both load and save through the BRXPersistentStore
 * base. BRXStatistics owns one of each and turns named counter, flag and timing operations into
 * calls on them: a flag is the number 1, and resetting a flag removes its key. BRXSharedStatistics
 * adds the process session id and a sequence number, BRXSlotStatistics one slot's counters and
 * adapter timings, and both report their names through the virtual lists that are empty in the
 * base.
 */
#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One named timing on the monotonic clock (0: not set), with extra values that travel with it
// into the request.
class BRXTiming {
public:
    // Seconds of the monotonic clock.
    static double counter();
    // Only the category is set; start and end stay 0, so a new timing is neither started nor
    // active.
    explicit BRXTiming(std::string category) : category_(std::move(category)) { }
    static std::optional<BRXTiming> initWithCategory(const std::optional<std::string>& category);
    // "category", "start", "end" and "userData"; none without a category.
    static std::optional<BRXTiming> initWithDictionaryRepresentation(const pf::Value& dictionary);
    pf::Value dictionaryRepresentation() const;
    std::string description() const;

    void start();
    void end();
    void reset();
    // A start of 0 means never started, and any nonzero end stops it. For example, start 12.5 with
    // end 0 is active, while start 12.5 with end 13.0 is not.
    bool isActive() const { return startSeconds_ > 0 && endSeconds_ == 0; }
    // The timing's length; a running timing gives the time so far, or 0 with an explicit end.
    std::uint64_t elapsedMilliseconds() const;
    // Decimal text without a unit, e.g. 1500 ms gives "1500".
    std::string elapsedMillisecondsString() const { return std::to_string(elapsedMilliseconds()); }

    const std::string& category() const { return category_; }
    double startSeconds() const { return startSeconds_; }
    double endSeconds() const { return endSeconds_; }
    // These are raw setters with no checks and they leave explicitEnd_ alone; writing an end of 0
    // makes a started timing active again.
    void setStartSeconds(double s) { startSeconds_ = s; }
    void setEndSeconds(double s) { endSeconds_ = s; }
    bool explicitEnd() const { return explicitEnd_; }
    void setExplicitEnd(bool e) { explicitEnd_ = e; }

    // A missing value stores nothing.
    void setValue_forKey(const std::optional<pf::Value>& value, const std::string& key);
    pf::Value valueForKey(std::string_view key) const;
    void removeValueForKey(std::string_view key);
    // Returns a copy, and an empty dictionary when nothing was ever stored, so callers cannot tell
    // that case from an emptied one.
    pf::Dictionary keysAndValues() const { return userData_.value_or(pf::Dictionary {}); }

private:
    std::string category_;
    // Both times are seconds from counter(); 0 is the not-set marker that isActive relies on.
    double startSeconds_ = 0;
    double endSeconds_ = 0;
    bool explicitEnd_ = false;
    // Absent until the first value is stored; keysAndValues turns that absence into an empty
    // dictionary.
    std::optional<pf::Dictionary> userData_;
};

// A store kept in the user defaults under "<prefix><identifier>": loaded when the identifier is
// set, saved when the app will terminate and when the store goes. Without identifier it is neither.
class BRXPersistentStore {
public:
    // Virtual because subclasses override load and savedForm; by the time this destructor runs,
    // savedForm can no longer reach a subclass override.
    virtual ~BRXPersistentStore();
    void setIdentifier(const std::string& identifier);
    const std::optional<std::string>& identifier() const { return identifier_; }
    std::shared_ptr<pf::UserDefaults> userDefaults() const { return userDefaults_; }
    void setUserDefaults(std::shared_ptr<pf::UserDefaults> defaults) { userDefaults_ = std::move(defaults); }
    // A public name for save, for writing at points other than termination and destruction.
    void synchronize() { save(); }

protected:
    // Only subclasses build a store; the prefix begins every defaults key, and the transient set
    // is kept in transient_, where subclasses can read it.
    BRXPersistentStore(std::string keyPrefix, std::set<std::string> transient);
    // Call from the subclass's destructor, while its contents still exist.
    void stop();
    // The pair each subclass supplies: load takes the dictionary read back from the user defaults,
    // and savedForm gives the dictionary that is written out.
    virtual void load(const pf::Dictionary& saved) = 0;
    virtual pf::Dictionary savedForm() const = 0;
    void loadSaved();
    void save();
    std::set<std::string> transient_;

private:
    std::string keyPrefix_;
    std::optional<std::string> identifier_;
    std::shared_ptr<pf::UserDefaults> userDefaults_;
    // Token of the notification subscription behind the terminate-time save; empty while there is
    // none.
    std::optional<pf::NotificationCenter::ObserverToken> observer_;
    bool stopped_ = false;
};

class BRXTimingManager : public BRXPersistentStore {
public:
    // transientTimings becomes the store's transient set; by default it is empty.
    explicit BRXTimingManager(std::set<std::string> transientTimings = {});
    ~BRXTimingManager() override;
    // Named forwards to the base's loadSaved and save.
    void loadPersistentTimings() { loadSaved(); }
    void savePersistentTimings() { save(); }

    void addTiming(const std::shared_ptr<BRXTiming>& timing);
    std::shared_ptr<BRXTiming> addTimingWithCategory(const std::string& category);
    std::shared_ptr<BRXTiming> timingForCategory(std::string_view category) const;
    void removeTiming(const std::shared_ptr<BRXTiming>& timing);
    void removeTimingForCategory(std::string_view category);
    void removeTimingsForCategories(const std::vector<std::string>& categories);
    // Clears memory only; the user defaults change at the next save.
    void removeAllTimings() { timings_.clear(); }
    std::vector<std::shared_ptr<BRXTiming>> timings() const;
    std::vector<std::string> categories() const;

private:
    void load(const pf::Dictionary& saved) override;
    pf::Dictionary savedForm() const override;
    // The transparent comparator lets string_view lookups such as timingForCategory find entries
    // without building a std::string.
    std::map<std::string, std::shared_ptr<BRXTiming>, std::less<>> timings_;
};

class BRXStatisticsCore : public BRXPersistentStore {
public:
    explicit BRXStatisticsCore(std::set<std::string> transientStats = {});
    ~BRXStatisticsCore() override;
    void loadPersistentStatistics() { loadSaved(); }
    void savePersistentStatistics() { save(); }

    // Each typed setter passes its expected value type to setObject_matching; numbers go through
    // setNumber_forKey's own body instead.
    void setString_forKey(const pf::Value& value, const std::string& key) { setObject_matching(value, pf::Value::Type::String, key); }
    void setNumber_forKey(const pf::Value& value, const std::string& key);
    void setDate_forKey(const pf::Value& value, const std::string& key) { setObject_matching(value, pf::Value::Type::Date, key); }
    void setArray_forKey(const pf::Value& value, const std::string& key) { setObject_matching(value, pf::Value::Type::Array, key); }
    void setDictionary_forKey(const pf::Value& value, const std::string& key) { setObject_matching(value, pf::Value::Type::Dictionary, key); }
    // A missing key also answers with whatever statistics_.get returns; valueForParameter and
    // adRequestCount convert the result straight to a number.
    const pf::Value& objectForKey(std::string_view key) const { return statistics_.get(key); }
    bool contains(std::string_view key) const { return statistics_.contains(key); }
    // Returns the new total; incrementParameterCount passes 1.
    std::int64_t addValue_numberForKey(std::int64_t amount, const std::string& key);
    void appendValue_arrayForKey(const std::optional<pf::Value>& value, const std::string& key);
    // Memory only, like removeAllTimings.
    void removeObjectForKey(std::string_view key) { statistics_.erase(key); }
    void removeAllObjects() { statistics_.clear(); }
    const pf::Dictionary& statistics() const { return statistics_; }

private:
    void setObject_matching(const pf::Value& value, pf::Value::Type type, const std::string& key);
    void load(const pf::Dictionary& saved) override;
    pf::Dictionary savedForm() const override;
    // Figures keyed by parameter name; flags are stored here as the number 1.
    pf::Dictionary statistics_;
};

// Counters, flags and timings of the process or of one ad slot.
class BRXStatistics {
public:
    virtual ~BRXStatistics() = default;
    // These dereference the owned pointers, so the constructor must be given a non-null core and
    // timing manager.
    BRXStatisticsCore& statistics() { return *statistics_; }
    BRXTimingManager& timingMgr() { return *timingMgr_; }

    std::shared_ptr<BRXTiming> timingNamed(std::string_view name) const { return timingMgr_->timingForCategory(name); }
    void removeTimingNamed(std::string_view name) { timingMgr_->removeTimingForCategory(name); }
    void startTimingNamed_withExplicitEnd(const std::string& name, bool explicitEnd);
    void endTimingNamed(std::string_view name);
    // A counter adds 1, a counter reset writes 0 and keeps the key, a flag writes 1, and a flag
    // reset removes the key so the name drops out of statistics().
    void incrementParameterCount(const std::string& name) { statistics_->addValue_numberForKey(1, name); }
    void resetParameterCount(const std::string& name) { statistics_->setNumber_forKey(0, name); }
    void setFlagWithParameterName(const std::string& name) { statistics_->setNumber_forKey(1, name); }
    void resetFlagWithParameterName(const std::string& name) { statistics_->removeObjectForKey(name); }
    // Reads as unsigned 64-bit; a counter that was reset gives 0.
    std::uint64_t valueForParameter(std::string_view name) const { return statistics_->objectForKey(name).uint64Value(); }
    static std::uint64_t randomUInt64();

    // The base reports no names and no parameters; subclasses override these with the names they
    // report.
    virtual std::vector<std::string> allTimingNames() const { return {}; }
    virtual std::vector<std::string> allCounterNames() const { return {}; }
    virtual std::optional<pf::Dictionary> parameters() { return std::nullopt; }

protected:
    // Only subclasses construct one, choosing the core and timing manager it owns.
    BRXStatistics(std::unique_ptr<BRXStatisticsCore> core, std::unique_ptr<BRXTimingManager> timings)
        : statistics_(std::move(core)), timingMgr_(std::move(timings)) { }
    std::unique_ptr<BRXStatisticsCore> statistics_;
    std::unique_ptr<BRXTimingManager> timingMgr_;
};

// The process's figures: a session id new in every process and one sequence shared by requests and
// mediation pings.
class BRXSharedStatistics : public BRXStatistics {
public:
    static BRXSharedStatistics& sharedInstance();
    static void releaseSharedStatistics();
    BRXSharedStatistics();

    // Both timing lists hold the same single name; of the four counters, only preqs is a session
    // statistic.
    std::vector<std::string> allTimingNames() const override { return { "ptime" }; }
    std::vector<std::string> sessionTimingNames() const { return { "ptime" }; }
    std::vector<std::string> allCounterNames() const override { return { "oar", "bas_on", "bas_off", "preqs" }; }
    std::vector<std::string> sessionStatsNames() const { return { "preqs" }; }
    std::optional<pf::Dictionary> parameters() override;

    std::uint64_t sessionId() const { return sessionId_; }
    std::string sessionIdAsString() const { return std::to_string(sessionId_); }
    std::string incrementAndReturnSequenceNumberAsString();
    void incrementAdRequestCount() { incrementParameterCount("preqs"); }
    // The ad request count is the preqs counter, read as signed here, whereas valueForParameter
    // reads it as unsigned.
    std::int64_t adRequestCount() const { return statistics_->objectForKey("preqs").int64Value(); }
    void setAdRequestCount(std::int64_t count) { statistics_->setNumber_forKey(count, "preqs"); }
    void synchronize();
    static void seedRandomIfNecessary();

private:
    std::uint64_t sessionId_ = 0;
    std::uint64_t seqNum_ = 0;
    // A std::mutex member makes the object neither copyable nor movable.
    std::mutex seqLock_;
};

// One ad slot's figures, kept under its ad unit identifier and reported once.
class BRXSlotStatistics : public BRXStatistics {
public:
    BRXSlotStatistics();
    // Sets this class's own identifier_, a field separate from the identifier of either store.
    void setIdentifier(const std::string& identifier);
    const std::optional<std::string>& identifier() const { return identifier_; }

    std::vector<std::string> allTimingNames() const override { return { "prl", "pcl", "ppcl", "plpl", "plpd", "prnl" }; }
    std::vector<std::string> allCounterNames() const override { return { "pcbo", "pclb", "plpnc", "plpsnc", "pcc" }; }
    std::optional<pf::Dictionary> parameters() override;

    // Flags write 1 and counters add 1 under the listed names; aoi_timedout and aoi_nofill are not
    // in allCounterNames.
    void setBreakOutToSafari() { setFlagWithParameterName("pcbo"); }
    void setClickBackgroundedApp() { setFlagWithParameterName("pclb"); }
    void incrementPageNavigationCount() { incrementParameterCount("plpnc"); }
    void incrementSSLPageNavigationCount() { incrementParameterCount("plpsnc"); }
    void incrementClickCount() { incrementParameterCount("pcc"); }
    void setAppOpenInterstitialTimeOut() { setFlagWithParameterName("aoi_timedout"); }
    void setAppOpenInterstitialNoFill() { setFlagWithParameterName("aoi_nofill"); }

    // Counts a tap on an ad and returns the URL to open: an ad-server URL gets the click's signal
    // record ("ms=...") appended.
    pf::URL updateStatsAndReturnSpamClickURL(const pf::URL& url);
    // Whether the URL's host ends with one of the ad-server domain suffixes ("as_domains" in the user
    // defaults when set, else the configured ones).
    bool isBanrixAdUrl(const pf::URL& url) const;

    // Started with explicitEnd true, so until it ends it reports 0 elapsed rather than the time so
    // far; "adapter" is not among allTimingNames.
    void startTimingAdapter() { startTimingNamed_withExplicitEnd("adapter", true); }
    void endTimingAdapterWithExitCode(unsigned code);
    void resetTimingAdapters();
    std::string adapterExitCodesParameter() const;
    std::string adapterDurationsParameter() const;

private:
    // The slot's ad unit identifier, absent until setIdentifier is called.
    std::optional<std::string> identifier_;
};
