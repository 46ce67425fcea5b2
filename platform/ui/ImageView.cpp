/*
 * Displays an image through its layer's contents and can cycle through a list of frames. A
 * repeating main-run-loop timer calls showFrameAt with the monotonic time, and the frame to show
 * is computed from the elapsed time since startAnimating. Stopping, whether explicit or after the
 * last round, invalidates the timer and puts image_ back into the layer.
 */
#include "platform/ui/ImageView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Image.h"

#include <cmath>

namespace pf {

ImageView::ImageView() : ImageView(Rect()) { }

ImageView::ImageView(const Rect& frame) : View(frame)
{
    setBackgroundColor(Color::clear());
    setOpaque(false);
    setUserInteractionEnabled(false);
}

// The frame takes the image's size in points. A null image gives an empty frame at the origin.
ImageView::ImageView(std::shared_ptr<Image> image) : ImageView(Rect({ 0, 0 }, image ? image->size() : Size()))
{
    setImage(std::move(image));
}

ImageView::~ImageView()
{
    // The timer's block holds only a weak reference, so invalidating it here stops any further
    // ticks once the view is gone.
    if (timer_)
        timer_->invalidate();
}

void ImageView::setImage(std::shared_ptr<Image> image)
{
    image_ = std::move(image);
    // While animating, the layer belongs to the frames. The new image appears once the animation
    // stops.
    if (!isAnimating())
        layer()->setContents(image_);
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size(); }

void ImageView::setAnimationImages(std::vector<std::shared_ptr<Image>> images)
{
    stopAnimating();
    animationImages_ = std::move(images);
}

double ImageView::frameDuration() const
{
    // For example, a 1 s duration with 4 images gives 0.25 s per frame.
    if (animationDuration_ <= 0 || animationImages_.empty())
        return kDefaultFrameDuration;
    return animationDuration_ / double(animationImages_.size());
}

void ImageView::startAnimating()
{
    if (animationImages_.empty())
        return;
    if (timer_)
        timer_->invalidate();
    animationStart_ = Clock::monotonic();
    // The timer captures the view weakly, so a running animation does not keep the view alive.
    std::weak_ptr<View> weak = weak_from_this();
    timer_ = Timer::timerWithTimeInterval(frameDuration(), true, [weak](Timer&) {
        if (auto view = std::static_pointer_cast<ImageView>(weak.lock()))
            view->showFrameAt(Clock::monotonic());
    });
    RunLoop::main().addTimer(timer_, kRunLoopCommonModes);
    // The first frame is shown at once instead of waiting one interval for the first tick.
    layer()->setContents(animationImages_.front());
}

void ImageView::stopAnimating()
{
    if (!timer_)
        return;
    timer_->invalidate();
    timer_.reset();
    layer()->setContents(image_);
}

void ImageView::showFrameAt(double now)
{
    // Counted from the start, so a late timer skips frames rather than slowing the animation. The
    // small allowance keeps a frame boundary reached exactly from reading as just before it.
    auto step = static_cast<unsigned long long>(std::floor((now - animationStart_) / frameDuration() + 1e-6));
    size_t count = animationImages_.size();
    // With 3 images and a repeat count of 2, step 6 is the first step past the second round, so
    // the animation stops there.
    if (animationRepeatCount_ > 0 && step >= static_cast<unsigned long long>(animationRepeatCount_) * count) {
        stopAnimating();
        return;
    }
    layer()->setContents(animationImages_[size_t(step % count)]);
}

} // namespace pf
