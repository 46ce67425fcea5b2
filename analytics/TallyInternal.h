#pragma once

#include "analytics/TLANBaseEvent.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Value.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TallyDelegate;

// The records one upload carries: moved out of the buffers when the job begins, dropped when the
// server took them, put back in front of the buffers when it did not. So no record is ever both
// in a job and in a buffer, and a save never writes what is being sent.
struct TLANJob {
    pf::Array launches, terminates, events, ekv, errors;
    bool hasTask() const { return !launches.empty() || !terminates.empty() || !events.empty() || !ekv.empty() || !errors.empty(); }
    // {"body": {...}} with a key for each non-empty array (and "header" first when given).
    pf::Dictionary toDictionary(const pf::Dictionary* header) const;
};

// The analytics kit's state, its buffers, upload and cache file. One mutex guards every field
// below it; it is never held over network or file work.
class TallyInternal {
public:
    static constexpr const char* kUploadPath = "/app_logs";
    static constexpr const char* kSuccessReply = "{\"success\": \"ok\"}";
    static constexpr double kDefaultRequestTimeout = 20;

    TallyInternal();
    ~TallyInternal();

    // ---- The upload
    // The header object, built anew on each call.
    pf::Dictionary header();
    // Moves the buffers into the job and queues its upload; an empty job ends at once.
    void beginPerformJob();
    // The request body for a job: "content=" and the URL-encoded JSON text.
    std::string requestBody(const TLANJob& job);
    // One post to an http URL; true only when the reply is exactly the success text.
    bool postDataToServer(const std::string& url, const std::string& body);

    // ---- Cache file
    // The buffers written to the cache file on the upload queue, after any job in flight: merged
    // into what the file holds when clean (the buffers are emptied), else replacing it.
    void saveJobAndClean(bool clean);
    // Reads the cache file into the buffers and deletes it.
    void loadJobFromFileAndInstance();
    static std::string cacheFilePath();
    // The body of a cache file, well-typed arrays only; a clear log line for anything else.
    static pf::Dictionary bodyFromCacheFileData(const pf::Data& data);
    // Writes an error record (its attributes) of this version to the cache file at once.
    void storeErrorRecord(const pf::Dictionary& attributes);

    // Waits until both queues are idle.
    void waitUntilIdle();

    std::shared_ptr<pf::OperationQueue> sendQueue;
    std::shared_ptr<pf::OperationQueue> creatQueue;

    std::mutex mutex;
    // Buffers.
    pf::Array launches, terminates, events, errors, ekv;
    // Events as the caller's thread recorded them, newer than those in `events`: made into records
    // only when the buffers are taken or read (takePendingEventsLocked), so that recording one costs
    // an allocation and a push, not a dictionary of shared strings.
    std::vector<std::shared_ptr<TLANEvent>> pendingEvents;
    std::string ekvSessionId;      // the session the current key/value records belong to
    pf::Array currentEkvArray;     // its records (moved into ekv as one group at a stop or a job)
    std::map<std::string, std::vector<std::shared_ptr<TLANEvent>>> eventBeginTimes;
    std::map<std::string, std::vector<std::shared_ptr<TLANEkv>>> ekvBeginTimes;
    pf::Array pageViews;
    std::map<std::string, double> pageStartTimes;
    pf::Dictionary pageViewHash;
    pf::Array pageViewArray;
    // Kit state.
    std::string appKey, channel, appVersion, sessionId, lastSessionId, wrapperType, wrapperVersion;
    double lastLaunchTime = 0;
    int policy = 1;          // the caller's value
    int internalPolicy = 1;  // the commit rule's
    double sendInterval = 10;
    bool logEnabled = false;
    bool crashReportEnabled = true;
    bool observersInstalled = false;
    bool sessionStarted = false; // a session was ever started
    bool sessionActive = false;  // between a start and its stop
    bool launchRecorded = false;
    bool jobRunning = false;
    bool crashed = false;
    double latitude = 0, longitude = 0;
    std::int64_t gps_time = 0;
    std::weak_ptr<TallyDelegate> delegate;
    std::string updateTitle, updateCancel, updateOK;
    std::optional<std::string> updatePath;
    pf::Selector<const pf::Value&> appUpdateSelector; // where an update reply goes instead of the alert
    pf::Dictionary error_support_info;
    std::vector<pf::NotificationCenter::ObserverToken> observers;

    // Called with the mutex held: the current key/value group moved into ekv.
    void flushEkvGroupLocked();
    // Called with the mutex held: the pending events appended to `events` as records.
    void takePendingEventsLocked();

private:
    void postJob(TLANJob job, std::string body);
    void markJobDone();
    static void prependArray(pf::Array& into, pf::Array&& front);
    void writeCacheFile(const pf::Dictionary& body, bool merge);

    std::mutex fileMutex_; // one reader or writer of the cache file at a time
};
