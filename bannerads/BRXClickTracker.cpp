/*
 * Runs one-off tracking pings and keeps them alive until they end. A BRXClickTracker downloads its
 * URL through a BRXCachedFile in the trackers folder and acts as that file's delegate. Its finish
 * reports the outcome once to its own delegate and deletes the file. While a ping runs it holds an
 * application background task; when none is granted, it raises a process-wide counter that
 * activeTrackings reads. BRXClickTrackerCollection owns the trackers in a set and is their
 * delegate. On each outcome it schedules a main-queue pass that drops the ended trackers.
 */
#include "bannerads/BRXClickTracker.h"

#include "bannerads/BRXRequest.h"
#include "bannerads/BRXURLConnection.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Application.h"

#include <filesystem>

namespace {
// A function-local static, so the counter exists before its first use from any tracker.
int& activeCount()
{
    static int count = 0;
    return count;
}
}

std::string BRXClickTracker::trackerFolder() { return BRXURLConnection::defaultCachePath() + "/Trackers"; }

BRXClickTracker::~BRXClickTracker() { reset(); }

bool BRXClickTracker::activeTrackings() { return activeCount() != 0; }

std::optional<pf::URL> BRXClickTracker::trackingURL() const { return tracker_ ? tracker_->httpDestinationURL() : std::nullopt; }

void BRXClickTracker::trackURL(const std::optional<pf::URL>& url)
{
    if (!url)
        return;
    // Resetting first makes a reused tracker drop its earlier file and background task and sets
    // hasTracked_ back to false before the new ping starts.
    reset();
    beginBackgroundTask();
    // The file holds this tracker only weakly as its delegate, and tracker_ is what keeps the
    // download alive. weak_from_this and shared_from_this need the tracker to be owned by a
    // shared_ptr, as the collection's make_shared does.
    tracker_ = BRXCachedFile::initWithDelegate_URL(weak_from_this(), *url);
    // The folder is set before validate, because the file takes its folder at first use.
    tracker_->setCacheFolder(trackerFolder());
    tracker_->validate();
}

void BRXClickTracker::reset()
{
    hasTracked_ = false;
    if (tracker_) {
        // Moving the file out empties tracker_ before invalidate and clear run, so isTracking is
        // already false during them.
        auto file = std::move(tracker_);
        file->invalidate();
        file->clear();
    }
    endBackgroundTask();
}

std::optional<pf::Error> BRXClickTracker::cachedFile_shouldRedirectToURL(BRXCachedFile& file, const pf::URL& url)
{
    // Schemes beginning with "http", in any case, are followed. Any other scheme ends the ping as
    // delivered, and the returned error refuses the redirect.
    if (pf::hasPrefix(pf::lowercaseASCII(url.scheme()), "http"))
        return std::nullopt;
    // An app link or store link: the ping has done its work.
    cachedFileDownloadDidEnd(file);
    return BRXRequestError::errorWithCode(0);
}

void BRXClickTracker::cachedFileDownloadDidEnd(BRXCachedFile&) { finish(std::nullopt, false); }
void BRXClickTracker::cachedFile_downloadDidFail(BRXCachedFile&, const std::optional<pf::Error>& error) { finish(error, true); }

void BRXClickTracker::finish(const std::optional<pf::Error>& error, bool failed)
{
    // hasTracked_ makes finish run once. The redirect path calls it directly, and a later end or
    // failure reported by the file returns here.
    if (hasTracked_)
        return;
    auto self = shared_from_this();
    hasTracked_ = true;
    std::optional<pf::URL> url = trackingURL();
    if (tracker_)
        tracker_->invalidate(); // nothing of a ping stays on disk
    if (auto d = delegate_.lock()) {
        if (failed)
            d->tracker_didFailWithError(*this, error);
        else
            d->tracker_didRedirect(*this, url);
    }
    endBackgroundTask();
}

