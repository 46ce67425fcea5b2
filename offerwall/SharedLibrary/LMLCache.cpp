/*
 * Two-layer cache of fetched and local-file bytes. The first layer is an in-memory map with
 * last-use times; the second is a database opened in setUp. Lookups check memory, then the
 * database (a hit there refills memory), then an HTTP(S) fetch. A fetched body goes into memory
 * and, when caching is on, into the database along with its Last-Modified text. A timer on the
 * main run loop hands revalidate to a serial queue, which re-asks the server with
 * If-Modified-Since and replaces rows that come back fresh. mutex_ guards the maps, status_ and
 * the database, while network requests run outside it.
 */
#include "offerwall/SharedLibrary/LMLCache.h"

#include "offerwall/SharedLibrary/LMLFileToolkit.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"

#include <algorithm>
#include <ctime>

namespace {

std::mutex instanceMutex;
// A function-local static, so the slot is created on first use. instanceMutex guards every read
// and write of it.
std::shared_ptr<LMLCache>& instanceSlot()
{
    static std::shared_ptr<LMLCache> instance;
    return instance;
}

// Only http and https keys are fetched or revalidated; every other scheme is refused.
bool isWebURL(const pf::URL& url)
{
    const std::string scheme = url.scheme();
    return scheme == "http" || scheme == "https";
}

// The reply's Last-Modified text, or the marker for none.
std::string lastModifiedOf(const pf::URLResponse& response)
{
    std::string text = response.valueForHTTPHeaderField("Last-Modified").value_or("");
    // Replies without the header store the marker, and revalidate skips rows that carry it.
    return text.empty() ? LMLCacheDatabase::kNoLastModified : text;
}

std::string useTimeText(double seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local {};
    // localtime_r fills the caller's tm, so concurrent calls don't share a static result.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace

std::shared_ptr<LMLCache> LMLCache::sharedAdCache()
{
    std::lock_guard lock(instanceMutex);
    // Creation and setup happen under the lock, so concurrent first callers all get one instance.
    // setUp runs after the shared_ptr takes ownership because weak_from_this only works once one
    // does.
    if (!instanceSlot()) {
        std::shared_ptr<LMLCache> cache(new LMLCache());
        cache->setUp();
        instanceSlot() = cache;
    }
    return instanceSlot();
}

void LMLCache::resetSharedInstance()
{
    std::lock_guard lock(instanceMutex);
    // Drops only this reference. The cache is destroyed when the last other holder lets go.
    instanceSlot().reset();
}

std::string LMLCache::databasePath() { return LMLFileToolkit::lumoFolderPath() + "/" + kFolderFileName; }

LMLCache::LMLCache() : revalidationQueue_(pf::DispatchQueue::createSerial("_AdCacheUpdateLastModifiedQueue__")) { }

LMLCache::~LMLCache()
{
    // The observer and timer callbacks hold weak pointers, so any that fire during destruction
    // find nothing to lock.
    pf::NotificationCenter::defaultCenter().removeObserver(memoryWarningToken_);
    if (revalidationTimer_)
        revalidationTimer_->invalidate();
    closeSqlite3();
}

void LMLCache::setUp()
{
    const bool ready = openSqlite3();
    // If the database fails to open, caching is switched off and lookups use only memory and the
    // network.
    useCache_ = ready;
    // On the main run loop, whichever thread made the cache: a worker's loop may never run.
    std::weak_ptr<LMLCache> weakSelf = weak_from_this();
    // The timer captures only a weak pointer, so it doesn't keep a reset cache alive. The work
    // moves to the serial queue, which keeps the network off the main thread and runs one
    // revalidation at a time.
    revalidationTimer_ = pf::Timer::timerWithTimeInterval(kRevalidationDelay, false, [weakSelf](pf::Timer&) {
        if (auto self = weakSelf.lock())
            self->revalidationQueue_->async([weakSelf] {
                if (auto cache = weakSelf.lock())
                    cache->revalidate();
            });
    });
    pf::RunLoop::main().addTimer(revalidationTimer_);
    memoryWarningToken_ = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        pf::kApplicationDidReceiveMemoryWarningNotification, nullptr, nullptr, [weakSelf](const pf::Notification&) {
            if (auto self = weakSelf.lock())
                self->clearMemoryData();
        });
}

bool LMLCache::openSqlite3()
{
    std::lock_guard lock(mutex_);
    // status_ 1 marks an open database and 2 one closed here, so opening twice is a no-op.
    if (status_ == 1)
        return true;
    // Passes a cut-off kExpiryDays days before now, at 86400 seconds a day; if kExpiryDays were 7
    // it would be now − 604800.
    if (!database_.open(databasePath(), pf::Clock::now() - kExpiryDays * 86400))
        return false;
    status_ = 1;
    return true;
}

bool LMLCache::closeSqlite3()
{
    std::lock_guard lock(mutex_);
    if (status_ != 1)
        return true;
    // A failed close leaves status_ at 1.
    if (!database_.close())
        return false;
    status_ = 2;
    return true;
}

bool LMLCache::isUseCache() const
{
    std::lock_guard lock(mutex_);
    return useCache_;
}

void LMLCache::setUseCache(bool useCache)
{
    std::lock_guard lock(mutex_);
    useCache_ = useCache;
}

int LMLCache::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

void LMLCache::clearMemoryData()
{
    std::lock_guard lock(mutex_);
    memory_.clear();
    uses_.clear();
}

std::vector<std::string> LMLCache::memoryKeys() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (const auto& [key, data] : memory_)
        keys.push_back(key);
    return keys;
}

