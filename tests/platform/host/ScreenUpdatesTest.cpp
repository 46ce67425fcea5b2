// The screen is drawn only when something on it changed: on the headless host drawing frames as the
// desktop host's window does, a still screen draws none, each kind of change brings the frames it
// needs and no more, and the last frame always shows what a fresh drawing of the screen shows.
#include "HostTestSupport.h"
#include "tests/support/FrameCheck.h"

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

#include <cairo.h>

#include <functional>
#include <string>

using namespace pf;
using tk::test::framesOver;
using tk::test::staleInLastFrame;

namespace {

// Draws a square of its colour: what it shows changes only through its own drawRect.
class Canvas : public View {
public:
    using View::View;
    void drawRect(GraphicsContext& context, const Rect&) override
    {
        context.setFillColor(colour);
        context.fillRect({ 10, 10, 20, 20 });
    }
    Color colour = Color::red();
};

std::shared_ptr<Image> flatImage(const Color& colour)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
    cairo_paint(cr);
    cairo_destroy(cr);
    return Image::imageWithSurface(surface, 2);
}

class ScreenUpdatesTest : public test::PhoneWindowTest {
protected:
    void SetUp() override
    {
        over.reset();
        PhoneWindowTest::SetUp();
        host->setDrawsFrames(true);
        window->setBackgroundColor(Color::white());
        canvas = std::make_shared<Canvas>(Rect(10, 20, 60, 60));
        window->addSubview(canvas);
        square = std::make_shared<View>(Rect(80, 20, 60, 60));
        square->setBackgroundColor(Color::blue());
        window->addSubview(square);
        label = std::make_shared<Label>(Rect(10, 90, 200, 30));
        label->setText("一");
        window->addSubview(label);
        button = Button::buttonWithType(ButtonType::RoundedRect);
        button->setFrame(Rect(10, 130, 200, 44));
        button->setTitle_forState("按", ControlStateNormal);
        button->addAction([this](Control&) { label->setText("按了"); }, ControlEventTouchUpInside);
        window->addSubview(button);
        picture = std::make_shared<ImageView>(Rect(220, 20, 40, 40));
        picture->setImage(flatImage(Color::green()));
        window->addSubview(picture);
        spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
        spinner->setCenter({ 250, 110 });
        window->addSubview(spinner);
        scroll = std::make_shared<ScrollView>(Rect(10, 190, 300, 100));
        scroll->setContentSize({ 300, 1000 });
        for (int i = 0; i < 10; ++i) {
            auto stripe = std::make_shared<View>(Rect(0, i * 100, 300, 50));
            stripe->setBackgroundColor(Color::rgba(0.1 * i, 0.5, 1 - 0.1 * i));
            scroll->addSubview(stripe);
        }
        window->addSubview(scroll);
        // The screen comes up, and its first half second passes (a new screen takes no tap).
        host->advance(Application::kNewScreenTapDelay + 0.1);
    }

    std::shared_ptr<Canvas> canvas;
    std::shared_ptr<View> square;
    std::shared_ptr<Label> label;
    std::shared_ptr<Button> button;
    std::shared_ptr<ImageView> picture;
    std::shared_ptr<ActivityIndicatorView> spinner;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<Window> over;
};

TEST_F(ScreenUpdatesTest, AStillScreenDrawsNoFrameAndItsLastFrameIsCurrent)
{
    EXPECT_EQ(framesOver(*host, 1), 0u);
    EXPECT_EQ(staleInLastFrame(*host), "");
}

TEST_F(ScreenUpdatesTest, EachChangeBringsTheFramesItNeedsAndNothingShownIsStale)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        // Frames over the second after the change.
        unsigned frames;
    };
    const Case cases[] = {
        { "a view marked for display", [this] {
             canvas->colour = Color::black();
             canvas->setNeedsDisplay();
         }, 1 },
        { "a layer's value set directly", [this] { square->layer()->setCornerRadius(20); }, 1 },
        { "a layer's value set by key path", [this] {
             square->layer()->setValueForKeyPath("borderWidth", AnimationValue(4.0));
         }, 1 },
        { "a label's new text", [this] { label->setText("二"); }, 1 },
        { "a view hidden", [this] { square->setHidden(true); }, 1 },
        { "a view moved to the back", [this] { window->sendSubviewToBack(scroll); }, 1 },
        { "a view removed", [this] { square->removeFromSuperview(); }, 1 },
        { "a view added", [this] {
             auto more = std::make_shared<View>(Rect(150, 20, 30, 30));
             more->setBackgroundColor(Color::black());
             window->addSubview(more);
         }, 1 },
        { "a view laid out", [this] { window->setNeedsLayout(); }, 1 },
        { "an image loaded into an image view", [this] { picture->setImage(flatImage(Color::red())); }, 1 },
        { "a window shown over the others", [this] {
             over = std::make_shared<Window>(Rect(0, 300, 320, 100));
             over->setBackgroundColor(Color::yellow());
             over->makeVisible();
         }, 1 },
        // The button lights up and goes out, and its action sets the label: one frame shows it.
        { "a tap", [this] {
             Rect b = button->bounds();
             host->tapAtPoint(HeadlessHost::screenPoint(*button, { b.midX(), b.midY() }));
         }, 1 },
        // Half a second at 60 frames a second, and the frame of its end.
        { "an animation of half a second", [this] {
             View::animateWithDuration(0.5, [this] { square->setCenter({ 200, 50 }); });
         }, 31 },
        // The scroll's 0.3 s and the frame of its end (19), then, 0.3 s later, the indicator's fade
        // of 0.25 s and the frame of its end (16): nothing is drawn while the fade waits to start.
        { "an animated scroll", [this] { scroll->setContentOffset_animated({ 0, 400 }, true); }, 35 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_EQ(framesOver(*host, 1), 0u);
        c.change();
        EXPECT_EQ(framesOver(*host, 1), c.frames);
        EXPECT_EQ(staleInLastFrame(*host), "");
        EXPECT_EQ(framesOver(*host, 1), 0u) << "the screen is still again";
    }
}

// Something that keeps changing brings a frame for each change: a spinner's twelve steps a second.
TEST_F(ScreenUpdatesTest, ASpinnerDrawsEachOfItsSteps)
{
    spinner->startAnimating();
    EXPECT_EQ(framesOver(*host, 1), 12u);
    EXPECT_EQ(staleInLastFrame(*host), "");
    spinner->stopAnimating();
    host->advance(0.1);
    EXPECT_EQ(framesOver(*host, 1), 0u);
}

} // namespace
