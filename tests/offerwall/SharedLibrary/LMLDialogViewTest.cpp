/*
 * Tests that a dialog view runs its hooks, delegate calls and animation steps in a fixed order for
 * each transition code, follows the status bar only while up, and is freed once closed.
 * RecordingDialog overrides each hook to append a name to a log before calling the base.
 * RecordingDelegate appends to the same log, so one list holds the interleaved order of hook and
 * delegate calls. The fixture builds one dialog per test and clears the log after setup. taken()
 * hands a test the entries since its last call and empties the log, so each check sees only what
 * the last step did. host->advance drives the animations forward in host time.
 */
#include "ViewsFixture.h"

#include "offerwall/SharedLibrary/LMLDialogView.h"
#include "offerwall/SharedLibrary/LMLLayout.h"
#include "platform/foundation/Random.h"
#include "platform/ui/LayerState.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

#include <gmock/gmock.h>

#include <cmath>

using ::testing::ElementsAreArray;
using Log = std::vector<std::string>;

namespace {

// Writes each hook and delegate call into a shared log, then does what the base does.
class RecordingDialog : public LMLDialogView {
public:
    // The log is shared with the fixture and the delegate, so entries from all three land in one
    // ordered list.
    RecordingDialog(const pf::Rect& frame, std::shared_ptr<Log> log) : LMLDialogView(frame), log_(std::move(log)) { }

    // Each override uses the comma operator to log its name first and then run the base. The log
    // therefore shows the order in which hooks are entered, before anything the base calls from
    // inside them.
    void _setup() override { add("_setup"), LMLDialogView::_setup(); }
    void _addObservers() override { add("_addObservers"), LMLDialogView::_addObservers(); }
    void _removeObservers() override { add("_removeObservers"), LMLDialogView::_removeObservers(); }
    // The flag is written as YES or NO, so the expected lists can tell a sizing that applies its
    // result from one that does not.
    void _sizeToFitOrientation(bool apply) override { add(std::string("_sizeToFitOrientation ") + (apply ? "YES" : "NO")), LMLDialogView::_sizeToFitOrientation(apply); }
    void _deviceOrientationDidChange(const pf::Notification& n) override { add("_deviceOrientationDidChange"), LMLDialogView::_deviceOrientationDidChange(n); }
    void _appDidEnterBackground(const pf::Notification& n) override { add("_appDidEnterBackground"), LMLDialogView::_appDidEnterBackground(n); }
    void _appWillEnterForeground(const pf::Notification& n) override { add("_appWillEnterForeground"), LMLDialogView::_appWillEnterForeground(n); }
    void _willShowInView(const std::shared_ptr<pf::View>& v) override { add("_willShowInView"), LMLDialogView::_willShowInView(v); }
    void _didShowInView(const std::shared_ptr<pf::View>& v) override { add("_didShowInView"), LMLDialogView::_didShowInView(v); }
    void _willDismissFromView(const std::shared_ptr<pf::View>& v) override { add("_willDismissFromView"), LMLDialogView::_willDismissFromView(v); }
    void _didDismissFromView(const std::shared_ptr<pf::View>& v) override
    {
        // A dismissal given no view is logged with " (none)", so a null view shows up in the
        // expected lists instead of passing unseen.
        add(std::string("_didDismissFromView") + (v ? "" : " (none)"));
        LMLDialogView::_didDismissFromView(v);
    }
    void _showUsingAnimationZoomIn() override { add("zoom in"), LMLDialogView::_showUsingAnimationZoomIn(); }
    void _showUsingAnimationZoomOut() override { add("zoom out"), LMLDialogView::_showUsingAnimationZoomOut(); }
    void _showUsingAnimationFade() override { add("fade in"), LMLDialogView::_showUsingAnimationFade(); }
    void _showUsingAnimationPushFromBottom() override { add("push from bottom"), LMLDialogView::_showUsingAnimationPushFromBottom(); }
    void _showUsingAnimationPushFromTop() override { add("push from top"), LMLDialogView::_showUsingAnimationPushFromTop(); }
    void _hideUsingAnimationZoomOut() override { add("hide zoom out"), LMLDialogView::_hideUsingAnimationZoomOut(); }
    void _hideUsingAnimationZoomIn() override { add("hide zoom in"), LMLDialogView::_hideUsingAnimationZoomIn(); }
    void _hideUsingAnimationFade() override { add("fade out"), LMLDialogView::_hideUsingAnimationFade(); }
    void _hideUsingAnimationRevealToTop() override { add("reveal to top"), LMLDialogView::_hideUsingAnimationRevealToTop(); }
    void _hideUsingAnimationRevealToBottom() override { add("reveal to bottom"), LMLDialogView::_hideUsingAnimationRevealToBottom(); }
    void _dismissViewController() override { add("_dismissViewController"), LMLDialogView::_dismissViewController(); }

