/*
 * A progress overlay covers a view or window and draws a rounded dark box in its middle,
 * optionally over a dimmed background. The box holds an indicator (spinner, round progress view,
 * custom view or none), a one-line label and a wrapping details label. Showing can wait out a
 * grace time and then appears only if a task is still running. Hiding can be held back until a
 * minimum show time has passed. Both paths end in done(), which notifies the delegate, runs the
 * completion block once and can remove the view. The task methods set taskInProgress, run the work
 * off the main thread and then post cleanUp to the main queue; cleanUp hides the overlay, and
 * property changes always reach the views on the main thread.
 */
#include "app/widgets/ProgressOverlay.h"

#include "app/widgets/DimmingGradient.h"
#include "app/widgets/ProgressOverlayRoundView.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Length in seconds of every show, hide and rotation animation in this file.
constexpr double kAnimationDuration = 0.3;
constexpr double kBoxCornerRadius = 10;

} // namespace

// ---- Making

std::shared_ptr<ProgressOverlay> ProgressOverlay::initWithFrame(const pf::Rect& frame)
{
    auto hud = std::make_shared<ProgressOverlay>(frame);
    // Indicator and observer setup come after construction. registerForNotifications needs self(),
    // which only works once a shared_ptr owns the object.
    hud->updateIndicators();
    hud->registerForNotifications();
    return hud;
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::initWithView(const std::shared_ptr<pf::View>& view)
{
    // Uses the view's bounds rather than its frame, so the overlay's origin is 0,0 in the view's
    // coordinates, matching where showHUDAddedTo_animated adds it as a subview.
    return initWithFrame(view->bounds());
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::initWithWindow(const std::shared_ptr<pf::Window>& window)
{
    return initWithView(window);
}

ProgressOverlay::ProgressOverlay(const pf::Rect& frame) : pf::View(frame)
{
    // With only the margins flexible, the overlay keeps its size and stays centred when the parent
    // resizes; layoutSubviews also re-fits it to the parent's bounds on every pass.
    setAutoresizingMask(pf::AutoresizingFlexibleLeftMargin | pf::AutoresizingFlexibleTopMargin
                        | pf::AutoresizingFlexibleRightMargin | pf::AutoresizingFlexibleBottomMargin);
    setOpaque(false);
    setBackgroundColor(pf::Color::clear());
    // Starts invisible; showUsingAnimation or hideUsingAnimation is the only thing that changes
    // alpha later.
    setAlpha(0);
    setupLabels();
}

ProgressOverlay::~ProgressOverlay()
{
    // Detaches everything that could still call back into this object: the orientation observer,
    // delayed perform requests with this as target, and both timers.
    pf::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
    pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(this);
    if (graceTimer_)
        graceTimer_->invalidate();
    if (minShowTimer_)
        minShowTimer_->invalidate();
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::self()
{
    // shared_from_this needs an existing owner, so self() must not be called from the constructor.
    return std::static_pointer_cast<ProgressOverlay>(shared_from_this());
}

void ProgressOverlay::setupLabels()
{
    // Both labels are white, centred and transparent, and they never shrink their text; only the
    // font and line count differ.
    auto makeLabel = [](const pf::Font& font, int lines) {
        auto label = std::make_shared<pf::Label>(pf::Rect());
        label->setAdjustsFontSizeToFitWidth(false);
        label->setTextAlignment(pf::TextAlignment::Center);
        label->setOpaque(false);
        label->setBackgroundColor(pf::Color::clear());
        label->setTextColor(pf::Color::white());
        label->setFont(font);
        label->setNumberOfLines(lines);
        return label;
    };
    label_ = makeLabel(labelFont_, 1);
    // The details label gets 0 lines, and layoutSubviews sizes it against the height that is still
    // free.
    detailsLabel_ = makeLabel(detailsLabelFont_, 0);
    addSubview(label_);
    addSubview(detailsLabel_);
}

void ProgressOverlay::registerForNotifications()
{
    // The overlay is registered weakly, so the registration does not keep it alive. The returned
    // token is what the destructor removes.
    orientationObserver_ = pf::NotificationCenter::defaultCenter().addObserver_selector_name_object(
        std::weak_ptr<ProgressOverlay>(self()), &ProgressOverlay::deviceOrientationDidChange,
        pf::kDeviceOrientationDidChangeNotification, nullptr);
}

// ---- Overlays of a view

std::shared_ptr<ProgressOverlay> ProgressOverlay::showHUDAddedTo_animated(const std::shared_ptr<pf::View>& view, bool animated)
{
    auto hud = initWithView(view);
    // The overlay is added before show runs, so didMoveToSuperview can apply the orientation
    // first.
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

bool ProgressOverlay::hideHUDForView_animated(const std::shared_ptr<pf::View>& view, bool animated)
{
    auto hud = HUDForView(view);
    if (!hud)
        return false;
    // Marking it for removal makes done() take it out of the view once hiding ends.
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(animated);
    return true;
}

bool ProgressOverlay::hideHUDForView_animated_afterDelay(const std::shared_ptr<pf::View>& view, bool animated, double delay)
{
    auto hud = HUDForView(view);
    if (!hud)
        return false;
    hud->setRemoveFromSuperViewOnHide(true);
    // The delay runs through hide_afterDelay, so minShowTime still applies when it fires.
    hud->hide_afterDelay(animated, delay);
    return true;
}

size_t ProgressOverlay::hideAllHUDsForView_animated(const std::shared_ptr<pf::View>& view, bool animated)
{
    auto huds = allHUDsForView(view);
    for (auto& hud : huds) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(animated);
    }
    // Counts every overlay found, including any that were already hiding.
    return huds.size();
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::HUDForView(const std::shared_ptr<pf::View>& view)
{
    auto huds = allHUDsForView(view);
    // Returns the last overlay in the view's subview list, or null when the view has none.
    return huds.empty() ? nullptr : huds.back();
}

std::vector<std::shared_ptr<ProgressOverlay>> ProgressOverlay::allHUDsForView(const std::shared_ptr<pf::View>& view)
{
    std::vector<std::shared_ptr<ProgressOverlay>> huds;
    for (const auto& subview : view->subviews()) {
        if (auto hud = std::dynamic_pointer_cast<ProgressOverlay>(subview))
            huds.push_back(std::move(hud));
    }
    return huds;
}

// ---- Showing and hiding

void ProgressOverlay::show(bool animated)
{
    // The flag is stored so that the grace timer's delayed show and cleanUp's hide use the same
    // choice.
    useAnimation_ = animated;
    // With a grace time nothing appears now. A one-shot timer calls handleGraceTimer later,
    // holding the overlay weakly so a released overlay is not revived. Example: with a grace time
    // of 0.5 and a task of 0.3, cleanUp clears taskInProgress first, so the timer finds no task
    // and the overlay never shows.
    if (graceTime() > 0) {
        std::weak_ptr<ProgressOverlay> weak = self();
        setGraceTimer(pf::Timer::scheduledTimerWithTimeInterval(graceTime(), false, [weak](pf::Timer&) {
            if (auto hud = weak.lock())
                hud->handleGraceTimer();
        }));
        return;
    }
    setNeedsDisplay();
    showUsingAnimation(useAnimation_);
}

void ProgressOverlay::handleGraceTimer()
{
    // Only a task still running is worth showing; a short one never flashes the overlay.
    if (!taskInProgress())
        return;
    setNeedsDisplay();
    showUsingAnimation(useAnimation_);
}

void ProgressOverlay::hide(bool animated)
{
    useAnimation_ = animated;
    auto started = showStarted();
    // Postpones hiding by the rest of the minimum time. Example: minShowTime 1.0, shown at t=0,
    // hide called at t=0.4: a 0.6 timer then calls handleMinShowTimer. If the overlay never
    // started showing, it hides at once.
    if (minShowTime() > 0 && started) {
        double shown = pf::Date::now().timeIntervalSince(*started);
        if (shown < minShowTime()) {
            std::weak_ptr<ProgressOverlay> weak = self();
            setMinShowTimer(pf::Timer::scheduledTimerWithTimeInterval(minShowTime() - shown, false, [weak](pf::Timer&) {
                if (auto hud = weak.lock())
                    hud->handleMinShowTimer();
            }));
            return;
        }
    }
    hideUsingAnimation(useAnimation_);
}

// Uses the animated choice stored by the last hide call.
void ProgressOverlay::handleMinShowTimer() { hideUsingAnimation(useAnimation_); }

void ProgressOverlay::hide_afterDelay(bool animated, double delay)
{
    auto me = self();
    // The block holds a strong reference, so the overlay stays alive until the delayed hide runs.
    pf::DelayedPerform::performAfterDelay(this, "hide", delay, [me, animated] { me->hide(animated); });
}

void ProgressOverlay::showUsingAnimation(bool animated)
{
    int type = animationType();
    // The zoom styles start at 1.5× or 0.5× together with the current rotation, then animate back
    // to the rotation alone. This makes the box shrink or grow into place.
    if (animated && type == ProgressOverlayAnimationZoom)
        setTransform(pf::AffineTransform::makeScale(1.5, 1.5).concat(rotationTransform_));
    else if (animated && type == ProgressOverlayAnimationZoomReversed)
        setTransform(pf::AffineTransform::makeScale(0.5, 0.5).concat(rotationTransform_));
    // Recorded before the animation, so minShowTime counts from the moment showing begins.
    setShowStarted(pf::Date::now());
    // Without animation no scale was applied, so only the alpha needs setting.
    if (!animated) {
        setAlpha(1);
        return;
    }
    auto me = self();
    bool zooms = type == ProgressOverlayAnimationZoom || type == ProgressOverlayAnimationZoomReversed;
    pf::View::animateWithDuration(kAnimationDuration, [me, zooms] {
        me->setAlpha(1);
        if (zooms)
            me->setTransform(me->rotationTransform_);
    });
}

void ProgressOverlay::hideUsingAnimation(bool animated)
{
    // An unanimated hide, or one on an overlay that never started showing, skips the animation and
    // goes straight to done().
    if (!animated || !showStarted()) {
        setAlpha(0);
        setShowStarted(std::nullopt);
        done();
        return;
    }
    auto me = self();
    int type = animationType();
    pf::View::animateWithDuration(
        kAnimationDuration,
        [me, type] {
            // Each zoom style leaves in the direction opposite to its entry: Zoom shrinks to 0.5
            // and the reversed style grows to 1.5.
            if (type == ProgressOverlayAnimationZoom)
                me->setTransform(pf::AffineTransform::makeScale(0.5, 0.5).concat(me->rotationTransform_));
            else if (type == ProgressOverlayAnimationZoomReversed)
                me->setTransform(pf::AffineTransform::makeScale(1.5, 1.5).concat(me->rotationTransform_));
            // Not quite 0, so that the end of the animation is reported.
            me->setAlpha(0.02);
        },
        [me](bool) { me->done(); });
    // Cleared at once rather than in the completion, so a second hide during the animation takes
    // the immediate branch above.
    setShowStarted(std::nullopt);
}

void ProgressOverlay::done()
{
    isFinished_ = true;
    // Forces alpha fully to 0, because the animation stops at 0.02.
    setAlpha(0);
    if (auto listener = delegate())
        listener->hudWasHidden(*this);
    if (auto block = completionBlock()) {
        // Cleared before the call, so this block runs once even if done() is reached again, and
        // the block may set a new one.
        setCompletionBlock(nullptr);
        block();
    }
    // Removal comes after the delegate and the block, so both still see the overlay in its
    // superview.
    if (removeFromSuperViewOnHide())
        removeFromSuperview();
}

// ---- Tasks

void ProgressOverlay::runOnThread(std::function<void()> call, std::shared_ptr<void> target, std::shared_ptr<void> object,
                                  bool animated)
{
    // These are held only to live as long as the task; cleanUp releases them.
    threadTarget_ = std::move(target);
    threadObject_ = std::move(object);
    // Set before the worker starts and before show, so a grace timer sees the running task.
    setTaskInProgress(true);
    auto me = self();
    pf::Thread worker(
        [call = std::move(call), me]() mutable {
            call();
            // Nothing of the task stays with the thread once it is done.
            call = nullptr;
            // cleanUp is posted to the main queue rather than called here, so it runs on the main
            // thread. When this method is called on the main thread, show below runs before
            // cleanUp.
            pf::DispatchQueue::main()->async([hud = std::move(me)] { hud->cleanUp(); });
        },
        "ProgressOverlay");
    worker.start();
    show(animated);
}

void ProgressOverlay::showAnimated_whileExecutingBlock(bool animated, std::function<void()> block)
{
    showAnimated_whileExecutingBlock_onQueue_completionBlock(animated, std::move(block), nullptr, nullptr);
}

void ProgressOverlay::showAnimated_whileExecutingBlock_completionBlock(bool animated, std::function<void()> block,
                                                                       CompletionBlock completion)
{
    showAnimated_whileExecutingBlock_onQueue_completionBlock(animated, std::move(block), nullptr, std::move(completion));
}

void ProgressOverlay::showAnimated_whileExecutingBlock_onQueue(bool animated, std::function<void()> block,
                                                               std::shared_ptr<pf::DispatchQueue> queue)
{
    showAnimated_whileExecutingBlock_onQueue_completionBlock(animated, std::move(block), std::move(queue), nullptr);
}

void ProgressOverlay::showAnimated_whileExecutingBlock_onQueue_completionBlock(bool animated, std::function<void()> block,
                                                                               std::shared_ptr<pf::DispatchQueue> queue,
                                                                               CompletionBlock completion)
{
    // A null queue means the global queue.
    if (!queue)
        queue = pf::DispatchQueue::global();
    setTaskInProgress(true);
    // Stored here and run by done() after the hide that cleanUp starts.
    setCompletionBlock(std::move(completion));
    auto me = self();
    queue->async([block = std::move(block), me] {
        block();
        // The main-queue hop runs cleanUp, which hides the overlay and, through done(), runs the
        // completion.
        pf::DispatchQueue::main()->async([me] { me->cleanUp(); });
    });
    show(animated);
}

void ProgressOverlay::cleanUp()
{
    // Cleared first, so a grace timer that has not yet fired leaves the overlay hidden.
    setTaskInProgress(false);
    if (indicator_)
        indicator_->removeFromSuperview();
    // Drops the indicator, so the overlay has none until updateIndicators runs again on a mode or
    // customView change.
    indicator_.reset();
    threadTarget_.reset();
    threadObject_.reset();
    hide(useAnimation_);
}

// ---- Indicator and properties

void ProgressOverlay::updateIndicators()
{
    // Takes the old indicator out of the view before swapping. A null view leaves the overlay with
    // no indicator.
    auto replaceWith = [this](std::shared_ptr<pf::View> view) {
        if (indicator_)
            indicator_->removeFromSuperview();
        indicator_ = std::move(view);
        if (indicator_)
            addSubview(indicator_);
    };
    switch (mode()) {
    case ProgressOverlayModeIndeterminate:
        // Rebuilt only when the current indicator is not already a spinner, so repeated updates
        // keep the running spinner.
        if (!std::dynamic_pointer_cast<pf::ActivityIndicatorView>(indicator_)) {
            auto spinner = std::make_shared<pf::ActivityIndicatorView>(pf::ActivityIndicatorViewStyle::WhiteLarge);
            spinner->startAnimating();
            replaceWith(spinner);
        }
        break;
    case ProgressOverlayModeDeterminate:
    case ProgressOverlayModeAnnularDeterminate: {
        // The determinate and annular modes share one round view. Only the annular mode calls
        // setAnnular, and only with true, so a reused view keeps whatever setting it already had.
        auto round = std::dynamic_pointer_cast<ProgressOverlayRoundView>(indicator_);
        if (!round) {
            round = std::make_shared<ProgressOverlayRoundView>();
            replaceWith(round);
        }
        if (mode() == ProgressOverlayModeAnnularDeterminate)
            round->setAnnular(true);
        break;
    }
    case ProgressOverlayModeCustomView:
        // Replaced only when the custom view differs from the current indicator; a null custom
        // view leaves no indicator.
        if (auto custom = customView(); custom != indicator_)
            replaceWith(custom);
        break;
    case ProgressOverlayModeText:
        replaceWith(nullptr);
        break;
    // Unknown modes keep whatever indicator is present.
    default:
        break;
    }
}

void ProgressOverlay::propertyDidChange(const char* key)
{
    std::string name = key;
    // Views are updated on the main thread. From any other thread the key is copied into a string
    // and the update is posted to the main queue.
    if (pf::Thread::isMainThread()) {
        updateUIForKey(name);
        return;
    }
    // Empty if no shared_ptr owns the overlay yet, in which case the posted update is skipped.
    std::weak_ptr<ProgressOverlay> weak = std::static_pointer_cast<ProgressOverlay>(weak_from_this().lock());
    pf::DispatchQueue::main()->async([weak, name] {
        if (auto hud = weak.lock())
            hud->updateUIForKey(name);
    });
}

void ProgressOverlay::updateUIForKey(const std::string& key)
{
    // The progress key only forwards its value to a round indicator and returns without relayout;
    // every other key, known or not, re-lays out and redraws.
    if (key == "mode" || key == "customView") {
        updateIndicators();
    } else if (key == "labelText") {
        label_->setText(labelText().value_or(""));
    } else if (key == "labelFont") {
        label_->setFont(labelFont());
    } else if (key == "detailsLabelText") {
        detailsLabel_->setText(detailsLabelText().value_or(""));
    } else if (key == "detailsLabelFont") {
        detailsLabel_->setFont(detailsLabelFont());
    } else if (key == "progress") {
        if (auto round = std::dynamic_pointer_cast<ProgressOverlayRoundView>(indicator_))
            round->setProgress(progress());
        return;
    }
    setNeedsLayout();
    setNeedsDisplay();
}

// ---- Layout and drawing

void ProgressOverlay::layoutSubviews()
{
    if (auto parent = superview())
        setFrame(parent->bounds());
    const pf::Rect area = bounds();
    const double margin = this->margin();
    // Leaves two margins on each side. Example: 320 wide with margin 20 allows content up to 240
    // wide.
    const double maxWidth = area.width() - 4 * margin;

    // The indicator keeps its own height; only its width is capped.
    pf::Rect indicatorFrame = indicator_ ? indicator_->bounds() : pf::Rect();
    indicatorFrame.size.width = std::min(indicatorFrame.width(), maxWidth);
    double totalWidth = indicatorFrame.width();
    double totalHeight = indicatorFrame.height();

    pf::Size labelSize = label_->text().empty() ? pf::Size() : pf::TextLayout::sizeWithFont(label_->text(), label_->font());
    labelSize.width = std::min(labelSize.width, maxWidth);
    totalWidth = std::max(totalWidth, labelSize.width);
    totalHeight += labelSize.height;
    // kPadding separates two parts only when both are present.
    if (labelSize.height > 0 && indicatorFrame.height() > 0)
        totalHeight += kPadding;

    // The details label gets the height left after the parts above, one padding and four margins.
    // When nothing is left it is not measured and takes no space.
    double remainingHeight = area.height() - totalHeight - kPadding - 4 * margin;
    pf::Size detailsSize;
    if (!detailsLabel_->text().empty() && remainingHeight > 0)
        detailsSize = pf::TextLayout::sizeWithFont_constrainedToSize_lineBreakMode(
            detailsLabel_->text(), detailsLabel_->font(), { maxWidth, remainingHeight }, detailsLabel_->lineBreakMode());
    totalWidth = std::max(totalWidth, detailsSize.width);
    totalHeight += detailsSize.height;
    if (detailsSize.height > 0 && (indicatorFrame.height() > 0 || labelSize.height > 0))
        totalHeight += kPadding;

    totalWidth += 2 * margin;
    // Adds one margin on each side to turn the content size into the box size.
    totalHeight += 2 * margin;

    // y starts at the top of the centred box plus its margin, shifted by yOffset. Example: height
    // 480, box 120, margin 20, yOffset 0 gives y = 180 + 20 = 200.
    double y = std::round((area.height() - totalHeight) / 2) + margin + yOffset();
    const double xOffset = this->xOffset();
    auto centredX = [&](double width) { return std::round((area.width() - width) / 2) + xOffset; };
    indicatorFrame.origin = { centredX(indicatorFrame.width()), y };
    if (indicator_)
        indicator_->setFrame(indicatorFrame);
    y += indicatorFrame.height();
    // The same padding rules as in the sizing pass, so the frames fit inside the measured box.
    if (labelSize.height > 0 && indicatorFrame.height() > 0)
        y += kPadding;
    label_->setFrame({ centredX(labelSize.width), y, labelSize.width, labelSize.height });
    y += labelSize.height;
    if (detailsSize.height > 0 && (indicatorFrame.height() > 0 || labelSize.height > 0))
        y += kPadding;
    detailsLabel_->setFrame({ centredX(detailsSize.width), y, detailsSize.width, detailsSize.height });

    // A square box takes the larger side in each direction only where it still fits within one
    // margin of each edge. Example: 200×120 in 320×480 with margin 20 becomes 200×200.
    if (isSquare()) {
        double side = std::max(totalWidth, totalHeight);
        if (side <= area.width() - 2 * margin)
            totalWidth = side;
        if (side <= area.height() - 2 * margin)
            totalHeight = side;
    }
    pf::Size minimum = minSize();
    // minSize sets a floor for each dimension; the stored size is what drawRect uses for the box.
    setSize({ std::max(totalWidth, minimum.width), std::max(totalHeight, minimum.height) });
}

void ProgressOverlay::drawRect(pf::GraphicsContext& context, const pf::Rect&)
{
    const pf::Rect area = bounds();
    // The dimming spans the whole overlay, and the overlay fills its parent.
    if (dimBackground())
        DimmingGradient::draw(context, area);

    // Without an explicit color the box is black, with opacity() as its alpha.
    context.setFillColor(color().value_or(pf::Color::white(0, opacity())));
    pf::Size box = size();
    // Centred with the same offsets as layoutSubviews, so the box lines up with the laid-out
    // contents.
    pf::Rect boxRect { std::round((area.width() - box.width) / 2) + xOffset(),
                       std::round((area.height() - box.height) / 2) + yOffset(), box.width, box.height };
    context.beginPath();
    context.addRoundedRect(boxRect, kBoxCornerRadius);
    context.fillPath();
}

// ---- Orientation

void ProgressOverlay::didMoveToSuperview()
{
    // Turned at once to the screen's orientation when it lands on a window.
    if (std::dynamic_pointer_cast<pf::Window>(superview()))
        setTransformForCurrentOrientation(false);
}

void ProgressOverlay::deviceOrientationDidChange(const pf::Notification&)
{
    auto parent = superview();
    if (!parent)
        return;
    // On a window the overlay turns with a transform. Inside another view it only takes the
    // parent's new bounds and redraws.
    if (std::dynamic_pointer_cast<pf::Window>(parent)) {
        setTransformForCurrentOrientation(true);
    } else {
        setBounds(parent->bounds());
        setNeedsDisplay();
    }
}

void ProgressOverlay::setTransformForCurrentOrientation(bool animated)
{
    constexpr double pi = std::numbers::pi;
    double radians = 0;
    // Maps the status bar orientation to a rotation angle; Portrait stays at 0.
    switch (pf::Application::sharedApplication().statusBarOrientation()) {
    case pf::InterfaceOrientation::LandscapeLeft:
        radians = pi / 2;
        break;
    case pf::InterfaceOrientation::LandscapeRight:
        radians = -pi / 2;
        break;
    case pf::InterfaceOrientation::PortraitUpsideDown:
        radians = pi;
        break;
    case pf::InterfaceOrientation::Portrait:
        break;
    }
    // For quarter turns the bounds are swapped so the rotated overlay still spans the screen.
    // Example: 320×480 becomes 480×320.
    if (radians == pi / 2 || radians == -pi / 2) {
        pf::Rect current = bounds();
        setBounds({ 0, 0, current.height(), current.width() });
    }
    // Stored so the zoom animations can combine their scaling with the current rotation.
    rotationTransform_ = pf::AffineTransform::makeRotation(radians);
    if (!animated) {
        setTransform(rotationTransform_);
        return;
    }
    auto me = self();
    // An animated turn takes the same duration as showing and hiding.
    pf::View::animateWithDuration(kAnimationDuration, [me] { me->setTransform(me->rotationTransform_); });
}
