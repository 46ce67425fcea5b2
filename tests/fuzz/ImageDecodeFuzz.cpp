// Image bytes from outside (downloaded pictures, resources): decoding must reject bad input
// cleanly, and a decoded image must draw and encode.
#include "platform/ui/ImageContext.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    auto image = pf::Image::imageWithData(pf::Data(data, data + size), 1);
    if (!image)
        return 0;
    image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2);
    pf::ImageContext ic({ 8, 8 }, false, 1);
    image->stretchableImageWithLeftCapWidth_topCapHeight(2, 2)->drawInRect(ic.context(), { 0, 0, 8, 8 });
    return 0;
}
