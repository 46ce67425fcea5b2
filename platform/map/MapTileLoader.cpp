/*
 * Loads map tiles over URLConnection and keeps the decoded ones in a least-recently-used cache.
 * want rebuilds the waiting queue and cancels running loads that are no longer wanted. startLoads
 * turns queued keys into connections, each driven by a TileLoad that gathers bytes and reports at
 * most once through finished. finished decodes the tile, stores it, evicts old ones, starts more
 * loads and calls the change handler.
 */
#include "platform/map/MapTileLoader.h"

#include "platform/net/URLConnection.h"

#include <algorithm>

namespace pf {

namespace {

std::string replaceAll(std::string text, const std::string& what, const std::string& with)
{
    // Searching resumes after the inserted text, so a replacement that contains the pattern is not
    // replaced again.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Collects one tile's bytes, refusing redirects elsewhere and bodies past the limit.
class TileLoad : public URLConnectionDelegate {
public:
    TileLoad(std::weak_ptr<MapTileLoader> loader, TileKey key, std::string host) : loader_(std::move(loader)), key_(key), host_(std::move(host)) { }

    std::optional<URLRequest> connection_willSendRequest_redirectResponse(URLConnection&, const URLRequest& request, const URLResponse&) override
    {
        if (request.url().host().value_or("") != host_)
            return std::nullopt;
        return request;
    }
    void connection_didReceiveResponse(URLConnection& connection, const URLResponse& response) override
    {
        // A status other than 200, or a declared length over the limit, fails the load at once.
        ok_ = response.statusCode() == 200 && response.expectedContentLength() <= static_cast<long long>(MapTileLoader::kMaxTileBytes);
        if (!ok_)
            fail(connection);
    }
    void connection_didReceiveData(URLConnection& connection, const Data& data) override
    {
        if (!ok_)
            return;
        if (bytes_.size() + data.size() > MapTileLoader::kMaxTileBytes)
            return fail(connection);
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    std::optional<CachedURLResponse> connection_willCacheResponse(URLConnection&, const CachedURLResponse&) override
    {
        return std::nullopt; // the loader keeps its own tiles
    }
    void connectionDidFinishLoading(URLConnection&) override { report(ok_ ? &bytes_ : nullptr); }
    void connection_didFailWithError(URLConnection&, const Error&) override { report(nullptr); }

private:
    void fail(URLConnection& connection)
    {
        ok_ = false;
        // Any later finish or failure callback for this connection is then ignored by report's
        // flag.
        connection.cancel();
        report(nullptr);
    }
    void report(const Data* data)
    {
        // Each load reports at most once; the weak pointer leaves a destroyed loader uncalled.
        if (reported_)
            return;
        reported_ = true;
        if (auto loader = loader_.lock())
            loader->finished(key_, data);
    }

    std::weak_ptr<MapTileLoader> loader_;
    TileKey key_;
    std::string host_;
    Data bytes_;
    bool ok_ = false;
    bool reported_ = false;
};

} // namespace

std::shared_ptr<MapTileLoader> MapTileLoader::loaderWithTemplate(const std::string& urlTemplate)
{
    // Placeholders get sample values only so the template can be parsed and its scheme and host
    // checked.
    auto url = URL::URLWithString(replaceAll(replaceAll(replaceAll(replaceAll(urlTemplate, "{z}", "0"), "{x}", "0"), "{y}", "0"), "{t}", "standard"));
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || !url->host() || url->host()->empty())
        return nullptr;
    // The placeholders may only stand in the path and query: the host is fixed.
    const size_t authorityEnd = urlTemplate.find('/', urlTemplate.find("//") + 2);
    if (urlTemplate.substr(0, authorityEnd).find('{') != std::string::npos)
        return nullptr;
    // Created with new rather than make_shared, since the constructor is private.
    auto loader = std::shared_ptr<MapTileLoader>(new MapTileLoader);
    loader->template_ = urlTemplate;
    loader->host_ = *url->host();
    loader->port_ = url->port();
    return loader;
}

MapTileLoader::~MapTileLoader()
{
    cancelAll();
}

std::optional<URL> MapTileLoader::urlForTile(const TileKey& key, const std::string& typeName) const
{
    std::string text = replaceAll(template_, "{z}", std::to_string(key.z));
    text = replaceAll(text, "{x}", std::to_string(key.x));
    text = replaceAll(text, "{y}", std::to_string(key.y));
    text = replaceAll(text, "{t}", typeName);
    auto url = URL::URLWithString(text);
    // The filled-in URL must keep the template's host and port, whatever the substituted values
    // contain.
    if (!url || url->host().value_or("") != host_ || url->port() != port_)
        return std::nullopt;
    return url;
}

std::shared_ptr<Image> MapTileLoader::tile(const TileKey& key)
{
    auto it = tiles_.find(key);
    if (it == tiles_.end())
        return nullptr;
    // splice moves the node to the front without invalidating the iterator kept in tiles_.
    order_.splice(order_.begin(), order_, it->second.second);
    return it->second.first;
}

void MapTileLoader::want(const std::vector<TileKey>& keys, const std::string& typeName)
{
    if (typeName != typeName_) {
        // Another map type: other pictures.
        cancelAll();
        tiles_.clear();
        order_.clear();
        typeName_ = typeName;
    }
    // The queue is rebuilt in the caller's order, skipping kept, running and repeated keys.
    queue_.clear();
    for (const TileKey& key : keys)
        if (!tiles_.count(key) && !running_.count(key) && std::find(queue_.begin(), queue_.end(), key) == queue_.end())
            queue_.push_back(key);
    // Loads of tiles no longer wanted stop.
    for (auto it = running_.begin(); it != running_.end();) {
        if (std::find(keys.begin(), keys.end(), it->first) == keys.end()) {
            it->second->cancel();
            // Erased now, so whatever this load reports later is ignored by finished.
            it = running_.erase(it);
        } else {
            ++it;
        }
    }
    startLoads();
}

void MapTileLoader::startLoads()
{
    while (running_.size() < kMaxLoads && !queue_.empty()) {
        const TileKey key = queue_.front();
        queue_.erase(queue_.begin());
        auto url = urlForTile(key, typeName_);
        // A key the template makes no URL for is dropped without any load or report.
        if (!url)
            continue;
        auto load = std::make_shared<TileLoad>(weak_from_this(), key, host_);
        running_[key] = URLConnection::connectionWithRequest_delegate(URLRequest(*url, URLRequest::ReloadIgnoringLocalCacheData, 20), load);
    }
}

void MapTileLoader::finished(const TileKey& key, const Data* data)
{
    // Only a load still listed in running_ counts; cancelled ones end here.
    if (!running_.erase(key))
        return;
    if (data) {
        if (auto image = Image::imageWithData(*data, 2)) {
            order_.push_front(key);
            tiles_[key] = { image, order_.begin() };
            while (tiles_.size() > kMaxTiles) {
                tiles_.erase(order_.back());
                order_.pop_back();
            }
        }
    }
    // The freed slot is refilled and the handler told even when the tile failed or would not
    // decode.
    startLoads();
    if (onChange_)
        onChange_();
}

void MapTileLoader::cancelAll()
{
    // running_ is emptied before cancelling, so a cancel that reports back at once finds no entry
    // and is ignored.
    auto running = std::exchange(running_, {});
    for (auto& [key, connection] : running)
        connection->cancel();
    queue_.clear();
}

} // namespace pf
