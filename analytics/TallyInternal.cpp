/*
 * Holds the kit's analytics records in memory, uploads them as jobs and keeps a cache file of
 * every record the server has not yet taken. A job moves the buffers into `inFlight` under the
 * mutex, builds its body outside it and posts on the serial send queue. It tries the backup host
 * only after the main one fails. If both fail, the records go back in front of the buffers. Saves
 * run on the serial save queue and write a snapshot of `inFlight`, the file's records and the
 * buffers. `changes`, `savedChanges` and `takenAt` decide whether a write is needed and whether an
 * older file is stale. Nothing is saved or sent until the cache file has been read once.
 */
#include "analytics/TallyInternal.h"

#include "analytics/TLANUtil.h"
#include "analytics/Tally.h"
#include "analytics/TallyRequest.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

namespace {

// The order in which body arrays are written and the keys accepted when the cache file is read
// back.
constexpr const char* kBodyKeys[] = { "launch", "terminate", "event", "ekv", "error" };

// Any key other than the first four yields the errors buffer, so callers pass only keys from
// kBodyKeys.
pf::Array* bufferNamed(TLANJob& job, std::string_view key)
{
    if (key == "launch")
        return &job.launches;
    if (key == "terminate")
        return &job.terminates;
    if (key == "event")
        return &job.events;
    if (key == "ekv")
        return &job.ekv;
    return &job.errors;
}

void appendAll(pf::Array& into, const pf::Array& items) { into.insert(into.end(), items.begin(), items.end()); }

} // namespace

// The const_cast only lets bufferNamed be shared; the arrays are only read. Empty arrays get no
// key, so a job with no records gives an empty "body".
pf::Dictionary TLANJob::toDictionary(const pf::Dictionary* header) const
{
    pf::Dictionary body;
    auto self = const_cast<TLANJob*>(this);
    for (const char* key : kBodyKeys)
        if (const pf::Array& items = *bufferNamed(*self, key); !items.empty())
            body.set(key, pf::Value(items));
    pf::Dictionary document;
    if (header)
        document.set("header", pf::Value(*header));
    document.set("body", pf::Value(std::move(body)));
    return document;
}

// Each queue runs one operation at a time, so saves are ordered among themselves, and so are
// sends. The ticket lets delayed saves reach this instance.
TallyInternal::TallyInternal()
    : sendQueue(std::make_shared<pf::OperationQueue>()), creatQueue(std::make_shared<pf::OperationQueue>()),
      saveQueue(std::make_shared<pf::OperationQueue>()), saveTicket_(std::make_shared<SaveTicket>())
{
    sendQueue->setMaxConcurrentOperationCount(1);
    creatQueue->setMaxConcurrentOperationCount(1);
    saveQueue->setMaxConcurrentOperationCount(1);
    sendQueue->setName("Tally send");
    creatQueue->setName("Tally create");
    saveQueue->setName("Tally save");
    saveTicket_->owner = this;
}

// The owner is cleared under the ticket's mutex before draining. A delayed save that fires later
// then finds no owner and queues nothing on an instance being destroyed.
TallyInternal::~TallyInternal()
{
    {
        std::lock_guard lock(saveTicket_->mutex);
        saveTicket_->owner = nullptr;
    }
    waitUntilIdle();
}

void TallyInternal::waitUntilIdle()
{
    // A queue's work may queue work on another (a save's job, a job's save): round until all rest.
    for (int round = 0; round < 3; ++round) {
        saveQueue->waitUntilAllOperationsAreFinished();
        creatQueue->waitUntilAllOperationsAreFinished();
        sendQueue->waitUntilAllOperationsAreFinished();
    }
}

