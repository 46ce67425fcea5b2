/*
 * Implements the view tree: geometry kept in the layer, subview order with superview and window
 * hooks around each move, hit testing, and coordinate conversion through each view's centre and
 * transform. It also implements autoresizing, layout passes and display requests. Animation blocks
 * share one stack of BlockContext records. While a block is open, changeAnimated reads a property,
 * applies the change, and turns the difference into a BasicAnimation counted by the block's
 * BlockGroup, whose completion runs once the block has returned and every counted animation has
 * stopped. Older-style begin/commit blocks mark their group deferred, so their animations wait in
 * the group and get their final settings and layers only at commit.
 */
#include "platform/ui/View.h"

#include "platform/ui/Animator.h"
#include "platform/ui/BasicAnimation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <utility>

namespace pf {

// Example: content 100×50 in bounds (0,0,200,200): ScaleAspectFit takes scale min(2,4) = 2 and
// gives 200×100 at (0,50), while ScaleAspectFill takes max = 4 and gives 400×200 at (-100,0),
// spilling over the bounds.
Rect rectForContentMode(ContentMode mode, Size content, const Rect& bounds)
{
    const double w = content.width, h = content.height;
    const double bw = bounds.size.width, bh = bounds.size.height;
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return bounds;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        // Empty or negative content has no aspect to keep, so a zero-size rect at the bounds'
        // centre is returned instead of dividing by zero.
        if (w <= 0 || h <= 0)
            return Rect(bounds.center(), Size());
        const double sx = bw / w, sy = bh / h;
        const double scale = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        const Size scaled { w * scale, h * scale };
        return Rect(bounds.midX() - scaled.width / 2, bounds.midY() - scaled.height / 2, scaled.width, scaled.height);
    }
    default:
        break;
    }
    // The remaining modes keep the content's size. Both axes start centred and each switch then
    // moves only the axis the mode names, so TopLeft sets both and Center neither; e.g. Bottom
    // with content 40 high in bounds at y 10, 100 high, gives y = 10 + 100 - 40 = 70.
    double x = bounds.midX() - w / 2, y = bounds.midY() - h / 2;
    switch (mode) {
    case ContentMode::Top: case ContentMode::TopLeft: case ContentMode::TopRight:
        y = bounds.y();
        break;
    case ContentMode::Bottom: case ContentMode::BottomLeft: case ContentMode::BottomRight:
        y = bounds.y() + bh - h;
        break;
    default:
        break;
    }
    switch (mode) {
    case ContentMode::Left: case ContentMode::TopLeft: case ContentMode::BottomLeft:
        x = bounds.x();
        break;
    case ContentMode::Right: case ContentMode::TopRight: case ContentMode::BottomRight:
        x = bounds.x() + bw - w;
        break;
    default:
        break;
    }
    return Rect(x, y, w, h);
}

namespace {

// The animations one animateWithDuration call made; its completion runs when all have stopped,
// with finished == true only if none was cut short.
struct BlockGroup {
    View::CompletionBlock completion;
    // An older-style block: its animations wait for the commit to be added.
    struct Deferred {
        std::shared_ptr<Layer> layer;
        std::string keyPath;
        std::shared_ptr<BasicAnimation> animation;
        bool blocksInteraction;
    };
    bool deferred = false;
    std::vector<Deferred> waiting;
    std::string animationID;
    Value context;
    View::AnimationWillStartSelector willStart;
    View::AnimationDidStopSelector didStop;
    int pending = 0;
    bool allFinished = true;
    bool sealed = false; // the animations block has returned
    std::vector<std::weak_ptr<BasicAnimation>> animations;

