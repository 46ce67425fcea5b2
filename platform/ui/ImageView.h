#pragma once

#include "platform/ui/View.h"

#include <memory>
#include <vector>

namespace pf {

class Image;
class Timer;

// Shows an image placed in its bounds by the content mode (stretched by default; an image with cap
// insets keeps its caps). Takes no touches unless told to.
//
// Frame animation: while animating, the view shows its animation images in turn, each for the
// animation duration divided by their number (a duration of 0 shows each for 1/30 s), from the
// first, as many rounds as the repeat count says (0: until stopped). Time is pf::Clock's monotonic
// time, on a timer of the main run loop, so the virtual clock drives it in tests. The layer's
// contents are the image on screen: the current frame while animating; when the animation stops
// or its rounds are over, the image again.
class ImageView : public View {
public:
    static constexpr double kDefaultFrameDuration = 1.0 / 30;

    ImageView();
    explicit ImageView(const Rect& frame);
    // A view the size of the image, at the origin.
    explicit ImageView(std::shared_ptr<Image> image);
    ~ImageView() override;

    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    Size sizeThatFits(Size size) const override;

    // ---- Frame animation
    const std::vector<std::shared_ptr<Image>>& animationImages() const { return animationImages_; }
    // Setting the images stops an animation that runs.
    void setAnimationImages(std::vector<std::shared_ptr<Image>> images);
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds > 0 ? seconds : 0; }
    int animationRepeatCount() const { return animationRepeatCount_; }
    void setAnimationRepeatCount(int count) { animationRepeatCount_ = count > 0 ? count : 0; }
    // Starts from the first image (again, when already animating); nothing without images.
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_ != nullptr; }

private:
    double frameDuration() const;
    void showFrameAt(double now);

    std::shared_ptr<Image> image_;
    std::vector<std::shared_ptr<Image>> animationImages_;
    double animationDuration_ = 0;
    int animationRepeatCount_ = 0;
    std::shared_ptr<Timer> timer_;
    double animationStart_ = 0;
};

} // namespace pf
