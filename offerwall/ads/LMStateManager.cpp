/*
 * Keeps the shared manager that sends the launch report and watches for advertised apps becoming
 * installed. launch sends the report through LMStateRequestHandler; a successful reply stores the
 * config, starts detection, records that the report was sent and posts a notification. Records
 * arrive through startCheckURI, are written to a file after every change and reloaded when the
 * instance is first made. A repeating main-run-loop timer calls detectAllURIs, which reports
 * installed apps, drops them and out-of-date records, and stops the timer once the list is empty.
 */
#include "offerwall/ads/LMStateManager.h"

#include "offerwall/SharedLibrary/LMLFileToolkit.h"
#include "offerwall/SharedLibrary/LMLKeyValue.h"
#include "offerwall/SharedLibrary/LMOnlineConfig.h"
#include "offerwall/ads/LMReplyValues.h"
#include "offerwall/ads/LMStateRequestHandler.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <filesystem>

namespace {
// Guards only the creation, reset and reading of the shared slot, not the manager's own members.
std::mutex instanceMutex;
std::shared_ptr<LMStateManager>& instanceSlot()
{
    static std::shared_ptr<LMStateManager> instance;
    return instance;
}
} // namespace

const void* LMStateManager::classObject()
{
    static const char tag = 0;
    return &tag;
}

std::shared_ptr<LMStateManager> LMStateManager::sharedInstance()
{
    std::lock_guard lock(instanceMutex);
    auto& slot = instanceSlot();
    if (!slot) {
        // reset(new ...) rather than make_shared, because the constructor is private. The file is
        // read once here, before any caller sees the instance.
        slot.reset(new LMStateManager());
        slot->loadURIsToDetectFromFile();
    }
    return slot;
}

void LMStateManager::resetSharedInstance()
{
    std::shared_ptr<LMStateManager> old;
    {
        std::lock_guard lock(instanceMutex);
        // The old instance is swapped out under the lock but released when `old` leaves scope. Its
        // destructor, which invalidates the timer, therefore runs without the mutex held, if this
        // was the last reference.
        old.swap(instanceSlot());
    }
}

LMStateManager::~LMStateManager()
{
    if (URIsDetectTimer_)
        URIsDetectTimer_->invalidate();
}

void LMStateManager::launch()
{
    LMStateRequestHandler::sendLaunchInitRequestWithCompletionBlock([](std::optional<pf::Data> body, std::optional<pf::Error> error) {
        // Transport failures and empty bodies return silently. The request handler has already
        // logged them.
        if (error || !body)
            return;
        std::optional<pf::Value> reply = LMReplyValues::dictionaryFromData(*body);
        if (!reply) {
            pf::log("<ERROR>: [Launch]%@", pf::stringFromData(*body));
            return;
        }
        std::optional<int> code = LMReplyValues::replyCode(*reply);
        if (!code || *code != 0) {
            pf::log("<ERROR>: [Launch]%@", reply->description());
            return;
        }
        // Only a reply with code 0 reaches this point. The manager is fetched here, so the first
        // launch reply may create it and load the file.
        LMOnlineConfig::sharedInstance()->setConfig((*reply)["cfg"]);
        auto manager = sharedInstance();
        manager->fireURIsDetectTimer();
        manager->setRequestSentBefore();
        pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(kLaunchInitRequestFinishedNotification, classObject(),
                                                                                      pf::Value());
    });
}

bool LMStateManager::launchRequestSentBefore() { return LMLKeyValue::boolForKey(kSentLaunchRequestBeforeKey); }

void LMStateManager::setRequestSentBefore()
{
    LMLKeyValue::setBoolForKey_forKey(true, kSentLaunchRequestBeforeKey);
    LMLKeyValue::synchronize();
}

void LMStateManager::startCheckURI(const std::shared_ptr<LMURIDetectData>& record) { sharedInstance()->add(record); }