    // Run by each animation's stop handler; the completion fires only when the count reaches zero
    // after the block is sealed, so animations stopping while the block body still runs cannot end
    // the group early, and the exchange makes it run at most once.
    void stopped(bool finished)
    {
        allFinished = allFinished && finished;
        if (--pending == 0 && sealed && completion)
            std::exchange(completion, nullptr)(allFinished);
    }
};

// One open block's settings; the top of the stack is the block that changeAnimated applies.
struct BlockContext {
    double duration, delay;
    unsigned options;
    std::shared_ptr<BlockGroup> group;
};

// A single stack for the whole process; nested blocks push and pop in order, and the innermost one
// wins.
std::vector<BlockContext>& blockStack()
{
    static std::vector<BlockContext> stack;
    return stack;
}

bool animationsEnabled = true;

// The curve sits in bits 16 to 19 of the options (values 0 to 3 as in AnimationOptions); any other
// value there falls back to ease in and out.
TimingFunction curveOf(unsigned options)
{
    switch ((options >> 16) & 0xf) {
    case 1: return TimingFunction::easeIn();
    case 2: return TimingFunction::easeOut();
    case 3: return TimingFunction::linear();
    default: return TimingFunction::easeInEaseOut();
    }
}

// Spreads a change of the superview's size over the flexible parts of one axis, in proportion
// to their current lengths (evenly when those are all zero).
void distribute(double delta, double& before, double& size, double& after, bool flexBefore, bool flexSize,
                bool flexAfter)
{
    // Example: delta 30 with before 10 and size 20 flexible and after fixed gives total 30, so
    // before grows by 10 and size by 20; negative lengths count as zero in the share.
    double* parts[3] = { &before, &size, &after };
    bool flexible[3] = { flexBefore, flexSize, flexAfter };
    double total = 0;
    int count = 0;
    for (int i = 0; i < 3; ++i)
        if (flexible[i])
            total += std::max(0.0, *parts[i]), ++count;
    // With no flexible part the view keeps its place and length on this axis.
    if (count == 0)
        return;
    for (int i = 0; i < 3; ++i)
        if (flexible[i])
            *parts[i] += total > 0 ? delta * std::max(0.0, *parts[i]) / total : delta / count;
}

} // namespace

// Every view has its layer from construction; the geometry, opacity and colour getters read
// straight from it.
View::View() : layer_(std::make_shared<Layer>()) { }

View::View(const Rect& frame) : View()
{
    setFrame(frame);
}

View::~View()
{
    // Subviews can outlive this view through other shared_ptrs, so their raw link is cleared
    // rather than left pointing at a destroyed view.
    for (auto& sub : subviews_)
        sub->superview_ = nullptr;
}

// ---- Geometry

Rect View::frame() const
{
    // The bounds rectangle is placed centred on the origin, transformed, then moved to the centre;
    // e.g. bounds 100×40 with identity and centre (50,20) give frame (0,0,100,40).
    Rect b = bounds();
    Rect local { -b.width() / 2, -b.height() / 2, b.width(), b.height() };
    Rect r = transform().isIdentity() ? local : transform().apply(local);
    return r.offsetBy(center().x, center().y);
}

void View::setHidden(bool hidden)
{
    // Unchanged visibility requests no frame.
    if (hidden_ == hidden)
        return;
    hidden_ = hidden;
    ScreenUpdates::setNeedsFrame();
}

void View::setFrame(const Rect& frame)
{
    // A negative-sized frame is standardized first; the bounds keep their origin and only take the
    // new size.
    Rect f = frame.standardized();
    setCenter(f.center());
    setBounds({ bounds().origin, f.size });
}

void View::setBounds(const Rect& bounds)
{
    // The old size is read first so layout, display, autoresizing and the hook run only for a real
    // size change, not for a new bounds origin.
    Size old = this->bounds().size;
    changeAnimated("bounds", [&] { layer_->setBounds(bounds); });
    if (old != bounds.size) {
        setNeedsLayout();
        setNeedsDisplay();
        if (autoresizesSubviews_)
            resizeSubviews(old);
        boundsSizeDidChange(old);
    }
}

void View::setCenter(Point center)
{
    changeAnimated("position", [&] { layer_->setPosition(center); });
}

void View::setTransform(const AffineTransform& transform)
{
    changeAnimated("transform", [&] { layer_->setTransform(transform); });
}

void View::setAlpha(double alpha)
{
    changeAnimated("opacity", [&] { layer_->setOpacity(alpha); });
}

