/*
 * Exercises the progress overlay on the headless host, covering its defaults, grace and minimum
 * show times, animated show and hide, the class helpers that find, count and hide overlays on a
 * view, and the layout of indicator and labels. It also covers the indicator each mode picks, work
 * run on another thread or queue, and the round view's drawing. Setters called off the main thread
 * only take effect once the main run loop runs. Tests waiting on such work therefore pump it with
 * runUntil rather than advancing the host clock.
 */
#include "WidgetTestSupport.h"

#include "app/widgets/ProgressOverlay.h"
#include "app/widgets/ProgressOverlayRoundView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/Label.h"

#include <chrono>
#include <future>
#include <thread>

using namespace widgets::test;

namespace {

using ProgressOverlayTest = WidgetTest;

class RecordingDelegate : public ProgressOverlayDelegate {
public:
    // Keeps a raw pointer to each overlay reported hidden, in order, so tests can check it was
    // called once and for which overlay. The pointers are only compared.
    void hudWasHidden(ProgressOverlay& hud) override { hidden.push_back(&hud); }
    std::vector<ProgressOverlay*> hidden;
};

// Runs the main run loop until the condition holds, for work finishing on other threads; real
// time is capped at 10 s.
template <class Condition>
bool runUntil(pf::HeadlessHost& host, Condition condition)
{
    // The deadline uses real time, because the host clock does not move while other threads work.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Each pass runs main-thread work posted by other threads; yield gives those threads a
        // chance to progress.
        host.runPending();
        std::this_thread::yield();
    }
    return true;
}

std::shared_ptr<ProgressOverlay> overlayOn(const std::shared_ptr<pf::View>& view)
{
    // The overlay takes the view's bounds as its frame, as the defaults test checks, and is added
    // on top of the view's subviews.
    auto hud = ProgressOverlay::initWithView(view);
    view->addSubview(hud);
    return hud;
}

} // namespace

TEST_F(ProgressOverlayTest, StartsHiddenWithItsDefaults)
{
    auto hud = overlayOn(appWindow);
    // The overlay starts transparent until shown.
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_EQ(hud->frame(), appWindow->bounds());
    EXPECT_EQ(hud->mode(), ProgressOverlayModeIndeterminate);
    EXPECT_EQ(hud->opacity(), 0.8);
    EXPECT_EQ(hud->margin(), 20);
    EXPECT_EQ(hud->labelFont().pointSize(), 16);
    EXPECT_EQ(hud->detailsLabelFont().pointSize(), 12);
    auto spinner = std::dynamic_pointer_cast<pf::ActivityIndicatorView>(hud->indicator());
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner->activityIndicatorViewStyle(), pf::ActivityIndicatorViewStyle::WhiteLarge);
    EXPECT_EQ(hud->label()->numberOfLines(), 1);
    EXPECT_EQ(hud->detailsLabel()->numberOfLines(), 0);
}

TEST_F(ProgressOverlayTest, WithAGraceTimeItShowsOnlyWhenATaskIsStillRunningThen)
{
    for (bool task : { true, false }) {
        SCOPED_TRACE(task);
        auto hud = overlayOn(appWindow);
        // Timeline with a grace time of 1: nothing at 0.9 s. At 1.1 s the grace time has passed,
        // and by 1.5 s the fade-in is done, but only if a task was still marked in progress.
        hud->setGraceTime(1);
        hud->setTaskInProgress(task);
        hud->show(true);
        host->advance(0.9);
        EXPECT_EQ(hud->alpha(), 0) << "nothing during the grace time";
        EXPECT_FALSE(hud->showStarted());
        host->advance(0.2);
        host->advance(0.4);
        EXPECT_EQ(hud->alpha(), task ? 1 : 0);
        EXPECT_EQ(bool(hud->showStarted()), task);
        hud->removeFromSuperview();
    }
}

