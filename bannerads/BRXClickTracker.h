#pragma once

#include "bannerads/BRXCachedFile.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class BRXClickTracker;

class BRXClickTrackerDelegate {
public:
    virtual ~BRXClickTrackerDelegate() = default;
    virtual void tracker_didRedirect(BRXClickTracker&, const std::optional<pf::URL>&) { }
    virtual void tracker_didFailWithError(BRXClickTracker&, const std::optional<pf::Error>&) { }
};

// One tracking ping: follows redirects (a redirect to another scheme counts as delivered), keeps a
// background task while it runs, times out after 60 s, and leaves no file behind: its download
// lives in the trackers' own folder and is deleted as soon as the ping ends.
class BRXClickTracker : public BRXCachedFileDelegate, public std::enable_shared_from_this<BRXClickTracker> {
public:
    ~BRXClickTracker() override;
    void trackURL(const std::optional<pf::URL>& url);
    void reset();
    bool hasTracked() const { return hasTracked_; }
    // The ping has started and not yet ended (nor been reset).
    bool isTracking() const { return tracker_ && !hasTracked_; }
    std::optional<pf::URL> trackingURL() const;
    void setDelegate(std::weak_ptr<BRXClickTrackerDelegate> delegate) { delegate_ = std::move(delegate); }
    // True while any ping runs without a background task.
    static bool activeTrackings();
    // "<Caches>/Banrix/Trackers".
    static std::string trackerFolder();

    std::optional<pf::Error> cachedFile_shouldRedirectToURL(BRXCachedFile& file, const pf::URL& url) override;
    void cachedFileDownloadDidEnd(BRXCachedFile& file) override;
    void cachedFile_downloadDidFail(BRXCachedFile& file, const std::optional<pf::Error>& error) override;

private:
    void finish(const std::optional<pf::Error>& error, bool failed);
    void beginBackgroundTask();
    void endBackgroundTask();
    std::weak_ptr<BRXClickTrackerDelegate> delegate_;
    std::shared_ptr<BRXCachedFile> tracker_;
    bool hasTracked_ = false;
    std::uint64_t backgroundTaskID_ = 0;
    bool counted_ = false;
};

// Keeps the pings in flight alive until they end. Created once; at creation it removes what an
// earlier run's pings left on disk.
class BRXClickTrackerCollection : public BRXClickTrackerDelegate, public std::enable_shared_from_this<BRXClickTrackerCollection> {
public:
    static std::shared_ptr<BRXClickTrackerCollection> sharedInstance();
    ~BRXClickTrackerCollection() override;
    // Strings that are no URL are skipped.
    void trackURLs(const std::vector<pf::Value>& urls);
    void trackURL(const pf::URL& url);
    void cleanupTrackers();
    size_t count() const { return trackers_.size(); }
    // True while a ping of the collection has not ended.
    bool isTracking() const;

    void tracker_didRedirect(BRXClickTracker&, const std::optional<pf::URL>&) override;
    void tracker_didFailWithError(BRXClickTracker&, const std::optional<pf::Error>&) override;

private:
    void scheduleCleanup();
    std::set<std::shared_ptr<BRXClickTracker>> trackers_;
};