void View::setBackgroundColor(const Color& color)
{
    changeAnimated("backgroundColor", [&] { layer_->setBackgroundColor(color); });
}

void View::changeAnimated(const char* keyPath, const std::function<void()>& change)
{
    auto& stack = blockStack();
    // Outside any block, or with animations disabled, the change is simply applied.
    if (stack.empty() || !animationsEnabled) {
        change();
        return;
    }
    const BlockContext& context = stack.back();
    bool fromScreen = context.options & AnimationOptionBeginFromCurrentState;
    // The start value is read before the change, from the presentation layer with
    // BeginFromCurrentState so an in-flight animation continues from what is on screen; the end
    // value comes from the model afterwards.
    AnimationValue from = *(fromScreen ? layer_->presentation() : layer_->model()).valueForKeyPath(keyPath);
    change();
    AnimationValue to = *layer_->model().valueForKeyPath(keyPath);

    // The same property set twice in one block: the block's animation just gets the new end.
    auto existing = std::dynamic_pointer_cast<BasicAnimation>(layer_->animationForKey(keyPath));
    // An older-style block's animation is not on the layer yet, so its waiting list is searched
    // too.
    for (const auto& w : context.group->waiting)
        if (w.layer == layer_ && w.keyPath == keyPath)
            existing = w.animation;
    // Only an animation this same block made is reused; one from another block is replaced by the
    // new animation added under the same key.
    for (const auto& mine : context.group->animations) {
        if (existing && mine.lock() == existing) {
            existing->setToValue(to);
            return;
        }
    }
    auto animation = BasicAnimation::animationWithKeyPath(keyPath);
    animation->setFromValue(from);
    animation->setToValue(to);
    animation->setDuration(context.duration);
    animation->setTimingFunction(curveOf(context.options));
    // The backwards fill shows the from value during the delay instead of jumping to the new model
    // value.
    if (context.delay > 0) {
        animation->setBeginTime(Animator::shared().currentTime() + context.delay);
        animation->setFillMode(Animation::FillMode::Backwards);
    }
    // The stop handler holds the group until the animation stops.
    std::shared_ptr<BlockGroup> group = context.group;
    group->pending++;
    group->animations.push_back(animation);
    animation->setStopHandler([group](bool finished) { group->stopped(finished); });
    // Without AllowUserInteraction the layer blocks touches while this runs, which hitTest checks.
    const bool blocks = !(context.options & AnimationOptionAllowUserInteraction);
    // An older-style block keeps its animations until commit, where settings made after the change
    // are applied.
    if (group->deferred)
        group->waiting.push_back({ layer_, keyPath, animation, blocks });
    else
        layer_->addAnimation(animation, keyPath, blocks);
}

void View::animateWithDuration(double duration, double delay, unsigned options, const AnimationBlock& animations,
                               CompletionBlock completion)
{
    // Duration and delay below zero are clamped to zero. Every animatable setter called inside the
    // block, on any view, joins this group while its context is on the stack; sealing after the
    // pop lets stopped() fire the completion.
    auto group = std::make_shared<BlockGroup>();
    group->completion = std::move(completion);
    blockStack().push_back({ std::max(0.0, duration), std::max(0.0, delay), options, group });
    if (animations)
        animations();
    blockStack().pop_back();
    group->sealed = true;
    // A block that animated nothing completes at the next tick.
    if (group->pending == 0 && group->completion)
        Animator::shared().runAtNextTick([completion = std::exchange(group->completion, nullptr)] { completion(true); });
}

void View::animateWithDuration(double duration, const AnimationBlock& animations, CompletionBlock completion)
{
    animateWithDuration(duration, 0, AnimationOptionNone, animations, std::move(completion));
}

void View::animateWithDuration(double duration, const AnimationBlock& animations)
{
    animateWithDuration(duration, 0, AnimationOptionNone, animations, nullptr);
}

namespace {

// The innermost block when it is an older-style one.
BlockContext* openOlderBlock()
{
    auto& stack = blockStack();
    return !stack.empty() && stack.back().group->deferred ? &stack.back() : nullptr;
}

} // namespace

