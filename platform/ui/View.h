#pragma once

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ScreenUpdates.h"
#include "platform/foundation/Selector.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pf {

class GestureRecognizer;
class GraphicsContext;
class ViewController;
class Window;

// How a view's content (an image view's image, drawn content) fills its bounds when their
// sizes differ.
enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// Where content of the given size goes inside bounds under a mode: ScaleToFill and Redraw fill the
// bounds; the aspect modes scale it whole (fit) or over the whole bounds (fill), centred; the others
// keep its size at the named edge or corner (Center in the middle).
Rect rectForContentMode(ContentMode mode, Size content, const Rect& bounds);

// Options of an animation block (bit flags; one curve).
enum AnimationOptions : unsigned {
    AnimationOptionNone = 0,
    AnimationOptionAllowUserInteraction = 1u << 1,  // animating views still take touches
    AnimationOptionBeginFromCurrentState = 1u << 2, // start from what is on screen, not the model
    AnimationOptionCurveEaseInOut = 0u << 16,       // the default
    AnimationOptionCurveEaseIn = 1u << 16,
    AnimationOptionCurveEaseOut = 2u << 16,
    AnimationOptionCurveLinear = 3u << 16,
};

// Which edges and sizes of a view follow its superview's size.
enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1u << 0,
    AutoresizingFlexibleWidth = 1u << 1,
    AutoresizingFlexibleRightMargin = 1u << 2,
    AutoresizingFlexibleTopMargin = 1u << 3,
    AutoresizingFlexibleHeight = 1u << 4,
    AutoresizingFlexibleBottomMargin = 1u << 5,
};

// What an assistive reader is told a view is (bit flags, the platform's values).
enum AccessibilityTraits : unsigned {
    AccessibilityTraitNone = 0,
    AccessibilityTraitButton = 1u << 0,
    AccessibilityTraitLink = 1u << 1,
    AccessibilityTraitImage = 1u << 2,
    AccessibilityTraitSelected = 1u << 3,
    AccessibilityTraitPlaysSound = 1u << 4,
    AccessibilityTraitKeyboardKey = 1u << 5,
    AccessibilityTraitStaticText = 1u << 6,
    AccessibilityTraitSummaryElement = 1u << 7,
    AccessibilityTraitNotEnabled = 1u << 8,
    AccessibilityTraitUpdatesFrequently = 1u << 9,
    AccessibilityTraitSearchField = 1u << 10,
    AccessibilityTraitStartsMediaSession = 1u << 11,
    AccessibilityTraitAdjustable = 1u << 12,
    AccessibilityTraitAllowsDirectInteraction = 1u << 13,
    AccessibilityTraitCausesPageTurn = 1u << 14,
    AccessibilityTraitHeader = 1u << 16,
};