TEST_F(ProgressOverlayTest, AHideSoonAfterShowingWaitsForTheMinimumShowTime)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto hud = overlayOn(appWindow);
    hud->setDelegate(delegate);
    // Timeline: shown at 0, hide asked at 0.2 is deferred, still shown at 0.95, and gone by 1.05,
    // past the 1 s minimum. The delegate is told once.
    hud->setMinShowTime(1);
    hud->show(false);
    EXPECT_EQ(hud->alpha(), 1);
    host->advance(0.2);
    hud->hide(false);
    EXPECT_EQ(hud->alpha(), 1);
    EXPECT_TRUE(hud->minShowTimer());
    host->advance(0.75);
    EXPECT_EQ(hud->alpha(), 1) << "0.95 s shown";
    EXPECT_TRUE(delegate->hidden.empty());
    host->advance(0.1);
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_EQ(delegate->hidden, (std::vector<ProgressOverlay*> { hud.get() }));
    EXPECT_TRUE(hud->isFinished());
}

TEST_F(ProgressOverlayTest, HidingUnanimatedOrNeverShownFinishesAtOnce)
{
    struct Case {
        bool shown, animated;
    };
    // Shown without animation, or never shown (animated or not), hide finishes synchronously.
    // Alpha drops, the delegate and completion run once, and the overlay leaves its superview.
    for (auto c : { Case { true, false }, Case { false, true }, Case { false, false } }) {
        SCOPED_TRACE(testing::Message() << c.shown << c.animated);
        auto delegate = std::make_shared<RecordingDelegate>();
        auto hud = overlayOn(appWindow);
        hud->setDelegate(delegate);
        int completions = 0;
        hud->setCompletionBlock([&] { ++completions; });
        hud->setRemoveFromSuperViewOnHide(true);
        if (c.shown)
            hud->show(false);
        hud->hide(c.animated);
        EXPECT_EQ(hud->alpha(), 0);
        EXPECT_EQ(delegate->hidden.size(), 1u);
        EXPECT_EQ(completions, 1);
        // The completion block is cleared after it runs, so it cannot run twice.
        EXPECT_FALSE(hud->completionBlock()) << "the completion runs once";
        EXPECT_FALSE(hud->superview());
    }
}

TEST_F(ProgressOverlayTest, AnimatedShowAndHideMoveAlphaAndZoom)
{
    auto hud = overlayOn(appWindow);
    hud->setAnimationType(ProgressOverlayAnimationZoom);
    hud->show(true);
    EXPECT_EQ(hud->alpha(), 1);
    host->advance(0.01);
    // 0.01 s in, the zoom entrance is still above 1.3 on its way down from 1.5.
    EXPECT_GT(hud->layer()->presentation().transform.a, 1.3) << "comes in from 1.5 times its size";
    host->advance(0.4);
    EXPECT_EQ(hud->layer()->presentation().transform, pf::AffineTransform::identity());
    hud->hide(true);
    // An animated hide sets the model values at once, alpha 0.02 and a 0.5 scale, while the
    // animation plays. The overlay counts as finished only once the animation ends.
    EXPECT_EQ(hud->alpha(), 0.02);
    EXPECT_EQ(hud->transform(), pf::AffineTransform::makeScale(0.5, 0.5));
    EXPECT_FALSE(hud->isFinished());
    host->advance(0.4);
    EXPECT_TRUE(hud->isFinished());
    EXPECT_EQ(hud->alpha(), 0);
}

