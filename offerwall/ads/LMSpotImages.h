#pragma once

#include "platform/foundation/Data.h"

#include <optional>
#include <string_view>

// The spot ads' pictures, PNG images kept in the program as Base64 text (drawn by
// tools/make-spot-images.py): the rewarded background (300 x 280), the rewarded top strip
// (160 x 20, caps 79 left and 9 top), the close button (36 x 36) and the more-points button in its
// normal and highlighted states (61 x 30).
enum class LMSpotImage { RewardedBackground, TopStrip, CloseButton, MoreButton, MoreButtonHighlighted };

class LMSpotImages {
public:
    static constexpr int kTopStripLeftCap = 79;
    static constexpr int kTopStripTopCap = 9;
    static std::string_view base64Text(LMSpotImage image);
    // The picture's PNG bytes, decoded with LMLDataToolkit::base64DataFromNString.
    static std::optional<pf::Data> pngData(LMSpotImage image);
};
