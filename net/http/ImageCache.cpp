/*
 * Holds images under string keys within a total size budget. myDictionary_ maps each key to its
 * object, byAge_ indexes the same keys by timestamp, and totalSize_ sums the stored sizes; every
 * insert and removal updates all three together. imageForKey restamps the entry it returns,
 * objectForKey does not.
 */
#include "net/http/ImageCache.h"

#include "platform/ui/Image.h"

ImageCacheObject::ImageCacheObject(std::uint32_t size, std::shared_ptr<pf::Image> image)
    : size_(size)
    , timeStamp_(pf::Date::now())
    , image_(std::move(image))
{
}

void ImageCacheObject::resetTimeStamp()
{
    timeStamp_ = pf::Date::now();
}

ImageCache::ImageCache(std::uint32_t maxSize)
    : maxSize_(maxSize)
{
}

void ImageCache::remove(std::map<std::string, std::shared_ptr<ImageCacheObject>>::iterator entry)
{
    byAge_.erase(Age(entry->second->timeStamp().timeIntervalSince1970(), entry->first));
    totalSize_ -= entry->second->size();
    myDictionary_.erase(entry);
}

void ImageCache::stamp(const std::string& key, ImageCacheObject& object)
{
    // The age entry is found by its old timestamp, so it must be erased before resetTimeStamp
    // changes it.
    byAge_.erase(Age(object.timeStamp().timeIntervalSince1970(), key));
    object.resetTimeStamp();
    byAge_.emplace(object.timeStamp().timeIntervalSince1970(), key);
}

void ImageCache::insertImage_withSize_forKey(std::shared_ptr<pf::Image> image, std::uint32_t size, const std::string& key)
{
    // The entry being replaced leaves first, so its size is neither counted twice nor evicted for.
    if (auto old = myDictionary_.find(key); old != myDictionary_.end())
        remove(old);
    // Evicts from byAge_'s front until the new size fits; an image larger than maxSize_ empties
    // the cache and is still stored, e.g. maxSize_ 100 with size 150 leaves totalSize_ at 150.
    while (totalSize_ + size > maxSize_ && !byAge_.empty())
        remove(myDictionary_.find(byAge_.begin()->second));
    auto object = std::make_shared<ImageCacheObject>(size, std::move(image));
    byAge_.emplace(object->timeStamp().timeIntervalSince1970(), key);
    totalSize_ += size;
    myDictionary_.emplace(key, std::move(object));
}

std::shared_ptr<pf::Image> ImageCache::imageForKey(const std::string& key)
{
    auto found = myDictionary_.find(key);
    if (found == myDictionary_.end())
        return nullptr;
    stamp(key, *found->second);
    return found->second->image();
}

// Unlike imageForKey, leaves the timestamp alone, so this lookup does not change which entry is
// evicted next.
std::shared_ptr<ImageCacheObject> ImageCache::objectForKey(const std::string& key) const
{
    auto found = myDictionary_.find(key);
    return found == myDictionary_.end() ? nullptr : found->second;
}
