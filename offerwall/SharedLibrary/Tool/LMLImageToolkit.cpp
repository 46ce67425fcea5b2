/*
 * Guesses an image's MIME type from its first byte alone, and forces an image to decode by drawing
 * it once into a throwaway context.
 */
#include "offerwall/SharedLibrary/Tool/LMLImageToolkit.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"

std::optional<std::string> LMLImageToolkit::MIMETypeForImageData(const pf::Data* data)
{
    if (!data || data->empty())
        return std::nullopt;
    switch ((*data)[0]) {
    case 0xFF:
        return "image/jpeg";
    case 0x89:
        return "image/png";
    case 0x47:
        return "image/gif";
    case 0x49:
    case 0x4D:
        return "image/tiff";
    default:
        return std::nullopt;
    }
}

void LMLImageToolkit::decompressImage(const std::shared_ptr<pf::Image>& image)
{
    if (!image)
        return;
    const pf::Size size = image->size();
    if (size.width <= 0 || size.height <= 0)
        return;
    // The context is dropped on return, since only the decoding the draw causes is wanted; sizes
    // that are zero or negative returned above.
    pf::ImageContext offscreen(size, true, 1);
    image->drawInRect(offscreen.context(), { 0, 0, size.width, size.height });
}
