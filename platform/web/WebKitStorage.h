#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace pf {

// What the pages keep on the player's disk, and its bounds: their website data (local storage,
// IndexedDB, Cache Storage, service workers, the engine's caches; cookies aside) and the temporary
// files of the engine's processes.
//
// The engine bounds each origin's IndexedDB and Cache Storage by the quota it is given as a share of
// the disk, and all origins' together (kEngineTotalQuota) by evicting the least recently used. It does not count an
// IndexedDB value's Blob (each a file in the database's folder), and local storage keeps its own
// bound per origin: a page with blobs, or with many origins, would still grow the app's home without
// end. So the data folders are also measured four times a second, on a thread of their own, and when
// they hold more than kTotalQuota the website data (all but the cookies) of the sites whose files
// hold the most is removed, the largest first until what is left is within the bound (logged), on
// GLib's context of the main thread (which also runs while a synchronous evaluation waits): the
// other sites keep theirs. The engine removes data by site (an origin's registrable domain) and
// knows only its disk cache's size, so the measure gives each host its files (a folder with the
// engine's "origin" file, files and folders named by their origin). The folders so stay under that
// bound and what a page writes while they are measured and cleared.
// While no page is open the measuring rests, once two measures in a row found the folders within
// the bound and unchanged (what the last page wrote has landed), until the next page commits.
//
// The engine's processes write their temporary files (a Blob on its way into IndexedDB among them)
// where TMPDIR says; one ended with the program would leave them there. From the engine's start
// TMPDIR names a folder of this process's own, <app home>/tmp/WebKit/<pid> (tests: in their data
// folder), emptied when the app ends, removed when the program exits (and at the next engine start
// on the home, on a thread of its own, for a process that ended without removing it).
//
// Main thread, but for measure() and temporaryFolder().
class WebKitStorage {
public:
    // Each origin's share, and all origins' together. An ad's or a wall's page keeps a few keys, a
    // picture or two and its scripts; 5 MB is as much as the engine gives local storage (5 million
    // characters), and the total room for ten such origins.
    static constexpr std::uint64_t kOriginQuota = 5ull << 20;
    static constexpr std::uint64_t kTotalQuota = 50ull << 20;
    // What the engine lets all origins hold together before it evicts the least recently used.
    static constexpr std::uint64_t kEngineTotalQuota = kTotalQuota - 4 * kOriginQuota;
    // How often the folders are measured.
    static constexpr double kMeasureInterval = 0.25;

    static WebKitStorage& shared();

    // A data manager keeping the pages' data in the folders, with the quotas (as shares of the
    // volume that holds the data folder), measured from now on. Once.
    WebKitWebsiteDataManager* makeDataManager(const std::string& dataFolder, const std::string& cacheFolder);

    // Gives the engine's processes a temporary folder of their own in the parent, named by the
    // process id (TMPDIR, which names one from the program's load on, see WebKitContext); removes
    // those of processes that have ended. Once.
    static void useTemporaryFolder(const std::string& parent);
    // The folder given ("" before).
    static std::string temporaryFolder();

    // What the data folders hold now, in bytes (cookies aside).
    std::uint64_t measure() const;
    // A page was made, has gone, or committed a load (which has the measuring go on).
    void pageOpened();
    void pageClosed();
    void pageCommitted();
    // Whether the folders are being measured, or rest (no page open; for tests).
    bool isMeasuring() const;
    // Clears every site's website data but the cookies; `done` runs on the main thread once it is.
    // Main thread, once the engine has started.
    void clearWebsiteData(std::function<void()> done);

private:
    WebKitStorage() = default;
    // The measuring thread's loop.
    void watch();
    // Clears the website data of the sites that hold the most (the bytes of the hosts' files);
    // on the main thread.
    void clear(std::uint64_t held, std::map<std::string, std::uint64_t> hosts);
    void removeLargest(GList* records, std::uint64_t held, const std::map<std::string, std::uint64_t>& sites);

    // Every kind of website data but the cookies (bounded on their own: WebKitCookies).
    static constexpr auto kClearedTypes = WebKitWebsiteDataTypes(WEBKIT_WEBSITE_DATA_ALL & ~WEBKIT_WEBSITE_DATA_COOKIES);

    WebKitWebsiteDataManager* manager_ = nullptr; // the context's, which lives as long as the process
    std::string dataFolder_, cacheFolder_;        // set before the thread starts
    std::atomic<bool> clearing_ = false;
    mutable std::mutex mutex_; // guards the three below
    std::condition_variable wake_;
    size_t pagesOpen_ = 0;
    bool measuring_ = true;
    std::atomic<std::chrono::steady_clock::time_point> clearingSince_ {};
};

} // namespace pf
