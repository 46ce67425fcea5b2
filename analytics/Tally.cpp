/*
 * Provides the public face of the analytics kit over one process-wide TallyInternal, made lazily
 * and guarded by its own mutex. Setters and getters store settings under that lock, and delegate
 * callbacks are made only after the lock is released. App notifications drive sessions: becoming
 * active starts one, and the save queue then stores the launch and may commit it. Resigning or
 * terminating writes a terminate record, may commit, and saves with a background task.
 * shouldCommitJob decides from the internal policy, a trigger row of the commit table, network
 * access and stored post times.
 */
#include "analytics/Tally.h"

#include "analytics/TLANUtil.h"
#include "analytics/TallyPrivate.h"
#include "analytics/TallyRequest.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

#include <cmath>

using tally_detail::internal;

namespace {

constexpr const char* kAgentVersion = "2.2.0.SharedUDID";

// The commit table: rows by trigger (launch, terminate, event), columns by internal policy 0..4.
constexpr int kCommitTable[5][5] = {
    { 1, 1, 0, 1, 1 },
    { 0, 0, 1, 0, 0 },
    { 1, 0, 0, 0, 1 },
    { 1, 1, 0, 1, 1 },
    { 0, 0, 0, 0, 0 },
};

// Holds the lazily made state. It is set only by internal() under slotMutex and cleared by
// resetForNewProcess.
TallyInternal*& internalSlot()
{
    static TallyInternal* instance = nullptr;
    return instance;
}

// Never destroyed, as the kit's state: the upload queue reads them while the process ends.
struct Slots {
    std::mutex mutex;
    std::shared_ptr<Tally> shared;
};

std::shared_ptr<Tally>& sharedSlot() { return pf::processWide<Slots>().shared; }

std::mutex& slotMutex() { return pf::processWide<Slots>().mutex; }

// Reads the update prompt texts from the bundle's localized strings, using the given defaults.
// This happens once, when the state is made.
void readUpdateTexts(TallyInternal& state)
{
    auto bundle = pf::Bundle::mainBundle();
    state.updateTitle = bundle->localizedStringForKey_value_table("tlUpdateTitle", "有可用的新版本");
    state.updateCancel = bundle->localizedStringForKey_value_table("tlUpdateCancel", "忽略此版本");
    state.updateOK = bundle->localizedStringForKey_value_table("tlUpdateOK", "访问 Store");
}

// The caller holds state.mutex. Routing every id change through here lets sessionIdChangedLocked
// see each one.
void setSessionIdLocked(TallyInternal& state, std::string id)
{
    state.sessionId = std::move(id);
    tally_detail::sessionIdChangedLocked(state);
}

} // namespace

namespace tally_detail {

// The returned reference stays valid until resetForNewProcess deletes the state.
TallyInternal& internal()
{
    std::lock_guard lock(slotMutex());
    TallyInternal*& slot = internalSlot();
    if (!slot) {
        slot = new TallyInternal();
        readUpdateTexts(*slot);
    }
    return *slot;
}

// Maps the public policy to a column of the commit table. Since deviceIsDebugging returns false, 0
// and 5 both give 1. Policy 7 with OS version "17.2" reads 17.2, which is at least 4, giving 2.
// Policy 6 is kept and is handled apart from the table, and anything else gives 1.
int internalPolicyFor(int policy)
{
    switch (policy) {
    case 0:
        return TLANUtil::deviceIsDebugging() ? 0 : 1;
    case 4:
        return 3;
    case 5:
        return TLANUtil::deviceIsDebugging() ? 4 : 1;
    case 6:
        return 6;
    case 7:
        return pf::doubleValueOfString(TLANUtil::osVersionString()) >= 4.0 ? 2 : 1;
    default:
        return 1;
    }
}

std::shared_ptr<TallyDelegate> delegate()
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    // A strong copy is returned so that the caller can call the delegate without holding the lock.
    return state.delegate.lock();
}

} // namespace tally_detail

void Tally::logLine(const std::string& text) { pf::logMessage("Tally: " + text); }

