/*
 * Tests a cache whose bound is on the sum of the sizes passed at insertion, and which evicts the
 * entries stamped longest ago until the new entry fits. SetUp switches the clock to virtual time,
 * so stamps move only when a test calls pf::Clock::advance, and the tests advance it to order
 * their entries. Presence is probed through objectForKey, which the tests treat as not restamping,
 * while imageForKey restamps the entry it returns.
 */
#include "net/http/ImageCache.h"

#include "platform/foundation/Clock.h"
#include "tests/net/http/ImageViewTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ImageCacheTest : public ::testing::Test {
protected:
    // Entries inserted with no advance between them share a stamp, which
    // EqualStampsLeaveInKeyOrder relies on. TearDown puts the real clock back.
    void SetUp() override { pf::Clock::useVirtualTime(); }
    void TearDown() override { pf::Clock::useRealTime(); }

    // The result keeps the order of candidates, not the cache's order, so each expected vector
    // follows the list passed in.
    std::vector<std::string> keys(const ImageCache& cache, const std::vector<std::string>& candidates)
    {
        std::vector<std::string> present;
        for (const std::string& key : candidates)
            if (cache.objectForKey(key))
                present.push_back(key);
        return present;
    }

    // The cache counts only the size argument: three inserts of this picture at size 4 total 12,
    // not its pixel count.
    std::shared_ptr<pf::Image> picture = tk::test::quadrantPicture(4, 4);
};

} // namespace

TEST_F(ImageCacheTest, EvictsTheEntryUsedLongestAgo)
{
    // With a bound of 10, the three 4-sized entries would total 12, so only "old", the earliest
    // stamp, is evicted, leaving 8.
    ImageCache cache(10);
    cache.insertImage_withSize_forKey(picture, 4, "old");
    pf::Clock::advance(1);
    cache.insertImage_withSize_forKey(picture, 4, "new");
    pf::Clock::advance(1);
    cache.insertImage_withSize_forKey(picture, 4, "third");
    EXPECT_EQ(keys(cache, { "old", "new", "third" }), (std::vector<std::string> { "new", "third" }));
    EXPECT_EQ(cache.totalSize(), 8u);

    // Reading "new" makes it the newest, so "third" goes next.
    pf::Clock::advance(1);
    // Reading at time 3 restamps "new", leaving "third" at time 2 as the oldest.
    EXPECT_EQ(cache.imageForKey("new"), picture);
    EXPECT_EQ(cache.objectForKey("new")->timeStamp().timeIntervalSince1970(), pf::Clock::now());
    pf::Clock::advance(1);
    // The total of 12 exceeds 10, so "third" goes and "new" (time 3) stays.
    cache.insertImage_withSize_forKey(picture, 4, "fourth");
    EXPECT_EQ(keys(cache, { "new", "third", "fourth" }), (std::vector<std::string> { "new", "fourth" }));
    EXPECT_EQ(cache.imageForKey("third"), nullptr);
}

TEST_F(ImageCacheTest, AnEntryLargerThanTheBoundEmptiesTheCacheAndStays)
{
    ImageCache cache(10);
    cache.insertImage_withSize_forKey(picture, 3, "a");
    cache.insertImage_withSize_forKey(picture, 3, "b");
    // 3 + 3 + 25 exceeds 10, and evicting "a" and "b" still leaves 25, so the new entry stays on
    // its own over the bound.
    cache.insertImage_withSize_forKey(picture, 25, "big");
    EXPECT_EQ(keys(cache, { "a", "b", "big" }), (std::vector<std::string> { "big" }));
    EXPECT_EQ(cache.totalSize(), 25u);
}