TEST_F(ProgressOverlayTest, HideAllHUDsForViewHidesAndRemovesEveryPanelAndCountsThem)
{
    auto view = std::make_shared<pf::View>(pf::Rect(0, 0, 320, 480));
    appWindow->addSubview(view);
    EXPECT_EQ(ProgressOverlay::hideAllHUDsForView_animated(view, true), 0u);

    auto other = std::make_shared<pf::View>(pf::Rect(0, 0, 10, 10));
    // The unrelated view is added between the two overlays, so the helpers must skip it.
    // HUDForView returns the last overlay added.
    auto first = ProgressOverlay::showHUDAddedTo_animated(view, true);
    view->addSubview(other);
    auto second = ProgressOverlay::showHUDAddedTo_animated(view, false);
    EXPECT_EQ(ProgressOverlay::allHUDsForView(view), (std::vector<std::shared_ptr<ProgressOverlay>> { first, second }));
    EXPECT_EQ(ProgressOverlay::HUDForView(view), second);
    host->advance(0.5);

    EXPECT_EQ(ProgressOverlay::hideAllHUDsForView_animated(view, true), 2u);
    // hideAll turns on removal on hide, so each overlay leaves its view once its fade ends, not at
    // the call.
    EXPECT_TRUE(first->removeFromSuperViewOnHide());
    EXPECT_EQ(first->superview(), view) << "still fading";
    host->advance(0.5);
    EXPECT_FALSE(first->superview());
    EXPECT_FALSE(second->superview());
    EXPECT_EQ(view->subviews(), (std::vector<std::shared_ptr<pf::View>> { other }));
    EXPECT_EQ(ProgressOverlay::hideAllHUDsForView_animated(view, true), 0u);
    // With no overlay left, the single-overlay hide reports false.
    EXPECT_FALSE(ProgressOverlay::hideHUDForView_animated(view, true));
}

TEST_F(ProgressOverlayTest, HideHUDForViewAfterDelayTakesTheTopPanel)
{
    auto view = std::make_shared<pf::View>(pf::Rect(0, 0, 320, 480));
    auto below = ProgressOverlay::showHUDAddedTo_animated(view, false);
    auto top = ProgressOverlay::showHUDAddedTo_animated(view, false);
    // With a 2 s delay the top overlay is still there at 1.9 s and gone by 2.1 s; the one below it
    // is untouched.
    EXPECT_TRUE(ProgressOverlay::hideHUDForView_animated_afterDelay(view, false, 2));
    host->advance(1.9);
    EXPECT_EQ(top->superview(), view);
    host->advance(0.2);
    EXPECT_FALSE(top->superview());
    EXPECT_EQ(below->superview(), view);
}

TEST_F(ProgressOverlayTest, TheGameScreensPanelLaysOutLabelAndDetailsInADimmedBox)
{
    auto screen = std::make_shared<pf::View>(pf::Rect(0, 0, 320, 480));
    appWindow->addSubview(screen);
    auto hud = ProgressOverlay::initWithView(screen);
    screen->addSubview(hud);
    hud->setLabelText("请耐心等待");
    hud->setDetailsLabelText("这会花费一些时间");
    hud->setDimBackground(true);
    hud->show(true);
    host->advance(0.5);

    EXPECT_EQ(hud->label()->text(), "请耐心等待");
    EXPECT_EQ(hud->detailsLabel()->text(), "这会花费一些时间");
    auto indicator = hud->indicator()->frame();
    auto label = hud->label()->frame();
    auto details = hud->detailsLabel()->frame();
    // The indicator is 37 × 37 with 4 between the rows, and the box adds a 20 margin on each side,
    // hence +40 on both axes.
    EXPECT_EQ(indicator.size, (pf::Size { 37, 37 }));
    EXPECT_EQ(label.y(), indicator.maxY() + 4);
    EXPECT_EQ(details.y(), label.maxY() + 4);
    double contentHeight = 37 + 4 + label.height() + 4 + details.height();
    double contentWidth = std::max({ 37.0, label.width(), details.width() });
    EXPECT_EQ(hud->size(), (pf::Size { contentWidth + 40, contentHeight + 40 }));
    // The box is centred vertically with rounding, and the indicator starts 20 below its top.
    EXPECT_EQ(indicator.y(), std::round((480 - hud->size().height) / 2) + 20);
    EXPECT_EQ(indicator.x(), std::round((320 - 37) / 2.0));

    auto shot = host->snapshot();
    // Box: black at 0.8 over the window's blue; edges: the gradient darkens them.
    EXPECT_LT(shot->pixelAt(2 * 160, 2 * int(std::round((480 - hud->size().height) / 2) + 5)).b, 0.25);
    EXPECT_LT(shot->pixelAt(2, 2).b, 0.4);
    // 180 points from the centre, with a radius of 320: black at 0.75 × 180 / 320.
    EXPECT_NEAR(shot->pixelAt(2 * 160, 2 * 60).b, 0.8 * (1 - 0.75 * 180 / 320), 0.03);
}

