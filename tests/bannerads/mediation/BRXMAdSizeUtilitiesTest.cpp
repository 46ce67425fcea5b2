/*
 * Checks that the ad-size helpers act only on values boxed with the ad-size encoding. A boxed
 * CGSize of the same 320×50 is refused by decode, compares unequal to the banner, and converts to
 * the zero size. Comparison results come back as boxed bools with encoding "c".
 */
#include "bannerads/mediation/BRXMAdSizeUtilities.h"

#include <gtest/gtest.h>

namespace {

TEST(BRXMAdSizeUtilities, WorksOnBoxedSizesOnly)
{
    BRXMBoxedValue banner = BRXMBoxedValue::valueWithBRXAdSize(kBRXAdSizeBanner);
    BRXMBoxedValue other = BRXMBoxedValue::valueWithCGSize({ 320, 50 });
    EXPECT_EQ(banner.objCType(), "{BRXAdSize={CGSize=ff}I}");

    // A non-default marker value, so a refused decode can be seen to leave the output untouched.
    BRXAdSize out { { 1, 2 }, 3 };
    EXPECT_FALSE(BRXMAdSizeUtilities::decodeNSValue_toBRXAdSize(other, &out));
    EXPECT_TRUE(BRXAdSizeEqualToSize(out, BRXAdSize { { 1, 2 }, 3 })); // untouched
    EXPECT_TRUE(BRXMAdSizeUtilities::decodeNSValue_toBRXAdSize(banner, &out));
    EXPECT_TRUE(BRXAdSizeEqualToSize(out, kBRXAdSizeBanner));

    EXPECT_TRUE(BRXMAdSizeUtilities::BRXAdSize_equalToSize(banner, BRXMBoxedValue::valueWithBRXAdSize(kBRXAdSizeBanner)).boolValue());
    EXPECT_FALSE(BRXMAdSizeUtilities::BRXAdSize_equalToSize(banner, other).boolValue());
    EXPECT_EQ(BRXMAdSizeUtilities::BRXAdSize_equalToSize(banner, banner).objCType(), "c");

    BRXCGSize size;
    ASSERT_TRUE(BRXMAdSizeUtilities::CGSizeFromBRXAdSize(banner).getValue(&size, BRXMBoxedValue::kCGSizeEncoding));
    EXPECT_EQ(size, (BRXCGSize { 320, 50 }));
    ASSERT_TRUE(BRXMAdSizeUtilities::CGSizeFromBRXAdSize(other).getValue(&size, BRXMBoxedValue::kCGSizeEncoding));
    EXPECT_EQ(size, BRXCGSize {}); // no size inside: the zero size

    EXPECT_TRUE(BRXMAdSizeUtilities::isBRXAdSizeValid(banner).boolValue());
    EXPECT_FALSE(BRXMAdSizeUtilities::isBRXAdSizeValid(BRXMBoxedValue::valueWithBRXAdSize(kBRXAdSizeInvalid)).boolValue());
    EXPECT_EQ(BRXMAdSizeUtilities::stringFromBRXAdSize(banner), "kBRXAdSizeBanner");
}

} // namespace