// The Tally and TLANUtil values are gathered before the mutex is taken; only the wrapper fields
// are read under it.
pf::Dictionary TallyInternal::header()
{
    auto tally = Tally::sharedInstance();
    pf::Dictionary header {
        { "appkey", pf::Value(tally->appKey()) },
        { "channel", pf::Value(tally->channelId()) },
        { "sdk_type", pf::Value(TLANUtil::sdkTypeString()) },
        { "os", pf::Value(TLANUtil::osString()) },
        { "os_version", pf::Value(TLANUtil::osVersionString()) },
        { "sdk_version", pf::Value(TLANUtil::sdkVersionString()) },
        { "app_version", pf::Value(TLANUtil::appVersionString()) },
        { "sv", pf::Value(TLANUtil::appShortVersionString()) },
        { "device_model", pf::Value(TLANUtil::deviceModelString()) },
        { "mc", pf::Value(TLANUtil::deviceMacAddressString()) },
        { "device_id", pf::Value(TLANUtil::sharedUDIDString()) },
        { "resolution", pf::Value(TLANUtil::resolutionString()) },
        { "access", pf::Value(TLANUtil::accessString()) },
        { "carrier", pf::Value(TLANUtil::carrierString()) },
        { "country", pf::Value(TLANUtil::countryString()) },
        { "timezone", pf::Value(TLANUtil::timezoneString()) },
        { "language", pf::Value(TLANUtil::languageString()) },
        { "package_name", pf::Value(TLANUtil::appPackageNameString()) },
        { "display_name", pf::Value(TLANUtil::appDisplayNameString()) },
    };
    std::lock_guard lock(mutex);
    if (!wrapperType.empty())
        header.set("wrapper_type", pf::Value(wrapperType));
    if (!wrapperVersion.empty())
        header.set("wrapper_version", pf::Value(wrapperVersion));
    return header;
}

void TallyInternal::flushEkvGroupLocked()
{
    if (currentEkvArray.empty())
        return;
    pf::Dictionary group;
    group.set(ekvSessionId, pf::Value(std::move(currentEkvArray)));
    ekv.push_back(pf::Value(std::move(group)));
    currentEkvArray.clear();
}

void TallyInternal::takePendingEventsLocked()
{
    if (pendingEvents.empty())
        return;
    events.reserve(events.size() + pendingEvents.size());
    for (const auto& event : pendingEvents)
        events.push_back(pf::Value(event->attributes()));
    pendingEvents.clear();
}

void TallyInternal::beginPerformJob()
{
    TLANJob job;
    {
        std::lock_guard lock(mutex);
        if (!cacheLoaded) {
            jobAfterLoad = true; // begins when the file's records are in memory
            return;
        }
        if (std::exchange(jobAfterLoad, false))
            jobEnded_.notify_all(); // a stop's wait counted it: it begins now, or there is none
        // The running job keeps its records; new ones stay in the buffers until a later call after
        // that job ends.
        if (jobRunning)
            return;
        flushEkvGroupLocked();
        takePendingEventsLocked();
        inFlight.launches = std::move(launches);
        inFlight.terminates = std::move(terminates);
        inFlight.events = std::move(events);
        inFlight.errors = std::move(errors);
        inFlight.ekv = std::move(ekv);
        // The clear leaves each buffer empty whatever a moved-from array holds.
        launches.clear(), terminates.clear(), events.clear(), errors.clear(), ekv.clear();
        if (!inFlight.hasTask())
            return; // nothing to send: the flag stays clear, so later commits still start
        // jobsBegun is counted under the same lock as the flag, so waitForJobs cannot see this job
        // as ended before postJob counts it.
        jobRunning = true;
        ++jobsBegun;
        // A copy is taken so the body can be built without the lock, while `inFlight` stays in
        // place for saves made meanwhile.
        job = inFlight;
    }
    // header() takes the mutex itself, and std::mutex is not recursive, so the body must be built
    // after the lock is released.
    std::string body = requestBody(job);
    sendQueue->addOperationWithBlock([this, body = std::move(body)]() mutable { postJob(std::move(body)); });
}

std::string TallyInternal::requestBody(const TLANJob& job)
{
    pf::Dictionary head = header();
    // If the JSON cannot be made, the body becomes just "content=".
    std::string json = TLANUtil::JSONFragment(pf::Value(job.toDictionary(&head))).value_or("");
    Tally::log("(Request  Applog) content=%@", json);
    return "content=" + TLANUtil::urlEncode(json);
}

