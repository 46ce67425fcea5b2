/*
 * Measures and persists ad statistics. BRXTiming times one named interval on a monotonic clock and
 * can carry extra key/value data. BRXPersistentStore saves a subclass's data to user defaults
 * under a key prefix plus an identifier, leaving out keys marked transient; BRXTimingManager keeps
 * timings and BRXStatisticsCore keeps counters and values in it. BRXStatistics pairs one of each.
 * BRXSharedStatistics builds the session-wide request parameters, and BRXSlotStatistics builds
 * per-slot parameters, clearing them as it reads, and adds the click signal to ad click URLs. A
 * store loads and starts saving on termination only after setIdentifier, and saves one last time
 * on stop.
 */
#include "bannerads/BRXStatistics.h"

#include "bannerads/BRXNetworkUtilities.h"
#include "bannerads/BRXNotification.h"
#include "bannerads/BRXSettings.h"
#include "bannerads/BRXSignal.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Application.h"

#include <cmath>
#include <cstdlib>
#include <functional>

// ---- BRXTiming

double BRXTiming::counter() { return pf::Clock::monotonic(); }

std::optional<BRXTiming> BRXTiming::initWithCategory(const std::optional<std::string>& category)
{
    // Without a category there is no timing.
    if (!category)
        return std::nullopt;
    return BRXTiming(*category);
}

std::optional<BRXTiming> BRXTiming::initWithDictionaryRepresentation(const pf::Value& dictionary)
{
    const pf::Value& category = dictionary["category"];
    // A saved form without a string category is rejected; the remaining fields are optional.
    if (!category.isString())
        return std::nullopt;
    BRXTiming t(category.string());
    t.startSeconds_ = dictionary["start"].doubleValue();
    t.endSeconds_ = dictionary["end"].doubleValue();
    if (dictionary["userData"].isDictionary())
        t.userData_ = dictionary["userData"].dictionary();
    return t;
}

pf::Value BRXTiming::dictionaryRepresentation() const
{
    pf::Dictionary d;
    d.set("category", category_);
    d.set("start", startSeconds_);
    d.set("end", endSeconds_);
    // An empty user-data dictionary is left out of the saved form.
    if (userData_ && !userData_->empty())
        d.set("userData", *userData_);
    return d;
}

std::string BRXTiming::description() const
{
    return pf::format("BRXTiming (%p): %@", static_cast<const void*>(this), dictionaryRepresentation().description());
}

void BRXTiming::start()
{
    startSeconds_ = counter();
    // The end is cleared so a restarted timing measures from the new start.
    endSeconds_ = 0;
}

void BRXTiming::end()
{
    // A start of 0 means never started, so ending such a timing records nothing.
    if (startSeconds_ > 0)
        endSeconds_ = counter();
}

void BRXTiming::reset() { startSeconds_ = endSeconds_ = 0; }

std::uint64_t BRXTiming::elapsedMilliseconds() const
{
    if (startSeconds_ <= 0)
        return 0;
    double seconds;
    // A timing still running shows the time so far, unless it is marked for an explicit end; then
    // it reads 0 until end() is called.
    if (endSeconds_ == 0)
        seconds = explicitEnd_ ? 0 : counter() - startSeconds_;
    else if (endSeconds_ >= startSeconds_)
        seconds = endSeconds_ - startSeconds_;
    else
        return 0;
    // An end before its start reads 0. Start 10.0 and end 10.25 give 250 ms, truncated.
    return seconds > 0 ? std::uint64_t(seconds * 1000) : 0;
}

void BRXTiming::setValue_forKey(const std::optional<pf::Value>& value, const std::string& key)
{
    // An absent value changes nothing; the user-data dictionary is created on the first real
    // value.
    if (!value)
        return;
    if (!userData_)
        userData_.emplace();
    userData_->set(key, *value);
}

pf::Value BRXTiming::valueForKey(std::string_view key) const { return userData_ ? userData_->get(key) : pf::Value(); }

void BRXTiming::removeValueForKey(std::string_view key)
{
    if (userData_)
        userData_->erase(key);
}

// ---- persistent stores