void BRXClickTracker::beginBackgroundTask()
{
    std::shared_ptr<BRXClickTracker> keep = shared_from_this();
    // On expiry the handler resets the tracker, which ends the task. Its capture is a strong
    // reference to the tracker.
    backgroundTaskID_ = pf::Application::sharedApplication().beginBackgroundTaskWithExpirationHandler([keep] { keep->reset(); });
    // When no task is granted, the ping is counted instead. counted_ records that this tracker
    // holds a count, so only this tracker takes it back.
    if (backgroundTaskID_ == pf::kBackgroundTaskInvalid) {
        ++activeCount();
        counted_ = true;
    }
}

void BRXClickTracker::endBackgroundTask()
{
    if (backgroundTaskID_ != pf::kBackgroundTaskInvalid) {
        pf::Application::sharedApplication().endBackgroundTask(backgroundTaskID_);
        backgroundTaskID_ = pf::kBackgroundTaskInvalid;
    } else if (counted_ && activeCount() > 0) {
        --activeCount();
    }
    counted_ = false;
}

// ---- collection

std::shared_ptr<BRXClickTrackerCollection> BRXClickTrackerCollection::sharedInstance()
{
    // The mutex, pointer and folder string are heap objects or never destroyed, so the shared
    // instance outlives static destruction at exit.
    static std::mutex lock;
    static std::shared_ptr<BRXClickTrackerCollection>* shared = nullptr;
    static std::string* cleanedFolder = new std::string;
    std::lock_guard guard(lock);
    // An earlier run's leftovers go at the first use of the folder (the app's home does not change
    // while it runs; a test that gives the process another home gets its folder cleaned too).
    if (std::string folder = BRXClickTracker::trackerFolder(); folder != *cleanedFolder) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        *cleanedFolder = folder;
    }
    if (!shared)
        shared = new std::shared_ptr<BRXClickTrackerCollection>(std::make_shared<BRXClickTrackerCollection>());
    return *shared;
}

BRXClickTrackerCollection::~BRXClickTrackerCollection()
{
    // Each remaining tracker is reset, so its file is removed and its task or count is released.
    for (const auto& tracker : trackers_)
        tracker->reset();
}

void BRXClickTrackerCollection::trackURLs(const std::vector<pf::Value>& urls)
{
    // Each valid URL gets its own tracker, so a duplicate URL is pinged twice.
    for (const pf::Value& item : urls)
        if (item.isString())
            if (std::optional<pf::URL> url = pf::URL::URLWithString(item.string()))
                trackURL(*url);
}

void BRXClickTrackerCollection::trackURL(const pf::URL& url)
{
    auto tracker = std::make_shared<BRXClickTracker>();
    tracker->setDelegate(weak_from_this());
    // The tracker is inserted before its ping starts, so the set owns it even if the ping ends at
    // once.
    trackers_.insert(tracker);
    tracker->trackURL(url);
}

bool BRXClickTrackerCollection::isTracking() const
{
    for (const auto& tracker : trackers_)
        if (tracker->isTracking())
            return true;
    return false;
}

void BRXClickTrackerCollection::cleanupTrackers()
{
    for (auto it = trackers_.begin(); it != trackers_.end();)
        it = (*it)->hasTracked() ? trackers_.erase(it) : std::next(it);
}

void BRXClickTrackerCollection::scheduleCleanup()
{
    std::weak_ptr<BRXClickTrackerCollection> weak = weak_from_this();
    // Cleanup is deferred so a tracker is not removed while its finish is still running. The weak
    // capture lets the collection go away before the pass runs.
    pf::DispatchQueue::main()->async([weak] {
        if (auto collection = weak.lock())
            collection->cleanupTrackers();
    });
}

void BRXClickTrackerCollection::tracker_didRedirect(BRXClickTracker&, const std::optional<pf::URL>&) { scheduleCleanup(); }
void BRXClickTrackerCollection::tracker_didFailWithError(BRXClickTracker&, const std::optional<pf::Error>&) { scheduleCleanup(); }