// The slot is emptied under its lock first, so later calls build fresh state. The old state is
// then drained, unobserved and has its delayed performs cancelled before deletion, so no queued
// block reaches freed memory.
void Tally::resetForNewProcess()
{
    TallyInternal* old;
    {
        std::lock_guard lock(slotMutex());
        old = internalSlot();
        internalSlot() = nullptr;
    }
    if (old) {
        old->waitUntilIdle();
        for (auto token : old->observers)
            pf::NotificationCenter::defaultCenter().removeObserver(token);
        pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(old);
        delete old;
    }
}

// ---- Start and settings

void Tally::startWithAppkey(const std::string& appKey) { startWithAppkey_reportPolicy_channelId(appKey, 1, ""); }

// An empty key keeps the previous key and session id. A "report_policy" number stored in user
// defaults overrides the policy argument. ensureFirstLaunch runs after one second in case no
// become-active notification starts a session.
void Tally::startWithAppkey_reportPolicy_channelId(const std::string& appKey, int policy, const std::string& channelId)
{
    log("analytics agent version %@ and app version %@", kAgentVersion, TLANUtil::appVersionString());
    TallyInternal& state = internal();
    {
        std::lock_guard lock(state.mutex);
        if (!appKey.empty()) {
            state.appKey = appKey;
            setSessionIdLocked(state, TLANUtil::sessionId(appKey));
        }
        if (!channelId.empty())
            state.channel = channelId;
    }
    auto defaults = pf::UserDefaults::standardUserDefaults();
    pf::Value stored = defaults->objectForKey("report_policy");
    setReportPolicy(stored.isNumber() ? stored.intValue() : policy);
    addObserverForSession();
    state.saveQueue->addOperationWithBlock([&state] { state.loadIfNeeded(); });
    pf::DelayedPerform::performAfterDelay(&state, "ensureFirstLaunch", 1.0, [] { ensureFirstLaunch(); });
}

void Tally::setDelegate(std::weak_ptr<TallyDelegate> delegate) { setDelegate_reportPolicy(std::move(delegate), 1); }

void Tally::setDelegate_reportPolicy(std::weak_ptr<TallyDelegate> delegate, int policy)
{
    {
        TallyInternal& state = internal();
        std::lock_guard lock(state.mutex);
        state.delegate = std::move(delegate);
    }
    // setDelegate also chooses the policy, overriding any earlier one, and installs the observers
    // if they are not installed yet.
    setReportPolicy(policy);
    addObserverForSession();
}

void Tally::setAppVersion(const std::string& version)
{
    if (version.empty())
        return;
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    state.appVersion = version;
    // A new version counts as a session id change for the state's listeners.
    tally_detail::sessionIdChangedLocked(state);
}

std::string Tally::appVersion()
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    return state.appVersion;
}

void Tally::setReportPolicy(int policy)
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    state.policy = policy;
    state.internalPolicy = tally_detail::internalPolicyFor(policy);
}

int Tally::reportPolicy()
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    // Returns the internal policy derived by internalPolicyFor, not the value that was set.
    return state.internalPolicy;
}

void Tally::setLogSendInterval(double seconds)
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    // Values outside 10 to 86400 seconds fall back to 10: 5 gives 10, 100000 gives 10, 60 stays
    // 60.
    state.sendInterval = (seconds < 10 || seconds > 86400) ? 10 : seconds;
}

double Tally::logSendInterval()
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    return state.sendInterval;
}

void Tally::setLogEnabled(bool enabled)
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    state.logEnabled = enabled;
}

bool Tally::tallyLogEnabled()
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    return state.logEnabled;
}

void Tally::setWrapperType(const std::string& type)
{
    if (type.empty())
        return;
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    state.wrapperType = type;
}

void Tally::setWrapperVersion(const std::string& version)
{
    if (version.empty())
        return;
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    state.wrapperVersion = version;
}

void Tally::setWrapperType_wrapperVersion(const std::string& type, const std::string& version)
{
    setWrapperType(type);
    setWrapperVersion(version);
}

