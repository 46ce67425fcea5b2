/*
 * Converts between ad sizes, point sizes and names. A BRXAdSize pairs dimensions with flag bits,
 * and the fixed table holds the standard sizes. Flagged sizes without fixed dimensions are
 * resolved against a screen and interface idiom in CGSizeFromBRXAdSize_onScreen, and
 * CGSizeFromBRXAdSize supplies the main screen and current device. BRXAdType wraps either a size
 * or an interstitial marker.
 */
#include "bannerads/BRXAdSize.h"

#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Device.h"

#include <array>
#include <utility>

namespace {

const std::array<BRXAdSize, 6> kFixedSizes { kBRXAdSizeInvalid, kBRXAdSizeBanner, kBRXAdSizeMediumRectangle,
    kBRXAdSizeFullBanner, kBRXAdSizeLeaderboard, kBRXAdSizeSkyscraper };

const std::array<std::pair<BRXAdSize, const char*>, 10> kNamedSizes { {
    { kBRXAdSizeBanner, "kBRXAdSizeBanner" },
    { kBRXAdSizeMediumRectangle, "kBRXAdSizeMediumRectangle" },
    { kBRXAdSizeFullBanner, "kBRXAdSizeFullBanner" },
    { kBRXAdSizeLeaderboard, "kBRXAdSizeLeaderboard" },
    { kBRXAdSizeSkyscraper, "kBRXAdSizeSkyscraper" },
    { kBRXAdSizeSmartBannerSkinnyPortrait, "kBRXAdSizeSmartBannerSkinnyPortrait" },
    { kBRXAdSizeSmartBannerSkinnyLandscape, "kBRXAdSizeSmartBannerSkinnyLandscape" },
    { kBRXAdSizeSmartBannerPortrait, "kBRXAdSizeSmartBannerPortrait" },
    { kBRXAdSizeSmartBannerLandscape, "kBRXAdSizeSmartBannerLandscape" },
    { kBRXAdSizeInvalid, "kBRXAdSizeInvalid" },
} };

// A float printed as the platform prints geometry: the shortest form ("320", "50.5").
std::string number(float value) { return pf::format("%g", double(value)); }

} // namespace

BRXAdSize BRXAdSizeFromCGSize(BRXCGSize size)
{
    // Dimensions equal to a fixed entry's return that entry, flags included; for example the
    // banner's dimensions give kBRXAdSizeBanner itself, and any other dimensions become a custom
    // size.
    for (const BRXAdSize& fixed : kFixedSizes)
        if (fixed.size == size)
            return fixed;
    return BRXAdSize { size, kBRXAdSizeFlagCustom };
}

bool BRXAdSizeEqualToSize(BRXAdSize a, BRXAdSize b) { return a.size == b.size && a.flags == b.flags; }

bool IsBRXAdSizeStandard(BRXAdSize size)
{
    // Starting at 1 leaves out kBRXAdSizeInvalid, the table's first entry; the comparison includes
    // flags.
    for (size_t i = 1; i < kFixedSizes.size(); ++i)
        if (BRXAdSizeEqualToSize(size, kFixedSizes[i]))
            return true;
    return false;
}

bool IsBRXAdSizeKnown(BRXAdSize size)
{
    if (IsBRXAdSizeStandard(size))
        return true;
    // Besides the standard sizes, only a zero size carrying one of these four exact flag words
    // counts as known.
    return size.size == BRXCGSize {} && (size.flags == 18 || size.flags == 22 || size.flags == 26 || size.flags == 30);
}

bool IsBRXAdSizeValid(BRXAdSize size) { return (size.flags & kBRXAdSizeFlagCustom) || IsBRXAdSizeKnown(size); }
bool BRXAdSizeIsFullWidth(BRXAdSize size) { return size.flags & kBRXAdSizeFlagFullWidth; }
bool BRXAdSizeIsFromScreen(BRXAdSize size) { return size.flags & kBRXAdSizeFlagFromScreen; }