// Callers must hold mutex_. Once the map passes kMemoryLimit entries, the kEvictionCount least
// recently used are dropped together. For example, a limit of 100 and a count of 20 would leave 81
// entries after the 101st.
void LMLCache::storeInMemory(const std::string& key, const pf::Data& data)
{
    memory_[key] = data;
    uses_[key] = pf::Clock::now();
    if (static_cast<int>(uses_.size()) <= kMemoryLimit)
        return;
    std::vector<std::pair<double, std::string>> byUse;
    for (const auto& [k, used] : uses_)
        byUse.emplace_back(used, k);
    // Oldest first; a stable order among equal times (the clock may stand still) by key.
    std::sort(byUse.begin(), byUse.end());
    for (int i = 0; i < kEvictionCount; ++i) {
        memory_.erase(byUse[i].second);
        uses_.erase(byUse[i].second);
    }
}

std::optional<pf::Data> LMLCache::memoryHit(const std::string& key)
{
    std::lock_guard lock(mutex_);
    auto found = memory_.find(key);
    if (found == memory_.end())
        return std::nullopt;
    // A hit refreshes the use time, so entries that are read often survive eviction.
    uses_[key] = pf::Clock::now();
    return found->second;
}

std::optional<pf::Data> LMLCache::databaseHit(const std::string& key)
{
    std::lock_guard lock(mutex_);
    // Only an open database is read; otherwise this is a miss and the caller moves on.
    if (status_ != 1)
        return std::nullopt;
    std::optional<pf::Data> data = database_.read(key);
    if (!data)
        return std::nullopt;
    // The row is copied into memory and touched with the current time, all under the same lock.
    storeInMemory(key, *data);
    database_.touch(key, pf::Clock::now());
    return data;
}