std::string Tally::getAgentVersion() { return kAgentVersion; }

std::shared_ptr<Tally> Tally::sharedInstance()
{
    std::lock_guard lock(slotMutex());
    // Makes the shared facade instance on the first call.
    if (!sharedSlot())
        sharedSlot() = std::make_shared<Tally>();
    return sharedSlot();
}

TallyInternal& Tally::sharedInternal() { return internal(); }

std::string Tally::sessionID()
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    // After a stop has cleared the id, asking for it makes a new one from the stored app key.
    if (state.sessionId.empty())
        setSessionIdLocked(state, TLANUtil::sessionId(state.appKey));
    return state.sessionId;
}

bool Tally::hasTallyJobRunning()
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    return state.jobRunning;
}

void Tally::setAppCrashed(bool crashed)
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    state.crashed = crashed;
}

std::string Tally::appKey()
{
    TallyInternal& state = internal();
    std::shared_ptr<TallyDelegate> delegate;
    {
        std::lock_guard lock(state.mutex);
        if (!state.appKey.empty())
            return state.appKey;
        delegate = state.delegate.lock();
    }
    // The delegate is asked only after the lock is released, and only when no key was set.
    if (delegate)
        if (auto key = delegate->appKey())
            return *key;
    return "";
}

std::string Tally::channelId()
{
    TallyInternal& state = internal();
    std::shared_ptr<TallyDelegate> delegate;
    {
        std::lock_guard lock(state.mutex);
        if (!state.channel.empty())
            return state.channel;
        delegate = state.delegate.lock();
    }
    if (delegate)
        if (auto channel = delegate->channelId(); channel && !channel->empty())
            return *channel;
    // Used when neither a set channel nor a non-empty channel from the delegate is available.
    return "App Store";
}

int Tally::gender()
{
    std::shared_ptr<TallyDelegate> delegate = tally_detail::delegate();
    std::optional<int> answer = delegate ? delegate->gender() : std::nullopt;
    // An answer outside 0 to 2, or no answer at all, gives 0: 3 gives 0.
    return answer && *answer >= 0 && *answer <= 2 ? *answer : 0;
}

int Tally::age()
{
    std::shared_ptr<TallyDelegate> delegate = tally_detail::delegate();
    std::optional<int> answer = delegate ? delegate->age() : std::nullopt;
    // Ages outside 1 to 200 give 0, so 0 and 201 are both reported as 0.
    return answer && *answer >= 1 && *answer <= 200 ? *answer : 0;
}

std::string Tally::user_id()
{
    std::shared_ptr<TallyDelegate> delegate = tally_detail::delegate();
    std::optional<std::string> answer = delegate ? delegate->user_id() : std::nullopt;
    return answer.value_or("");
}

void Tally::noAppKeyException()
{
    pf::logMessage("Tally: appkey can not be found. Tally methods must be called after [Tally startWithAppkey:]!");
}

// ---- Sessions

void Tally::addObserverForSession()
{
    TallyInternal& state = internal();
    bool crashReports;
    {
        std::lock_guard lock(state.mutex);
        // The flag is set under the lock, so only the first caller registers. The registration
        // itself happens outside the lock, and the tokens are stored afterwards for
        // resetForNewProcess to remove.
        if (state.observersInstalled)
            return;
        state.observersInstalled = true;
        crashReports = state.crashReportEnabled;
    }
    auto& center = pf::NotificationCenter::defaultCenter();
    std::vector<pf::NotificationCenter::ObserverToken> tokens;
    tokens.push_back(center.addObserverForName_object_queue_usingBlock(pf::kApplicationDidBecomeActiveNotification, nullptr, nullptr,
                                                                       [](const pf::Notification& n) { startSession(n); }));
    for (const char* name : { pf::kApplicationWillResignActiveNotification, pf::kApplicationWillTerminateNotification })
        tokens.push_back(center.addObserverForName_object_queue_usingBlock(name, nullptr, nullptr, [](const pf::Notification& n) { stopSession(n); }));
    tokens.push_back(center.addObserverForName_object_queue_usingBlock(pf::kApplicationWillEndAbruptlyNotification, nullptr, nullptr,
                                                                       [](const pf::Notification&) { saveBeforeAbruptEnd(); }));
    {
        std::lock_guard lock(state.mutex);
        state.observers.insert(state.observers.end(), tokens.begin(), tokens.end());
    }
    // Applies the crash report setting read before registration.
    setCrashReportEnabled(crashReports);
}