void View::beginAnimations(const std::string& animationID, Value context)
{
    auto group = std::make_shared<BlockGroup>();
    group->deferred = true;
    group->animationID = animationID;
    group->context = std::move(context);
    // The older-style defaults: 0.2 s, no delay, ease in and out; the setters below edit this
    // context until commit.
    blockStack().push_back({ 0.2, 0, AnimationOptionNone, group });
}

void View::commitAnimations()
{
    BlockContext* open = openOlderBlock();
    if (!open)
        return;
    // Copied before the pop, which would leave the pointer into the stack dangling.
    BlockContext block = *open;
    blockStack().pop_back();
    std::shared_ptr<BlockGroup> group = block.group;
    const double now = Animator::shared().currentTime();
    // Settings are applied only now because they may have been changed after the properties were
    // set.
    for (const auto& w : group->waiting) {
        w.animation->setDuration(block.duration);
        w.animation->setTimingFunction(curveOf(block.options));
        if (block.delay > 0) {
            w.animation->setBeginTime(now + block.delay);
            w.animation->setFillMode(Animation::FillMode::Backwards);
        }
        if (block.options & AnimationOptionBeginFromCurrentState)
            w.animation->setFromValue(w.layer->presentation().valueForKeyPath(w.keyPath));
    }
    // The did-stop selector takes the place of a completion, so stopped() reports through it with
    // the block's id and context.
    group->completion = [group](bool finished) { group->didStop(group->animationID, finished, group->context); };
    if (group->willStart)
        Animator::shared().runAtNextTick([group] { group->willStart(group->animationID, group->context); });
    // The list is taken out and deferred cleared before adding, so from here on the group behaves
    // like a block-style one.
    auto waiting = std::exchange(group->waiting, {});
    group->deferred = false;
    for (const auto& w : waiting)
        w.layer->addAnimation(w.animation, w.keyPath, w.blocksInteraction);
    group->sealed = true;
    // A commit that changed nothing still reports a finished stop at the next tick.
    if (group->pending == 0)
        Animator::shared().runAtNextTick([completion = std::exchange(group->completion, nullptr)] { completion(true); });
}

void View::setAnimationDuration(double seconds)
{
    // With no block open, or a block-style one innermost, these setters do nothing.
    if (BlockContext* open = openOlderBlock())
        open->duration = std::max(0.0, seconds);
}

void View::setAnimationDelay(double seconds)
{
    if (BlockContext* open = openOlderBlock())
        open->delay = std::max(0.0, seconds);
}

void View::setAnimationCurve(AnimationCurve curve)
{
    // The curve replaces bits 16 to 19; e.g. Linear (3) gives 3 << 16, the same as
    // AnimationOptionCurveLinear, which curveOf reads back.
    if (BlockContext* open = openOlderBlock())
        open->options = (open->options & ~(0xfu << 16)) | (unsigned(curve) << 16);
}

void View::setAnimationBeginsFromCurrentState(bool on)
{
    if (BlockContext* open = openOlderBlock())
        open->options = on ? open->options | AnimationOptionBeginFromCurrentState : open->options & ~AnimationOptionBeginFromCurrentState;
}

void View::setAnimationWillStartSelector(AnimationWillStartSelector selector)
{
    if (BlockContext* open = openOlderBlock())
        open->group->willStart = std::move(selector);
}

void View::setAnimationDidStopSelector(AnimationDidStopSelector selector)
{
    if (BlockContext* open = openOlderBlock())
        open->group->didStop = std::move(selector);
}

void View::setAnimationsEnabled(bool enabled)
{
    animationsEnabled = enabled;
}

bool View::areAnimationsEnabled()
{
    return animationsEnabled;
}

// ---- Tags and tree

std::shared_ptr<View> View::viewWithTag(int tag)
{
    // Depth first: this view, then each subview's whole subtree in order; tags need not be unique,
    // so the first match wins.
    if (tag_ == tag)
        return shared_from_this();
    for (const auto& sub : subviews_)
        if (auto found = sub->viewWithTag(tag))
            return found;
    return nullptr;
}

