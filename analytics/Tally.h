#pragma once

#include "platform/foundation/Notification.h"
#include "platform/foundation/Selector.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Value.h"
#include "platform/location/LocationManager.h"
#include "platform/ui/AlertViewDelegate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TallyInternal;

// What an app may tell the analytics kit instead of passing it at start. Every operation is
// optional: nullopt (the default) means "not implemented".
class TallyDelegate {
public:
    virtual ~TallyDelegate() = default;
    virtual std::optional<std::string> appKey() { return std::nullopt; }
    virtual std::optional<std::string> channelId() { return std::nullopt; }
    virtual std::optional<int> gender() { return std::nullopt; }
    virtual std::optional<std::string> user_id() { return std::nullopt; }
    virtual std::optional<int> age() { return std::nullopt; }
    // The update check's reply; answer false for "not implemented" (the kit then shows its alert).
    virtual bool appUpdate(const pf::Value& info) { (void)info; return false; }
};

// The usage-analytics kit: sessions follow the app's activation, and launch, terminate, event and
// key/value records are uploaded to the analytics server under a report policy, or kept in a cache
// file until a later run. All operations are class operations and may be called from any thread;
// the app calls them from the main thread.
//
// Hosts come from the settings "analyticsUploadHost", "analyticsConfigHost", "analyticsUpdateHost"
// (each with a "...BackupHost"), the request time-out from "analyticsRequestTimeout" (docs/settings.md).
class Tally : public pf::AlertViewDelegate, public std::enable_shared_from_this<Tally> {
public:
    static constexpr size_t kMaxEventIdBytes = 128;
    static constexpr size_t kMaxLabelBytes = 256;
    static constexpr std::int64_t kMaxTimedEventMs = 21600000; // 6 hours
    static constexpr double kLongestSession = 7200;
    static constexpr const char* kOnlineConfigDidFinishedNotification = "OnlineConfigDidFinishedNotification";
    // Posted on the crashing thread when an exception is not caught (not for fatal signals: nothing
    // may be posted from a signal handler), before the process ends: object = the std::exception_ptr
    // (a pointer to it), userInfo {"reason": its text}. The kit ends its session and saves its
    // records held in memory to the cache file.
    static constexpr const char* kCrashCatchNotification = "TallyCrashCatch";

    // ---- Start and settings
    static void startWithAppkey(const std::string& appKey);
    static void startWithAppkey_reportPolicy_channelId(const std::string& appKey, int policy, const std::string& channelId);
    static void setDelegate(std::weak_ptr<TallyDelegate> delegate);
    static void setDelegate_reportPolicy(std::weak_ptr<TallyDelegate> delegate, int policy);
    static void setAppVersion(const std::string& version);
    static std::string appVersion();
    static void setReportPolicy(int policy);
    // The internal policy the commit rule uses.
    static int reportPolicy();
    static int tallyJobPolicy() { return reportPolicy(); }
    static void setLogSendInterval(double seconds);
    static double logSendInterval();
    static void setLogEnabled(bool enabled);
    static bool tallyLogEnabled();
    static void setCrashReportEnabled(bool enabled);
    static void setWrapperType(const std::string& type);
    static void setWrapperVersion(const std::string& version);
    static void setWrapperType_wrapperVersion(const std::string& type, const std::string& version);
    static std::string getAgentVersion();
    static std::shared_ptr<Tally> sharedInstance();
    static TallyInternal& sharedInternal();
    // The current session id; made (and kept) when there is none.
    static std::string sessionID();
    static bool hasTallyJobRunning();
    static void setAppCrashed(bool crashed);
    // Kept for callers of the older interface; they do nothing.
    static void appLaunched() { }
    static void appTerminated() { }

    // ---- Sessions
    static void startSession(const pf::Notification& notification);
    static void stopSession(const pf::Notification& notification);
    static void ensureFirstLaunch();
    static void addObserverForSession();

    // ---- Events
    static void event(const std::string& eventId);
    static void event_label(const std::string& eventId, const std::string& label);
    static void event_acc(const std::string& eventId, int acc);
    static void event_label_acc(const std::string& eventId, const std::string& label, int acc);
    static void event_durations(const std::string& eventId, int millisecond);
    static void event_label_durations(const std::string& eventId, const std::string& label, int millisecond);
    static void beginEvent(const std::string& eventId);
    static void beginEvent_label(const std::string& eventId, const std::string& label);
    static void endEvent(const std::string& eventId);
    static void endEvent_label(const std::string& eventId, const std::string& label);
    static void event_attributes(const std::string& eventId, const pf::Dictionary& attributes);
    static void event_attributes_durations(const std::string& eventId, const pf::Dictionary& attributes, int millisecond);
    static void beginEvent_primarykey_attributes(const std::string& eventId, const std::string& key, const pf::Dictionary& attributes);
    static void endEvent_primarykey(const std::string& eventId, const std::string& key);
    static bool validEventID(const std::string& eventId);