TEST_F(ProgressOverlayTest, TextOnlyWithoutTextIsTheMarginsRaisedToMinSize)
{
    struct Case {
        pf::Size minSize, expected;
        bool square;
    };
    // An empty or zero min size leaves the text-only box at twice the 20 margin, 40 × 40; a larger
    // min size replaces it.
    for (auto c : { Case { {}, { 40, 40 }, false }, Case { { 100, 60 }, { 100, 60 }, false },
                    Case { { 0, 0 }, { 40, 40 }, true } }) {
        auto hud = overlayOn(appWindow);
        hud->setMode(ProgressOverlayModeText);
        EXPECT_FALSE(hud->indicator());
        hud->setMinSize(c.minSize);
        hud->setSquare(c.square);
        // Both layout calls run explicitly, so the size is computed without showing the overlay.
        hud->layoutIfNeeded();
        hud->layoutSubviews();
        EXPECT_EQ(hud->size(), c.expected);
        hud->removeFromSuperview();
    }
}

TEST_F(ProgressOverlayTest, ModesPickTheirIndicators)
{
    auto hud = overlayOn(appWindow);
    hud->setMode(ProgressOverlayModeDeterminate);
    // Determinate mode uses the round view as a filled pie. Annular mode keeps that same view and
    // switches its flag.
    auto pie = std::dynamic_pointer_cast<ProgressOverlayRoundView>(hud->indicator());
    ASSERT_TRUE(pie);
    EXPECT_FALSE(pie->isAnnular());
    hud->setProgress(0.4);
    EXPECT_EQ(pie->progress(), 0.4);
    hud->setMode(ProgressOverlayModeAnnularDeterminate);
    EXPECT_EQ(hud->indicator(), pie) << "the round view is kept";
    EXPECT_TRUE(pie->isAnnular());
    auto custom = std::make_shared<pf::View>(pf::Rect(0, 0, 50, 20));
    hud->setCustomView(custom);
    // The custom view replaces the round view as a subview, and text mode removes any indicator.
    hud->setMode(ProgressOverlayModeCustomView);
    EXPECT_EQ(hud->indicator(), custom);
    EXPECT_EQ(custom->superview(), hud);
    EXPECT_FALSE(pie->superview());
    hud->setMode(ProgressOverlayModeText);
    EXPECT_FALSE(hud->indicator());
    EXPECT_FALSE(custom->superview());
}

TEST_F(ProgressOverlayTest, PropertiesSetOnAnotherThreadReachTheLabelsOnTheMainThread)
{
    auto hud = overlayOn(appWindow);
    // Joining makes sure the setter has returned. The label changes only when main-thread work
    // runs.
    std::thread([&] { hud->setLabelText("from afar"); }).join();
    EXPECT_EQ(hud->label()->text(), "") << "not yet: the main thread applies it";
    ASSERT_TRUE(runUntil(*host, [&] { return hud->label()->text() == "from afar"; }));
}