bool View::isDescendantOfView(const View* view) const
{
    // Walks up from this view itself, so a view counts as its own descendant.
    for (const View* v = this; v; v = v->superview_)
        if (v == view)
            return true;
    return false;
}

std::shared_ptr<View> View::rootView()
{
    auto v = shared_from_this();
    while (auto up = v->superview())
        v = up;
    return v;
}

void View::detachFromSuperview()
{
    // Only unlinks and asks for a frame; attach and removeFromSuperview send the hooks around it.
    View* parent = superview_;
    if (!parent)
        return;
    auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                           [this](const std::shared_ptr<View>& v) { return v.get() == this; });
    if (it != parent->subviews_.end())
        parent->subviews_.erase(it);
    superview_ = nullptr;
    ScreenUpdates::setNeedsFrame();
}

std::shared_ptr<Window> View::window() const
{
    const View* v = this;
    while (v->superview_)
        v = v->superview_;
    // Only a tree whose root is a Window has one; the shared_ptr comes from the window's weak
    // self-reference.
    if (auto* window = dynamic_cast<const Window*>(v))
        return std::static_pointer_cast<Window>(const_cast<Window*>(window)->weak_from_this().lock());
    return nullptr;
}

void View::tellWillMoveToWindow(Window* oldWindow, Window* newWindow)
{
    if (oldWindow) {
        // A view leaving its window gives up first responder, and if it refuses, the window clears
        // it anyway.
        auto* responder = dynamic_cast<Responder*>(this);
        if (responder && oldWindow->firstResponder() == responder && !responder->resignFirstResponder())
            oldWindow->clearFirstResponder(responder);
    }
    willMoveToWindow(newWindow);
    // Iterates over a copy because a hook may add or remove subviews.
    for (const auto& sub : std::vector<std::shared_ptr<View>>(subviews_))
        sub->tellWillMoveToWindow(oldWindow, newWindow);
}

void View::tellDidMoveToWindow()
{
    didMoveToWindow();
    for (const auto& sub : std::vector<std::shared_ptr<View>>(subviews_))
        sub->tellDidMoveToWindow();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    // Null or already here does nothing; a recognizer on another view is removed from it first, so
    // it belongs to one view at a time.
    if (!recognizer || std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) != gestureRecognizers_.end())
        return;
    if (auto old = recognizer->view())
        old->removeGestureRecognizer(recognizer);
    gestureRecognizers_.push_back(recognizer);
    recognizer->attachToView(this);
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
    if (it == gestureRecognizers_.end())
        return;
    // Held across the erase, which may drop the last reference before attachToView(nullptr) runs.
    auto keep = *it;
    gestureRecognizers_.erase(it);
    keep->attachToView(nullptr);
}

void View::attach(const std::shared_ptr<View>& view, size_t index)
{
    // Refused for null, this view, or one of its ancestors, any of which would make a cycle.
    if (!view || view.get() == this || isDescendantOfView(view.get()))
        return;
    auto keep = view; // the old superview may hold the last reference
    // moving is false when the view is only reordered within this superview: no superview or
    // window hooks run and just its index changes.
    bool moving = view->superview_ != this;
    auto oldWindow = view->window(), newWindow = window();
    bool windowChanges = moving && oldWindow != newWindow;
    // Hooks come in a fixed order: willMoveToSuperview, the old superview's willRemoveSubview, the
    // will-window calls, the move, the did-window calls, didMoveToSuperview, didAddSubview.
    if (moving) {
        view->willMoveToSuperview(this);
        if (View* old = view->superview_)
            old->willRemoveSubview(*view);
    }
    if (windowChanges)
        view->tellWillMoveToWindow(oldWindow.get(), newWindow.get());
    view->detachFromSuperview();
    // Clamped after the detach, which shortens the list when the view was already here; an index
    // past the end appends.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), view);
    view->superview_ = this;
    ScreenUpdates::setNeedsFrame();
    if (windowChanges)
        view->tellDidMoveToWindow();
    if (moving) {
        view->didMoveToSuperview();
        didAddSubview(*view);
        view->setNeedsLayout();
        setNeedsLayout();
    }
}

