#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string_view>

class BRXDeviceSpecsProtocol;
namespace pf {
class Image;
class View;
}

// The screens' built-in button images (BRXIntrinsicImageData): the single-density form on a
// screen of density 1, the double-density one otherwise, made once each and kept. Main thread only.
class BRXIntrinsicImages {
public:
    static BRXIntrinsicImages& sharedInstance();
    BRXIntrinsicImages();

    // The image of Base64 PNG text (RFC 4648 alphabet) at the device's screen density; none when
    // the text does not decode to an image.
    std::shared_ptr<pf::Image> createImageFromEncoding(std::string_view text) const;
    // The text for the device's density: the first at density 1, the second at any other; none
    // when the device cannot tell its density.
    std::optional<std::string_view> chooseImage_orDoubleDensityImage(std::string_view single, std::string_view doubleDensity) const;

    std::shared_ptr<pf::Image> browserBackButton();
    std::shared_ptr<pf::Image> browserForwardButton();
    std::shared_ptr<pf::Image> closeButton();

    // A picture of the view as it is drawn now, of its bounds' size.
    static std::shared_ptr<pf::Image> screenshotOfView(pf::View& view);

    // Where the density is read (the kit's device facts; not owned). Setting it forgets the images made.
    const BRXDeviceSpecsProtocol* deviceSpecs() const { return deviceSpecs_; }
    void setDeviceSpecs(const BRXDeviceSpecsProtocol* specs);

private:
    std::shared_ptr<pf::Image> image(int which);

    const BRXDeviceSpecsProtocol* deviceSpecs_;
    std::map<int, std::shared_ptr<pf::Image>> images_;
};
