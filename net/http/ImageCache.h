#pragma once

#include "platform/foundation/Date.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace pf {
class Image;
}

// One image of an ImageCache: its size in the cache's units, and when it was stored or last read.
class ImageCacheObject {
public:
    // Stamped now (pf::Clock).
    ImageCacheObject(std::uint32_t size, std::shared_ptr<pf::Image> image);
    static std::shared_ptr<ImageCacheObject> initWithSize_Image(std::uint32_t size, std::shared_ptr<pf::Image> image)
    {
        return std::make_shared<ImageCacheObject>(size, std::move(image));
    }

    // Stamps the entry with the present moment.
    void resetTimeStamp();
    std::uint32_t size() const { return size_; }
    pf::Date timeStamp() const { return timeStamp_; }
    const std::shared_ptr<pf::Image>& image() const { return image_; }

private:
    std::uint32_t size_;
    pf::Date timeStamp_;
    std::shared_ptr<pf::Image> image_;
};

// Images by key, bounded by a total size in the caller's units: storing an image first drops the
// entries read or stored longest ago until the new one fits (or nothing is left, so an image larger
// than the bound empties the cache and is then kept alone). Entries stamped at the same moment
// leave in key order. The total is kept in 64 bits, so sizes near 2^32 add up without wrapping.
// Finding the oldest entry costs a logarithm of the count, not a scan. One thread at a time.
class ImageCache {
public:
    explicit ImageCache(std::uint32_t maxSize);
    static std::shared_ptr<ImageCache> initWithMaxSize(std::uint32_t maxSize) { return std::make_shared<ImageCache>(maxSize); }

    // Stores the image under the key, replacing (and no longer counting) an entry there.
    void insertImage_withSize_forKey(std::shared_ptr<pf::Image> image, std::uint32_t size, const std::string& key);
    // The image under the key, or null. A hit makes the entry the newest.
    std::shared_ptr<pf::Image> imageForKey(const std::string& key);

    std::uint64_t totalSize() const { return totalSize_; }
    std::uint32_t maxSize() const { return maxSize_; }
    size_t count() const { return myDictionary_.size(); }
    // The entry under the key (for tests and inspection), or null; reading it renews nothing.
    std::shared_ptr<ImageCacheObject> objectForKey(const std::string& key) const;

private:
    using Age = std::pair<double, std::string>; // time stamp, key
    void remove(std::map<std::string, std::shared_ptr<ImageCacheObject>>::iterator entry);
    void stamp(const std::string& key, ImageCacheObject& object);

    std::uint32_t maxSize_;
    std::uint64_t totalSize_ = 0;
    std::map<std::string, std::shared_ptr<ImageCacheObject>> myDictionary_;
    std::set<Age> byAge_; // oldest first; equal stamps in key order
};