void View::addSubview(const std::shared_ptr<View>& view)
{
    attach(view, subviews_.size());
}

void View::insertSubview_atIndex(const std::shared_ptr<View>& view, size_t index)
{
    attach(view, index);
}

void View::insertSubview_aboveSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling)
{
    if (view == sibling)
        return;
    auto keep = view;
    // Detaching first keeps the sibling's index right when the view sat before it here; a sibling
    // not found puts the view on top.
    view->detachFromSuperview();
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    attach(view, it == subviews_.end() ? subviews_.size() : size_t(it - subviews_.begin()) + 1);
}

void View::insertSubview_belowSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling)
{
    if (view == sibling)
        return;
    auto keep = view;
    // A sibling not found puts the view at the bottom.
    view->detachFromSuperview();
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    attach(view, it == subviews_.end() ? 0 : size_t(it - subviews_.begin()));
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view)
{
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it != subviews_.end() && it + 1 != subviews_.end()) {
        // Rotating by one moves just this view to the end, keeping the others in order.
        std::rotate(it, it + 1, subviews_.end());
        ScreenUpdates::setNeedsFrame();
    }
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view)
{
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it != subviews_.end() && it != subviews_.begin()) {
        // Rotating moves just this view to the front, keeping the others in order.
        std::rotate(subviews_.begin(), it, it + 1);
        ScreenUpdates::setNeedsFrame();
    }
}

void View::removeFromSuperview()
{
    View* parent = superview_;
    if (!parent)
        return;
    // Holds this view alive, since erasing it from the parent's list may drop its last owner.
    auto keep = shared_from_this();
    auto oldWindow = window();
    willMoveToSuperview(nullptr);
    parent->willRemoveSubview(*this);
    if (oldWindow)
        tellWillMoveToWindow(oldWindow.get(), nullptr);
    detachFromSuperview();
    if (oldWindow)
        tellDidMoveToWindow();
    didMoveToSuperview();
    parent->setNeedsLayout();
}

// ---- Touches

bool View::pointInside(Point point) const
{
    return bounds().containsPoint(point);
}

std::shared_ptr<View> View::hitTest(Point point)
{
    // The layer blocks interaction while an animation added without AllowUserInteraction runs.
    if (hidden_ || !userInteractionEnabled_ || alpha() < 0.01 || layer_->blocksInteraction() || !pointInside(point))
        return nullptr;
    // Reverse order tries the topmost (last) subview first, each with the point in its own
    // coordinates.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto sub = *it; // a hit test may change the tree
        if (auto hit = sub->hitTest(sub->pointFromSuperview(point)))
            return hit;
    }
    return shared_from_this();
}

// ---- Conversion

Point View::pointToSuperview(Point p) const
{
    // Example: bounds (0,0,100,40), identity, centre (200,100): point (0,0) lies (-50,-20) from
    // the bounds' middle and maps to (150,80).
    Rect b = bounds();
    Point local { p.x - b.midX(), p.y - b.midY() };
    Point moved = transform().apply(local);
    return { center().x + moved.x, center().y + moved.y };
}

Point View::pointFromSuperview(Point p) const
{
    Rect b = bounds();
    // The reverse path: remove the centre, undo the transform, add back the bounds' middle.
    Point local = transform().inverted().apply(Point { p.x - center().x, p.y - center().y });
    return { local.x + b.midX(), local.y + b.midY() };
}

Point View::convertPoint_toView(Point point, const View* view) const
{
    // Up to the root, then down to the other view.
    const View* v = this;
    // Climbs until the target or the root; if the target is not an ancestor, the point, now in
    // root coordinates, goes down to it through convertPoint_fromView.
    while (v != view && v->superview_) {
        point = v->pointToSuperview(point);
        v = v->superview_;
    }
    if (v == view)
        return point;
    if (!view || view == v)
        return point;
    return view->convertPoint_fromView(point, nullptr);
}