    using LMLDialogView::platformViewController;
    using LMLDialogView::showingFlag;

private:
    // Pushes onto the shared log with no locking; every caller in these tests runs on the test
    // thread.
    void add(const std::string& what) { log_->push_back(what); }
    std::shared_ptr<Log> log_;
};

// Logs the four delegate callbacks into the dialog's log, so "will appear" and the like can be
// checked against the hooks around them.
class RecordingDelegate : public LMLDialogViewDelegate {
public:
    explicit RecordingDelegate(std::shared_ptr<Log> log) : log_(std::move(log)) { }
    void adDialogViewWillAppear(LMLDialogView&) override { log_->push_back("will appear"); }
    void adDialogViewDidAppear(LMLDialogView&) override { log_->push_back("did appear"); }
    void adDialogViewWillDisappear(LMLDialogView&) override { log_->push_back("will disappear"); }
    void adDialogViewDidDisappear(LMLDialogView&) override { log_->push_back("did disappear"); }

private:
    std::shared_ptr<Log> log_;
};

class LMLDialogViewTest : public tk::test::ViewsFixture {
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        // Making the dialog already runs _setup, which writes to the log; the clear below removes
        // that entry so tests start from an empty log.
        dialog = LMLDialogView::initWithFrame<RecordingDialog>(pf::Rect(), log);
        // The fixture keeps the delegate alive through its own shared_ptr. A test that resets that
        // pointer checks what happens once the delegate is gone.
        dialog->setDelegate(delegate);
        log->clear();
    }
    void TearDown() override
    {
        // Resets the scripted random values to an empty list, so values scripted by one test
        // cannot reach the next.
        pf::Random::script({});
        // A dialog that is up and the window it keeps hold each other until it is hidden.
        if (dialog)
            dialog->hide(false);
        // Dropped only after the hide above, which ends the mutual hold between a shown dialog and
        // its window.
        dialog.reset();
        ViewsFixture::TearDown();
    }
    // Copies the log and then clears it, so consecutive calls return disjoint slices. Calling it
    // and ignoring the result discards entries a test does not check.
    Log taken()
    {
        Log out = *log;
        log->clear();
        return out;
    }

    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(log);
    std::shared_ptr<RecordingDialog> dialog;
};

// Uses its own log because the fixture's log was cleared after its dialog was made; exactly one
// "_setup" entry must come from creation.
TEST_F(LMLDialogViewTest, SetupRunsOnceWhenMade)
{
    auto fresh = std::make_shared<Log>();
    auto made = LMLDialogView::initWithFrame<RecordingDialog>(pf::Rect(0, 0, 10, 10), fresh);
    EXPECT_THAT(*fresh, ElementsAreArray({ "_setup" }));
}

// One row per transition code: the entries expected at once and after the animation, for show and
// for hide, plus where the close leaves the dialog.
struct CodeCase {
    int code;
    Log showAtOnce, showAtEnd, hideAtOnce, hideAtEnd;
    double alphaAfterHide = 1, moveAfterHide = 0; // where the close leaves the dialog
};

