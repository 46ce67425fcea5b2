#pragma once

#include <cstdint>
#include <string>

// A size in points as the kit keeps it: two 32-bit floats.
struct BRXCGSize {
    float width = 0;
    float height = 0;
    friend bool operator==(const BRXCGSize&, const BRXCGSize&) = default;
};

// The size of a banner slot. flags: 1 custom, 2 full-width smart banner, 4 skinny, 8 landscape,
// 16 size taken from the screen; 0 for the standard sizes.
struct BRXAdSize {
    BRXCGSize size;
    std::uint32_t flags = 0;
};

enum : std::uint32_t {
    kBRXAdSizeFlagCustom = 1,
    kBRXAdSizeFlagFullWidth = 2,
    kBRXAdSizeFlagSkinny = 4,
    kBRXAdSizeFlagLandscape = 8,
    kBRXAdSizeFlagFromScreen = 16,
};

inline constexpr BRXAdSize kBRXAdSizeInvalid { { -1, -1 }, 0 };
inline constexpr BRXAdSize kBRXAdSizeBanner { { 320, 50 }, 0 };
inline constexpr BRXAdSize kBRXAdSizeMediumRectangle { { 300, 250 }, 0 };
inline constexpr BRXAdSize kBRXAdSizeFullBanner { { 468, 60 }, 0 };
inline constexpr BRXAdSize kBRXAdSizeLeaderboard { { 728, 90 }, 0 };
inline constexpr BRXAdSize kBRXAdSizeSkyscraper { { 120, 600 }, 0 };
inline constexpr BRXAdSize kBRXAdSizeSmartBannerPortrait { { 0, 0 }, 18 };
inline constexpr BRXAdSize kBRXAdSizeSmartBannerLandscape { { 0, 0 }, 26 };
inline constexpr BRXAdSize kBRXAdSizeSmartBannerSkinnyPortrait { { 0, 0 }, 22 };
inline constexpr BRXAdSize kBRXAdSizeSmartBannerSkinnyLandscape { { 0, 0 }, 30 };

// The device's kind of screen, which decides a smart banner's height.
enum class BRXInterfaceIdiom { Phone, Pad, Other };

BRXAdSize BRXAdSizeFromCGSize(BRXCGSize size);
bool BRXAdSizeEqualToSize(BRXAdSize a, BRXAdSize b);
// The size in points; smart banners are measured on the main screen (a phone's).
BRXCGSize CGSizeFromBRXAdSize(BRXAdSize size);
// The same with the screen given.
BRXCGSize CGSizeFromBRXAdSize_onScreen(BRXAdSize size, BRXInterfaceIdiom idiom, float screenWidth, float screenHeight);
BRXCGSize BRXAdSizeScreenBasedSize(BRXCGSize size, std::uint32_t flags, BRXInterfaceIdiom idiom, float screenWidth, float screenHeight);
bool BRXAdSizeIsFullWidth(BRXAdSize size);
bool BRXAdSizeIsFromScreen(BRXAdSize size);
bool IsBRXAdSizeValid(BRXAdSize size);
bool IsBRXAdSizeKnown(BRXAdSize size);
bool IsBRXAdSizeStandard(BRXAdSize size);
std::string NSStringFromBRXAdSize(BRXAdSize size);
// "{320, 50}": the platform's text of a size.
std::string NSStringFromCGSize(BRXCGSize size);

// A banner size or the interstitial kind, comparable and printable.
class BRXAdType {
public:
    explicit BRXAdType(BRXAdSize size) : adSize_(size) { }
    static BRXAdType initForInterstitial();
    static BRXAdType bannerAdTypeForSize(BRXAdSize size) { return BRXAdType(size); }
    static BRXAdType interstitialAdType() { return initForInterstitial(); }

    BRXAdSize adSize() const { return adSize_; }
    void setAdSize(BRXAdSize size) { adSize_ = size; }
    bool isInterstitial() const { return interstitial_; }
    bool isEqual(const BRXAdType& other) const;
    std::string description() const;

private:
    BRXAdSize adSize_;
    bool interstitial_ = false;
};
