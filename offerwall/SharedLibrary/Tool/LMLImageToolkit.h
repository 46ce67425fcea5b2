#pragma once

#include "platform/foundation/Data.h"

#include <memory>
#include <optional>
#include <string>

namespace pf {
class Image;
}

// Image helpers of the offer-wall kit.
class LMLImageToolkit {
public:
    // By the first byte: 0xFF JPEG, 0x89 PNG, 0x47 GIF, 0x49 / 0x4D TIFF; nothing otherwise, for
    // no data and for empty data.
    static std::optional<std::string> MIMETypeForImageData(const pf::Data* data);
    // Draws the image once off screen so its pixels are decoded before it is first shown. Main
    // thread.
    static void decompressImage(const std::shared_ptr<pf::Image>& image);
};