void TallyInternal::postJob(std::string body)
{
    // What is posted is in the cache file first: a crash during the post loses none of it.
    saveNow();
    // The `||` short-circuits, so the backup host is posted to only when the main host gave no
    // success reply.
    bool sent = postDataToServer(TallyRequest::url(TallyRequest::kUploadHostKey, kUploadPath), body)
        || postDataToServer(TallyRequest::url(TallyRequest::kUploadBackupHostKey, kUploadPath), body);
    {
        std::lock_guard lock(mutex);
        if (sent) {
            // Bumping `changes` makes the next save differ from `savedChanges`, so the file is
            // rewritten without the taken records. Example: with changes and savedChanges at 7,
            // takenAt becomes 8. If that save fails, 7 < 8 marks the file as stale.
            takenAt = ++changes;
        } else {
            // Kept for a later job, in their order, before what came meanwhile.
            prependArray(launches, std::move(inFlight.launches));
            prependArray(terminates, std::move(inFlight.terminates));
            prependArray(events, std::move(inFlight.events));
            prependArray(errors, std::move(inFlight.errors));
            prependArray(ekv, std::move(inFlight.ekv));
        }
        // After a success the taken records leave memory. After a failure they are already back in
        // the buffers, so snapshots never hold them twice.
        inFlight = TLANJob();
        jobRunning = false;
    }
    if (sent) {
        // The server has them: out of the file before anything else, so a crash sends none twice.
        saveNow();
        markJobDone();
    }
    {
        std::lock_guard lock(mutex);
        // Counted only after the saves, so a wait that returns true means the cache file no longer
        // holds what the server took.
        ++jobsEnded;
    }
    jobEnded_.notify_all();
}

bool TallyInternal::waitForJobs(double seconds)
{
    // The limit is on pf::Clock: in virtual time the wait ends when a test moves the clock past it,
    // and in real time too, so that a test that never moves it (its server never answers) goes on
    // to fail where it checks instead of blocking its main thread for good.
    const bool virtualClock = pf::Clock::isVirtual();
    std::uint64_t observer = 0;
    if (virtualClock)
        observer = pf::Clock::addObserver([this] {
            std::lock_guard lock(mutex);
            jobEnded_.notify_all();
        });
    const double deadline = pf::Clock::monotonic() + seconds;
    using RealClock = std::chrono::steady_clock;
    // Example: waitForJobs(1.0) on the virtual clock ends once the clock has moved one second or
    // after 5 s of real time. On the real clock both limits are 1 s.
    const RealClock::time_point realDeadline
        = RealClock::now() + std::chrono::duration_cast<RealClock::duration>(std::chrono::duration<double>(virtualClock ? kVirtualClockWaitRealLimit : seconds));
    bool ended;
    {
        std::unique_lock lock(mutex);
        for (;;) {
            // A job asked for before the cache file was read begins once it is.
            ended = !jobAfterLoad && jobsEnded == jobsBegun;
            if (ended || pf::Clock::monotonic() >= deadline || RealClock::now() >= realDeadline)
                break;
            // Spurious wakeups and notifications both lead back to the checks above.
            jobEnded_.wait_until(lock, realDeadline);
        }
    }
    if (observer)
        pf::Clock::removeObserver(observer);
    return ended;
}

// The result is front's elements, then into's. Example: into [c] and front [a, b] give [a, b, c].
void TallyInternal::prependArray(pf::Array& into, pf::Array&& front)
{
    front.insert(front.end(), std::make_move_iterator(into.begin()), std::make_move_iterator(into.end()));
    into = std::move(front);
}

// The X-Tally-Sdk header carries type, version, encoded app name and version, model, OS version
// and an MD5 of the app key. If deflating fails, an empty body is posted.
bool TallyInternal::postDataToServer(const std::string& url, const std::string& body)
{
    std::string appKeyText = Tally::sharedInstance()->appKey();
    std::string sdk = pf::format("%@/%@ %@/%@ %@/%@ %@", TLANUtil::sdkTypeString(), TLANUtil::sdkVersionString(),
                                 TLANUtil::urlEncode(TLANUtil::appDisplayNameString()), TLANUtil::urlEncode(TLANUtil::appVersionString()),
                                 TLANUtil::deviceModelString(), TLANUtil::osVersionString(), TLANUtil::md5Value(appKeyText));
    auto deflated = TLANUtil::deflatedData(body);
    TallyRequest::Reply reply = TallyRequest::post(url, deflated.value_or(pf::Data()),
                                                   { { "X-Tally-Sdk", sdk }, { "Content-encoding", "deflate" } }, true);
    if (reply.text) {
        Tally::log("(Response Applog) %@", *reply.text);
        // The comparison is exact: any other reply text counts as a failure, and the caller then
        // tries the backup host or keeps the records.
        if (*reply.text == kSuccessReply)
            return true;
    } else if (!reply.error.empty()) {
        Tally::log("(Error   Applog) %@", reply.error);
    }
    return false;
}