// A rectangle of the screen in a tree: frames in points in the superview's coordinates, bounds
// in its own, a transform about its centre, alpha, a background colour, a tag, subviews in
// z-order (last on top), layout passes, custom drawing, and animations. What changes how a view
// is drawn (its layer's values, display, layout, hiding, its place in the tree) asks the screen
// for a frame (ScreenUpdates).
//
// Views are owned by shared_ptr (the superview owns its subviews; the superview link does not
// own). Create them with std::make_shared<View>(frame) or a subclass's equivalent; a subclass may
// add subviews in its constructor. All use is on the main thread.
//
// Animations: inside the animations block of animateWithDuration, setting the frame, bounds,
// centre, transform, alpha or background colour sets the model value at once and adds an
// animation from the old value to the new one (key "position", "bounds", "transform", "opacity"
// or "backgroundColor" on the layer). Another animation of the same property of the same view
// replaces it, and the replaced block's completion gets finished == false. Rendering shows the
// in-flight (presentation) values; the getters return the model.
class View : public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // ---- Geometry
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return layer_->bounds(); }
    void setBounds(const Rect& bounds);
    Point center() const { return layer_->position(); }
    void setCenter(Point center);
    AffineTransform transform() const { return layer_->transform(); }
    void setTransform(const AffineTransform& transform);

    // ---- Appearance
    double alpha() const { return layer_->opacity(); }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    Color backgroundColor() const { return layer_->backgroundColor(); }
    void setBackgroundColor(const Color& color);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
    const std::shared_ptr<Layer>& layer() const { return layer_; }

    // ---- Tags
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // This view or the first descendant (depth first, in subview order) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);

    // ---- Tree
    // Null while the superview is still being made or already going (no shared_ptr holds it).
    std::shared_ptr<View> superview() const { return superview_ ? superview_->weak_from_this().lock() : nullptr; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adds on top (a view already elsewhere leaves its old superview first; one already here
    // moves to the top). Adding a view to itself or to one of its descendants is refused.
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview_atIndex(const std::shared_ptr<View>& view, size_t index);
    void insertSubview_aboveSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubview_belowSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void removeFromSuperview();
    bool isDescendantOfView(const View* view) const;
    // The top of the tree this view is in (itself when it has no superview).
    std::shared_ptr<View> rootView();

    // The window at the root of this view's tree; null when the tree has none.
    std::shared_ptr<Window> window() const;
    // The controller whose view this is (set when the controller loads it); null for others.
    ViewController* viewController() const { return viewController_; }
    void setViewController(ViewController* controller) { viewController_ = controller; }

    // Hooks for subclasses, around tree changes. The window hooks reach every view of a moved
    // subtree whose window changes (a view leaving its window resigns first responder first).
    virtual void willMoveToSuperview(View* /*newSuperview*/) { }
    virtual void didMoveToSuperview() { }
    virtual void willMoveToWindow(Window* /*newWindow*/) { }
    virtual void didMoveToWindow() { }
    virtual void didAddSubview(View& /*subview*/) { }
    virtual void willRemoveSubview(View& /*subview*/) { }

    // ---- Accessibility: whether an assistive reader treats the view as one element, what it reads
    // out and what kind of element it is (AccessibilityTraits). Recorded (this platform has no
    // reader); off, empty and none by default. A subclass may answer from its own state instead.
    virtual bool isAccessibilityElement() const { return accessibilityElement_; }
    void setIsAccessibilityElement(bool element) { accessibilityElement_ = element; }
    virtual std::string accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    virtual unsigned accessibilityTraits() const { return accessibilityTraits_; }
    void setAccessibilityTraits(unsigned traits) { accessibilityTraits_ = traits; }

    // ---- Touches
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    // The deepest visible, interactive descendant (or this view) containing the point, given in
    // this view's coordinates; topmost subviews first. Hidden views, views with alpha below
    // 0.01, views with interaction off and views in an animation that does not allow user
    // interaction are skipped with their subviews.
    virtual std::shared_ptr<View> hitTest(Point point);
    virtual bool pointInside(Point point) const;
    // A view with exclusive touch takes no touch while another finger is down on another view,
    // and no other view takes one while a finger is down on it.
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
    // Without multiple touch, a second finger on a view that is already touched is not sent to the
    // view (its gesture recognisers still see it, so a pinch works on any view).
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }

    // ---- Gesture recognisers attached to this view (see GestureRecognizer).
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }

    // ---- Conversion (a null view means the root of this view's tree)
    Point convertPoint_toView(Point point, const View* view) const;
    Point convertPoint_fromView(Point point, const View* view) const;
    Rect convertRect_toView(const Rect& rect, const View* view) const;
    Rect convertRect_fromView(const Rect& rect, const View* view) const;

    // ---- Resizing and layout
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    // Marks the view for a layout pass; the pass (layoutSubviews) runs at layoutIfNeeded or
    // before the next render. A change of the bounds' size marks it too.
    void setNeedsLayout()
    {
        needsLayout_ = true;
        ScreenUpdates::setNeedsFrame();
    }
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view if marked (layoutSubviews, then didLayoutSubviews), then its subviews,
    // top down.
    void layoutIfNeeded();
    virtual void layoutSubviews() { }
    // After layoutSubviews, a subclass's extension included: for a view that fits itself to what
    // its layout placed.
    virtual void didLayoutSubviews() { }
    // After the bounds' size changed, however it came about (a new frame or bounds, autoresizing,
    // sizeToFit), with layout and display already asked for: for a view that keeps things made for
    // its size.
    virtual void boundsSizeDidChange(Size /*oldSize*/) { }

    // How the layer's contents image is placed in the bounds (see rectForContentMode).
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode)
    {
        contentMode_ = mode;
        setNeedsDisplay();
    }

    // ---- Drawing
    // Asks for drawRect before the next render (the drawn content is kept until then).
    void setNeedsDisplay();
    // Draws the view's own content in bounds coordinates. The default draws nothing; an override
    // must not call it.
    virtual void drawRect(GraphicsContext& context, const Rect& rect);

    // ---- Animation blocks
    using AnimationBlock = std::function<void()>;
    using CompletionBlock = std::function<void(bool finished)>;
    static void animateWithDuration(double duration, double delay, unsigned options, const AnimationBlock& animations,
                                    CompletionBlock completion);
    static void animateWithDuration(double duration, const AnimationBlock& animations, CompletionBlock completion);
    static void animateWithDuration(double duration, const AnimationBlock& animations);
    // With animations disabled, changes inside blocks are applied without animating (the
    // completions still run at the next tick).
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();

    // ---- Animations the older way: the changes made between beginAnimations and
    // commitAnimations animate together, with the settings made in between (before or after
    // the changes): 0.2 s, no delay, ease in and out, from the model values unless told to begin
    // from the current state. The will-start selector hears (id, context) when they start, the
    // did-stop selector (id, finished, context) once all have stopped (finished == false when
    // any was replaced). Blocks nest; settings outside a block are ignored.
    enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };
    using AnimationWillStartSelector = Selector<const std::string&, const Value&>;
    using AnimationDidStopSelector = Selector<const std::string&, bool, const Value&>;
    static void beginAnimations(const std::string& animationID, Value context = {});
    static void commitAnimations();
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationCurve(AnimationCurve curve);
    static void setAnimationBeginsFromCurrentState(bool on);
    static void setAnimationWillStartSelector(AnimationWillStartSelector selector);
    static void setAnimationDidStopSelector(AnimationDidStopSelector selector);

private:
    // Sets one model property, animated when inside an animation block.
    void changeAnimated(const char* keyPath, const std::function<void()>& change);
    void resizeSubviews(Size oldSize);
    void detachFromSuperview();
    // Tells this view and its subviews that their window changes (before) or changed (after).
    void tellWillMoveToWindow(Window* oldWindow, Window* newWindow);
    void tellDidMoveToWindow();
    void attach(const std::shared_ptr<View>& view, size_t index);
    Point pointToSuperview(Point p) const;
    Point pointFromSuperview(Point p) const;

    std::shared_ptr<Layer> layer_;
    // Not owning (the superview owns this view, and clears the link when it goes). A plain pointer
    // so that a view can add subviews in its own constructor, before any shared_ptr holds it.
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    int tag_ = 0;
    bool hidden_ = false;
    bool opaque_ = true;
    bool userInteractionEnabled_ = true;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    unsigned autoresizingMask_ = AutoresizingNone;
    bool exclusiveTouch_ = false;
    bool multipleTouchEnabled_ = false;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    bool accessibilityElement_ = false;
    std::string accessibilityLabel_;
    unsigned accessibilityTraits_ = AccessibilityTraitNone;
    ViewController* viewController_ = nullptr;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
};

} // namespace pf