    // ---- Location and pages
    static void setLatitude_longitude(double latitude, double longitude);
    // A fix's coordinate, or 0,0 (refused with the warning) without one.
    static void setLocation(const std::optional<pf::Location>& location);
    static void logPageView_seconds(const std::string& name, int seconds);
    static void beginLogPageView(const std::string& name);
    static void endLogPageView(const std::string& name);
    static pf::Array tallyPageViews();
    // Alternating calls per name: the first keeps the time, the second adds [name, seconds since,
    // start time] to the kit's own page list (pageViewArray), which is not uploaded.
    static void logPageView(const std::string& name);

    // ---- Commit rule (triggers: 0 launch, 1 terminate, 2 event)
    static bool shouldCommitJob(int trigger);
    static void preparePerformJob(int trigger);

    // ---- Online configuration and update check
    static void updateOnlineConfig();
    static void _updateOnlineConfig();
    static bool getOnlineConfigParams(const std::string& url);
    // What a configuration reply changes: only a JSON object's well-typed fields reach the defaults.
    static void applyOnlineConfigReply(const std::string& text);
    static pf::Value getConfigParams();
    static std::optional<std::string> getConfigParams(const std::string& key);
    static void checkUpdate();
    static void checkUpdate_cancelButtonTitle_otherButtonTitles(const std::string& title, const std::string& cancelTitle, const std::string& otherTitle);
    // The update check with the reply going to an operation of the caller's (on the main thread,
    // when the delegate does not take it by `appUpdate`) in place of the kit's alert. The delegate
    // becomes the kit's delegate; the operation is kept for later checks too.
    static void checkUpdateWithDelegate_selector(std::weak_ptr<TallyDelegate> delegate, pf::Selector<const pf::Value&> selector);
    template <class T>
    static void checkUpdateWithDelegate_selector(const std::shared_ptr<T>& delegate, void (T::*method)(const pf::Value&))
    {
        checkUpdateWithDelegate_selector(std::weak_ptr<TallyDelegate>(delegate), pf::Selector<const pf::Value&>(delegate, method));
    }
    static pf::Selector<const pf::Value&> appUpdateSeletor();
    static void setAppUpdateSeletor(pf::Selector<const pf::Value&> selector);
    static void checkAppUpdateResult();
    static bool checkAppUpdate(const std::string& url);
    // The update alert, on the main thread; its other button opens the reply's "path" (http or
    // https only).
    static void appUpdateWithAlert(const pf::Value& info);
    // The page the update alert's other button opens (none once a session stops).
    static std::optional<std::string> updatePath();

    // ---- Crash capture
    static void installUncaughtExceptionHandler();
    // The kit's observer of kCrashCatchNotification (observed once, when crash reports are on).
    static void saveCrashInfo(const pf::Notification& notification);

    // The kit's log line "Tally: <text>", written only when logging is on.
    template <typename... Args>
    static void log(std::string_view fmt, const Args&... args)
    {
        if (tallyLogEnabled())
            logLine(pf::format(fmt, args...));
    }
    static void logLine(const std::string& text);

    // Instance operations of the shared instance.
    std::string appKey();
    std::string channelId();
    // The delegate's answers when it gives them and they are in range (gender 0..2, age 1..200),
    // else 0; user_id: the delegate's, else "". The kit itself does not use them.
    int gender();
    int age();
    std::string user_id();
    // Writes the console line that the kit was used before it was started with an app key.
    void noAppKeyException();
    void alertView_clickedButtonAtIndex(pf::AlertView& alertView, int buttonIndex) override;

    // Forgets everything the kit holds in memory, as a new process would start (tests run many
    // "launches" in one process). Waits for the kit's queues first.
    static void resetForNewProcess();

private:
    static void eventJob_label_acc_du(const std::string& eventId, const std::string& label, int acc, std::int64_t du);
    static void eventJob(const std::shared_ptr<class TLANEvent>& event);
    static void ekvPerformJob();
    static void markAppLaunchedTime();
    // Ends the session with its terminate record; nothing when none is active (any thread).
    static void markTerminatedTime();
    // The observer of pf::kApplicationWillEndAbruptlyNotification: the quit could not run on the
    // main thread, so the session ends here and every record is written (on the poster's thread).
    static void saveBeforeAbruptEnd();
    static std::string hostSetting(const char* key);
};