void TallyInternal::markJobDone()
{
    auto defaults = pf::UserDefaults::standardUserDefaults();
    // Stores the date string and the pf::Clock time of the last upload the server took.
    defaults->setObjectsForKeys({ { "lastPostDate", pf::Value(TLANUtil::dateString()) }, { "lastPostInterval", pf::Value(pf::Clock::now()) } });
    defaults->synchronize();
}

std::string TallyInternal::cacheFilePath()
{
    const pf::Value& identifier = pf::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier");
    // A hidden file in the caches directory named after the bundle identifier. A non-string
    // identifier leaves that part of the name empty.
    return pf::cachesDirectory() + "/." + (identifier.isString() ? identifier.string() : std::string()) + "_tally.plist";
}

// `clean` is ignored: records leave memory only when the server takes them.
void TallyInternal::saveJobAndClean(bool /*clean*/)
{
    saveQueue->addOperationWithBlock([this] {
        // Loading comes first because saveNow refuses to write before the file has been read.
        loadIfNeeded();
        saveNow();
    });
}

void TallyInternal::loadIfNeeded()
{
    {
        std::lock_guard lock(mutex);
        if (cacheLoaded)
            return;
    }
    loadJobFromFileAndInstance();
}

void TallyInternal::scheduleSave()
{
    {
        std::lock_guard lock(mutex);
        if (saveScheduled)
            return;
        // Only one delayed save is pending at a time; further changes within that second ride
        // along with it.
        saveScheduled = true;
    }
    // The weak pointer fails once the instance is gone. The ticket's mutex is held while queuing,
    // so the destructor cannot clear the owner in between.
    pf::DispatchQueue::global()->after(kSaveDelay, [ticket = std::weak_ptr<SaveTicket>(saveTicket_)] {
        auto held = ticket.lock();
        if (!held)
            return;
        std::lock_guard lock(held->mutex);
        if (TallyInternal* owner = held->owner)
            owner->saveQueue->addOperationWithBlock([owner] {
                {
                    std::lock_guard lock(owner->mutex);
                    // Cleared before saving, so a change made during this save asks for another
                    // one.
                    owner->saveScheduled = false;
                }
                owner->saveNow();
            });
    });
}

TLANJob TallyInternal::snapshotLocked()
{
    // Order in the snapshot: the job in flight, then the file's unspliced records, then the
    // buffers. That is oldest first.
    TLANJob records = inFlight;
    appendAll(records.launches, fromFile.launches);
    appendAll(records.terminates, fromFile.terminates);
    appendAll(records.events, fromFile.events);
    appendAll(records.errors, fromFile.errors);
    appendAll(records.ekv, fromFile.ekv);
    appendAll(records.launches, launches);
    appendAll(records.terminates, terminates);
    appendAll(records.events, events);
    appendAll(records.errors, errors);
    appendAll(records.ekv, ekv);
    if (!currentEkvArray.empty()) {
        pf::Dictionary group;
        // The open key/value group is copied, not moved, so the buffers stay as they are.
        group.set(ekvSessionId, pf::Value(currentEkvArray));
        records.ekv.push_back(pf::Value(std::move(group)));
    }
    return records;
}