Point View::convertPoint_fromView(Point point, const View* view) const
{
    if (view)
        point = view->convertPoint_toView(point, nullptr);
    std::vector<const View*> chain; // this view up to (not including) the root
    for (const View* v = this; v->superview_; v = v->superview_)
        chain.push_back(v);
    // Root coordinates come down one ancestor at a time from the top, so the chain is walked
    // backwards.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        point = (*it)->pointFromSuperview(point);
    return point;
}

Rect View::convertRect_toView(const Rect& rect, const View* view) const
{
    Rect r = rect.standardized();
    // All four corners are converted and their bounding box taken, so a rotated view yields the
    // enclosing axis-aligned rectangle.
    Point p[4] = { convertPoint_toView({ r.minX(), r.minY() }, view), convertPoint_toView({ r.maxX(), r.minY() }, view),
                   convertPoint_toView({ r.minX(), r.maxY() }, view), convertPoint_toView({ r.maxX(), r.maxY() }, view) };
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p)
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    return { x0, y0, x1 - x0, y1 - y0 };
}

Rect View::convertRect_fromView(const Rect& rect, const View* view) const
{
    Rect r = rect.standardized();
    Point p[4] = { convertPoint_fromView({ r.minX(), r.minY() }, view), convertPoint_fromView({ r.maxX(), r.minY() }, view),
                   convertPoint_fromView({ r.minX(), r.maxY() }, view), convertPoint_fromView({ r.maxX(), r.maxY() }, view) };
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p)
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    return { x0, y0, x1 - x0, y1 - y0 };
}

// ---- Resizing and layout

void View::resizeSubviews(Size oldSize)
{
    Size now = bounds().size;
    // Each frame is split into margin, length and margin against the old size, and each axis's
    // change is spread over its flexible parts. Example: width 300 to 400 with only flexible width
    // turns a subview at x 20, width 100 into width 200.
    for (const auto& sub : std::vector<std::shared_ptr<View>>(subviews_)) {
        unsigned m = sub->autoresizingMask_;
        if (m == AutoresizingNone)
            continue;
        Rect f = sub->frame();
        double left = f.x(), width = f.width(), right = oldSize.width - f.maxX();
        double top = f.y(), height = f.height(), bottom = oldSize.height - f.maxY();
        distribute(now.width - oldSize.width, left, width, right, m & AutoresizingFlexibleLeftMargin,
                   m & AutoresizingFlexibleWidth, m & AutoresizingFlexibleRightMargin);
        distribute(now.height - oldSize.height, top, height, bottom, m & AutoresizingFlexibleTopMargin,
                   m & AutoresizingFlexibleHeight, m & AutoresizingFlexibleBottomMargin);
        sub->setFrame({ left, top, std::max(0.0, width), std::max(0.0, height) });
    }
}

// The default keeps the current size, so sizeToFit changes nothing unless a subclass overrides
// this.
Size View::sizeThatFits(Size) const
{
    return bounds().size;
}

void View::sizeToFit()
{
    Rect f = frame();
    Size s = sizeThatFits(f.size);
    // Keeps the frame's origin, so the centre moves with the new size.
    setFrame({ f.origin, s });
}

void View::layoutIfNeeded()
{
    if (needsLayout_) {
        // Cleared before layoutSubviews, so a layout that marks this view again is kept for a
        // later pass.
        needsLayout_ = false;
        layoutSubviews();
        didLayoutSubviews();
    }
    // Subviews come after their parent, which may have resized them; copied in case layout changes
    // the list.
    for (const auto& sub : std::vector<std::shared_ptr<View>>(subviews_))
        sub->layoutIfNeeded();
}

// ---- Drawing

void View::setNeedsDisplay()
{
    layer_->needsDisplay = true;
    // Reset so the next drawRect decides it again; the default drawRect sets it for a view with
    // nothing of its own to draw.
    layer_->drawsNothing = false;
    ScreenUpdates::setNeedsFrame();
}

void View::drawRect(GraphicsContext&, const Rect&)
{
    layer_->drawsNothing = true;
}

} // namespace pf