BRXPersistentStore::BRXPersistentStore(std::string keyPrefix, std::set<std::string> transient)
    : transient_(std::move(transient)), keyPrefix_(std::move(keyPrefix)), userDefaults_(pf::UserDefaults::standardUserDefaults())
{
}

BRXPersistentStore::~BRXPersistentStore() = default;

// Stop is idempotent. It removes the termination observer, whose block captures this, before the
// final save. The subclasses call it from their own destructors, where savedForm still reaches
// their data.
void BRXPersistentStore::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    if (observer_)
        pf::NotificationCenter::defaultCenter().removeObserver(*observer_);
    observer_.reset();
    save();
}

void BRXPersistentStore::setIdentifier(const std::string& identifier)
{
    // Only one termination observer exists at a time; a new identifier replaces the old one.
    if (observer_)
        pf::NotificationCenter::defaultCenter().removeObserver(*observer_);
    identifier_ = identifier;
    // The saved data for the new identifier is loaded into the current contents rather than
    // replacing them.
    loadSaved();
    observer_ = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        pf::kApplicationWillTerminateNotification, nullptr, nullptr, [this](const pf::Notification&) { save(); });
}

void BRXPersistentStore::loadSaved()
{
    if (!identifier_ || !userDefaults_)
        return;
    // The key is the prefix plus the identifier, for example "banrix_timing_shared".
    pf::Value saved = userDefaults_->dictionaryForKey(keyPrefix_ + *identifier_);
    load(saved.dictionary());
}

void BRXPersistentStore::save()
{
    // Without an identifier nothing is written.
    if (!identifier_ || !userDefaults_)
        return;
    userDefaults_->setObject_forKey(savedForm(), keyPrefix_ + *identifier_);
    userDefaults_->synchronize();
}

BRXTimingManager::BRXTimingManager(std::set<std::string> transientTimings) : BRXPersistentStore("banrix_timing_", std::move(transientTimings)) { }
BRXTimingManager::~BRXTimingManager() { stop(); }

void BRXTimingManager::load(const pf::Dictionary& saved)
{
    for (const auto& [category, form] : saved) {
        // A transient category is removed from memory rather than restored, so it never survives
        // into a new run.
        if (transient_.count(category)) {
            timings_.erase(category);
            continue;
        }
        // Saved forms that cannot be read are skipped.
        if (std::optional<BRXTiming> timing = BRXTiming::initWithDictionaryRepresentation(form))
            timings_[category] = std::make_shared<BRXTiming>(std::move(*timing));
    }
}

pf::Dictionary BRXTimingManager::savedForm() const
{
    pf::Dictionary out;
    for (const auto& [category, timing] : timings_)
        if (!transient_.count(category))
            out.set(category, timing->dictionaryRepresentation());
    return out;
}

void BRXTimingManager::addTiming(const std::shared_ptr<BRXTiming>& timing)
{
    // One timing is kept per category: adding another with the same category replaces the first,
    // and a null timing is ignored.
    if (timing)
        timings_[timing->category()] = timing;
}

std::shared_ptr<BRXTiming> BRXTimingManager::addTimingWithCategory(const std::string& category)
{
    auto timing = std::make_shared<BRXTiming>(category);
    addTiming(timing);
    return timing;
}

std::shared_ptr<BRXTiming> BRXTimingManager::timingForCategory(std::string_view category) const
{
    auto it = timings_.find(category);
    return it == timings_.end() ? nullptr : it->second;
}

void BRXTimingManager::removeTiming(const std::shared_ptr<BRXTiming>& timing)
{
    if (timing)
        removeTimingForCategory(timing->category());
}

void BRXTimingManager::removeTimingForCategory(std::string_view category)
{
    if (auto it = timings_.find(category); it != timings_.end())
        timings_.erase(it);
}

void BRXTimingManager::removeTimingsForCategories(const std::vector<std::string>& categories)
{
    for (const std::string& c : categories)
        removeTimingForCategory(c);
}

std::vector<std::shared_ptr<BRXTiming>> BRXTimingManager::timings() const
{
    std::vector<std::shared_ptr<BRXTiming>> out;
    for (const auto& [category, timing] : timings_)
        out.push_back(timing);
    return out;
}

