#pragma once

#include "platform/foundation/URL.h"
#include "platform/ui/Image.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace pf {

class URLConnection;

// One tile of the map: zoom level, column and row.
struct TileKey {
    int z = 0, x = 0, y = 0;
    friend auto operator<=>(const TileKey&, const TileKey&) = default;
};

// Fetches map tiles from the one host a URL template names ("https://tiles.example.org/{z}/{x}/{y}.png";
// "{t}" stands for the map type's name) and keeps them: at most kMaxTiles decoded tiles, the least
// recently used going first; at most kMaxLoads loads at once, each of at most kMaxTileBytes, and
// only for the tiles last asked for. A template whose scheme is not http or https, or whose host
// or port holds a placeholder, is refused; a redirect to another host is not followed. Loads run
// on the run loop of the thread that made the loader (the main thread).
class MapTileLoader : public std::enable_shared_from_this<MapTileLoader> {
public:
    static constexpr size_t kMaxTiles = 96;
    static constexpr size_t kMaxLoads = 4;
    static constexpr size_t kMaxTileBytes = 512 * 1024;

    // None for a template it refuses (the map then draws its grid).
    static std::shared_ptr<MapTileLoader> loaderWithTemplate(const std::string& urlTemplate);

    const std::string& urlTemplate() const { return template_; }
    // The URL of a tile (empty when the template makes no URL of it).
    std::optional<URL> urlForTile(const TileKey& key, const std::string& typeName) const;

    // A kept tile, or null (it counts as used).
    std::shared_ptr<Image> tile(const TileKey& key);
    // The tiles wanted now, most wanted first: loads of others waiting are dropped, and loads start
    // for the missing ones as slots free. Failed tiles are asked for again only when asked anew.
    void want(const std::vector<TileKey>& keys, const std::string& typeName);
    // True while a wanted tile is loading or waiting.
    bool isLoading() const { return !running_.empty() || !queue_.empty(); }
    // Told on the loader's thread when a tile arrives or fails.
    void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }
    void cancelAll();

    // Internal: a load ended (data empty when it failed).
    void finished(const TileKey& key, const Data* data);
    ~MapTileLoader();

private:
    MapTileLoader() = default;
    void startLoads();

    std::string template_, host_;
    std::optional<int> port_;
    std::string typeName_;
    std::list<TileKey> order_; // most recently used first
    std::map<TileKey, std::pair<std::shared_ptr<Image>, std::list<TileKey>::iterator>> tiles_;
    std::vector<TileKey> queue_;
    std::map<TileKey, std::shared_ptr<URLConnection>> running_;
    std::function<void()> onChange_;
};

} // namespace pf