void Tally::ensureFirstLaunch()
{
    TallyInternal& state = internal();
    {
        std::lock_guard lock(state.mutex);
        // A become-active notification that has already started a session makes this delayed call
        // do nothing.
        if (state.sessionStarted)
            return;
    }
    startSession(pf::Notification {});
}

void Tally::startSession(const pf::Notification& /*notification*/)
{
    TallyInternal& state = internal();
    {
        std::lock_guard lock(state.mutex);
        // A second become-active notification while a session is open adds no launch record.
        if (state.sessionActive)
            return; // one launch record per session
        if (state.sessionId.empty())
            setSessionIdLocked(state, TLANUtil::sessionId(state.appKey));
        state.sessionStarted = true;
        state.sessionActive = true;
        // The launch record is made here, at once, so that a stop coming before the queue gets to
        // it still finds its session opened. The cache file's records go in front of it.
        if (!state.eventsBeforeLaunch) {
            state.takePendingEventsLocked();
            state.eventsBeforeLaunch = state.events.size();
            if (state.cacheLoaded)
                state.spliceFileRecordsLocked();
        }
        // lastLaunchTime is the start that markTerminatedTime measures the session's duration
        // from.
        state.lastLaunchTime = pf::Clock::now();
        state.lastSessionId = state.sessionId;
        TLANLaunch launch;
        launch.session_id = state.sessionId;
        state.launches.push_back(pf::Value(launch.attributes()));
        state.launchRecorded = true;
        state.noteChangeLocked();
    }
    // On the save queue, after the read of the cache file.
    state.saveQueue->addOperationWithBlock([] { markAppLaunchedTime(); });
}

// On the save queue: the launch record goes into the cache file, then the launch commits.
void Tally::markAppLaunchedTime()
{
    internal().loadIfNeeded();
    internal().saveNow();
    // Trigger 0 is the launch row of the commit table.
    preparePerformJob(0);
}

void Tally::stopSession(const pf::Notification& notification)
{
    TallyInternal& state = internal();
    bool wasActive;
    {
        std::lock_guard lock(state.mutex);
        state.updatePath.reset();
        wasActive = state.sessionActive;
    }
    // The terminate record and its commit, trigger 1, happen only for an open session. A commit is
    // also skipped once the app is marked crashed.
    if (wasActive)
        markTerminatedTime();
    bool policy2, crashed;
    {
        std::lock_guard lock(state.mutex);
        policy2 = state.internalPolicy == 2;
        crashed = state.crashed;
    }
    if (wasActive && !crashed)
        preparePerformJob(1);
    // The app may go on in the background while the save runs; at termination it is waited for.
    auto& application = pf::Application::sharedApplication();
    // The background task's end is queued on the save queue behind the save, then handed to the
    // main run loop.
    pf::BackgroundTaskIdentifier task = application.beginBackgroundTaskWithExpirationHandler(nullptr);
    state.saveJobAndClean(!policy2);
    state.saveQueue->addOperationWithBlock([task] {
        pf::RunLoop::main().perform([task] { pf::Application::sharedApplication().endBackgroundTask(task); });
    });
    // Under the every-stop policy the stop's upload is what sends the session: the stop waits a
    // little for its answer, so that what the server took is out of the cache file before the app
    // is suspended or ends (else the next launch sends the session again).
    if (policy2)
        state.waitForJobs(TallyInternal::kStopWait);
    // At termination the stop blocks until every save-queue operation has run.
    if (notification.name == pf::kApplicationWillTerminateNotification)
        state.saveQueue->waitUntilAllOperationsAreFinished();
}