std::vector<std::string> BRXTimingManager::categories() const
{
    std::vector<std::string> out;
    for (const auto& [category, timing] : timings_)
        out.push_back(category);
    return out;
}

BRXStatisticsCore::BRXStatisticsCore(std::set<std::string> transientStats) : BRXPersistentStore("banrix_stats_", std::move(transientStats)) { }
BRXStatisticsCore::~BRXStatisticsCore() { stop(); }

void BRXStatisticsCore::load(const pf::Dictionary& saved)
{
    // Saved values overwrite current ones key by key, and then every transient key is erased, even
    // one set before loading.
    for (const auto& [key, value] : saved)
        statistics_.set(key, value);
    for (const std::string& key : transient_)
        statistics_.erase(key);
}

pf::Dictionary BRXStatisticsCore::savedForm() const
{
    pf::Dictionary out;
    for (const auto& [key, value] : statistics_)
        if (!transient_.count(key))
            out.set(key, value);
    return out;
}

void BRXStatisticsCore::setObject_matching(const pf::Value& value, pf::Value::Type type, const std::string& key)
{
    // A value of the wrong type is dropped silently, leaving the old value in place.
    if (value.type() == type)
        statistics_.set(key, value);
}

void BRXStatisticsCore::setNumber_forKey(const pf::Value& value, const std::string& key)
{
    if (value.isNumber())
        statistics_.set(key, value);
}

std::int64_t BRXStatisticsCore::addValue_numberForKey(std::int64_t amount, const std::string& key)
{
    // The stored value is read as an integer and the amount is added: stored 5 plus 2 stores and
    // returns 7.
    std::int64_t value = statistics_.get(key).int64Value() + amount;
    statistics_.set(key, pf::Value(static_cast<long long>(value)));
    return value;
}

void BRXStatisticsCore::appendValue_arrayForKey(const std::optional<pf::Value>& value, const std::string& key)
{
    if (!value)
        return;
    const pf::Value* existing = statistics_.find(key);
    // A key that already holds something other than an array is left untouched. A missing key
    // becomes a one-element array.
    if (existing && !existing->isArray())
        return;
    pf::Array items = existing ? existing->array() : pf::Array {};
    items.push_back(*value);
    statistics_.set(key, pf::Value(std::move(items)));
}

// ---- BRXStatistics

void BRXStatistics::startTimingNamed_withExplicitEnd(const std::string& name, bool explicitEnd)
{
    // Any earlier timing of that name is replaced by a fresh one, losing its extra values.
    auto timing = timingMgr_->addTimingWithCategory(name);
    timing->setExplicitEnd(explicitEnd);
    timing->start();
}

void BRXStatistics::endTimingNamed(std::string_view name)
{
    if (auto timing = timingMgr_->timingForCategory(name))
        timing->end();
}

std::uint64_t BRXStatistics::randomUInt64()
{
    // random() yields values below 2^31, so bits 31 and 63 of the result are always 0.
    std::uint64_t low = std::uint32_t(::random());
    std::uint64_t high = std::uint32_t(::random());
    return low | (high << 32);
}

// ---- BRXSharedStatistics

namespace {
std::unique_ptr<BRXSharedStatistics>& sharedStatistics()
{
    // The holder is never freed, so it stays usable during static destruction.
    static auto* shared = new std::unique_ptr<BRXSharedStatistics>;
    return *shared;
}
}

BRXSharedStatistics& BRXSharedStatistics::sharedInstance()
{
    // The instance is created on first use. After releaseSharedStatistics the next call builds a
    // new one with a new session id.
    if (!sharedStatistics())
        sharedStatistics() = std::make_unique<BRXSharedStatistics>();
    return *sharedStatistics();
}

void BRXSharedStatistics::releaseSharedStatistics() { sharedStatistics().reset(); }

