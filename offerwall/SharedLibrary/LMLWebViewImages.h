#pragma once

#include "platform/foundation/Data.h"

#include <optional>
#include <string_view>

// The in-app browser's images: the toolbar's back and forward arrows (16 x 19 pixel PNG) and the
// floating button's home and close images (60 x 60 pixel PNG, shown at 30 x 30 points), kept in
// the program as Base64 text (drawn by tools/make-webview-images.py).
enum class LMLWebViewImage { Back, Forward, Home, Close };

class LMLWebViewImages {
public:
    // The image's PNG bytes as Base64 text.
    static std::string_view base64Text(LMLWebViewImage image);
    // The image's PNG bytes, decoded with LMLDataToolkit::base64DataFromNString.
    static std::optional<pf::Data> pngData(LMLWebViewImage image);
};
