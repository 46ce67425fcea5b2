// Animated pictures from outside (ad creatives): an image source must refuse bad or hostile
// GIF data with an error, within its limits, and every frame it keeps must be a whole picture.
#include "platform/ui/ImageSource.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    pf::ImageSource::Limits limits;
    limits.maxWidth = limits.maxHeight = 1024;
    limits.maxFrames = 64;
    limits.maxTotalPixels = 4 * 1024 * 1024;
    pf::Error error;
    auto source = pf::ImageSource::createWithData(pf::Data(data, data + size), limits, &error);
    if (!source) {
        if (error.domain != pf::ImageSource::kErrorDomain)
            std::abort();
        return 0;
    }
    if (source->count() == 0 || source->count() > limits.maxFrames)
        std::abort();
    for (size_t i = 0; i < source->count(); ++i) {
        auto image = source->imageAtIndex(i);
        if (!image || image->pixelWidth() > limits.maxWidth || image->pixelHeight() > limits.maxHeight)
            std::abort();
        image->pixelAt(image->pixelWidth() - 1, image->pixelHeight() - 1);
    }
    return 0;
}
