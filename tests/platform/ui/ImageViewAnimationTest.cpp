/*
 * Checks an image view's frame animation against virtual time. The fixture turns on virtual time,
 * makes a still image and three frames, and moves the clock in ticks of a sixtieth of a second,
 * running the main run loop after each tick so the view's timer can swap its layer contents. Each
 * check finds out which image the layer holds by comparing pointers, so every image must be a
 * separate object. TearDown drops the view and runs the loop once more before it goes back to real
 * time.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pf;

namespace {

// Each call makes a new 1 x 1 surface, so no two results are the same object, and pointer identity
// is all that shown() compares.
std::shared_ptr<Image> dot()
{
    return Image::imageWithSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1), 1);
}

class ImageViewAnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Virtual time is turned on before the view exists, so any timer the view schedules runs
        // on the controlled clock.
        Clock::useVirtualTime();
        still = dot();
        for (int i = 0; i < 3; ++i)
            frames.push_back(dot());
        view = std::make_shared<ImageView>(still);
    }
    void TearDown() override
    {
        view.reset();
        // One pass with a zero timeout lets work queued while the view was alive run before real
        // time comes back.
        RunLoop::main().runInMode(kDefaultRunLoopMode, 0, false);
        Clock::useRealTime();
    }

    // Moves virtual time frame by frame (as a host does) to the given seconds after the test began.
    void advanceTo(double seconds)
    {
        // The 1e-9 slack keeps rounding error from adding a near-zero extra step. For example,
        // advanceTo(0.05) from 0 takes three steps of 1/60 and then stops, even if the sum comes
        // out a hair under 0.05.
        while (elapsed + 1e-9 < seconds) {
            // The last step is shortened so that elapsed lands exactly on the target instead of
            // passing it.
            double step = std::min(1.0 / 60, seconds - elapsed);
            Clock::advance(step);
            elapsed += step;
            RunLoop::main().runInMode(kDefaultRunLoopMode, 0, false);
        }
    }
    // What the view shows: "still", the frame's number, or "none".
    std::string shown() const
    {
        // The result is matched by pointer identity, not by pixels.
        const auto& contents = view->layer()->contents();
        if (contents == still)
            return "still";
        for (size_t i = 0; i < frames.size(); ++i)
            if (contents == frames[i])
                return std::to_string(i);
        // This covers any other image in the layer, such as one given to setImage.
        return "none";
    }

    std::shared_ptr<Image> still;
    std::vector<std::shared_ptr<Image>> frames;
    std::shared_ptr<ImageView> view;
    // This total is never reset between cases, which is why each case records its own start.
    double elapsed = 0;
};

TEST_F(ImageViewAnimationTest, FramesFollowTheClockForTheirRounds)
{
    struct Sample {
        double at;
        const char* shown;
    };
    struct Case {
        const char* what;
        size_t images;
        double duration;
        int repeatCount;
        std::vector<Sample> samples; // each in the middle of a frame
        bool animatingAtEnd;
    };
    // In the first case 0.3 s over 3 images gives 0.1 s a frame, so two rounds end at 0.6 and 0.65
    // shows the still. In the second case, 10 s is 300 frames of 1/30 s, an even count, so 10 +
    // 1/60 s lands back on frame 0.
    const Case cases[] = {
        { "two rounds of a tenth of a second each frame", 3, 0.3, 2,
          { { 0, "0" }, { 0.05, "0" }, { 0.15, "1" }, { 0.25, "2" }, { 0.35, "0" }, { 0.55, "2" }, { 0.65, "still" }, { 2, "still" } },
          false },
        { "no duration: 1/30 s a frame, endless", 2, 0, 0,
          { { 0, "0" }, { 1.0 / 60, "0" }, { 3.0 / 60, "1" }, { 5.0 / 60, "0" }, { 10 + 1.0 / 60, "0" }, { 10 + 3.0 / 60, "1" } },
          true },
        { "one round of one image", 1, 0.5, 1, { { 0.25, "0" }, { 0.75, "still" } }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh view for each case keeps one case's animation from carrying into the next.
        view = std::make_shared<ImageView>(still);
        // Sample times are relative to this start, because elapsed keeps growing across cases.
        double start = elapsed;
        view->setAnimationImages(std::vector<std::shared_ptr<Image>>(frames.begin(), frames.begin() + std::ptrdiff_t(c.images)));
        view->setAnimationDuration(c.duration);
        view->setAnimationRepeatCount(c.repeatCount);
        // Setting the images, duration and repeat count does not by itself start anything.
        EXPECT_FALSE(view->isAnimating());
        EXPECT_EQ(shown(), "still");
        view->startAnimating();
        EXPECT_TRUE(view->isAnimating());
        for (const Sample& sample : c.samples) {
            advanceTo(start + sample.at);
            EXPECT_EQ(shown(), sample.shown) << "at " << sample.at << " s";
        }
        EXPECT_EQ(view->isAnimating(), c.animatingAtEnd);
    }
}

TEST_F(ImageViewAnimationTest, StopRestartAndNewImages)
{
    view->startAnimating();
    EXPECT_FALSE(view->isAnimating()) << "nothing to show";
    view->setAnimationImages(frames);
    view->setAnimationDuration(0.3);
    view->startAnimating();
    advanceTo(0.15);
    EXPECT_EQ(shown(), "1");
    view->stopAnimating();
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(shown(), "still");
    advanceTo(0.35);
    EXPECT_EQ(shown(), "still") << "a stopped animation shows nothing more";

    view->startAnimating();
    EXPECT_EQ(shown(), "0") << "a new start begins at the first image";
    auto other = dot();
    view->setImage(other);
    // The layer keeps the frame. The new image only shows once the animation stops, as the check
    // further down confirms.
    EXPECT_EQ(shown(), "0") << "the image waits for the animation to end";
    advanceTo(0.5);
    // The restart came at 0.35, so 0.5 is 0.15 into a round of 0.1 s frames, which means frame 1.
    EXPECT_EQ(shown(), "1");
    view->setAnimationImages({ dot() });
    EXPECT_FALSE(view->isAnimating()) << "new images stop the animation";
    EXPECT_EQ(view->layer()->contents(), other);

    view->setAnimationImages(frames);
    view->startAnimating();
    // The clock is moved after the view is gone, so a timer that still fired would reach a
    // destroyed view.
    view.reset(); // the timer ends with the view
    advanceTo(1);
}

} // namespace