std::optional<LMLCache::Fetched> LMLCache::fetch(const std::string& key, bool log)
{
    const std::optional<pf::URL> parsed = pf::URL::URLWithString(key);
    // The key must parse back into an http(s) URL; any other key fails without a request.
    if (!parsed || !isWebURL(*parsed)) {
        if (log)
            pf::log("<ERROR>: 网络获取出现错误:key:%@   error:%@", key, "only http and https URLs are fetched");
        return std::nullopt;
    }
    std::optional<pf::URLResponse> response;
    std::optional<pf::Error> error;
    // The request is synchronous and runs without mutex_, so a slow server blocks only this
    // caller.
    std::optional<pf::Data> body = pf::URLConnection::sendSynchronousRequest_returningResponse_error(pf::URLRequest(*parsed), &response, &error);
    if (error) {
        if (log)
            pf::log("<ERROR>: 网络获取出现错误:key:%@   error:%@", key, error->localizedDescription());
        return std::nullopt;
    }
    if (!response || !response->isHTTPResponse()) {
        if (log)
            pf::log("<ERROR>: 网络获取出现异常响应码不是HTTP:key:%@", key);
        return std::nullopt;
    }
    // Only a 200 reply with a non-empty body succeeds; a 304 or an empty 200 fails too.
    if (response->statusCode() != 200 || !body || body->empty()) {
        if (log)
            pf::log("<ERROR>: 网络获取出现错误:key:%@   status code:%d", key, response->statusCode());
        return std::nullopt;
    }
    return Fetched { std::move(*body), lastModifiedOf(*response) };
}

std::optional<pf::Data> LMLCache::getDataFromURL(const pf::URL& url, bool autoCache)
{
    const std::string key = url.absoluteString();
    // Memory is checked first even when autoCache is off.
    if (std::optional<pf::Data> hit = memoryHit(key))
        return hit;
    if (autoCache && isUseCache()) {
        if (std::optional<pf::Data> row = databaseHit(key))
            return row;
        // The fetch runs without the lock, which is taken again only to store the body.
        std::optional<Fetched> fetched = fetch(key, true);
        if (!fetched)
            return std::nullopt;
        std::lock_guard lock(mutex_);
        storeInMemory(key, fetched->body);
        // The database may have closed during the fetch, so status_ is checked again under the
        // lock.
        if (status_ == 1)
            database_.insert(key, fetched->body, pf::Clock::now(), fetched->lastModified);
        return fetched->body;
    }
    // Without the database layer, fetched bytes still go into memory, and failures are not logged.
    std::optional<Fetched> fetched = fetch(key, false);
    if (!fetched)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    storeInMemory(key, fetched->body);
    return fetched->body;
}

std::shared_ptr<pf::Image> LMLCache::getImageFromURL(const pf::URL& url, bool autoCache)
{
    const std::string key = url.absoluteString();
    if (std::optional<pf::Data> hit = memoryHit(key))
        return pf::Image::imageWithData(*hit);
    if (!autoCache || !isUseCache()) {
        std::optional<Fetched> fetched = fetch(key, false);
        if (!fetched)
            return nullptr;
        std::shared_ptr<pf::Image> image = pf::Image::imageWithData(fetched->body);
        // Only bytes that decode as an image are cached, so a non-image reply is not remembered.
        if (image) {
            std::lock_guard lock(mutex_);
            storeInMemory(key, fetched->body);
        }
        return image;
    }
    // With caching on, the database is tried here. getDataFromURL then repeats the memory and
    // database lookups before fetching, and it stores the bytes even if they don't decode.
    if (std::optional<pf::Data> row = databaseHit(key))
        return pf::Image::imageWithData(*row);
    std::optional<pf::Data> data = getDataFromURL(url, autoCache);
    return data ? pf::Image::imageWithData(*data) : nullptr;
}

// Never touches the network: it checks memory, then the database.
std::optional<pf::Data> LMLCache::cachedDataFromURL(const pf::URL& url)
{
    const std::string key = url.absoluteString();
    if (std::optional<pf::Data> hit = memoryHit(key))
        return hit;
    return databaseHit(key);
}

bool LMLCache::existCacheDataFromURL(const pf::URL& url)
{
    const std::string key = url.absoluteString();
    std::lock_guard lock(mutex_);
    // Checks presence only. Unlike memoryHit and databaseHit, it neither refreshes the use time
    // nor copies a row into memory.
    if (memory_.count(key))
        return true;
    return status_ == 1 && database_.exists(key);
}