bool TallyInternal::saveNow(bool mayWait)
{
    // The file lock first: of two saves, the later snapshot is written last.
    std::unique_lock fileLock(fileMutex_, std::defer_lock);
    // With `mayWait` false, both locks are only tried, so a crash handler never blocks on a thread
    // holding them.
    if (!mayWait && !fileLock.try_lock())
        return false;
    if (mayWait)
        fileLock.lock();
    TLANJob records;
    std::vector<std::shared_ptr<TLANEvent>> pending;
    std::uint64_t count;
    {
        std::unique_lock lock(mutex, std::defer_lock);
        if (!mayWait && !lock.try_lock())
            return false;
        if (mayWait)
            lock.lock();
        if (!cacheLoaded)
            return false; // the file's records are not in memory yet: writing would lose them
        // Nothing has changed since the last write, so the file is already current.
        if (changes == savedChanges)
            return true;
        records = snapshotLocked();
        pending = pendingEvents; // made into records below, without holding up the recording threads
        count = changes;
    }
    // The pending events are turned into records here, after the mutex is released.
    records.events.reserve(records.events.size() + pending.size());
    for (const auto& event : pending)
        records.events.push_back(pf::Value(event->attributes()));
    if (!writeCacheFile(records)) {
        // Memory keeps everything; the next save writes it. But a file written before the server
        // took a job holds that job's records: the next launch would send them again.
        bool stale;
        {
            std::lock_guard lock(mutex);
            // A file last written below `takenAt` still holds records the server has taken.
            stale = savedChanges < takenAt;
        }
        if (stale)
            removeStaleCacheFile();
        return false;
    }
    std::lock_guard lock(mutex);
    // `count` was read with the snapshot, so changes made since it stay above `savedChanges` and
    // the next save writes them. max keeps the mark from going backwards.
    savedChanges = std::max(savedChanges, count);
    return true;
}

bool TallyInternal::writeCacheFile(const TLANJob& records)
{
    std::string path = cacheFilePath();
    // With no records the file is removed; a file that is already missing (ENOENT) counts as
    // success.
    if (!records.hasTask()) {
        if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
            logFileProblem("could not remove the cache file " + path);
            return false;
        }
        loggedFileProblems_.clear();
        return true;
    }
    // The mark is written only when it differs, to avoid a synchronize on every save.
    if (!records.errors.empty()) {
        // The stored errors belong to this version; without the mark the next launch drops them.
        auto defaults = pf::UserDefaults::standardUserDefaults();
        pf::Value version(TLANUtil::appVersionString());
        if (defaults->objectForKey("TLAppVersion") != version) {
            defaults->setObject_forKey(version, "TLAppVersion");
            defaults->synchronize();
        }
    }
    pf::createDirectoryWithParents(pf::cachesDirectory());
    pf::Dictionary document = records.toDictionary(nullptr);
    auto data = pf::PropertyList::dataWithPropertyList(pf::Value(std::move(document)), pf::PropertyListFormat::XML);
    // An atomic write leaves either the old file or the new one whole, never a partial file.
    if (!data || !pf::writeFileAtomically(path, *data)) {
        logFileProblem("could not write the cache file " + path + "; its records stay in memory for the next save");
        return false;
    }
    // After a success each failure may be logged again.
    loggedFileProblems_.clear();
    return true;
}

void TallyInternal::removeStaleCacheFile()
{
    std::string path = cacheFilePath();
    if (std::remove(path.c_str()) == 0)
        Tally::logLine("removed the cache file " + path + ", which holds records the server has taken; the others stay in memory for the next save");
    else if (errno != ENOENT)
        logFileProblem("could not remove the cache file " + path + ", which holds records the server has taken");
}

void TallyInternal::logFileProblem(const std::string& text)
{
    // insert reports whether the text is new, so a repeated failure is logged once.
    if (loggedFileProblems_.insert(text).second)
        Tally::logLine(text);
}

