#pragma once

#include "platform/foundation/Data.h"
#include "platform/ui/ImageView.h"

#include <memory>

// An image view fed with encoded image data: GIF data plays its frames for ever (each frame's
// delay as written, 0.1 s for a frame without GIF timing), other pictures show as they are. Data
// that is no picture leaves what is shown in place. Main thread.
class LMLImageView : public pf::ImageView {
public:
    LMLImageView() = default;
    // Shows the data and takes the picture's size.
    explicit LMLImageView(std::shared_ptr<const pf::Data> imageData);

    static constexpr double kDefaultFrameDelay = 0.1;

    const std::shared_ptr<const pf::Data>& imageData() const { return imageData_; }
    // Nothing when it is the data already shown.
    void setImageData(std::shared_ptr<const pf::Data> data);
    bool isContentGIF() const { return isContentGIF_; }

private:
    void _updateContentImage();

    std::shared_ptr<const pf::Data> imageData_;
    bool isContentGIF_ = false;
};