void Tally::saveBeforeAbruptEnd()
{
    // The terminate record is written first, so the save that follows includes it. The caller then
    // waits for the queue to drain.
    markTerminatedTime();
    TallyInternal& state = internal();
    state.saveQueue->addOperationWithBlock([] {
        internal().loadIfNeeded();
        internal().saveNow();
    });
    state.saveQueue->waitUntilAllOperationsAreFinished();
}

void Tally::markTerminatedTime()
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    // The quit and an abrupt end may both call this, and this check makes the second call do
    // nothing.
    if (!state.sessionActive)
        return; // ended already (the quit and an abrupt end may both try)
    TLANTerminate terminate;
    terminate.pageViews = std::move(state.pageViews);
    state.pageViews.clear();
    // The duration is floored to whole seconds: a launch at 100.0 and a stop at 165.8 give 65.
    // Anything above kLongestSession is recorded as 60.
    double duration = std::floor(pf::Clock::now() - state.lastLaunchTime);
    terminate.duration = duration > kLongestSession ? 60 : duration;
    terminate.session_id = state.sessionId;
    if (state.latitude != 0 && state.longitude != 0) {
        terminate.latitude = state.latitude;
        terminate.longitude = state.longitude;
        terminate.gps_time = state.gps_time;
        // The location is sent once, then cleared, so the next session does not repeat it.
        state.latitude = state.longitude = 0;
        state.gps_time = 0;
    }
    state.terminates.push_back(pf::Value(terminate.attributes()));
    state.flushEkvGroupLocked();
    state.noteChangeLocked();
    state.sessionActive = false;
    // Clearing the id makes the next start or sessionID call create a new one.
    state.sessionId.clear();
}

// ---- Commit rule

bool Tally::shouldCommitJob(int trigger)
{
    TallyInternal& state = internal();
    {
        std::lock_guard lock(state.mutex);
        if (!state.launchRecorded)
            return false; // before the first launch record nothing commits (and nothing is asked)
        // What the table refuses needs no look at the network interfaces (each event asks).
        int policy = state.internalPolicy;
        // The table is checked under the lock before any network look, and policy 6 skips the
        // table.
        if (policy != 6 && (policy < 0 || policy > 4 || trigger < 0 || trigger > 2 || kCommitTable[trigger][policy] == 0))
            return false;
    }
    // Interfaces and defaults are read with the lock released. The launch flag is checked again
    // afterwards.
    std::string access = TLANUtil::accessString();
    auto defaults = pf::UserDefaults::standardUserDefaults();
    pf::Value interval = defaults->objectForKey("tally_report_interval");
    int policy;
    {
        std::lock_guard lock(state.mutex);
        if (access.empty() || !state.launchRecorded)
            return false;
        // A "tally_report_interval" number in user defaults replaces the send interval as it
        // stands.
        if (interval.isNumber())
            state.sendInterval = interval.doubleValue();
        policy = state.internalPolicy;
    }
    if (policy == 6) {
        pf::Value last = defaults->objectForKey("lastPostInterval");
        // Commits when no last post time is stored, or when more than the interval has passed: a
        // last post at 1000, now 1015 and an interval of 10 give 15 > 10, so it commits.
        return !last.isNumber() || pf::Clock::now() - last.doubleValue() > logSendInterval();
    }
    if (policy < 0 || policy > 4 || trigger < 0 || trigger > 2)
        return false;
    // With policy 3, a launch commits only when the stored "lastPostDate" differs from today's
    // "yyyy-MM-dd".
    if (policy == 3 && trigger == 0)
        return defaults->stringForKey("lastPostDate") != pf::Value(TLANUtil::dateString());
    // Policy 4 commits only over a non-modem interface.
    if (policy == 4 && access != "WiFi")
        return false;
    return kCommitTable[trigger][policy] != 0;
}

void Tally::preparePerformJob(int trigger)
{
    // No new job starts while one is running, and the commit rule is not consulted then.
    if (!hasTallyJobRunning() && shouldCommitJob(trigger))
        internal().beginPerformJob();
}
