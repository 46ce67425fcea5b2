/*
 * Checks four small views. LMLAlertView is compared with a pf::AlertView filled by the same calls:
 * when the message is kContentPlaceholder, the content view takes the placeholder label's place
 * and the buttons move by the difference in height. LMLImageView is fed GIFs built in memory by
 * gifData, which checks its frames and durations and what it does with data that cannot be
 * decoded, with still pictures and with no data. LMLImageStyleView and LMLFocusView are checked
 * for their defaults and their rendered grey levels through greyAt, and LMLFocusView also for
 * setters called from a worker.
 */
#include "ViewsFixture.h"

#include "offerwall/SharedLibrary/LMLAlertView.h"
#include "offerwall/SharedLibrary/LMLFocusView.h"
#include "offerwall/SharedLibrary/LMLImageStyleView.h"
#include "offerwall/SharedLibrary/LMLImageView.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageSource.h"
#include "platform/ui/Label.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <thread>

namespace {

using LMLSmallViewsTest = tk::test::ViewsFixture;

std::shared_ptr<pf::Label> labelWithText(const pf::View& view, const std::string& text)
{
    // Searches direct subviews only and returns the first label whose text matches exactly, or
    // null.
    for (const auto& sub : view.subviews())
        if (auto label = std::dynamic_pointer_cast<pf::Label>(sub); label && label->text() == text)
            return label;
    return nullptr;
}

template <class Alert>
void fill(Alert& alert, const std::string& message)
{
    // Both alerts get the same title, message and three buttons, with Cancel at index 0 as the
    // cancel button, so their layouts can be compared button by button.
    alert.setTitle("Title");
    alert.setMessage(message);
    alert.setCancelButtonIndex(alert.addButtonWithTitle("Cancel"));
    alert.addButtonWithTitle("OK");
    alert.addButtonWithTitle("Later");
}

TEST_F(LMLSmallViewsTest, AlertContentTakesThePlaceholdersPlaceAndMovesTheButtons)
{
    // Two content heights, 120 and 5, so the content can be taller or shorter than the placeholder
    // label.
    for (double contentHeight : { 120.0, 5.0 }) {
        SCOPED_TRACE(contentHeight);
        auto plain = std::make_shared<pf::AlertView>();
        // The plain alert shows the placeholder as its message, which gives the label frame that
        // the content should replace.
        fill(*plain, LMLAlertView::kContentPlaceholder);
        plain->show();
        host->runPending();
        auto placeholder = labelWithText(*plain, LMLAlertView::kContentPlaceholder);
        ASSERT_TRUE(placeholder);

        auto alert = std::make_shared<LMLAlertView>();
        fill(*alert, LMLAlertView::kContentPlaceholder);
        auto content = std::make_shared<pf::View>(pf::Rect(0, 0, 250, contentHeight));
        alert->setContentView(content);
        alert->show();
        host->runPending();

        // d is how much shorter the content is than the placeholder; each button sits d higher
        // than in the plain alert, or lower when d is negative.
        double d = placeholder->frame().height() - contentHeight;
        EXPECT_FALSE(labelWithText(*alert, LMLAlertView::kContentPlaceholder));
        EXPECT_EQ(content->superview(), alert);
        // The content keeps its own width and height but takes the placeholder's origin.
        EXPECT_EQ(content->frame(), pf::Rect(placeholder->frame().origin, { 250, contentHeight }));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(alert->buttonAtIndex(i)->frame().y(), plain->buttonAtIndex(i)->frame().y() - d) << "button " << i;
        // The alert stays centred at (160, 230), the middle of a 320 × 460 area.
        EXPECT_EQ(alert->center(), tk::test::pointAt(160, 230));

        plain->dismissWithClickedButtonIndex_animated(0, false);
        alert->dismissWithClickedButtonIndex_animated(0, false);
        // Advancing the clock lets both dismissals finish before the next pass.
        host->advance(0.5);
    }
}

TEST_F(LMLSmallViewsTest, AlertWithoutPlaceholderKeepsItsLayout)
{
    auto plain = std::make_shared<pf::AlertView>();
    fill(*plain, "A message");
    plain->show();
    host->runPending();
    auto alert = std::make_shared<LMLAlertView>();
    fill(*alert, "A message");
    auto content = std::make_shared<pf::View>(pf::Rect(0, 0, 250, 120));
    alert->setContentView(content);
    alert->setUserData(std::make_shared<int>(7));
    alert->show();
    host->runPending();
    // A message that is not the placeholder leaves the content unused and the buttons where the
    // plain alert has them.
    EXPECT_FALSE(content->superview());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(alert->buttonAtIndex(i)->frame(), plain->buttonAtIndex(i)->frame());
    // User data set before show comes back unchanged.
    EXPECT_EQ(*std::static_pointer_cast<int>(alert->userData()), 7);
    plain->dismissWithClickedButtonIndex_animated(0, false);
    alert->dismissWithClickedButtonIndex_animated(0, false);
    host->advance(0.5);
}

// A GIF of 1 × 1 frames, each with the delay (hundredths of a second) in a graphic control
// extension, or none for a negative delay.
std::shared_ptr<const pf::Data> gifData(const std::vector<int>& delays)
{
    pf::Data gif = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255 };
    for (int delay : delays) {
        // A negative delay writes no timing block, so that frame carries no delay of its own.
        if (delay >= 0) {
            // The delay is split into a low and a high byte, so values above 255 hundredths still
            // fit.
            const std::uint8_t control[] = { 0x21, 0xF9, 4, 0, std::uint8_t(delay & 0xff), std::uint8_t(delay >> 8), 0, 0 };
            gif.insert(gif.end(), std::begin(control), std::end(control));
        }
        const std::uint8_t frame[] = { 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0 };
        gif.insert(gif.end(), std::begin(frame), std::end(frame));
    }
    gif.push_back(0x3B);
    // Returned as shared const data, the form that the image view's constructor and setImageData
    // take.
    return std::make_shared<const pf::Data>(std::move(gif));
}