BRXCGSize BRXAdSizeScreenBasedSize(BRXCGSize, std::uint32_t flags, BRXInterfaceIdiom idiom, float screenWidth, float screenHeight)
{
    if (!(flags & kBRXAdSizeFlagFullWidth))
        return {};
    // In landscape the screen height becomes the width: a phone with a 320 by 568 screen gives 320
    // by 50 in portrait and 568 by 32 in landscape.
    bool landscape = flags & kBRXAdSizeFlagLandscape;
    float width = landscape ? screenHeight : screenWidth;
    switch (idiom) {
    case BRXInterfaceIdiom::Phone: return { width, landscape ? 32.0f : 50.0f };
    case BRXInterfaceIdiom::Pad: return { width, (flags & kBRXAdSizeFlagSkinny) ? 66.0f : 90.0f };
    default: return {};
    }
}

BRXCGSize CGSizeFromBRXAdSize_onScreen(BRXAdSize size, BRXInterfaceIdiom idiom, float screenWidth, float screenHeight)
{
    // A standard size keeps its own dimensions. A full-width one takes the screen size when
    // from-screen, or the screen width with its own height when custom, and is otherwise zero; for
    // example full width and custom with height 60 on a 375-wide phone in portrait gives 375 by
    // 60.
    if (IsBRXAdSizeStandard(size))
        return size.size;
    if (size.flags & kBRXAdSizeFlagFullWidth) {
        BRXCGSize screen = BRXAdSizeScreenBasedSize(size.size, size.flags, idiom, screenWidth, screenHeight);
        if (size.flags & kBRXAdSizeFlagFromScreen)
            return screen;
        if (size.flags & kBRXAdSizeFlagCustom)
            return { screen.width, size.size.height };
        return {};
    }
    if (size.flags & kBRXAdSizeFlagCustom)
        return size.size;
    return {};
}

BRXCGSize CGSizeFromBRXAdSize(BRXAdSize size)
{
    pf::DeviceInfo::Screen screen = pf::DeviceInfo::mainScreen();
    // Any idiom but pad is treated as phone, so the zero-size branch of BRXAdSizeScreenBasedSize
    // is not reached from here.
    BRXInterfaceIdiom idiom = pf::Device::currentDevice().userInterfaceIdiom() == pf::UserInterfaceIdiom::Pad ? BRXInterfaceIdiom::Pad
                                                                                                             : BRXInterfaceIdiom::Phone;
    return CGSizeFromBRXAdSize_onScreen(size, idiom, float(screen.width), float(screen.height));
}

std::string NSStringFromCGSize(BRXCGSize size) { return std::string("{").append(number(size.width)).append(", ").append(number(size.height)).append("}"); }

std::string NSStringFromBRXAdSize(BRXAdSize size)
{
    for (const auto& [named, name] : kNamedSizes)
        if (BRXAdSizeEqualToSize(size, named))
            return name;
    // A size matching no named constant is described by its flags, with full width checked before
    // custom; any other size shows its dimensions and flags in hex.
    if (size.flags & kBRXAdSizeFlagFullWidth)
        return pf::format("Full width BRXAdSize with height: %f", double(size.size.height));
    if (size.flags & kBRXAdSizeFlagCustom)
        return pf::format("Custom BRXAdSize: %@", NSStringFromCGSize(size.size));
    return pf::format("BRXAdSize: %@, %x", NSStringFromCGSize(size.size), size.flags);
}

BRXAdType BRXAdType::initForInterstitial()
{
    BRXAdType type(kBRXAdSizeInvalid);
    type.interstitial_ = true;
    return type;
}

bool BRXAdType::isEqual(const BRXAdType& other) const
{
    // Two interstitials are equal whatever else they hold; otherwise size and flags decide, so an
    // interstitial also equals a banner type built from kBRXAdSizeInvalid.
    if (interstitial_ && other.interstitial_)
        return true;
    return BRXAdSizeEqualToSize(adSize_, other.adSize_);
}

std::string BRXAdType::description() const
{
    if (interstitial_)
        return "BRXAdType is an interstitial type.";
    return pf::format("BRXAdType is banner with size: %@", NSStringFromBRXAdSize(adSize_));
}