TEST_F(ImageCacheTest, ReplacingAKeyCountsOnlyTheNewSize)
{
    ImageCache cache(10);
    cache.insertImage_withSize_forKey(picture, 4, "a");
    pf::Clock::advance(1);
    cache.insertImage_withSize_forKey(picture, 4, "b");
    pf::Clock::advance(1);
    auto other = tk::test::quadrantPicture(2, 2);
    // The total becomes 4 + 2 = 6, not 4 + 4 + 2, and the count stays 2.
    cache.insertImage_withSize_forKey(other, 2, "b");
    EXPECT_EQ(cache.totalSize(), 6u);
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(cache.imageForKey("b"), other);
    // 6 + 4 fit the bound: nothing is evicted for the replaced entry's old size.
    pf::Clock::advance(1);
    // 6 + 4 = 10 equals the bound, which still fits.
    cache.insertImage_withSize_forKey(picture, 4, "c");
    EXPECT_EQ(keys(cache, { "a", "b", "c" }), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(cache.totalSize(), 10u);
}

TEST_F(ImageCacheTest, EqualStampsLeaveInKeyOrder)
{
    // Three 4-sized entries fill the bound of 12 exactly, and all share one stamp.
    ImageCache cache(12);
    for (const char* key : { "b", "a", "c" })
        cache.insertImage_withSize_forKey(picture, 4, key);
    // 16 exceeds 12. Among equal stamps "a" is evicted first, then "b" at the next insert,
    // whatever the order of insertion.
    cache.insertImage_withSize_forKey(picture, 4, "d");
    EXPECT_EQ(keys(cache, { "a", "b", "c", "d" }), (std::vector<std::string> { "b", "c", "d" }));
    cache.insertImage_withSize_forKey(picture, 4, "e");
    EXPECT_EQ(keys(cache, { "b", "c", "d", "e" }), (std::vector<std::string> { "c", "d", "e" }));
}

TEST_F(ImageCacheTest, SizesNearTheTopOf32BitsDoNotWrap)
{
    struct Case {
        std::uint32_t bound;
        std::uint32_t first;
        std::uint32_t second;
        bool firstStays;
        std::uint64_t total;
    };
    // The first case is 0x80000000 + 0x80000000 = 2^32, above the bound; in the second, 0xFFFFFFF0
    // + 0x20 would wrap to 0x10 in 32 bits; in the third, 0x7FFFFFFF + 0x80000000 equals the
    // bound, so both stay. In the fourth, each size is above the bound alone, so only the newer
    // entry remains.
    const Case cases[] = {
        { 0xFFFFFFFFu, 0x80000000u, 0x80000000u, false, 0x80000000u },      // 2^32 > bound
        { 0xFFFFFFFFu, 0xFFFFFFF0u, 0x20u, false, 0x20u },                  // would wrap to 0x10
        { 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, true, 0xFFFFFFFFu },       // exactly the bound
        { 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu, false, 0xFFFFFFFFu },      // each above the bound
    };
    for (const Case& c : cases) {
        ImageCache cache(c.bound);
        cache.insertImage_withSize_forKey(picture, c.first, "first");
        pf::Clock::advance(1);
        cache.insertImage_withSize_forKey(picture, c.second, "second");
        EXPECT_EQ(cache.objectForKey("first") != nullptr, c.firstStays) << std::hex << c.first << " " << c.second;
        EXPECT_NE(cache.objectForKey("second"), nullptr);
        EXPECT_EQ(cache.totalSize(), c.total) << std::hex << c.first << " " << c.second;
    }
}

TEST_F(ImageCacheTest, ObjectStampsOnTheClock)
{
    // The object takes its stamp from the clock when it is made, and resetTimeStamp stamps it
    // again at the current virtual time.
    auto object = ImageCacheObject::initWithSize_Image(7, picture);
    EXPECT_EQ(object->size(), 7u);
    EXPECT_EQ(object->image(), picture);
    EXPECT_EQ(object->timeStamp().timeIntervalSince1970(), pf::Clock::now());
    pf::Clock::advance(30);
    object->resetTimeStamp();
    EXPECT_EQ(object->timeStamp().timeIntervalSince1970(), pf::Clock::now());
}