TEST_F(LMLSmallViewsTest, GIFDataPlaysItsFrames)
{
    // Delays of 20, 30 and 5 hundredths add up to 0.55 seconds over three frames.
    auto view = std::make_shared<LMLImageView>(gifData({ 20, 30, 5 }));
    EXPECT_TRUE(view->isContentGIF());
    EXPECT_EQ(view->animationImages().size(), 3u);
    EXPECT_NEAR(view->animationDuration(), 0.55, 1e-6);
    EXPECT_EQ(view->animationRepeatCount(), 0);
    EXPECT_TRUE(view->isAnimating());
    // The animation starts at once with repeat count 0, shows the first frame as its image, and
    // sizes the view to the 1 × 1 picture.
    EXPECT_EQ(view->image(), view->animationImages().front());
    EXPECT_EQ(view->frame().size, tk::test::sizeOf(1, 1));
}

TEST_F(LMLSmallViewsTest, GIFFramesWithoutTimingCountATenthOfASecond)
{
    struct Case {
        std::vector<int> delays; // hundredths; negative: no timing block
        double duration;
    };
    // A frame with no timing block counts 0.1 seconds: three untimed frames give 0.3, and 0.2 +
    // 0.1 also gives 0.3, but explicit zero delays stay 0.
    for (const Case& c : { Case { { -1, -1, -1 }, 0.3 }, Case { { 20, -1 }, 0.3 }, Case { { 0, 0 }, 0.0 } }) {
        auto view = std::make_shared<LMLImageView>(gifData(c.delays));
        EXPECT_TRUE(view->isContentGIF());
        EXPECT_EQ(view->animationImages().size(), c.delays.size());
        // There is no SCOPED_TRACE here, so the message names the case by its frame count and
        // first delay.
        EXPECT_NEAR(view->animationDuration(), c.duration, 1e-6) << c.delays.size() << " frames, first " << c.delays.front();
    }
}