BRXSharedStatistics::BRXSharedStatistics()
    : BRXStatistics(std::make_unique<BRXStatisticsCore>(std::set<std::string> { "preqs" }),
        std::make_unique<BRXTimingManager>(std::set<std::string> { "ptime" }))
{
    // Saved data is loaded before the counters below are set, so those counters start fresh no
    // matter what was saved.
    statistics_->setIdentifier("shared");
    timingMgr_->setIdentifier("shared");
    // Seeding has to happen before randomUInt64 draws the session id.
    seedRandomIfNecessary();
    sessionId_ = randomUInt64();
    seqNum_ = 0;
    // "preqs" starts at -1 and is transient, so it is never saved.
    statistics_->setNumber_forKey(-1, "preqs");
    for (const char* counter : { "oar", "bas_off", "bas_on" })
        statistics_->setNumber_forKey(0, counter);
}

void BRXSharedStatistics::seedRandomIfNecessary()
{
    static std::once_flag once;
    // The generator is seeded once per process, from the hash of a new UUID.
    std::call_once(once, [] { ::srandom(unsigned(std::hash<std::string> {}(pf::uuidString()))); });
}

std::string BRXSharedStatistics::incrementAndReturnSequenceNumberAsString()
{
    // The lock gives concurrent callers distinct numbers; the first call returns "1".
    std::lock_guard guard(seqLock_);
    return std::to_string(++seqNum_);
}

void BRXSharedStatistics::synchronize()
{
    statistics_->synchronize();
    timingMgr_->synchronize();
}

namespace {
// The timing's figure under its name, then its extra values.
void addTiming(pf::Dictionary& out, const BRXTiming& timing, bool skipZero)
{
    std::uint64_t ms = timing.elapsedMilliseconds();
    // With skipZero a timing reading 0 ms loses its figure, but its extra values are still copied.
    if (!skipZero || ms != 0)
        out.set(timing.category(), timing.elapsedMillisecondsString());
    for (const auto& [key, value] : timing.keysAndValues())
        out.set(key, value);
}
}

std::optional<pf::Dictionary> BRXSharedStatistics::parameters()
{
    pf::Dictionary out;
    out.set("session_id", sessionIdAsString());
    // Each call uses up one sequence number.
    out.set("seq_num", incrementAndReturnSequenceNumberAsString());
    if (auto ptime = timingNamed("ptime"))
        addTiming(out, *ptime, false);
    for (const std::string& name : allCounterNames()) {
        const pf::Value& value = statistics_->objectForKey(name);
        // "preqs" is always sent, even at -1; any other counter is sent only when nonzero.
        if (name == "preqs" || value.int64Value() != 0)
            out.set(name, value);
    }
    return out;
}

// ---- BRXSlotStatistics

BRXSlotStatistics::BRXSlotStatistics() : BRXStatistics(std::make_unique<BRXStatisticsCore>(), std::make_unique<BRXTimingManager>()) { }

void BRXSlotStatistics::setIdentifier(const std::string& identifier)
{
    identifier_ = identifier;
    statistics_->setIdentifier(identifier);
    timingMgr_->setIdentifier(identifier);
}

std::optional<pf::Dictionary> BRXSlotStatistics::parameters()
{
    pf::Dictionary out;
    auto pcl = timingNamed("pcl");
    // "ppcl" has no meaning without "pcl", so it is dropped.
    if (!pcl)
        removeTimingNamed("ppcl");
    std::uint64_t clickGap = 0;
    if (statistics_->contains("pclb")) {
        const pf::Value date = pcl ? pcl->valueForKey("date") : pf::Value();
        // The click gap is the absolute time between now and the stored date, in ms: a date 1.5 s
        // ago gives 1500.
        if (date.type() == pf::Value::Type::Date)
            clickGap = std::uint64_t(std::fabs(pf::Date::now().timeIntervalSince(date.date())) * 1000);
    }
    // The date is removed before the timings are copied, so it never becomes an output key.
    if (pcl)
        pcl->removeValueForKey("date");
    for (const std::string& name : allTimingNames()) {
        if (auto timing = timingNamed(name)) {
            addTiming(out, *timing, true);
            // Each timing is removed once read, so the next call reports only new timings.
            removeTimingNamed(name);
        }
    }
    if (clickGap != 0)
        out.set("pcl", pf::Value(static_cast<unsigned long long>(clickGap)));
    for (const std::string& name : allCounterNames()) {
        const pf::Value value = statistics_->objectForKey(name);
        if (value.int64Value() != 0)
            out.set(name, value);
        // Every counter is reset after it is read, including ones that were 0.
        resetParameterCount(name);
    }
    return out;
}