void LMStateManager::add(const std::shared_ptr<LMURIDetectData>& record)
{
    if (record)
        std::erase_if(URIsToDetect_, [&](const auto& old) { return old->sameAs(*record); });
    if (!record)
        return;
    URIsToDetect_.push_back(record);
    saveURIsToFile();
    fireURIsDetectTimer();
}

void LMStateManager::fireURIsDetectTimer()
{
    // A timer is created only when none exists and there is work. The weak capture lets the
    // manager be destroyed while its timer is still scheduled.
    if (!URIsDetectTimer_ && !URIsToDetect_.empty()) {
        std::weak_ptr<LMStateManager> weak = weak_from_this();
        URIsDetectTimer_ = pf::Timer::timerWithTimeInterval(kDetectInterval, true, [weak](pf::Timer&) {
            if (auto manager = weak.lock())
                manager->detectAllURIs();
        });
        pf::RunLoop::main().addTimer(URIsDetectTimer_);
    }
    // fire() runs one check now instead of waiting up to 60 s. This also happens when the timer
    // already existed.
    if (URIsDetectTimer_)
        URIsDetectTimer_->fire();
}

void LMStateManager::detectAllURIs()
{
    // Holds the manager alive until the pass ends. This needs the manager to be owned by a
    // shared_ptr, as sharedInstance makes it.
    auto self = shared_from_this();
    std::vector<std::shared_ptr<LMURIDetectData>> detected;
    size_t before = URIsToDetect_.size();
    std::erase_if(URIsToDetect_, [&](const std::shared_ptr<LMURIDetectData>& record) {
        if (record->exist()) {
            detected.push_back(record);
            return true;
        }
        // Records whose app is not found are kept until isOutDate holds, and are then dropped
        // without a report.
        return record->isOutDate();
    });
    if (URIsToDetect_.size() != before)
        saveURIsToFile();
    // Reported after the list is saved without them: each app is reported at most once.
    for (const auto& record : detected)
        tellServerDetectedURI(*record);
    // An empty list stops the timer. A later add creates a new one.
    if (URIsToDetect_.empty() && URIsDetectTimer_) {
        URIsDetectTimer_->invalidate();
        URIsDetectTimer_.reset();
    }
}

void LMStateManager::tellServerDetectedURI(const LMURIDetectData& record) { LMStateRequestHandler::sendAppInstalledRequest(record); }

std::string LMStateManager::URIsFilePath() { return LMLFileToolkit::lumoFolderPath() + "/" + kFileName; }

void LMStateManager::loadURIsToDetectFromFile()
{
    URIsToDetect_.clear();
    std::string path = URIsFilePath();
    pf::Error error;
    std::optional<pf::Value> list = LMLFileToolkit::deserializeObjectAtPath(path, LMURIDetectData::archiveClasses(), &error);
    if (!list) {
        // A missing file is just an empty list. An unreadable one is renamed with ".damaged"
        // appended, and any rename error is ignored, so it is not read again.
        if (std::filesystem::exists(path)) {
            pf::log("<ERROR>: %@", "the detection list cannot be read; it is moved aside: " + error.localizedDescription());
            std::error_code ignored;
            std::filesystem::rename(path, path + ".damaged", ignored);
        }
        return;
    }
    // Items that fail to decode are skipped one by one; the rest still load.
    for (const pf::Value& item : list->array())
        if (auto record = LMURIDetectData::decode(item))
            URIsToDetect_.push_back(std::move(record));
}

void LMStateManager::saveURIsToFile()
{
    pf::Array list;
    for (const auto& record : URIsToDetect_)
        list.push_back(record->encode());
    // The whole list is rewritten each time, empty or not. A failed write is only logged, and the
    // in-memory list is kept.
    if (!LMLFileToolkit::serializeObject_toPath(pf::Value(std::move(list)), URIsFilePath()))
        pf::log("<ERROR>: %@", "the detection list cannot be written");
}