TEST_F(LMLSmallViewsTest, DataThatIsNoPictureKeepsThePicture)
{
    auto view = std::make_shared<LMLImageView>();
    auto gif = gifData({ 10, 10 });
    // A two-frame GIF sets both the image and the running animation.
    view->setImageData(gif);
    auto shown = view->image();
    ASSERT_TRUE(shown);
    auto junk = std::make_shared<const pf::Data>(pf::Data { 'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e' });
    // Data that decodes to no image is still stored, but the shown picture and the animation stay
    // as they were.
    view->setImageData(junk);
    EXPECT_EQ(view->imageData(), junk);
    EXPECT_EQ(view->image(), shown);
    EXPECT_TRUE(view->isAnimating());

    // A still picture stops the animation; no data clears everything.
    auto png = std::make_shared<const pf::Data>(shown->PNGRepresentation());
    // A PNG of the first frame is a still picture, which replaces the animation.
    view->setImageData(png);
    EXPECT_FALSE(view->isContentGIF());
    EXPECT_FALSE(view->isAnimating());
    EXPECT_TRUE(view->animationImages().empty());
    EXPECT_TRUE(view->image());
    // Null data leaves no picture and no GIF.
    view->setImageData(nullptr);
    EXPECT_FALSE(view->image());
    EXPECT_FALSE(view->isContentGIF());
}

TEST_F(LMLSmallViewsTest, StyleViewDefaultsFollowTheSizeAndTheDevice)
{
    // Each size maps to one expected value shared by connerRadius and borderBlankWidth; a zero
    // width gives 0.
    const std::vector<std::pair<pf::Size, double>> sizes = { { { 100, 300 }, 5 }, { { 400, 400 }, 10 }, { { 30, 30 }, 2 }, { { 0, 300 }, 0 } };
    for (auto [size, expected] : sizes) {
        LMLImageStyleView view(pf::Rect({ 0, 0 }, size));
        EXPECT_EQ(view.connerRadius(), expected) << size.width << " x " << size.height;
        EXPECT_EQ(view.borderBlankWidth(), expected);
        EXPECT_EQ(view.borderLineWidth(), 1.0);
        EXPECT_EQ(view.stype(), 0);
        EXPECT_FALSE(view.isShowShadow());
        // These defaults hold for every size: line width 1, stype 0, no shadow and an offset of 3
        // × 7.
        EXPECT_EQ(view.shadowOffset(), tk::test::sizeOf(3, 7));
    }

    // The model override makes the device report another model, which doubles the default offset
    // to 6 × 14; clearing it with nullopt keeps later code on the unmodified device.
    pf::DeviceInfo::setModelOverride("iPad3,4");
    LMLImageStyleView pad(pf::Rect(0, 0, 100, 100));
    EXPECT_EQ(pad.shadowOffset(), tk::test::sizeOf(6, 14));
    pf::DeviceInfo::setModelOverride(std::nullopt);

    // Showing the shadow copies the view's offset to the layer with opacity 0.9 and radius 3;
    // hiding it zeroes both the opacity and the offset.
    pad.setShowShadow(true);
    EXPECT_EQ(pad.layer()->shadowOffset(), tk::test::sizeOf(6, 14));
    EXPECT_EQ(pad.layer()->shadowOpacity(), 0.9);
    EXPECT_EQ(pad.layer()->shadowRadius(), 3.0);
    pad.setShowShadow(false);
    EXPECT_EQ(pad.layer()->shadowOpacity(), 0.0);
    EXPECT_EQ(pad.layer()->shadowOffset(), tk::test::sizeOf(0, 0));
}

// Counts its layout passes.
class CountingFocusView : public LMLFocusView {
public:
    using LMLFocusView::LMLFocusView;
    // Counts each pass without calling the base layout.
    void layoutSubviews() override { ++layouts; }
    int layouts = 0;
};