TEST_F(ProgressOverlayTest, ABlockTaskShowsThePanelUntilItEndsThenRunsTheCompletion)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto hud = overlayOn(appWindow);
    hud->setDelegate(delegate);
    std::promise<void> release;
    auto released = release.get_future().share();
    bool completed = false;
    // The block runs on the serial queue and blocks until released. The completion runs once the
    // overlay has hidden.
    hud->showAnimated_whileExecutingBlock_onQueue_completionBlock(
        false, [released] { released.wait(); }, pf::DispatchQueue::createSerial("task"), [&] { completed = true; });
    EXPECT_TRUE(hud->taskInProgress());
    EXPECT_EQ(hud->alpha(), 1);
    host->advance(5);
    EXPECT_EQ(hud->alpha(), 1) << "shown while the task runs";
    release.set_value();
    ASSERT_TRUE(runUntil(*host, [&] { return completed; }));
    EXPECT_FALSE(hud->taskInProgress());
    // When the task ends, the overlay drops its indicator, hides and tells the delegate once.
    EXPECT_FALSE(hud->indicator());
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_EQ(delegate->hidden.size(), 1u);
}

namespace {

struct Worker {
    // Appends the current thread's name, so the test can see which thread ran it.
    void work(const std::shared_ptr<std::string>& note) { *note += " done on " + pf::Thread::currentName(); }
};

} // namespace

TEST_F(ProgressOverlayTest, AThreadTaskRunsTheTargetsMethodWithTheArgument)
{
    auto hud = overlayOn(appWindow);
    hud->setRemoveFromSuperViewOnHide(true);
    auto note = std::make_shared<std::string>("work");
    // The method runs on a thread named "ProgressOverlay"; leaving the superview marks the end,
    // because removal on hide is on.
    hud->showWhileExecuting_onTarget_withObject_animated(&Worker::work, std::make_shared<Worker>(), note, false);
    ASSERT_TRUE(runUntil(*host, [&] { return !hud->superview(); }));
    EXPECT_EQ(*note, "work done on ProgressOverlay");
    EXPECT_EQ(note.use_count(), 1) << "the argument is let go";
}

TEST_F(ProgressOverlayTest, AQuarterPieStartsAtTwelveOClock)
{
    // A new round view defaults to 37 × 37.
    auto pie = std::make_shared<ProgressOverlayRoundView>();
    EXPECT_EQ(pie->bounds(), pf::Rect(0, 0, 37, 37));
    pie->setProgress(0.25);
    // Drawing at scale 1 on black makes pixel coordinates equal points, so only pixels the pie lit
    // turn bright.
    pf::ImageContext image({ 37, 37 }, false, 1);
    image.context().setFillColor(pf::Color::black());
    image.context().fillRect({ 0, 0, 37, 37 });
    pie->drawRect(image.context(), pie->bounds());
    auto shot = image.image();
    auto brightness = [&](int x, int y) { return shot->pixelAt(x, y).r; };
    // A quarter filled clockwise from twelve o'clock covers the area right of and above the centre
    // at 18.5.
    EXPECT_GT(brightness(25, 10), 0.9) << "upper right quarter is filled";
    EXPECT_LT(brightness(10, 10), 0.3) << "upper left is not";
    EXPECT_LT(brightness(25, 27), 0.3) << "lower right is not";
    EXPECT_LT(brightness(10, 27), 0.3);

    // Annular mode draws a ring. At a quarter, three o'clock on the rim is lit, the inside stays
    // dark, and nine o'clock shows only the faint track.
    pie->setAnnular(true);
    pf::ImageContext ring({ 37, 37 }, false, 1);
    ring.context().setFillColor(pf::Color::black());
    ring.context().fillRect({ 0, 0, 37, 37 });
    pie->drawRect(ring.context(), pie->bounds());
    auto ringShot = ring.image();
    EXPECT_GT(ringShot->pixelAt(34, 18).r, 0.9) << "three o'clock on the ring is lit";
    EXPECT_LT(ringShot->pixelAt(25, 10).r, 0.3) << "inside the ring stays empty";
    EXPECT_LT(ringShot->pixelAt(3, 18).r, 0.3) << "nine o'clock only faintly";
}
