/*
 * Checks the ad-size helpers against tables of cases: turning a plain size into an ad size,
 * measuring an ad size for a screen and interface idiom, sorting sizes into valid, known and
 * standard, naming them, and comparing ad types. Each table test loops over its cases and tags any
 * failure with a printable form of the input. The screen test also changes the main screen and the
 * device idiom, which are process-wide, and puts both back before it ends so later tests see the
 * default phone.
 */
#include "bannerads/BRXAdSize.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/ui/Device.h"

#include <gtest/gtest.h>

namespace {

// A size equal to a predefined constant comes back as that constant. Any other size, even zero by
// zero or one point off a banner, comes back as a custom size with flag 1. Minus one by minus one
// maps to the invalid constant.
TEST(BRXAdSize, MatchesFixedSizesExactly)
{
    // Pairs an input size with the ad size expected from BRXAdSizeFromCGSize; the loop compares
    // them with BRXAdSizeEqualToSize rather than ==.
    struct Case {
        BRXCGSize size;
        BRXAdSize expected;
    };
    const Case cases[] = {
        { { 320, 50 }, kBRXAdSizeBanner },
        { { 320, 51 }, { { 320, 51 }, 1 } },
        { { -1, -1 }, kBRXAdSizeInvalid },
        { { 0, 0 }, { { 0, 0 }, 1 } },
        { { 120, 600 }, kBRXAdSizeSkyscraper },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(BRXAdSizeEqualToSize(BRXAdSizeFromCGSize(c.size), c.expected)) << NSStringFromCGSize(c.size);
}

// The explicit form takes the idiom and a screen 320 wide and 480 high. Smart banners take a width
// from the screen, portrait 320 and landscape 480, and a height chosen by idiom and orientation,
// such as 50 on a phone and 90 on a pad. The Other idiom and the invalid size give zero by zero.
TEST(BRXAdSize, MeasuresSmartBannersOnTheScreen)
{
    struct Case {
        BRXAdSize size;
        BRXInterfaceIdiom idiom;
        BRXCGSize expected;
    };
    const Case cases[] = {
        { kBRXAdSizeBanner, BRXInterfaceIdiom::Phone, { 320, 50 } },
        { kBRXAdSizeSmartBannerPortrait, BRXInterfaceIdiom::Phone, { 320, 50 } },
        { kBRXAdSizeSmartBannerLandscape, BRXInterfaceIdiom::Phone, { 480, 32 } },
        { kBRXAdSizeSmartBannerSkinnyPortrait, BRXInterfaceIdiom::Pad, { 320, 66 } },
        { kBRXAdSizeSmartBannerPortrait, BRXInterfaceIdiom::Pad, { 320, 90 } },
        { kBRXAdSizeSmartBannerPortrait, BRXInterfaceIdiom::Other, { 0, 0 } },
        { { { 0, 44 }, 3 }, BRXInterfaceIdiom::Phone, { 320, 44 } }, // full width, own height
        { { { 0, 44 }, 2 }, BRXInterfaceIdiom::Phone, { 0, 0 } },     // full width alone
        { { { 10, 20 }, 1 }, BRXInterfaceIdiom::Phone, { 10, 20 } },
        { kBRXAdSizeInvalid, BRXInterfaceIdiom::Phone, { 0, 0 } },
    };
    // Each failure is tagged with the ad size's name, so a broken row names its constant.
    for (const Case& c : cases)
        EXPECT_EQ(CGSizeFromBRXAdSize_onScreen(c.size, c.idiom, 320, 480), c.expected) << NSStringFromBRXAdSize(c.size);
    // On the main screen, in the device's idiom.
    pf::DeviceInfo::setMainScreen({ 320, 480, 2 });
    EXPECT_EQ(CGSizeFromBRXAdSize(kBRXAdSizeSmartBannerPortrait), (BRXCGSize { 320, 50 }));
    // The same portrait smart banner measures 90 high once the device is a pad, so the form
    // without arguments reads the idiom from the current device.
    pf::Device::currentDevice().setUserInterfaceIdiom(pf::UserInterfaceIdiom::Pad);
    EXPECT_EQ(CGSizeFromBRXAdSize(kBRXAdSizeSmartBannerPortrait), (BRXCGSize { 320, 90 }));
    // Puts back the phone idiom and the default main screen, since both would otherwise carry into
    // later tests.
    pf::Device::currentDevice().setUserInterfaceIdiom(pf::UserInterfaceIdiom::Phone);
    pf::DeviceInfo::setMainScreen({});
}

// In these cases the three tests nest: each standard size is also known and each known size is
// also valid. Flag 1 makes even a zero size valid but not known, while flags 0 and 24 are invalid
// whatever the size.
TEST(BRXAdSize, TellsValidKnownAndStandardSizes)
{
    struct Case {
        BRXAdSize size;
        bool valid, known, standard;
    };
    const Case cases[] = {
        { kBRXAdSizeInvalid, false, false, false },
        { { { 0, 0 }, 0 }, false, false, false },
        { { { 0, 0 }, 1 }, true, false, false },
        { kBRXAdSizeLeaderboard, true, true, true },
        { kBRXAdSizeSmartBannerSkinnyLandscape, true, true, false },
        { { { 0, 0 }, 24 }, false, false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBRXAdSizeValid(c.size), c.valid) << NSStringFromBRXAdSize(c.size);
        EXPECT_EQ(IsBRXAdSizeKnown(c.size), c.known) << NSStringFromBRXAdSize(c.size);
        EXPECT_EQ(IsBRXAdSizeStandard(c.size), c.standard) << NSStringFromBRXAdSize(c.size);
    }
}

// Predefined sizes print their constant's name. Flag 3 prints the height with six decimals, flag 1
// prints the size in its shortest form, and any other flag prints the size and then the flag in
// hexadecimal, so 12 prints as c.
TEST(BRXAdSize, NamesSizes)
{
    struct Case {
        BRXAdSize size;
        const char* name;
    };
    const Case cases[] = {
        { kBRXAdSizeBanner, "kBRXAdSizeBanner" },
        { kBRXAdSizeSmartBannerSkinnyPortrait, "kBRXAdSizeSmartBannerSkinnyPortrait" },
        { kBRXAdSizeInvalid, "kBRXAdSizeInvalid" },
        { { { 0, 44 }, 3 }, "Full width BRXAdSize with height: 44.000000" },
        { { { 10, 20.5 }, 1 }, "Custom BRXAdSize: {10, 20.5}" },
        { { { 10, 20 }, 0 }, "BRXAdSize: {10, 20}, 0" },
        { { { 10, 20 }, 12 }, "BRXAdSize: {10, 20}, c" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(NSStringFromBRXAdSize(c.size), c.name);
}

// Two interstitial types are equal even after one is given a banner size. Banner types are equal
// only when their sizes match, and the factory and the size constructor give equal types.
TEST(BRXAdType, ComparesBannersBySizeAndInterstitialsAlways)
{
    BRXAdType a = BRXAdType::interstitialAdType(), b = BRXAdType::interstitialAdType();
    b.setAdSize(kBRXAdSizeBanner);
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_TRUE(BRXAdType::bannerAdTypeForSize(kBRXAdSizeBanner).isEqual(BRXAdType(kBRXAdSizeBanner)));
    EXPECT_FALSE(BRXAdType::bannerAdTypeForSize(kBRXAdSizeBanner).isEqual(BRXAdType(kBRXAdSizeFullBanner)));
    // The description names the type's kind and, for a banner, the size through
    // NSStringFromBRXAdSize.
    EXPECT_EQ(a.description(), "BRXAdType is an interstitial type.");
    EXPECT_EQ(BRXAdType(kBRXAdSizeBanner).description(), "BRXAdType is banner with size: kBRXAdSizeBanner");
}

} // namespace