TEST_F(LMLSmallViewsTest, FocusViewDefaultsAndSettersFromAWorker)
{
    auto focus = std::make_shared<CountingFocusView>(pf::Rect(30, 40, 200, 100));
    // The default focus point is the middle of the view's own 200 × 100 bounds.
    EXPECT_EQ(focus->focusPoint(), tk::test::pointAt(100, 50));
    EXPECT_NEAR(focus->focusRadius(), 70.7107, 1e-3); // from (100, 50) to the origin (30, 40)
    EXPECT_NEAR(focus->focusOpacity(), 0.1, 1e-9);
    window->addSubview(focus);
    host->runPending();
    // The first layout must be done so the checks below see only the worker's requests.
    ASSERT_FALSE(focus->needsLayout());
    int layouts = focus->layouts;

    std::thread worker([focus] {
        focus->setFocusPoint({ 10, 20 });
        focus->setFocusRadius(40);
        focus->setFocusOpacity(0.5);
    });
    worker.join();
    EXPECT_FALSE(focus->needsLayout()); // queued to the main thread
    EXPECT_EQ(focus->focusPoint(), tk::test::pointAt(10, 20));
    EXPECT_EQ(focus->focusRadius(), 40);
    EXPECT_EQ(focus->focusOpacity(), 0.5);
    // No layout pass has run yet; the worker's setters only queued work.
    EXPECT_EQ(focus->layouts, layouts);
    host->runPending(); // the queued requests run, then the layout pass
    // Running the queue gives exactly one more pass for the three setters.
    EXPECT_EQ(focus->layouts, layouts + 1);
}

// The grey level of a point of the last rendered frame (two pixels a point).
double greyAt(pf::HeadlessHost& host, double x, double y)
{
    // The red channel stands for the grey level; the pixel is read at twice the point coordinates.
    host.renderFrame();
    return host.snapshot()->pixelAt(int(x * 2), int(y * 2)).r;
}

TEST_F(LMLSmallViewsTest, FocusViewDimsAroundAClearSpot)
{
    window->setBackgroundColor(pf::Color::white());
    auto focus = std::make_shared<LMLFocusView>(pf::Rect(0, 0, 200, 200));
    focus->setFocusPoint(tk::test::pointAt(100, 100));
    focus->setFocusRadius(80);
    focus->setFocusOpacity(0.5);
    window->addSubview(focus);
    EXPECT_NEAR(greyAt(*host, 100, 100), 1.0, 0.02); // clear inside 40 points
    // (135, 100) is 35 points from the centre, still inside the clear spot.
    EXPECT_NEAR(greyAt(*host, 135, 100), 1.0, 0.02);
    EXPECT_NEAR(greyAt(*host, 100, 190), 0.25, 0.02); // 75 % black beyond 80 points
    // (2, 2) is about 139 points from the centre, well past the radius.
    EXPECT_NEAR(greyAt(*host, 2, 2), 0.25, 0.02);
    // (160, 100) is 60 points out, between the clear spot and the full dimming, so its grey lies
    // strictly between the two.
    double between = greyAt(*host, 160, 100);
    EXPECT_GT(between, 0.3);
    EXPECT_LT(between, 0.95);
}

TEST_F(LMLSmallViewsTest, StyleViewFramesThePicture)
{
    window->setBackgroundColor(pf::Color::white());
    // A single-frame GIF with a zero delay, decoded to a still picture.
    auto black = pf::ImageSource::createWithData(*gifData({ 0 }))->imageAtIndex(0);
    ASSERT_TRUE(black);
    auto view = std::make_shared<LMLImageStyleView>(pf::Rect(0, 0, 100, 100)); // corner and gap 5
    window->addSubview(view);
    EXPECT_NEAR(greyAt(*host, 50, 50), 1.0, 0.02); // nothing drawn without a picture
    view->setImage(black);
    // Samples 3.2 points in from the top and left edges: inside the picture for the plain style,
    // and inside the card's gap for styles 1 and 2.
    struct Case {
        int stype;
        double atEdge, inGap;
    };
    // Plain: the picture fills the view. 1: a near-white card, the picture 6 points in.
    // 2: a 70 % grey card at 70 %, the picture 7 points in.
    for (const Case& c : { Case { 0, 0.0, 0.0 }, Case { 1, 0.99, 0.99 }, Case { 2, 0.79, 0.79 } }) {
        SCOPED_TRACE(c.stype);
        view->setStype(c.stype);
        // The centre shows the black picture in every style.
        EXPECT_NEAR(greyAt(*host, 50, 50), 0.0, 0.02);
        EXPECT_NEAR(greyAt(*host, 50, 3.2), c.inGap, 0.03);
        EXPECT_NEAR(greyAt(*host, 3.2, 50), c.atEdge, 0.03);
    }
    view->setHighlighted(true); // no highlighted picture: nothing drawn
    EXPECT_NEAR(greyAt(*host, 50, 50), 1.0, 0.02);
}

} // namespace
