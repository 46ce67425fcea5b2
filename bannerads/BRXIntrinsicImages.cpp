/*
 * Hands out the kit's built-in button images, picking the single- or double-density Base64 text
 * from BRXIntrinsicImageData by the device's screen density, decoding it to an image at that
 * density and caching the result by its enum value. Changing the device specs empties the cache,
 * so the next request picks and decodes again.
 */
#include "bannerads/BRXIntrinsicImages.h"

#include "bannerads/BRXIdentifierUtilities.h"
#include "bannerads/BRXIntrinsicImageData.h"
#include "bannerads/BRX_StringEncoding.h"
#include "platform/foundation/Data.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"

BRXIntrinsicImages& BRXIntrinsicImages::sharedInstance()
{
    static BRXIntrinsicImages images;
    return images;
}

BRXIntrinsicImages::BRXIntrinsicImages() : deviceSpecs_(&BRXIdentifierUtilities::sharedInstance()) { }

void BRXIntrinsicImages::setDeviceSpecs(const BRXDeviceSpecsProtocol* specs)
{
    deviceSpecs_ = specs;
    images_.clear();
}

// A NaN or non-positive density gives none. A density of exactly 1 picks the single text; any
// other, such as 1.5 or 3, picks the double one.
std::optional<std::string_view> BRXIntrinsicImages::chooseImage_orDoubleDensityImage(std::string_view single, std::string_view doubleDensity) const
{
    double density = deviceSpecs_ ? deviceSpecs_->screenDensity() : 0;
    if (!(density > 0))
        return std::nullopt;
    return density == 1.0 ? single : doubleDensity;
}

std::shared_ptr<pf::Image> BRXIntrinsicImages::createImageFromEncoding(std::string_view text) const
{
    std::optional<std::vector<std::uint8_t>> bytes = BRX_StringEncoding::rfc4648Base64StringEncoding().decode(text);
    if (!bytes || bytes->empty())
        return nullptr;
    double density = deviceSpecs_ ? deviceSpecs_->screenDensity() : 1;
    return pf::Image::imageWithData(pf::Data(bytes->begin(), bytes->end()), density > 0 ? density : 1);
}

// `which` must be a single-density enum value, because `which + 1` is taken as its double-density
// twin (BrowserBack 0 with BrowserBack2x 1). Only made images are cached. A failed pick or decode
// is tried again on the next call.
std::shared_ptr<pf::Image> BRXIntrinsicImages::image(int which)
{
    if (auto it = images_.find(which); it != images_.end())
        return it->second;
    auto single = static_cast<BRXIntrinsicImage>(which);
    auto doubleDensity = static_cast<BRXIntrinsicImage>(which + 1);
    std::optional<std::string_view> text
        = chooseImage_orDoubleDensityImage(BRXIntrinsicImageData::base64Text(single), BRXIntrinsicImageData::base64Text(doubleDensity));
    std::shared_ptr<pf::Image> made = text ? createImageFromEncoding(*text) : nullptr;
    if (made)
        images_[which] = made;
    return made;
}

std::shared_ptr<pf::Image> BRXIntrinsicImages::browserBackButton() { return image(int(BRXIntrinsicImage::BrowserBack)); }
std::shared_ptr<pf::Image> BRXIntrinsicImages::browserForwardButton() { return image(int(BRXIntrinsicImage::BrowserForward)); }
std::shared_ptr<pf::Image> BRXIntrinsicImages::closeButton() { return image(int(BRXIntrinsicImage::Close)); }

std::shared_ptr<pf::Image> BRXIntrinsicImages::screenshotOfView(pf::View& view)
{
    // Renders at a fixed scale of 2, whatever the device's density.
    return pf::Renderer::renderView(view, 2);
}
