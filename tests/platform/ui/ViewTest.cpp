/*
 * Tests View's tree handling, hit testing, point and rect conversion through transforms and bounds
 * origins, autoresizing, layout passes, subviews added in a constructor, and accessibility
 * attributes. makeView tags each view, so hitTest and viewWithTag results can be checked by
 * number. The table-driven tests reset shared state before each case, so each case's change is
 * tested alone.
 */
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pf;

namespace {

std::shared_ptr<View> makeView(Rect frame, int tag)
{
    auto v = std::make_shared<View>(frame);
    v->setTag(tag);
    return v;
}

TEST(ViewTest, HitTestingPicksTheTopmostVisibleInteractiveView)
{
    // Panel sits at (20, 20), so the point (50, 50) in root is (30, 30) in panel, inside both
    // below and above, which each cover 10 to 60.
    auto root = makeView({ 0, 0, 320, 480 }, 1);
    auto panel = makeView({ 20, 20, 200, 200 }, 2);
    auto below = makeView({ 10, 10, 50, 50 }, 3);
    auto above = makeView({ 10, 10, 50, 50 }, 4);
    root->addSubview(panel);
    panel->addSubview(below);
    panel->addSubview(above);

    struct Case {
        const char* what;
        std::function<void()> change;
        int expectedTag;
    } cases[] = {
        { "top view wins", [] { }, 4 },
        { "hidden is skipped", [&] { above->setHidden(true); }, 3 },
        { "almost transparent is skipped", [&] { above->setAlpha(0.009); }, 3 },
        { "just visible counts", [&] { above->setAlpha(0.011); }, 4 },
        { "non-interactive is skipped", [&] { above->setUserInteractionEnabled(false); }, 3 },
        { "z-order decides", [&] { panel->sendSubviewToBack(above); }, 3 },
        { "a skipped parent hides its children", [&] { panel->setHidden(true); }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from all three views visible, opaque and interactive with above in
        // front, so only its own change matters.
        for (auto& v : { panel, below, above }) {
            v->setHidden(false);
            v->setAlpha(1);
            v->setUserInteractionEnabled(true);
        }
        panel->bringSubviewToFront(above);
        c.change();
        auto hit = root->hitTest({ 50, 50 }); // inside both small views
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->tag(), c.expectedTag);
    }
    // x = 400 lies beyond the root's width of 320.
    EXPECT_EQ(root->hitTest({ 400, 10 }), nullptr);
    // A subview sticking out of its superview is not hit outside the superview.
    auto outside = makeView({ 190, 190, 100, 100 }, 5);
    panel->addSubview(outside);
    // outside covers 210 to 310 in root coordinates and panel only 20 to 220, so (260, 260) is in
    // the subview but outside its superview, and the root is hit.
    EXPECT_EQ(root->hitTest({ 260, 260 })->tag(), 1);
}

TEST(ViewTest, HitTestingAndConversionHonourTransforms)
{
    auto root = makeView({ 0, 0, 320, 480 }, 1);
    auto box = makeView({ 100, 100, 40, 40 }, 2); // centre (120, 120)
    root->addSubview(box);
    // 150 is to the right of the box's 100 to 140.
    EXPECT_EQ(root->hitTest({ 150, 120 })->tag(), 1);
    // The scale acts about the centre (120, 120): 40 doubled to 80, starting at 120 - 40 = 80.
    box->setTransform(AffineTransform::makeScale(2, 2)); // now covers 80..160
    EXPECT_EQ(box->frame(), (Rect { 80, 80, 80, 80 }));
    EXPECT_EQ(root->hitTest({ 150, 120 })->tag(), 2);
    // (150, 120) minus the centre (120, 120) is (30, 0); undoing the scale gives (15, 0), and
    // adding the bounds centre (20, 20) gives (35, 20).
    Point local = box->convertPoint_fromView({ 150, 120 }, root.get());
    EXPECT_NEAR(local.x, 35, 1e-9);
    EXPECT_NEAR(local.y, 20, 1e-9);

    box->setTransform(AffineTransform::makeRotation(M_PI / 2));
    // (40, 20) is 20 right of the bounds centre; a quarter turn with y down moves that offset to
    // 20 below, which is (120, 140) in root.
    Point back = box->convertPoint_toView({ 40, 20 }, root.get()); // the right edge's middle
    EXPECT_NEAR(back.x, 120, 1e-9);
    EXPECT_NEAR(back.y, 140, 1e-9);

    // Between siblings, and with a scrolled bounds origin.
    auto other = makeView({ 0, 200, 100, 100 }, 3);
    root->addSubview(other);
    // With a bounds origin y of 50, a local y of 50 sits at the frame's top edge y = 200, so
    // converting into other subtracts 200 and adds 50.
    other->setBounds({ 0, 50, 100, 100 });
    Point p = other->convertPoint_fromView({ 20, 20 }, box.get());
    Point expected = root->convertPoint_toView(box->convertPoint_toView({ 20, 20 }, nullptr), nullptr);
    EXPECT_NEAR(p.x, expected.x, 1e-9);
    EXPECT_NEAR(p.y, expected.y - 200 + 50, 1e-9);
    Rect r = other->convertRect_toView({ 0, 50, 10, 10 }, nullptr);
    // The rect at local y = 50 is therefore at root y = 200.
    EXPECT_EQ(r, (Rect { 0, 200, 10, 10 }));
}

TEST(ViewTest, SubviewOrderAndTags)
{
    auto root = makeView({ 0, 0, 100, 100 }, 0);
    auto a = makeView({}, 10), b = makeView({}, 20), c = makeView({}, 30), d = makeView({}, 40);
    root->addSubview(a);
    root->addSubview(b);
    // Trace: [a, b], then c at index 0 gives [c, a, b], and d above c gives [c, d, a, b], which
    // are tags 30, 40, 10, 20.
    root->insertSubview_atIndex(c, 0);
    root->insertSubview_aboveSubview(d, c);
    auto tags = [&] {
        std::vector<int> t;
        for (auto& v : root->subviews())
            t.push_back(v->tag());
        return t;
    };
    EXPECT_EQ(tags(), (std::vector<int> { 30, 40, 10, 20 }));
    // b is moved from the end to below c, giving [b, c, d, a].
    root->insertSubview_belowSubview(b, c);
    EXPECT_EQ(tags(), (std::vector<int> { 20, 30, 40, 10 }));
    root->bringSubviewToFront(b);
    // b to the front, then a to the back, gives [a, c, d, b].
    root->sendSubviewToBack(a);
    EXPECT_EQ(tags(), (std::vector<int> { 10, 30, 40, 20 }));

    auto deep = makeView({}, 7777);
    d->addSubview(deep);
    // viewWithTag searches the whole subtree: deep is two levels down, under d.
    EXPECT_EQ(root->viewWithTag(7777), deep);
    EXPECT_EQ(root->viewWithTag(40), d);
    EXPECT_EQ(root->viewWithTag(5), nullptr);

    // Moving a view to a new parent takes it out of the old one; cycles are refused.
    a->addSubview(deep);
    EXPECT_TRUE(d->subviews().empty());
    EXPECT_EQ(deep->superview(), a);
    // root is an ancestor of deep, so this add is refused, and root keeps having no superview.
    deep->addSubview(root);
    EXPECT_EQ(root->superview(), nullptr);
    deep->removeFromSuperview();
    EXPECT_EQ(deep->superview(), nullptr);
    EXPECT_TRUE(a->subviews().empty());
}

TEST(ViewTest, AutoresizingFollowsTheSuperviewsSize)
{
    auto root = makeView({ 0, 0, 320, 480 }, 0);
    struct Case {
        unsigned mask;
        Rect expected;
    } cases[] = {
        { AutoresizingNone, { 20, 40, 100, 100 } },
        { AutoresizingFlexibleWidth, { 20, 40, 100 + 80, 100 } },
        { AutoresizingFlexibleWidth | AutoresizingFlexibleHeight, { 20, 40, 180, 100 + 88 } },
        { AutoresizingFlexibleLeftMargin, { 20 + 80, 40, 100, 100 } },
        // Flexible margins on both sides share the change by their lengths (20 : 200).
        { AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin, { 20 + 80 * 20.0 / 220, 40, 100, 100 } },
        { AutoresizingFlexibleTopMargin | AutoresizingFlexibleBottomMargin, { 20, 40 + 88 * 40.0 / 380, 100, 100 } },
    };
    for (const Case& c : cases) {
        // The root is set back to its old size before each fresh child is added, so every case
        // sees the same change.
        root->setFrame({ 0, 0, 320, 480 });
        auto child = makeView({ 20, 40, 100, 100 }, 1);
        child->setAutoresizingMask(c.mask);
        root->addSubview(child);
        root->setFrame({ 0, 0, 400, 568 });
        Rect f = child->frame();
        EXPECT_NEAR(f.x(), c.expected.x(), 1e-9) << c.mask;
        EXPECT_NEAR(f.y(), c.expected.y(), 1e-9) << c.mask;
        EXPECT_NEAR(f.width(), c.expected.width(), 1e-9) << c.mask;
        EXPECT_NEAR(f.height(), c.expected.height(), 1e-9) << c.mask;
        child->removeFromSuperview();
    }
}

// Counts layoutSubviews calls and sizes the first subview to half its own width, so a child's size
// change and its layout count can both be seen.
class CountingView : public View {
public:
    using View::View;
    void layoutSubviews() override
    {
        ++layouts;
        if (!subviews().empty())
            subviews().front()->setFrame({ 0, 0, bounds().width() / 2, 10 });
    }
    int layouts = 0;
};

TEST(ViewTest, LayoutRunsOncePerRequestTopDown)
{
    auto root = std::make_shared<CountingView>(Rect { 0, 0, 100, 100 });
    auto child = std::make_shared<CountingView>(Rect {});
    root->addSubview(child);
    // One pass lays out the root and then the child, and the child's width becomes half of 100.
    root->layoutIfNeeded();
    EXPECT_EQ(root->layouts, 1);
    EXPECT_EQ(child->layouts, 1);
    EXPECT_EQ(child->frame().width(), 50);
    // Without a new request, a second call does nothing.
    root->layoutIfNeeded();
    EXPECT_EQ(root->layouts, 1);
    root->setFrame({ 0, 0, 300, 100 }); // a new size asks for layout
    root->layoutIfNeeded();
    EXPECT_EQ(root->layouts, 2);
    EXPECT_EQ(child->frame().width(), 150);
    // Resizing the root makes its layout resize the child, which then lays out again.
    EXPECT_EQ(child->layouts, 2); // its size changed too
    root->setCenter({ 10, 10 });  // moving does not
    root->layoutIfNeeded();
    EXPECT_EQ(root->layouts, 2);
}

// A view that builds its own tree in its constructor, before any shared_ptr holds it.
class Panel : public View {
public:
    // addSubview runs while the object is still being built, before make_shared hands out any
    // owner.
    Panel() : View(Rect(20, 30, 200, 100))
    {
        inner = makeView({ 10, 10, 100, 50 }, 2);
        deep = makeView({ 5, 5, 20, 20 }, 3);
        addSubview(inner);
        inner->addSubview(deep);
        // Records during construction whether deep already sees this panel as its ancestor.
        builtUnderneath = deep->isDescendantOfView(this);
    }
    std::shared_ptr<View> inner, deep;
    bool builtUnderneath = false;
};

TEST(ViewTest, SubviewsAddedInTheConstructorKnowTheirSuperview)
{
    auto root = makeView({ 0, 0, 320, 480 }, 1);
    auto panel = std::make_shared<Panel>();
    EXPECT_TRUE(panel->builtUnderneath) << "linked while the panel is being made";
    root->addSubview(panel);
    EXPECT_EQ(panel->inner->superview(), panel);
    EXPECT_EQ(panel->deep->superview(), panel->inner);
    EXPECT_EQ(panel->deep->rootView(), root);
    EXPECT_TRUE(panel->deep->isDescendantOfView(root.get()));
    // deep at (5, 5) in inner at (10, 10) in panel at (20, 30) gives (35, 45).
    EXPECT_EQ(panel->deep->convertPoint_toView({ 0, 0 }, nullptr), (Point { 35, 45 }));
    EXPECT_EQ(panel->deep->convertPoint_fromView({ 36, 47 }, root.get()), (Point { 1, 2 }));
    // (40, 50) is (20, 20) in panel, (10, 10) in inner and (5, 5) in deep, which is inside deep's
    // 20 x 20.
    auto hit = root->hitTest({ 40, 50 });
    EXPECT_EQ(hit, panel->deep) << "touches reach the built subviews";

    panel->inner->removeFromSuperview();
    EXPECT_TRUE(panel->subviews().empty());
    EXPECT_FALSE(panel->inner->superview());
    panel->addSubview(panel->inner);
    auto inner = panel->inner;
    std::weak_ptr<View> weakPanel = panel;
    panel->removeFromSuperview();
    panel.reset();
    // Once the panel is out of root and the local pointer is reset, nothing else holds the panel;
    // in particular inner does not.
    EXPECT_TRUE(weakPanel.expired());
    EXPECT_FALSE(inner->superview()) << "a superview that went leaves no link behind";
    // With its superview gone, inner is its own root.
    EXPECT_EQ(inner->rootView(), inner);
}

TEST(ViewTest, TableCellHoldsItsContentViewFromTheStart)
{
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "cell");
    // The content view is the cell's first subview from construction on, and both labels live
    // inside it.
    EXPECT_EQ(cell->contentView()->superview(), cell);
    EXPECT_EQ(cell->subviews().front(), cell->contentView());
    EXPECT_EQ(cell->textLabel()->superview(), cell->contentView());
    EXPECT_EQ(cell->detailTextLabel()->rootView(), cell);
}

TEST(ViewTest, AccessibilityIsRecorded)
{
    auto view = makeView({ 0, 0, 10, 10 }, 1);
    // A new view is not an accessibility element, has an empty label and has no traits.
    EXPECT_FALSE(view->isAccessibilityElement());
    EXPECT_EQ(view->accessibilityLabel(), "");
    EXPECT_EQ(view->accessibilityTraits(), unsigned(AccessibilityTraitNone));
    view->setIsAccessibilityElement(true);
    view->setAccessibilityLabel("Close");
    view->setAccessibilityTraits(AccessibilityTraitButton | AccessibilityTraitStaticText);
    EXPECT_TRUE(view->isAccessibilityElement());
    EXPECT_EQ(view->accessibilityLabel(), "Close");
    EXPECT_EQ(view->accessibilityTraits(), 65u) << "the platform's bit values";
}

} // namespace
