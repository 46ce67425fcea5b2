#pragma once

#include "offerwall/SharedLibrary/LMLCacheDatabase.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/URL.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pf {
class Image;
}

// The shared cache of the offer-wall kit's downloaded resources, keyed by absolute URL: up to 20
// entries in memory (the 10 least recently used go when a store makes 21) in front of an SQLite
// table in Library/.Lumo/_lumo_ad_cache_data.sqlite3. Rows unused for 15 days go at each start;
// one second after the start every row with a Last-Modified text is revalidated against its server.
//
// Any thread may call it; fetches are synchronous (off the main thread). Only http and https URLs
// are fetched. Memory warnings empty the memory tables.
class LMLCache : public std::enable_shared_from_this<LMLCache> {
public:
    static constexpr const char* kFolderFileName = "_lumo_ad_cache_data.sqlite3";
    static constexpr int kMemoryLimit = 20;
    static constexpr int kEvictionCount = 10;
    static constexpr double kExpiryDays = 15;
    static constexpr double kRevalidationDelay = 1.0;

    static std::shared_ptr<LMLCache> sharedAdCache();
    // Forgets the instance (tests: a new process).
    static void resetSharedInstance();
    static std::string databasePath();

    ~LMLCache();
    LMLCache(const LMLCache&) = delete;
    LMLCache& operator=(const LMLCache&) = delete;

    std::optional<pf::Data> getDataFromURL(const pf::URL& url, bool autoCache);
    std::shared_ptr<pf::Image> getImageFromURL(const pf::URL& url, bool autoCache);
    bool existCacheDataFromURL(const pf::URL& url);
    // What the cache holds for the URL (memory, then the database); never fetches.
    std::optional<pf::Data> cachedDataFromURL(const pf::URL& url);
    std::optional<pf::Data> getDataFromLocalFile(const std::string& path);
    std::shared_ptr<pf::Image> getImageFromLocalFile(const std::string& path);
    std::shared_ptr<pf::Image> getImageFromLocalName(const std::string& name);

    bool isUseCache() const;
    void setUseCache(bool useCache);
    // 0 not opened, 1 open, 2 closed.
    int status() const;
    void clearMemoryData();
    bool openSqlite3();
    bool closeSqlite3();
    // Logs every row.
    void printSqlite3Table();

    // For tests: the keys in memory, and the queue the revalidation runs on (sync on it to wait).
    std::vector<std::string> memoryKeys() const;
    std::shared_ptr<pf::DispatchQueue> revalidationQueue() const { return revalidationQueue_; }
    // The scan itself, on the calling thread.
    void revalidate();

private:
    LMLCache();
    void setUp();
    void storeInMemory(const std::string& key, const pf::Data& data); // with the lock held
    std::optional<pf::Data> memoryHit(const std::string& key);
    std::optional<pf::Data> databaseHit(const std::string& key);
    // A GET of an http(s) URL: the body of a 200, else nothing (logged when `log`).
    struct Fetched {
        pf::Data body;
        std::string lastModified;
    };
    std::optional<Fetched> fetch(const std::string& key, bool log);

    mutable std::recursive_mutex mutex_; // memory tables, database, flags
    std::map<std::string, pf::Data> memory_;
    std::map<std::string, double> uses_;
    LMLCacheDatabase database_;
    bool useCache_ = false;
    int status_ = 0;
    std::shared_ptr<pf::Timer> revalidationTimer_;
    std::shared_ptr<pf::DispatchQueue> revalidationQueue_;
    pf::NotificationCenter::ObserverToken memoryWarningToken_;
};
