#pragma once

#include "platform/foundation/Data.h"

#include <optional>
#include <string_view>

// The side-bar icons of the map viewer and the photo browser: 36 x 36 pixel PNG images kept in the
// program as Base64 text (drawn by tools/make-viewer-icons.py).
enum class LMLViewerIcon { ZoomIn, ZoomOut, Switch, Operation, Close, Download };

class LMLViewerIcons {
public:
    // The icon's PNG bytes as Base64 text.
    static std::string_view base64Text(LMLViewerIcon icon);
    // The icon's PNG bytes, decoded with LMLDataToolkit::base64DataFromNString.
    static std::optional<pf::Data> pngData(LMLViewerIcon icon);
};
