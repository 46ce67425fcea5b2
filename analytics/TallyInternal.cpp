#include "analytics/TallyInternal.h"

#include "analytics/TLANUtil.h"
#include "analytics/Tally.h"
#include "analytics/TallyRequest.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

#include <cstdio>

namespace {

constexpr const char* kBodyKeys[] = { "launch", "terminate", "event", "ekv", "error" };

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

TallyInternal::TallyInternal() : sendQueue(std::make_shared<pf::OperationQueue>()), creatQueue(std::make_shared<pf::OperationQueue>())
{
    sendQueue->setMaxConcurrentOperationCount(1);
    creatQueue->setMaxConcurrentOperationCount(1);
    sendQueue->setName("Tally send");
    creatQueue->setName("Tally create");
}

TallyInternal::~TallyInternal() { waitUntilIdle(); }

void TallyInternal::waitUntilIdle()
{
    creatQueue->waitUntilAllOperationsAreFinished();
    sendQueue->waitUntilAllOperationsAreFinished();
    creatQueue->waitUntilAllOperationsAreFinished();
}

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
        if (jobRunning)
            return;
        flushEkvGroupLocked();
        takePendingEventsLocked();
        job.launches = std::move(launches);
        job.terminates = std::move(terminates);
        job.events = std::move(events);
        job.errors = std::move(errors);
        job.ekv = std::move(ekv);
        launches.clear(), terminates.clear(), events.clear(), errors.clear(), ekv.clear();
        if (!job.hasTask())
            return; // nothing to send: the flag stays clear, so later commits still start
        jobRunning = true;
    }
    std::string body = requestBody(job);
    auto shared = std::make_shared<TLANJob>(std::move(job));
    sendQueue->addOperationWithBlock([this, shared, body = std::move(body)]() mutable { postJob(std::move(*shared), std::move(body)); });
}

std::string TallyInternal::requestBody(const TLANJob& job)
{
    pf::Dictionary head = header();
    std::string json = TLANUtil::JSONFragment(pf::Value(job.toDictionary(&head))).value_or("");
    Tally::log("(Request  Applog) content=%@", json);
    return "content=" + TLANUtil::urlEncode(json);
}

void TallyInternal::postJob(TLANJob job, std::string body)
{
    bool sent = postDataToServer(TallyRequest::url(TallyRequest::kUploadHostKey, kUploadPath), body)
        || postDataToServer(TallyRequest::url(TallyRequest::kUploadBackupHostKey, kUploadPath), body);
    if (sent)
        markJobDone();
    std::lock_guard lock(mutex);
    if (!sent) {
        // Kept for a later job or the cache file, in their order, before what came meanwhile.
        prependArray(launches, std::move(job.launches));
        prependArray(terminates, std::move(job.terminates));
        prependArray(events, std::move(job.events));
        prependArray(errors, std::move(job.errors));
        prependArray(ekv, std::move(job.ekv));
    }
    jobRunning = false;
}

void TallyInternal::prependArray(pf::Array& into, pf::Array&& front)
{
    front.insert(front.end(), std::make_move_iterator(into.begin()), std::make_move_iterator(into.end()));
    into = std::move(front);
}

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
    defaults->setObjectsForKeys({ { "lastPostDate", pf::Value(TLANUtil::dateString()) }, { "lastPostInterval", pf::Value(pf::Clock::now()) } });
    defaults->synchronize();
    bool dropFile;
    {
        std::lock_guard lock(mutex);
        dropFile = internalPolicy == 2;
    }
    if (dropFile) {
        std::lock_guard lock(fileMutex_);
        std::remove(cacheFilePath().c_str());
    }
}

std::string TallyInternal::cacheFilePath()
{
    const pf::Value& identifier = pf::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier");
    return pf::cachesDirectory() + "/." + (identifier.isString() ? identifier.string() : std::string()) + "_tally.plist";
}

