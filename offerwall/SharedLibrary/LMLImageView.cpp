/*
 * Turns encoded image data into the image view's still picture or looping animation. The
 * constructor and setImageData both go through _updateContentImage. It clears the animation for
 * null or non-GIF data, and for a GIF builds the frame list and the summed duration.
 */
#include "offerwall/SharedLibrary/LMLImageView.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageSource.h"

LMLImageView::LMLImageView(std::shared_ptr<const pf::Data> imageData) : imageData_(std::move(imageData))
{
    _updateContentImage();
    sizeToFit();
}

void LMLImageView::setImageData(std::shared_ptr<const pf::Data> data)
{
    // Compares pointers, not bytes: equal data in a new object is decoded again.
    if (data == imageData_)
        return;
    imageData_ = std::move(data);
    _updateContentImage();
}

void LMLImageView::_updateContentImage()
{
    if (!imageData_) {
        isContentGIF_ = false;
        setAnimationImages({});
        setImage(nullptr);
        stopAnimating();
        return;
    }
    auto source = pf::ImageSource::createWithData(*imageData_);
    // Undecodable data returns before anything changes, so the old picture and isContentGIF_ stay.
    if (!source)
        return;
    if (source->type() == pf::ImageSource::kTypeGIF) {
        isContentGIF_ = true;
        std::vector<std::shared_ptr<pf::Image>> frames;
        float total = 0;
        for (size_t i = 0; i < source->count(); ++i) {
            auto frame = source->imageAtIndex(i);
            if (!frame)
                continue;
            frames.push_back(frame);
            auto timing = source->gifPropertiesAtIndex(i);
            // Example: delays of 0.05 s, none and 0.2 s give 0.05 + 0.1 + 0.2 = 0.35 s. A frame
            // that fails to decode is skipped and adds no time.
            total += timing ? float(timing->unclampedDelayTime) : float(kDefaultFrameDelay);
        }
        if (!frames.empty())
            setImage(frames.front());
        setAnimationImages(frames);
        setAnimationDuration(total);
        setAnimationRepeatCount(0);
        startAnimating();
        return;
    }
    isContentGIF_ = false;
    setAnimationImages({});
    stopAnimating();
    setImage(source->imageAtIndex(0));
}