std::optional<pf::Data> LMLCache::getDataFromLocalFile(const std::string& path)
{
    // Local paths share the memory map with URL keys, using the path itself as the key.
    if (std::optional<pf::Data> hit = memoryHit(path))
        return hit;
    std::optional<pf::Data> contents = pf::FileManager::contentsAtPath(path);
    if (contents) {
        std::lock_guard lock(mutex_);
        storeInMemory(path, *contents);
    }
    return contents;
}

std::shared_ptr<pf::Image> LMLCache::getImageFromLocalFile(const std::string& path)
{
    if (std::optional<pf::Data> hit = memoryHit(path))
        return pf::Image::imageWithData(*hit);
    std::optional<pf::Data> contents = pf::FileManager::contentsAtPath(path);
    // The file is cached only when it decodes as an image.
    std::shared_ptr<pf::Image> image = contents ? pf::Image::imageWithData(*contents) : nullptr;
    if (image) {
        std::lock_guard lock(mutex_);
        storeInMemory(path, *contents);
    }
    return image;
}

// Goes straight to the named-image lookup and skips both cache layers.
std::shared_ptr<pf::Image> LMLCache::getImageFromLocalName(const std::string& name) { return pf::Image::imageNamed(name); }

void LMLCache::revalidate()
{
    // The rows are listed under the lock; the requests run without it, each update takes it again.
    std::vector<LMLCacheDatabase::Row> rows;
    {
        std::lock_guard lock(mutex_);
        if (status_ == 1)
            rows = database_.rows();
    }
    for (const LMLCacheDatabase::Row& row : rows) {
        // Rows stored without Last-Modified can't be asked about conditionally, so they are
        // skipped.
        if (row.lastModified == LMLCacheDatabase::kNoLastModified)
            continue;
        const std::optional<pf::URL> url = pf::URL::URLWithString(row.key);
        if (!url || !isWebURL(*url))
            continue;
        pf::URLRequest request(*url);
        request.setValue_forHTTPHeaderField(row.lastModified, "If-Modified-Since");
        std::optional<pf::URLResponse> response;
        std::optional<pf::Error> error;
        std::optional<pf::Data> body = pf::URLConnection::sendSynchronousRequest_returningResponse_error(request, &response, &error);
        if (error) {
            pf::log("<ERROR>: 更新数据源Last Modified出现错误:key:%@   error:%@", row.key, error->localizedDescription());
            continue;
        }
        // A 304 means the stored copy is current. Non-HTTP replies are also left alone.
        if (!response || !response->isHTTPResponse() || response->statusCode() == 304)
            continue;
        // Only a fresh copy replaces the row: an error page must never stand in for a picture.
        if (response->statusCode() != 200 || !body || body->empty()) {
            pf::log("<ERROR>: 更新数据源Last Modified出现错误:key:%@   status code:%d", row.key, response->statusCode());
            continue;
        }
        std::lock_guard lock(mutex_);
        // The row is replaced only if the database is still open once the request finishes.
        if (status_ == 1)
            database_.replaceData(row.key, *body, lastModifiedOf(*response));
    }
}

void LMLCache::printSqlite3Table()
{
    // Rows are copied under the lock, and the logging happens after it is released.
    std::vector<LMLCacheDatabase::Row> rows;
    {
        std::lock_guard lock(mutex_);
        if (status_ == 1)
            rows = database_.rows();
    }
    pf::log("*******************打印数据库表信息**************************");
    int counter = 0;
    // lastUse is in seconds and is shown as local time through useTimeText.
    for (const auto& row : rows)
        pf::log("[%d]:-->key:%@ || last use time:%@ || last modified time:%@", counter++, row.key, useTimeText(row.lastUse), row.lastModified);
    pf::log("**********************************************************");
}
