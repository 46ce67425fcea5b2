#pragma once

#include "analytics/TLANBaseEvent.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Value.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class TallyDelegate;

// The records one upload carries: moved out of the buffers when the job begins, dropped when the
// server took them, put back in front of the buffers when it did not. So no record is ever both
// in a job and in a buffer; the cache file holds both until the server has taken the job.
struct TLANJob {
    pf::Array launches, terminates, events, ekv, errors;
    bool hasTask() const { return !launches.empty() || !terminates.empty() || !events.empty() || !ekv.empty() || !errors.empty(); }
    // {"body": {...}} with a key for each non-empty array (and "header" first when given).
    pf::Dictionary toDictionary(const pf::Dictionary* header) const;
};

// The analytics kit's state, its buffers, upload and cache file. One mutex guards every field
// below it; it is never held over network or file work.
//
// The cache file holds every record not yet taken by the server: the buffers and the job in flight.
// It is read once per process, on the save queue when the kit starts (nothing is saved or sent
// before), into the buffers in front of the process's first launch record, and kept: each save rewrites it
// whole from memory, so it goes only when the server took its records. A change of the records
// schedules a save on the save queue at most a second later; a stop saves at once, and a job
// brings the file up to date before it posts and after the server took it. A crash so loses at
// most the records of its last second. A save that cannot write changes nothing in memory; when the
// file it should have replaced holds records the server has taken, that file is removed, so that
// they are not sent again (removing works on a full disk too).
class TallyInternal {
public:
    static constexpr const char* kUploadPath = "/app_logs";
    static constexpr const char* kSuccessReply = "{\"success\": \"ok\"}";
    static constexpr double kDefaultRequestTimeout = 20;
    static constexpr double kSaveDelay = 1.0; // the longest a changed record waits for a save
    static constexpr double kStopWait = 1.0;  // the longest a stop under internal policy 2 waits for its upload
    // On the virtual clock, the longest real time such a wait lasts when nobody moves the clock.
    static constexpr double kVirtualClockWaitRealLimit = 5.0;

    TallyInternal();
    ~TallyInternal();

    // ---- The upload
    // The header object, built anew on each call.
    pf::Dictionary header();
    // Moves the buffers into the job and queues its upload; an empty job ends at once. Before the
    // cache file was read, the job begins when it is.
    void beginPerformJob();
    // The request body for a job: "content=" and the URL-encoded JSON text.
    std::string requestBody(const TLANJob& job);
    // One post to an http URL; true only when the reply is exactly the success text.
    bool postDataToServer(const std::string& url, const std::string& body);

    // ---- Cache file
    // The records written to the cache file at once, on the save queue (a stop's save). The
    // buffers keep their records whatever `clean` says: they leave memory when the server took them.
    void saveJobAndClean(bool clean);
    // On the save queue, once per process: the cache file's records are read (the file stays).
    // They join the buffers at the process's first launch record, in front of it and of all records
    // after it (spliceFileRecordsLocked).
    void loadJobFromFileAndInstance();
    // On the save queue: loadJobFromFileAndInstance unless done. The kit's start, a launch, a stop
    // and a crash record ask for it, so the app has set its version (which decides whether stored
    // error records count) before the file is read.
    void loadIfNeeded();
    // Called with the mutex held: the records read from the file moved into the buffers.
    void spliceFileRecordsLocked();
    // Writes the records held in memory to the cache file when they changed since the last write
    // Any thread; false when the file could not be written or has not been read yet.
    // Without `mayWait` (a crash handler) it gives up when another thread holds the kit's locks.
    bool saveNow(bool mayWait = true);
    // Asks for a save on the save queue within a second, unless one is asked already. Called after
    // a record changed the buffers (and `changes` was counted), with the mutex not held.
    void scheduleSave();
    static std::string cacheFilePath();
    // The body of a cache file, well-typed arrays only; a clear log line for anything else.
    static pf::Dictionary bodyFromCacheFileData(const pf::Data& data);
    // Adds an error record (its attributes) of this version and saves it on the save queue; `done`
    // runs there after a save that wrote it.
    void storeErrorRecord(const pf::Dictionary& attributes, std::function<void()> done = {});

    // Waits until the queues are idle (a save asked for later is not waited for).
    void waitUntilIdle();
    // Blocks the calling thread until no job is queued, waiting or sending (each has the server's
    // answer, and what it took is out of the cache file), or until `seconds` passed on pf::Clock
    // (on the virtual clock also when kVirtualClockWaitRealLimit of real time passed); false then.
    bool waitForJobs(double seconds);

    std::shared_ptr<pf::OperationQueue> sendQueue;
    std::shared_ptr<pf::OperationQueue> creatQueue;
    std::shared_ptr<pf::OperationQueue> saveQueue;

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
    std::uint64_t jobsBegun = 0; // jobs queued for upload
    std::uint64_t jobsEnded = 0; // of them, those whose post and saves are done
    bool crashed = false;
    bool crashCatchObserved = false;
    // The cache file.
    bool cacheLoaded = false;            // read into the buffers (jobs and saves wait for it)
    std::optional<size_t> eventsBeforeLaunch; // events recorded before the process's first launch record
    TLANJob fromFile;                    // the file's records until the first launch record
    std::uint64_t changes = 0;           // counts changes of the records held in memory
    std::uint64_t savedChanges = 0;      // the count the cache file was last written at
    std::uint64_t takenAt = 0;           // the count when the server last took a job: a file written
                                         // before it holds records the server has
    bool saveScheduled = false;
    bool jobAfterLoad = false;           // a job was asked for before the file was read
    TLANJob inFlight;                    // the job being sent (saved with the buffers)
    double latitude = 0, longitude = 0;
    std::int64_t gps_time = 0;
    std::weak_ptr<TallyDelegate> delegate;
    std::string updateTitle, updateCancel, updateOK;
    std::optional<std::string> updatePath;
    pf::Selector<const pf::Value&> appUpdateSelector; // where an update reply goes instead of the alert
    pf::Dictionary error_support_info;
    std::vector<pf::NotificationCenter::ObserverToken> observers;

    // Called with the mutex held after the records changed: counts the change; true when a save
    // must be asked for (scheduleSave, after the mutex is released).
    bool noteChangeLocked()
    {
        ++changes;
        return !saveScheduled;
    }
    // Called with the mutex held: the current key/value group moved into ekv.
    void flushEkvGroupLocked();
    // Called with the mutex held: the pending events appended to `events` as records.
    void takePendingEventsLocked();

private:
    void postJob(std::string body);
    void markJobDone();
    static void prependArray(pf::Array& into, pf::Array&& front);
    // The records held in memory, as the cache file keeps them (the job in flight first), but for
    // the pending events.
    TLANJob snapshotLocked();
    bool writeCacheFile(const TLANJob& records);
    // With the file lock held, after a failed write: the file goes when it holds taken records.
    void removeStaleCacheFile();
    // With the file lock held: logs a failed change of the cache file, unless the same failure was
    // logged since the last change that succeeded. A home that stays unwritable fails every save,
    // a second apart.
    void logFileProblem(const std::string& text);

    std::mutex fileMutex_; // one reader or writer of the cache file at a time
    std::set<std::string> loggedFileProblems_; // with fileMutex_: since the last change that succeeded
    std::condition_variable jobEnded_; // with `mutex`: a job's post and saves are done
    // What a delayed save reaches: the instance until it is destroyed.
    struct SaveTicket {
        std::mutex mutex;
        TallyInternal* owner = nullptr;
    };
    std::shared_ptr<SaveTicket> saveTicket_;
};