bool BRXSlotStatistics::isBanrixAdUrl(const pf::URL& url) const
{
    std::vector<std::string> suffixes;
    // A comma-separated "as_domains" value in user defaults takes the place of the configured
    // suffixes, with each piece trimmed.
    pf::Value stored = pf::UserDefaults::standardUserDefaults()->stringForKey("as_domains");
    if (stored.isString() && !stored.string().empty()) {
        for (const std::string& piece : pf::componentsSeparatedByString(stored.string(), ","))
            suffixes.emplace_back(pf::trimmed(piece));
    } else {
        suffixes = BRXSettings::adDomainSuffixes();
    }
    std::optional<std::string> host = url.host();
    if (!host)
        return false;
    std::string lowered = pf::lowercaseASCII(*host);
    // The match is a case-insensitive suffix test: host "a.Example.org" matches ".example.org".
    // Empty suffixes never match.
    for (const std::string& suffix : suffixes)
        if (!suffix.empty() && pf::hasSuffix(lowered, pf::lowercaseASCII(suffix)))
            return true;
    return false;
}

pf::URL BRXSlotStatistics::updateStatsAndReturnSpamClickURL(const pf::URL& url)
{
    // Notification URLs and about:blank come back unchanged and are not counted.
    if (BRXNotification::isNotificationURL(url) || url.absoluteString() == "about:blank")
        return url;
    incrementClickCount();
    // "pcl" restarts with an explicit end, so it reads 0 until it is ended; in parameters its
    // figure gives way to the click gap.
    startTimingNamed_withExplicitEnd("pcl", true);
    endTimingNamed("ppcl");
    // pcl cannot be null here, because it was just created above.
    auto pcl = timingNamed("pcl");
    if (std::optional<std::string> ticket = BRXNetworkUtilities::getImpressionTicketFromUrlPath(url.path()))
        pcl->setValue_forKey(pf::Value(*ticket), "pit");
    std::optional<std::string> query = url.query();
    // The timing and ticket are recorded for every click, but the date and the signal only for ad
    // URLs that have a query.
    if (!query || query->empty() || !isBanrixAdUrl(url))
        return url;
    pcl->setValue_forKey(pf::Value(pf::Date::now()), "date");
    std::optional<std::string> ai = BRXNetworkUtilities::parameterValueForKey_fromURL("ai", url);
    if (!ai || ai->empty())
        return url;
    std::string signal;
    brx_signal_append_click(*ai, &signal);
    // "ms=5" means no group was written, so the URL is left without a signal.
    if (signal.empty() || signal == "ms=5")
        return url;
    std::optional<pf::URL> withSignal = BRXNetworkUtilities::appendQueryKey_value_toURL(signal, std::nullopt, url);
    return withSignal ? *withSignal : url;
}

void BRXSlotStatistics::endTimingAdapterWithExitCode(unsigned code)
{
    endTimingNamed("adapter");
    auto timing = timingNamed("adapter");
    // A missing adapter timing is recorded as "0", which keeps the duration and exit-code arrays
    // the same length and in the same order.
    statistics_->appendValue_arrayForKey(pf::Value(timing ? timing->elapsedMillisecondsString() : std::string("0")), "adapter_duration");
    statistics_->appendValue_arrayForKey(pf::Value(std::to_string(code)), "adapter_exit");
}

void BRXSlotStatistics::resetTimingAdapters()
{
    statistics_->removeObjectForKey("adapter_duration");
    statistics_->removeObjectForKey("adapter_exit");
}

namespace {
std::string joined(const pf::Value& array)
{
    std::vector<std::string> pieces;
    for (const pf::Value& v : array.array())
        pieces.push_back(v.stringValue());
    return pf::componentsJoinedByString(pieces, ",");
}
}

// Two adapters give, for example, "0,2" here and "120,340" from the durations parameter.
std::string BRXSlotStatistics::adapterExitCodesParameter() const { return joined(statistics_->objectForKey("adapter_exit")); }
std::string BRXSlotStatistics::adapterDurationsParameter() const { return joined(statistics_->objectForKey("adapter_duration")); }