void TallyInternal::saveJobAndClean(bool clean)
{
    // On the upload queue: after a job in flight has ended, so its records are either sent or back
    // in the buffers, never both in the file and on the server.
    sendQueue->addOperationWithBlock([this, clean] {
        TLANJob snapshot;
        {
            std::lock_guard lock(mutex);
            flushEkvGroupLocked();
            takePendingEventsLocked();
            snapshot.launches = launches, snapshot.terminates = terminates, snapshot.events = events;
            snapshot.errors = errors, snapshot.ekv = ekv;
            if (clean) {
                launches.clear(), terminates.clear(), events.clear(), errors.clear(), ekv.clear();
                eventBeginTimes.clear();
            }
        }
        if (!snapshot.hasTask() && clean)
            return;
        pf::Dictionary document = snapshot.toDictionary(nullptr);
        writeCacheFile(document["body"].dictionary(), clean);
    });
}

void TallyInternal::writeCacheFile(const pf::Dictionary& body, bool merge)
{
    std::lock_guard lock(fileMutex_);
    pf::Dictionary merged;
    if (merge) {
        if (auto data = pf::readFile(cacheFilePath()))
            merged = bodyFromCacheFileData(*data);
    }
    for (const char* key : kBodyKeys) {
        const pf::Value& items = body.get(key);
        if (!items.isArray() || items.array().empty())
            continue;
        pf::Value* existing = merged.find(key);
        if (existing)
            appendAll(existing->mutableArray(), items.array());
        else
            merged.set(key, items);
    }
    if (merged.empty()) {
        std::remove(cacheFilePath().c_str());
        return;
    }
    if (merged.contains("error")) {
        // The stored errors belong to this version; without the mark the next launch drops them.
        auto defaults = pf::UserDefaults::standardUserDefaults();
        pf::Value version(TLANUtil::appVersionString());
        if (defaults->objectForKey("TLAppVersion") != version) {
            defaults->setObject_forKey(version, "TLAppVersion");
            defaults->synchronize();
        }
    }
    pf::createDirectoryWithParents(pf::cachesDirectory());
    auto data = pf::PropertyList::dataWithPropertyList(pf::Value(pf::Dictionary { { "body", pf::Value(std::move(merged)) } }), pf::PropertyListFormat::XML);
    if (!data || !pf::writeFileAtomically(cacheFilePath(), *data))
        Tally::logLine("could not write the cache file " + cacheFilePath());
}

pf::Dictionary TallyInternal::bodyFromCacheFileData(const pf::Data& data)
{
    pf::Error error;
    pf::Value file = pf::PropertyList::propertyListWithData(data, &error);
    pf::Dictionary body;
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
        std::lock_guard lock(fileMutex_);
        if (auto data = pf::readFile(cacheFilePath())) {
            body = bodyFromCacheFileData(*data);
            std::remove(cacheFilePath().c_str());
        }
    }
    auto defaults = pf::UserDefaults::standardUserDefaults();
    pf::Value storedVersion = defaults->objectForKey("TLAppVersion");
    // Stored errors count only for the version that wrote them; the mark goes with them either way
    // (a save of this version's errors writes it again).
    bool keepErrors = storedVersion.isString() && pf::asciiCaseInsensitiveCompare(storedVersion.string(), TLANUtil::appVersionString()) == 0;
    if (!storedVersion.isNull()) {
        defaults->removeObjectForKey("TLAppVersion");
        defaults->synchronize();
    }
    std::lock_guard lock(mutex);
    takePendingEventsLocked(); // the file's records go after what this run recorded so far
    auto take = [&](const char* key, pf::Array& into) {
        if (const pf::Value* items = body.find(key))
            appendAll(into, items->array());
    };
    take("launch", launches);
    take("terminate", terminates);
    take("event", events);
    if (keepErrors)
        take("error", errors);
    else if (storedVersion.isNull())
        errors.clear();
    take("ekv", ekv);
}

void TallyInternal::storeErrorRecord(const pf::Dictionary& attributes)
{
    writeCacheFile(pf::Dictionary { { "error", pf::Value::makeArray({ pf::Value(attributes) }) } }, true);
}
