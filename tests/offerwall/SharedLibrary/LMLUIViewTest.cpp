/*
 * Checks LMLUIView's helpers on the headless 320 × 480 screen: frame setters, positions summed up
 * the superview chain, screen bands, orientation-dependent sizes, visibility and whether a scroll
 * view could bring a view on screen. It also covers the nearest view controller, the order of
 * subview removal, keyboard clearance, and presenting a view as if it were the keyboard. The last
 * tests cover the free lml_ layout functions: bar and keyboard heights, orientation transforms,
 * rect and point arithmetic, and which sibling views lie above or cover a view. The fixture
 * supplies the window, the host and turnTo for orientation changes.
 */
#include "ViewsFixture.h"

#include "offerwall/SharedLibrary/LMLLayout.h"
#include "offerwall/SharedLibrary/LMLUIView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <numbers>

using ::testing::ElementsAre;

namespace {

using LMLUIViewTest = tk::test::ViewsFixture;

// One frame setter applied to a fresh view, with the frame and bounds expected after it.
struct GeometryCase {
    const char* name;
    std::function<void(LMLUIView&)> change;
    pf::Rect frame;
    pf::Rect bounds;
};

TEST_F(LMLUIViewTest, SettersChangeOnlyWhatTheyName)
{
    // Every case starts from (10, 10, 100, 50). setWidth and setHeight keep the centre: width 200
    // about x 60 gives x -40, and height 150 about y 35 gives y -40. setRight 300 gives x 200,
    // setBottom 300 gives y 250, setCenterX 0 gives x -50 and setCenterY 0 gives y -25.
    const std::vector<GeometryCase> cases = {
        { "setWidth resizes the bounds about the centre", [](LMLUIView& v) { v.setWidth(200); }, { -40, 10, 200, 50 }, { 0, 0, 200, 50 } },
        { "setHeight", [](LMLUIView& v) { v.setHeight(150); }, { 10, -40, 100, 150 }, { 0, 0, 100, 150 } },
        { "setSize keeps the corner", [](LMLUIView& v) { v.setSize({ 200, 50 }); }, { 10, 10, 200, 50 }, { 0, 0, 200, 50 } },
        { "setOrigin", [](LMLUIView& v) { v.setOrigin({ 3, 4 }); }, { 3, 4, 100, 50 }, { 0, 0, 100, 50 } },
        { "setLeft", [](LMLUIView& v) { v.setLeft(30); }, { 30, 10, 100, 50 }, { 0, 0, 100, 50 } },
        { "setTop", [](LMLUIView& v) { v.setTop(30); }, { 10, 30, 100, 50 }, { 0, 0, 100, 50 } },
        { "setRight", [](LMLUIView& v) { v.setRight(300); }, { 200, 10, 100, 50 }, { 0, 0, 100, 50 } },
        { "setBottom", [](LMLUIView& v) { v.setBottom(300); }, { 10, 250, 100, 50 }, { 0, 0, 100, 50 } },
        { "setCenterX", [](LMLUIView& v) { v.setCenterX(0); }, { -50, 10, 100, 50 }, { 0, 0, 100, 50 } },
        { "setCenterY", [](LMLUIView& v) { v.setCenterY(0); }, { 10, -25, 100, 50 }, { 0, 0, 100, 50 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = std::make_shared<LMLUIView>(pf::Rect(10, 10, 100, 50));
        c.change(*view);
        EXPECT_EQ(view->frame(), c.frame);
        // The bounds keep their zero origin and follow only the size.
        EXPECT_EQ(view->bounds(), c.bounds);
        // right and bottom stay at the frame's far edges after any setter.
        EXPECT_EQ(view->right(), c.frame.maxX());
        EXPECT_EQ(view->bottom(), c.frame.maxY());
    }
}

TEST_F(LMLUIViewTest, ChainPositionsCountOriginsAndScrollOffsets)
{
    // The chain is a container at (5, 20), a scroll view at (0, 10) scrolled by (7, 100), and the
    // view at (2, 300).
    auto container = std::make_shared<pf::View>(pf::Rect(5, 20, 320, 400));
    auto scroll = std::make_shared<pf::ScrollView>(pf::Rect(0, 10, 320, 300));
    scroll->setContentSize({ 320, 2000 });
    scroll->setContentOffset({ 7, 100 });
    auto view = std::make_shared<LMLUIView>(pf::Rect(2, 300, 50, 40));
    window->addSubview(container);
    container->addSubview(scroll);
    scroll->addSubview(view);

    // screenY sums only the origins, 20 + 10 + 300 = 330; screenViewY also takes off the scroll
    // offset, 330 - 100 = 230.
    EXPECT_EQ(view->screenY(), 330);
    EXPECT_EQ(view->screenViewY(), 230);
    // Across, the origins sum to 5 + 0 + 2 = 7, which the 7-point offset brings back to 0.
    EXPECT_EQ(view->screenX(), 7);
    EXPECT_EQ(view->screenViewX(), 0);
    // screenFrame puts the view's size at the scroll-adjusted position.
    EXPECT_EQ(view->screenFrame(), pf::Rect(0, 230, 50, 40));
    // Relative to the container, only the origins below it count: (0 + 2, 10 + 300). Relative to
    // itself the offset is zero, and with null it runs to the top, as screenX and screenY do.
    EXPECT_EQ(view->offsetFromView(container.get()), tk::test::pointAt(2, 310));
    EXPECT_EQ(view->offsetFromView(view.get()), tk::test::pointAt(0, 0));
    EXPECT_EQ(view->offsetFromView(nullptr), tk::test::pointAt(7, 330));
}

TEST_F(LMLUIViewTest, PositionOnScreenByBands)
{
    // The application frame is 460 high; the view's middle at 0.3 of it is 138.
    const std::vector<std::pair<double, int>> middles = { { 0, 0 }, { 137, 0 }, { 138, 1 }, { 321, 1 }, { 322, 2 }, { 460, 2 } };
    for (auto [middle, band] : middles) {
        // A height of 20 puts the view's middle at the case's value.
        auto view = std::make_shared<LMLUIView>(pf::Rect(0, middle - 10, 320, 20));
        window->addSubview(view);
        EXPECT_EQ(view->positionOnScreen(), band) << "middle " << middle;
        // Removed so each case measures a single view.
        view->removeFromSuperview();
    }
}

TEST_F(LMLUIViewTest, OrientationSizesFollowTheStatusBar)
{
    auto view = std::make_shared<LMLUIView>(pf::Rect(0, 0, 100, 50));
    // Portrait reports the plain width; in landscape the width and height swap, and the
    // orientation's screen bounds become 480 × 320.
    EXPECT_EQ(view->orientationWidth(), 100);
    turnTo(pf::InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(view->orientationWidth(), 50);
    EXPECT_EQ(view->orientationHeight(), 100);
    EXPECT_EQ(lml_screen_bounds_for_orientation(), pf::Rect(0, 0, 480, 320));
}

struct VisibilityCase {
    const char* name;
    // Builds around the view (in `parent`, inside the key window) what the case needs.
    std::function<void(pf::View& parent, LMLUIView& view, pf::Window& other)> arrange;
    bool visible;
};

TEST_F(LMLUIViewTest, VisibilityUpTheChain)
{
    // The parent sits at (0, 20, 200, 200) and the view at (10, 50, 100, 100) inside it. A hidden
    // or transparent ancestor, another window, a position past the screen or past a clipping
    // parent, or a shown view above that spans the view's whole rect makes it invisible. A 200 ×
    // 40 sibling does not reach the view at y 50, and a sibling's large child counts unless that
    // sibling clips.
    const std::vector<VisibilityCase> cases = {
        { "plain", [](pf::View&, LMLUIView&, pf::Window&) {}, true },
        { "in another window", [](pf::View&, LMLUIView& v, pf::Window& other) { other.addSubview(v.shared_from_this()); }, false },
        { "transparent parent", [](pf::View& p, LMLUIView&, pf::Window&) { p.setAlpha(0); }, false },
        { "hidden parent", [](pf::View& p, LMLUIView&, pf::Window&) { p.setHidden(true); }, false },
        { "off the screen", [](pf::View&, LMLUIView& v, pf::Window&) { v.setTop(600); }, false },
        { "clipped away by the parent", [](pf::View& p, LMLUIView& v, pf::Window&) {
             p.setClipsToBounds(true);
             // Top 250 puts the view below the parent's 200-point height, so only the clipping
             // hides it.
             v.setTop(250);
         }, false },
        { "outside a parent that does not clip", [](pf::View&, LMLUIView& v, pf::Window&) { v.setTop(250); }, true },
        { "covered by a sibling", [](pf::View& p, LMLUIView&, pf::Window&) { p.addSubview(std::make_shared<pf::View>(pf::Rect(0, 0, 200, 200))); }, false },
        { "covered by a hidden sibling", [](pf::View& p, LMLUIView&, pf::Window&) {
             auto cover = std::make_shared<pf::View>(pf::Rect(0, 0, 200, 200));
             cover->setHidden(true);
             p.addSubview(cover);
         }, true },
        { "partly covered", [](pf::View& p, LMLUIView&, pf::Window&) { p.addSubview(std::make_shared<pf::View>(pf::Rect(0, 0, 200, 40))); }, true },
        { "covered by a child of a small sibling", [](pf::View& p, LMLUIView&, pf::Window&) {
             auto small = std::make_shared<pf::View>(pf::Rect(0, 0, 10, 10));
             small->addSubview(std::make_shared<pf::View>(pf::Rect(0, 0, 200, 200)));
             p.addSubview(small);
         }, false },
        { "a small clipping sibling hides its large child", [](pf::View& p, LMLUIView&, pf::Window&) {
             auto small = std::make_shared<pf::View>(pf::Rect(0, 0, 10, 10));
             small->setClipsToBounds(true);
             small->addSubview(std::make_shared<pf::View>(pf::Rect(0, 0, 200, 200)));
             p.addSubview(small);
         }, true },
        { "the parent covered above it", [](pf::View& p, LMLUIView&, pf::Window&) {
             // The cover goes into the window above the parent, so it covers the view through its
             // ancestor.
             p.superview()->addSubview(std::make_shared<pf::View>(pf::Rect(0, 0, 320, 480)));
         }, false },
    };
    // A second visible window; moving the view into it makes it count as not visible.
    auto other = std::make_shared<pf::Window>();
    other->makeVisible();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = std::make_shared<pf::View>(pf::Rect(0, 20, 200, 200));
        auto view = std::make_shared<LMLUIView>(pf::Rect(10, 50, 100, 100));
        window->addSubview(parent);
        parent->addSubview(view);
        c.arrange(*parent, *view, *other);
        EXPECT_EQ(view->isVisibleOnScreen(), c.visible);
        // The window is emptied after each case so a cover from one case cannot hide the next
        // view.
        view->removeFromSuperview();
        while (!window->subviews().empty())
            window->subviews().back()->removeFromSuperview();
    }
}

TEST_F(LMLUIViewTest, CanBeVisibleOnlyWhenAScrollViewHoldsItOff)
{
    // With content 2000 high, the view at 1000 lies outside the 200-point scroll frame but within
    // reach of scrolling.
    auto scroll = std::make_shared<pf::ScrollView>(pf::Rect(0, 20, 320, 200));
    scroll->setContentSize({ 320, 2000 });
    auto view = std::make_shared<LMLUIView>(pf::Rect(0, 1000, 100, 50));
    window->addSubview(scroll);
    scroll->addSubview(view);
    EXPECT_FALSE(view->isVisibleOnScreen());
    EXPECT_TRUE(view->canVisibleOnScreen());

    // A scroll view itself off the screen cannot bring it on.
    scroll->setFrame({ 0, 600, 320, 200 });
    // At y 600 the scroll view itself is below the 480-point screen.
    EXPECT_FALSE(view->canVisibleOnScreen());

    // Without a clipping scroll view the answer is NO, even when the view shows.
    auto plain = std::make_shared<LMLUIView>(pf::Rect(0, 0, 100, 50));
    window->addSubview(plain);
    EXPECT_TRUE(plain->isVisibleOnScreen());
    // canVisibleOnScreen needs a scroll view holding the view off; a view with none gets false.
    EXPECT_FALSE(plain->canVisibleOnScreen());

    // A plain clipping parent holds it off for good.
    auto clip = std::make_shared<pf::View>(pf::Rect(0, 0, 100, 100));
    clip->setClipsToBounds(true);
    auto inside = std::make_shared<LMLUIView>(pf::Rect(0, 300, 10, 10));
    window->addSubview(clip);
    clip->addSubview(inside);
    // A clipping view that does not scroll holds it off for good.
    EXPECT_FALSE(inside->canVisibleOnScreen());
}

TEST_F(LMLUIViewTest, ViewControllerIsTheFirstAboveTheView)
{
    auto controller = std::make_shared<pf::ViewController>();
    auto inWindow = std::make_shared<LMLUIView>(pf::Rect(0, 0, 10, 10));
    window->addSubview(inWindow);
    // Without a root view controller there is no controller above.
    EXPECT_EQ(inWindow->viewController(), nullptr);

    window->setRootViewController(controller);
    auto inside = std::make_shared<LMLUIView>(pf::Rect(0, 0, 10, 10));
    controller->view()->addSubview(inside);
    auto deeper = std::make_shared<LMLUIView>(pf::Rect(0, 0, 5, 5));
    inside->addSubview(deeper);
    // Both views find the controller whose view holds them, however deep they sit.
    EXPECT_EQ(inside->viewController(), controller.get());
    EXPECT_EQ(deeper->viewController(), controller.get());
    // A view with no superview has no controller.
    EXPECT_EQ(std::make_shared<LMLUIView>()->viewController(), nullptr);
}

// Keeps the order in which subviews leave.
class RemovalLog : public LMLUIView {
public:
    // Logs the tag of each subview as it leaves.
    void willRemoveSubview(pf::View& subview) override { removed.push_back(subview.tag()); }
    std::vector<int> removed;
};

TEST_F(LMLUIViewTest, RemoveAllSubviewsLastFirst)
{
    auto view = std::make_shared<RemovalLog>();
    // With no subviews, removal does nothing.
    view->removeAllSubviews();
    for (int tag : { 1, 2, 3 }) {
        auto sub = std::make_shared<pf::View>();
        sub->setTag(tag);
        view->addSubview(sub);
    }
    view->removeAllSubviews();
    EXPECT_TRUE(view->subviews().empty());
    // Removal runs from the last subview to the first.
    EXPECT_THAT(view->removed, ElementsAre(3, 2, 1));
}

TEST_F(LMLUIViewTest, KeyboardClearanceNeedsAFirstResponder)
{
    auto view = std::make_shared<LMLUIView>(pf::Rect(0, 200, 320, 200));
    window->addSubview(view);
    EXPECT_FALSE(lml_has_first_responder());
    // Without a first responder the frame comes back unchanged.
    EXPECT_EQ(view->frameWithKeyboardSubtracted(10), view->frame());

    auto field = std::make_shared<pf::TextField>(pf::Rect(0, 0, 100, 30));
    view->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(lml_has_first_responder());
    // The search from the window finds the field two levels down.
    EXPECT_EQ(LMLUIView::findFirstResponderInView(window.get()), field);
    // Bottom at 400 against 480 - (216 + 10) = 254: 146 points less.
    EXPECT_EQ(view->frameWithKeyboardSubtracted(10), pf::Rect(0, 200, 320, 54));
    // A view that clears the keyboard keeps its frame.
    view->setFrame({ 0, 0, 320, 100 });
    EXPECT_EQ(view->frameWithKeyboardSubtracted(10), view->frame());
    // Resigning keeps the first responder from carrying into later tests.
    field->resignFirstResponder();
}

TEST_F(LMLUIViewTest, SlidesInAndOutAsAKeyboard)
{
    // Records the four keyboard notifications in order, with their objects and user info.
    tk::test::NotificationRecorder recorder({ pf::kKeyboardWillShowNotification, pf::kKeyboardDidShowNotification,
                                              pf::kKeyboardWillHideNotification, pf::kKeyboardDidHideNotification });
    auto container = std::make_shared<pf::View>(pf::Rect(0, 0, 320, 480));
    window->addSubview(container);
    auto panel = std::make_shared<LMLUIView>(pf::Rect(0, 0, 300, 100));

    // Adds the panel to the container and moves its model frame to the end at once: 480 - 100 =
    // 380.
    panel->presentAsKeyboardInView(container);
    EXPECT_EQ(panel->superview(), container);
    EXPECT_EQ(panel->top(), 380); // the model's end value
    EXPECT_THAT(recorder.names(), ElementsAre(pf::kKeyboardWillShowNotification));
    // After 0.2 seconds only WillShow has arrived; DidShow comes by 0.4.
    host->advance(0.2);
    EXPECT_EQ(recorder.received.size(), 1u);
    host->advance(0.2);
    EXPECT_THAT(recorder.names(), ElementsAre(pf::kKeyboardWillShowNotification, pf::kKeyboardDidShowNotification));
    for (const auto& n : recorder.received) {
        // Each notification names the panel as its object and carries just the begin and end
        // frames.
        EXPECT_EQ(n.object, panel.get());
        ASSERT_EQ(n.userInfo.count(), 2u);
        // Screen 320 × 480, panel 300 × 100: centres (floor(160 - 150), 480 ± 50), size 320 × 100.
        EXPECT_EQ(pf::Keyboard::frameFromUserInfo(n.userInfo, pf::kKeyboardFrameBeginUserInfoKey), pf::Rect(-150, 480, 320, 100));
        EXPECT_EQ(pf::Keyboard::frameFromUserInfo(n.userInfo, pf::kKeyboardFrameEndUserInfoKey), pf::Rect(-150, 380, 320, 100));
    }

    recorder.received.clear();
    // Animated: WillHide comes at once, and the panel stays until the animation ends.
    panel->dismissAsKeyboard(true);
    EXPECT_THAT(recorder.names(), ElementsAre(pf::kKeyboardWillHideNotification));
    EXPECT_EQ(panel->superview(), container);
    host->advance(0.4);
    EXPECT_THAT(recorder.names(), ElementsAre(pf::kKeyboardWillHideNotification, pf::kKeyboardDidHideNotification));
    EXPECT_FALSE(panel->superview());
    // When done, the panel has left and its top sits at the screen's bottom, 480.
    EXPECT_EQ(panel->top(), 480);

    recorder.received.clear();
    // Presented again so the unanimated dismissal has something to hide.
    panel->presentAsKeyboardInView(container);
    host->advance(0.4);
    recorder.received.clear();
    // Unanimated: both hide notifications and the removal happen at once.
    panel->dismissAsKeyboard(false);
    EXPECT_THAT(recorder.names(), ElementsAre(pf::kKeyboardWillHideNotification, pf::kKeyboardDidHideNotification));
    EXPECT_FALSE(panel->superview());
}

// ---- The layout functions

TEST_F(LMLUIViewTest, BarAndKeyboardHeightsByOrientationAndIdiom)
{
    // The bar height is 33 only for a phone in landscape and 44 otherwise; the keyboard height
    // follows the orientation alone, 216 in portrait and 160 in landscape.
    struct Case {
        pf::InterfaceOrientation orientation;
        pf::UserInterfaceIdiom idiom;
        float bar, keyboard;
    };
    const std::vector<Case> cases = {
        { pf::InterfaceOrientation::Portrait, pf::UserInterfaceIdiom::Phone, 44, 216 },
        { pf::InterfaceOrientation::PortraitUpsideDown, pf::UserInterfaceIdiom::Phone, 44, 216 },
        { pf::InterfaceOrientation::LandscapeLeft, pf::UserInterfaceIdiom::Phone, 33, 160 },
        { pf::InterfaceOrientation::LandscapeRight, pf::UserInterfaceIdiom::Phone, 33, 160 },
        { pf::InterfaceOrientation::LandscapeRight, pf::UserInterfaceIdiom::Pad, 44, 160 },
        { pf::InterfaceOrientation::Portrait, pf::UserInterfaceIdiom::Pad, 44, 216 },
    };
    for (const auto& c : cases) {
        pf::Device::currentDevice().setUserInterfaceIdiom(c.idiom);
        turnTo(c.orientation);
        SCOPED_TRACE(int(c.orientation));
        EXPECT_EQ(lml_status_bar_orientation(), int(c.orientation));
        EXPECT_EQ(lml_bar_height_for_orientation(), c.bar);
        EXPECT_EQ(lml_keyboard_height_for_orientation(), c.keyboard);
    }
    // Set back to phone for later tests.
    pf::Device::currentDevice().setUserInterfaceIdiom(pf::UserInterfaceIdiom::Phone);
}

TEST_F(LMLUIViewTest, RotationsAndPointArithmetic)
{
    // Each orientation code turns the unit vector (1, 0): 1 leaves it, 2 reverses it, 3 and 4 turn
    // it a quarter to (0, 1) and (0, -1), and codes outside 1 to 4, such as 0 and 9, leave it as
    // it is.
    const std::vector<std::pair<int, pf::Point>> turns = { { 1, { 1, 0 } }, { 2, { -1, 0 } }, { 3, { 0, 1 } }, { 4, { 0, -1 } }, { 0, { 1, 0 } }, { 9, { 1, 0 } } };
    for (auto [orientation, expected] : turns) {
        pf::Point p = lml_transform_for_orientation(orientation).apply(pf::Point { 1, 0 });
        EXPECT_NEAR(p.x, expected.x, 1e-6) << orientation;
        EXPECT_NEAR(p.y, expected.y, 1e-6) << orientation;
    }
    // The centre is the origin plus half the size, (10 + 15, 20 + 20.5); the half size comes back
    // as a point.
    EXPECT_EQ(lml_rect_center({ 10, 20, 30, 41 }), tk::test::pointAt(25, 40.5));
    EXPECT_EQ(lml_rect_half_size({ 10, 20, 30, 41 }), tk::test::pointAt(15, 20.5));
    // A 3-4-5 triangle from (1, 1) to (4, 5).
    EXPECT_EQ(lml_point_distance({ 1, 1 }, { 4, 5 }), 5.0f);
    // The application frame is 20 points shorter than the 480-point screen.
    EXPECT_EQ(lml_application_frame_bounds(), pf::Rect(0, 0, 320, 460));
}

TEST_F(LMLUIViewTest, ViewsAboveAndCovering)
{
    auto parent = std::make_shared<pf::View>(pf::Rect(0, 0, 300, 300));
    auto a = std::make_shared<pf::View>(pf::Rect(10, 10, 50, 50));
    auto b = std::make_shared<pf::View>(pf::Rect(0, 0, 100, 100));
    auto c = std::make_shared<pf::View>(pf::Rect(200, 200, 10, 10));
    // With no superview there is no list at all, not an empty one.
    EXPECT_FALSE(lml_views_above(*a));
    parent->addSubview(a);
    parent->addSubview(b);
    parent->addSubview(c);
    // The siblings added after a, in order; the last one added has none above it.
    EXPECT_THAT(*lml_views_above(*a), ElementsAre(b, c));
    EXPECT_TRUE(lml_views_above(*c)->empty());

    // A null view covers nothing; b spans a's whole rect, c at (200, 200) misses it, and a b with
    // alpha 0 or hidden no longer counts.
    EXPECT_FALSE(lml_view_covers_view(nullptr, *a));
    EXPECT_TRUE(lml_view_covers_view(b.get(), *a));
    EXPECT_FALSE(lml_view_covers_view(c.get(), *a));
    b->setAlpha(0);
    EXPECT_FALSE(lml_view_covers_view(b.get(), *a));
    b->setAlpha(1);
    b->setHidden(true);
    EXPECT_FALSE(lml_view_covers_view(b.get(), *a));
    // The target's own rectangle counts, wherever it lies: one at (60, 60) is inside b's 100 × 100.
    auto far = std::make_shared<pf::View>(pf::Rect(60, 60, 40, 40));
    // Index 0 puts far below b; (60, 60, 40, 40) ends at 100, inside b, but at 70 it reaches 110,
    // past b's edge.
    parent->insertSubview_atIndex(far, 0);
    b->setHidden(false);
    EXPECT_TRUE(lml_view_covers_view(b.get(), *far));
    far->setFrame({ 70, 70, 40, 40 });
    EXPECT_FALSE(lml_view_covers_view(b.get(), *far));
    // b is hidden again so only c's child can cover a below.
    b->setHidden(true);
    // A small view covers through a large child unless it clips.
    c->addSubview(std::make_shared<pf::View>(pf::Rect(-200, -200, 300, 300)));
    // c's child spans (0, 0) to (300, 300) in the parent and so covers a, until c clips it to its
    // own 10 × 10.
    EXPECT_TRUE(lml_view_covers_view(c.get(), *a));
    c->setClipsToBounds(true);
    EXPECT_FALSE(lml_view_covers_view(c.get(), *a));
}

} // namespace