pf::Dictionary TallyInternal::bodyFromCacheFileData(const pf::Data& data)
{
    pf::Error error;
    pf::Value file = pf::PropertyList::propertyListWithData(data, &error);
    pf::Dictionary body;
    // A file that is unreadable or has the wrong shape gives an empty body, and all of its records
    // are dropped.
    if (!file.isDictionary() || !file["body"].isDictionary()) {
        Tally::logLine("the cache file is unreadable or not a dictionary with a \"body\"; its records are dropped");
        return body;
    }
    std::vector<std::string> dropped;
    for (const char* key : kBodyKeys) {
        const pf::Value& items = file["body"][key];
        if (items.isNull())
            continue;
        if (!items.isArray()) {
            dropped.push_back(key);
            continue;
        }
        pf::Array records;
        for (const pf::Value& record : items.array())
            if (record.isDictionary())
                records.push_back(record);
        // Example: "event" with three entries, one of them a string, keeps two records and adds
        // "event" to the log line.
        if (records.size() != items.array().size())
            dropped.push_back(key);
        if (!records.empty())
            body.set(key, pf::Value(std::move(records)));
    }
    if (!dropped.empty())
        Tally::logLine("the cache file holds wrongly typed entries under " + pf::componentsJoinedByString(dropped, ", ") + "; they are dropped");
    return body;
}

void TallyInternal::loadJobFromFileAndInstance()
{
    pf::Dictionary body;
    {
        // The file lock keeps this read from seeing a write that is half done.
        std::lock_guard lock(fileMutex_);
        if (auto data = pf::readFile(cacheFilePath()))
            body = bodyFromCacheFileData(*data);
    }
    auto defaults = pf::UserDefaults::standardUserDefaults();
    pf::Value storedVersion = defaults->objectForKey("TLAppVersion");
    // Stored errors count only for the version that wrote them. The mark goes when they are taken
    // (a save of this version's errors writes it again); a mark of another version stays.
    bool keepErrors = storedVersion.isString() && pf::asciiCaseInsensitiveCompare(storedVersion.string(), TLANUtil::appVersionString()) == 0;
    if (keepErrors) {
        defaults->removeObjectForKey("TLAppVersion");
        defaults->synchronize();
    }
    std::unique_lock lock(mutex);
    // Keys missing from the body leave the matching `fromFile` array as it was.
    auto take = [&](const char* key, pf::Array& into) {
        if (const pf::Value* items = body.find(key))
            into = items->array();
    };
    take("launch", fromFile.launches);
    take("terminate", fromFile.terminates);
    take("event", fromFile.events);
    if (keepErrors)
        take("error", fromFile.errors);
    else if (body.contains("error"))
        ++changes; // dropped: they leave the file at the next save
    take("ekv", fromFile.ekv);
    cacheLoaded = true;
    // After the process's first launch record they join the buffers at once; before it, they wait
    // for it (in the file and in every save meanwhile).
    if (launchRecorded)
        spliceFileRecordsLocked();
    bool job = jobAfterLoad; // cleared by beginPerformJob, so a stop's wait sees no gap
    lock.unlock();
    // Called after the unlock because beginPerformJob takes the mutex itself.
    if (job)
        beginPerformJob();
}

void TallyInternal::spliceFileRecordsLocked()
{
    // Older than this process's launch records and all after them; events recorded before the
    // first launch record stay in front of them.
    takePendingEventsLocked();
    // Example: two events came before the launch record and five are buffered, so the file's
    // events go in at index 2. The index is clamped to the buffer's size.
    size_t at = eventsBeforeLaunch ? std::min(*eventsBeforeLaunch, events.size()) : events.size();
    events.insert(events.begin() + std::ptrdiff_t(at), std::make_move_iterator(fromFile.events.begin()),
                  std::make_move_iterator(fromFile.events.end()));
    // prependArray puts the file's records before this process's records in each buffer.
    prependArray(launches, std::move(fromFile.launches));
    prependArray(terminates, std::move(fromFile.terminates));
    prependArray(errors, std::move(fromFile.errors));
    prependArray(ekv, std::move(fromFile.ekv));
    // Resetting `fromFile` keeps snapshots from writing these records twice.
    fromFile = TLANJob();
}

void TallyInternal::storeErrorRecord(const pf::Dictionary& attributes, std::function<void()> done)
{
    {
        std::lock_guard lock(mutex);
        errors.push_back(pf::Value(attributes));
        ++changes;
    }
    // This saves on the queue directly rather than through scheduleSave. `done` also runs when
    // saveNow finds nothing changed, since that returns true.
    saveQueue->addOperationWithBlock([this, done = std::move(done)] {
        loadIfNeeded();
        if (saveNow() && done)
            done();
    });
}