TEST_F(LMLDialogViewTest, EachCodeCallsHooksDelegateAndTransitionInOrder)
{
    // Building blocks shared by every row: sizing, the will-show hook and the delegate come first
    // on each show.
    const Log willShow = { "_sizeToFitOrientation YES", "_willShowInView", "will appear" };
    const Log didShow = { "_didShowInView", "did appear" };
    const Log willHide = { "_willDismissFromView", "will disappear" };
    // On close, the view controller is dismissed before the did-dismiss hook and the delegate hear
    // of it.
    const Log didHide = { "_dismissViewController", "_didDismissFromView", "did disappear" };
    // Concatenates the blocks in the order given, so each row reads as the sequence of phases.
    auto join = [](std::initializer_list<Log> parts) {
        Log out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Code 0 runs show and hide with no animation, so everything lands at once and both AtEnd
    // lists are empty. Every other code logs its animation and _addObservers at once, with the
    // did-show and did-hide entries only after a second. Code 7 expects the same entries and end
    // state as 3. After the close, code 2 and code 3 leave alpha 0, code 4 leaves the dialog
    // shifted 460 down, and code 5 leaves it shifted 460 up.
    const std::vector<CodeCase> cases = {
        { 0, join({ willShow, didShow, { "_addObservers" } }), {}, join({ willHide, didHide, { "_removeObservers" } }), {}, 1, 0 },
        { 1, join({ willShow, { "zoom in", "_addObservers" } }), didShow, join({ willHide, { "hide zoom out", "_removeObservers" } }), didHide, 1, 0 },
        { 2, join({ willShow, { "zoom out", "_addObservers" } }), didShow, join({ willHide, { "hide zoom in", "_removeObservers" } }), didHide, 0, 0 },
        { 3, join({ willShow, { "fade in", "_addObservers" } }), didShow, join({ willHide, { "fade out", "_removeObservers" } }), didHide, 0, 0 },
        { 4, join({ willShow, { "push from bottom", "_addObservers" } }), didShow, join({ willHide, { "reveal to top", "_removeObservers" } }), didHide, 1, 460 },
        { 5, join({ willShow, { "push from top", "_addObservers" } }), didShow, join({ willHide, { "reveal to bottom", "_removeObservers" } }), didHide, 1, -460 },
        { 7, join({ willShow, { "fade in", "_addObservers" } }), didShow, join({ willHide, { "fade out", "_removeObservers" } }), didHide, 0, 0 },
    };
    // The same dialog is reused for every code, so each pass also checks that a dialog hidden by
    // the previous code shows again normally.
    for (const auto& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        dialog->showWithAnimation(c.code);
        EXPECT_THAT(taken(), ElementsAreArray(c.showAtOnce));
        EXPECT_TRUE(dialog->isShowing());
        EXPECT_EQ(dialog->transition(), c.code);
        ASSERT_TRUE(dialog->superview());
        // A window show puts the dialog inside the platform view controller's view, which the
        // fixture's window holds.
        EXPECT_EQ(dialog->superview(), dialog->platformViewController()->view());
        EXPECT_EQ(dialog->window(), window);
        // One second of host time is enough for every transition here to end, as the AtEnd lists
        // require.
        host->advance(1.0);
        EXPECT_THAT(taken(), ElementsAreArray(c.showAtEnd));
        EXPECT_EQ(dialog->alpha(), 1.0);
        EXPECT_TRUE(dialog->transform().isIdentity());
        // Whatever the code, once up the dialog's frame is the application frame moved 20 points
        // up.
        EXPECT_EQ(dialog->frame(), pf::Screen::mainScreen().applicationFrame().offsetBy(0, -20));

        // Observed while up: the app leaving for the background reaches the hook.
        host->pressHomeButton();
        host->returnToForeground();
        EXPECT_THAT(taken(), ElementsAreArray({ "_appDidEnterBackground", "_appWillEnterForeground" }));

        // Closing with the code used to show it picks the matching close animation, such as zoom
        // in paired with zoom out.
        dialog->hideWithAnimation(dialog->transition());
        EXPECT_THAT(taken(), ElementsAreArray(c.hideAtOnce));
        EXPECT_FALSE(dialog->isShowing());
        host->advance(1.0);
        EXPECT_THAT(taken(), ElementsAreArray(c.hideAtEnd));
        EXPECT_EQ(dialog->alpha(), c.alphaAfterHide);
        // Applying the transform to the origin gives the vertical shift left by the close: 460 for
        // code 4, -460 for code 5, 0 otherwise.
        EXPECT_NEAR(dialog->transform().apply(tk::test::pointAt(0, 0)).y, c.moveAfterHide, 1e-6);
        EXPECT_FALSE(dialog->superview());
        EXPECT_FALSE(dialog->window());
        // The controller's view is both hidden and removed, so nothing of the dialog stays in the
        // window.
        EXPECT_TRUE(dialog->platformViewController()->view()->isHidden());
        EXPECT_FALSE(dialog->platformViewController()->view()->superview());

        // No longer observed.
        host->pressHomeButton();
        host->returnToForeground();
        EXPECT_THAT(taken(), ElementsAreArray(Log {}));
    }
}

// Samples the presentation state one frame into each show, then checks that the two zoom closes
// pass through their intermediate scale.
TEST_F(LMLDialogViewTest, TransitionsStartAndPassWhereTheySay)
{
    // What the screen shows one frame into each show: opacity, the scale of a 100-point line and
    // the vertical shift.
    struct ShowStart {
        int code;
        double opacity, scale, shift;
    };
    // One frame of host time is short enough that each show is still near its starting values.
    const double frame = pf::HeadlessHost::kFrameInterval;
    // Rows are code, opacity, scale and shift at the start. Code 1 starts invisible at scale 0,
    // code 2 at three times size, code 3 invisible at full size, and codes 4 and 5 opaque but
    // shifted 460 down or up.
    for (const ShowStart& s : { ShowStart { 1, 0, 0, 0 }, ShowStart { 2, 0, 3, 0 }, ShowStart { 3, 0, 1, 0 },
                                ShowStart { 4, 1, 1, 460 }, ShowStart { 5, 1, 1, -460 } }) {
        SCOPED_TRACE(s.code);
        dialog->showWithAnimation(s.code);
        host->advance(frame);
        // Presentation state is what is on screen mid-animation, unlike alpha() and transform()
        // used elsewhere, which give where the dialog ends.
        pf::LayerState shown = dialog->layer()->presentation();
        EXPECT_NEAR(shown.opacity, s.opacity, 0.05);
        // Passing a 100-point width through the transform gives the scale: a start at 3 reads
        // about 300, with 10 points of slack.
        EXPECT_NEAR(shown.transform.apply(tk::test::sizeOf(100, 0)).width, 100 * s.scale, 10);
        EXPECT_NEAR(shown.transform.apply(tk::test::pointAt(0, 0)).y, s.shift, 10);
        host->advance(1.0);
        // Closing at once leaves the dialog ready for the next code in the loop.
        dialog->hide(false);
    }
    // The zoom closes pass through 0.4 and 1.5 at the end of their first step.
    for (auto [code, scale] : { std::pair { 1, 0.4 }, std::pair { 2, 1.5 } }) {
        dialog->show(false);
        dialog->hideWithAnimation(code);
        // Half a frame past the first zoom step lands the sample just after that step ends, where
        // the scale should be 0.4 for code 1 or 1.5 for code 2.
        host->advance(LMLDialogView::kZoomHideStepDuration + frame / 2);
        EXPECT_NEAR(dialog->layer()->presentation().transform.apply(tk::test::sizeOf(100, 0)).width, 100 * scale, 5) << code;
        host->advance(1.0);
    }
}

// Covers both a close of a dialog that is not up and a second show of one that is.
TEST_F(LMLDialogViewTest, SecondShowAndHideWhileHiddenAreIgnored)
{
    dialog->hide(false);
    dialog->hideWithAnimation(3);
    EXPECT_THAT(taken(), ElementsAreArray(Log {}));

    dialog->show(false);
    auto controller = dialog->platformViewController();
    // Discards the entries of the first show so the next checks see only the repeats.
    taken();
    dialog->show(false);
    dialog->showWithAnimation(4);
    // Neither show(false), another code nor a show into a view may replace the controller or
    // change the transition, which stays 0 from show(false).
    dialog->showInView_withAnimation(window, 1);
    EXPECT_THAT(taken(), ElementsAreArray(Log {}));
    EXPECT_EQ(dialog->platformViewController(), controller);
    EXPECT_EQ(dialog->superview(), controller->view());
    EXPECT_EQ(dialog->transition(), 0);
}

// A hidden front window means there is nowhere to show, so the call leaves no flag, no superview
// and no log.
TEST_F(LMLDialogViewTest, WithoutFrontWindowNothingShows)
{
    window->setHidden(true);
    dialog->showWithAnimation(3);
    EXPECT_FALSE(dialog->showingFlag());
    EXPECT_FALSE(dialog->isShowing());
    EXPECT_FALSE(dialog->superview());
    EXPECT_THAT(taken(), ElementsAreArray(Log {}));
}

// isShowing must be false when the window is hidden or fully transparent even while the dialog's
// own flag stays set.
TEST_F(LMLDialogViewTest, IsShowingAsksTheWindow)
{
    dialog->show(false);
    EXPECT_TRUE(dialog->isShowing());
    window->setHidden(true);
    EXPECT_TRUE(dialog->showingFlag());
    EXPECT_FALSE(dialog->isShowing());
    window->setHidden(false);
    window->setAlpha(0);
    EXPECT_FALSE(dialog->isShowing());
    window->setAlpha(1);
    EXPECT_TRUE(dialog->isShowing());
}

TEST_F(LMLDialogViewTest, FollowsTheStatusBarWhileShowing)
{
    dialog->show(false);
    taken();
    // A dialog that is up starts at orientation 1.
    EXPECT_EQ(dialog->orientation(), 1);

    // The device lies flat: the status bar stays upright, nothing changes.
    host->rotate(pf::DeviceOrientation::FaceUp);
    EXPECT_THAT(taken(), ElementsAreArray({ "_deviceOrientationDidChange" }));

    turnTo(pf::InterfaceOrientation::LandscapeRight); // 3
    // A real interface turn both reaches the hook and resizes the dialog to the new orientation.
    EXPECT_THAT(taken(), ElementsAreArray({ "_deviceOrientationDidChange", "_sizeToFitOrientation YES" }));
    EXPECT_EQ(dialog->orientation(), 3);
    // The bounds now run 480 wide and 300 tall, with the center at (150, 240).
    EXPECT_EQ(dialog->bounds(), pf::Rect(0, 0, 480, 300));
    EXPECT_EQ(dialog->center(), tk::test::pointAt(150, 240));
    // The transform carries the x axis onto the y axis, which is a quarter turn.
    pf::Point turned = dialog->transform().apply(pf::Point { 1, 0 });
    EXPECT_NEAR(turned.x, 0, 1e-6);
    EXPECT_NEAR(turned.y, 1, 1e-6);
    // Only the dialog turns; the controller's view keeps the application frame.
    EXPECT_EQ(dialog->platformViewController()->view()->frame(), pf::Screen::mainScreen().applicationFrame());

    // Hidden, it no longer follows.
    dialog->hide(false);
    taken();
    turnTo(pf::InterfaceOrientation::Portrait);
    EXPECT_THAT(taken(), ElementsAreArray(Log {}));
    // Once hidden, the dialog keeps the orientation it had when it closed.
    EXPECT_EQ(dialog->orientation(), 3);
}

// Showing into a plain view skips the controller and the orientation sizing.
TEST_F(LMLDialogViewTest, ShownInAViewItFillsItWithoutAController)
{
    auto host_view = std::make_shared<pf::View>(pf::Rect(10, 10, 200, 100));
    window->addSubview(host_view);
    dialog->showInView_withAnimation(host_view, 0);
    // Code 0 runs without animation, so every entry arrives at once. The list has no
    // _sizeToFitOrientation entry, unlike a show in the window.
    EXPECT_THAT(taken(), ElementsAreArray({ "_willShowInView", "will appear", "_didShowInView", "did appear", "_addObservers" }));
    // The dialog takes the host view's size at the origin of that view, 200 by 100.
    EXPECT_EQ(dialog->frame(), pf::Rect(0, 0, 200, 100));
    EXPECT_EQ(dialog->autoresizingMask(), 18u);
    EXPECT_FALSE(dialog->window());
    dialog->hide(false);
    EXPECT_FALSE(dialog->superview());
}

// Each scripted value gives a code that matches the value mod 5 plus 1: 0 gives 1, 5 gives 1,
// 0xffffffff gives 1 and 1234567 gives 3.
TEST_F(LMLDialogViewTest, RandomShowsUseCodesOneToFive)
{
    pf::Random::script({ 0, 1, 2, 3, 4, 5, 0xffffffffu, 1234567 });
    for (int expected : { 1, 2, 3, 4, 5, 1, 1, 3 }) {
        dialog->showWithRandomAnimation();
        EXPECT_EQ(dialog->transition(), expected);
        dialog->hide(false);
    }
    // Eight shows used all eight scripted values, so each random show draws exactly once.
    EXPECT_EQ(pf::Random::scriptedValuesLeft(), 0u);
}

// After a zoom-in close leaves alpha 0 and a scaled transform, a plain show must restore both.
TEST_F(LMLDialogViewTest, AShowAfterAZoomInHideIsNormal)
{
    dialog->show(false);
    dialog->hideWithAnimation(2);
    host->advance(1.0);
    EXPECT_EQ(dialog->alpha(), 0.0); // the zoom-in close leaves it transparent and enlarged
    EXPECT_FALSE(dialog->transform().isIdentity());
    taken();
    dialog->show(false);
    EXPECT_TRUE(dialog->isShowing());
    EXPECT_EQ(dialog->alpha(), 1.0);
    EXPECT_TRUE(dialog->transform().isIdentity());
    EXPECT_TRUE(dialog->superview());
}

// With the delegate gone before the show, no delegate entry may appear. Once the dialog is closed,
// the fixture's pointer must be its last owner.
TEST_F(LMLDialogViewTest, AClosedDialogIsFreedAndAGoneDelegateIsNotCalled)
{
    delegate.reset();
    dialog->show(true);
    host->advance(1.0);
    dialog->hide(true);
    host->advance(1.0);
    std::weak_ptr<RecordingDialog> weak = dialog;
    dialog.reset();
    // An expired weak pointer shows that nothing else, such as the window, still held the dialog
    // after the close.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(std::count(log->begin(), log->end(), "did appear"), 0);
}

} // namespace
