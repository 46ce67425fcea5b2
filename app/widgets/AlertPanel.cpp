/*
 * Alert cards, shown one at a time from a class-wide queue: show() appends the alert, and if
 * nothing is animating or visible it opens a window above a shared dimming window and runs the
 * card's in-transition. A newer alert that arrives while another is up makes the current one
 * dismiss without cleanup, so it stays queued and comes back once the newer ones are dismissed.
 * Dismissal runs the out-transition, tears the card down, optionally drops the alert from the
 * queue and shows the next one. Appearance comes from the class-wide defaults copied at
 * construction; the card's size is worked out from the fonts, the line limits and the number of
 * buttons in validateLayout.
 */
#include "app/widgets/AlertPanel.h"

#include "app/widgets/AlertPanelController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/FullScreenClaim.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/KeyframeAnimation.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Level of each alert's own window: just above the shared dimming window.
constexpr pf::WindowLevel kAlertWindowLevel = 1999;
// Text is laid out in the card's width less 10 points on each side.
constexpr double kTextWidth = 280;
// The message label shows at most 5 lines and always reserves room for 3.
constexpr double kMessageMaxLines = 5;
constexpr double kMessageMinLines = 3;
constexpr double kButtonHeight = 44;
constexpr double kBackgroundFadeDuration = 0.3;

// Shared by every alert: queue holds each alert shown and not yet cleaned up, current the one on
// screen, animating is set while a transition runs, and background is the dimming window, made on
// first need and dropped once it has faded out.
struct ClassState {
    std::vector<std::shared_ptr<AlertPanel>> queue;
    std::shared_ptr<AlertPanel> current;
    bool animating = false;
    std::shared_ptr<AlertPanelBackgroundWindow> background;
};

ClassState& state()
{
    static ClassState s;
    return s;
}

struct ButtonLook {
    const char* image;
    pf::Color normal, highlighted;
};

// Any type not listed gets the default look.
ButtonLook buttonLook(int type)
{
    switch (type) {
    case AlertPanelButtonTypeDestructive:
        return { "destructive", pf::Color::white(), pf::Color::white(1, 0.8) };
    case AlertPanelButtonTypeGreen:
        return { "green", pf::Color::white(), pf::Color::white(1, 0.8) };
    case AlertPanelButtonTypeCancel:
        return { "cancel", pf::Color::white(0.3), pf::Color::white(0.3, 0.8) };
    default:
        return { "default", pf::Color::white(0.4), pf::Color::white(0.4, 0.8) };
    }
}

// Fonts count as equal by name and size, so the setters skip reapplying an equal font and relaying
// out.
bool sameFont(const pf::Font& a, const pf::Font& b) { return a.fontName() == b.fontName() && a.pointSize() == b.pointSize(); }

void post(const char* name, const AlertPanel* alert)
{
    pf::NotificationCenter::defaultCenter().postNotificationName_object(name, alert);
}

// The turn a dropped card takes as it falls: (r - 50) / 100 radians for r from 0 to 99.
double randomTumble()
{
    static std::mt19937 generator { std::random_device {}() };
    // For example, r = 0 gives -0.5 radians and r = 99 gives 0.49.
    return (std::uniform_int_distribution<int>(0, 99)(generator) - 50) / 100.0;
}

} // namespace

AlertPanel::Appearance& AlertPanel::appearance()
{
    // The constructor copies these values, so a change here affects only alerts made afterwards.
    static Appearance defaults;
    return defaults;
}

std::shared_ptr<AlertPanel> AlertPanel::initWithTitle_andMessage(std::optional<std::string> title,
                                                                 std::optional<std::string> message)
{
    return std::make_shared<AlertPanel>(std::move(title), std::move(message));
}

AlertPanel::AlertPanel(std::optional<std::string> title, std::optional<std::string> message)
    : title_(std::move(title))
    , message_(std::move(message))
    , viewBackgroundColor_(appearance().viewBackgroundColor)
    , titleColor_(appearance().titleColor)
    , messageColor_(appearance().messageColor)
    , titleFont_(appearance().titleFont)
    , messageFont_(appearance().messageFont)
    , buttonFont_(appearance().buttonFont)
    , cornerRadius_(appearance().cornerRadius)
    , shadowRadius_(appearance().shadowRadius)
{
    // The panel itself stays clear; the card, containerView_, carries the background colour.
    setBackgroundColor(pf::Color::clear());
    setOpaque(false);
}

AlertPanel::~AlertPanel() = default;

// This needs the alert to be owned by a shared_ptr, as initWithTitle_andMessage makes it.
std::shared_ptr<AlertPanel> AlertPanel::self() { return std::static_pointer_cast<AlertPanel>(shared_from_this()); }

void AlertPanel::addButtonWithTitle_type_handler(const std::string& title, int type, AlertPanelItem::Action handler)
{
    // An item's index becomes its button's tag, which buttonAction uses to find the handler, so
    // buttons appear in the order they were added.
    items_.push_back({ title, type, std::move(handler) });
}

// ---- Content and appearance

void AlertPanel::setTitle(std::optional<std::string> title)
{
    title_ = std::move(title);
    invaliadateLayout();
}

void AlertPanel::setMessage(std::optional<std::string> message)
{
    message_ = std::move(message);
    invaliadateLayout();
}

void AlertPanel::setViewBackgroundColor(const pf::Color& color)
{
    if (color == viewBackgroundColor_)
        return;
    viewBackgroundColor_ = color;
    // If the card exists it changes at once; otherwise the value is used when setupContainerView
    // builds the card.
    if (containerView_)
        containerView_->setBackgroundColor(color);
}

void AlertPanel::setTitleFont(const pf::Font& font)
{
    if (sameFont(font, titleFont_))
        return;
    titleFont_ = font;
    if (titleLabel_)
        titleLabel_->setFont(font);
    invaliadateLayout();
}

void AlertPanel::setMessageFont(const pf::Font& font)
{
    if (sameFont(font, messageFont_))
        return;
    messageFont_ = font;
    if (messageLabel_)
        messageLabel_->setFont(font);
    invaliadateLayout();
}

void AlertPanel::setTitleColor(const pf::Color& color)
{
    if (color == titleColor_)
        return;
    titleColor_ = color;
    if (titleLabel_)
        titleLabel_->setTextColor(color);
}

void AlertPanel::setMessageColor(const pf::Color& color)
{
    if (color == messageColor_)
        return;
    messageColor_ = color;
    if (messageLabel_)
        messageLabel_->setTextColor(color);
}

void AlertPanel::setButtonFont(const pf::Font& font)
{
    if (sameFont(font, buttonFont_))
        return;
    buttonFont_ = font;
    // buttons_ is empty until setupButtons, so before then only the stored font changes; button
    // height is fixed, so no relayout is needed.
    for (auto& button : buttons_)
        button->titleLabel()->setFont(font);
}

void AlertPanel::setCornerRadius(double radius)
{
    if (radius == cornerRadius_)
        return;
    cornerRadius_ = radius;
    if (containerView_)
        containerView_->layer()->setCornerRadius(radius);
}

void AlertPanel::setShadowRadius(double radius)
{
    if (radius == shadowRadius_)
        return;
    shadowRadius_ = radius;
    if (containerView_)
        containerView_->layer()->setShadowRadius(radius);
}

// ---- The class-wide queue

std::vector<std::shared_ptr<AlertPanel>>& AlertPanel::sharedQueue() { return state().queue; }

std::shared_ptr<AlertPanel> AlertPanel::currentAlertView() { return state().current; }

void AlertPanel::setCurrentAlertView(std::shared_ptr<AlertPanel> alertView) { state().current = std::move(alertView); }

bool AlertPanel::isAnimating() { return state().animating; }

void AlertPanel::setAnimating(bool animating) { state().animating = animating; }

std::shared_ptr<AlertPanelBackgroundWindow> AlertPanel::backgroundWindow() { return state().background; }

void AlertPanel::showBackground()
{
    auto& background = state().background;
    if (!background) {
        // show sets the current alert before calling this, so the alert being shown picks the
        // style; the window is kept between alerts, so later alerts reuse its style until it is
        // dropped.
        int style = state().current ? state().current->backgroundStyle() : AlertPanelBackgroundStyleGradient;
        background = AlertPanelBackgroundWindow::initWithFrame_andStyle(pf::Screen::mainScreen().bounds(), style);
        background->makeKeyAndVisible();
        // It starts transparent and fades in below.
        background->setAlpha(0);
    } else if (background->alpha() >= 1) {
        // Already fully shown: no new fade.
        return;
    }
    // A window still fading out from the last alert fades back in (its fade-out then stops
    // unfinished and keeps it), so a new alert never lacks its dimming.
    auto window = background;
    pf::View::animateWithDuration(kBackgroundFadeDuration, [window] { window->setAlpha(1); });
}

void AlertPanel::hideBackgroundAnimated(bool animated)
{
    auto& background = state().background;
    if (!background)
        return;
    // Without animation the window is dropped at once.
    if (!animated) {
        background->setHidden(true);
        background.reset();
        return;
    }
    auto window = background;
    pf::View::animateWithDuration(
        kBackgroundFadeDuration, [window] { window->setAlpha(0); },
        [window](bool finished) {
            // An unfinished fade means showBackground faded the window back in; a different stored
            // window means it was replaced. In both cases the current dimming is kept.
            if (!finished || state().background != window)
                return;
            window->setHidden(true);
            state().background.reset();
        });
}

// ---- Showing and dismissing

void AlertPanel::show()
{
    auto me = self();
    auto& queue = sharedQueue();
    // Calling show twice does not queue the alert twice.
    if (std::find(queue.begin(), queue.end(), me) == queue.end())
        queue.push_back(me);
    // During another alert's transition, or while this one is up, the alert only waits in the
    // queue; a dismissal's completion shows it later.
    if (isAnimating() || isVisible())
        return;
    // With a full-screen claim held and no dimming up, showing waits for the claim to end.
    if (pf::FullScreenClaim::isHeld() && !backgroundWindow()) {
        // Not over a kit's ad, wall or sheet (unless alerts are up over it already, their dimming
        // shown): the queue shows once that has closed.
        std::weak_ptr<AlertPanel> weak = me;
        pf::FullScreenClaim::performWhenScreenIsFree([weak] {
            auto& queue = sharedQueue();
            // It shows only if nothing came up in the meantime and this alert is still the newest
            // one queued.
            if (auto alert = weak.lock(); alert && !currentAlertView() && !isAnimating() && !queue.empty() && queue.back() == alert)
                alert->show();
        });
        return;
    }
    // Another alert is up: it is dismissed without cleanup and stays queued, and its completion
    // shows the alert after it. For example, queue [A, B] with A up: A leaves and B shows; when B
    // is dismissed it is erased, nothing follows it, and the last queued alert, A, shows again.
    if (auto current = currentAlertView(); current && current->isVisible()) {
        current->dismissAnimated_cleanup(true, false);
        return;
    }

    if (willShowHandler_)
        willShowHandler_(*this);
    post(AlertPanelWillShowNotification, this);
    // Visible and animating are set before any transition, so a nested show call only queues.
    setVisible(true);
    setAnimating(true);
    setCurrentAlertView(me);
    showBackground();

    auto controller = std::make_shared<AlertPanelController>(me);
    // The controller is attached only when a window is made; teardown drops the window, so each
    // showing after a dismissal gets a new one.
    if (!alertWindow_) {
        auto window = std::make_shared<pf::Window>(pf::Screen::mainScreen().bounds());
        window->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
        window->setOpaque(false);
        window->setBackgroundColor(pf::Color::clear());
        window->setWindowLevel(kAlertWindowLevel);
        window->setRootViewController(controller);
        alertWindow_ = window;
    }
    alertWindow_->makeKeyAndVisible();
    // This lays out only if the card exists and its layout is marked dirty.
    validateLayout();

    transitionInCompletion([me] {
        if (me->didShowHandler_)
            me->didShowHandler_(*me);
        post(AlertPanelDidShowNotification, me.get());
        setAnimating(false);
        auto& queue = sharedQueue();
        // A newer alert queued during the in-transition takes over now; this one leaves without
        // cleanup and stays queued.
        if (!queue.empty() && queue.back() != me)
            me->dismissAnimated_cleanup(true, false);
    });
}

void AlertPanel::dismissAnimated(bool animated) { dismissAnimated_cleanup(animated, true); }

void AlertPanel::dismissAnimated_cleanup(bool animated, bool cleanup)
{
    // Handlers, notifications and the next alert are gated on this: dismissing an alert that is
    // not up only tears it down and, with cleanup, removes it from the queue.
    bool wasVisible = isVisible();
    if (wasVisible) {
        if (willDismissHandler_)
            willDismissHandler_(*this);
        post(AlertPanelWillDismissNotification, this);
    }

    auto me = self();
    // Dismissed as the answer to the player's touch (a button of the alert, say): the alert that
    // comes next answers it too, once this card has left.
    bool answering = pf::Application::sharedApplication().isAnsweringTouch();
    auto completion = [me, cleanup, wasVisible, answering] {
        me->setVisible(false);
        me->teardown();
        setCurrentAlertView(nullptr);

        auto& queue = sharedQueue();
        std::shared_ptr<AlertPanel> next;
        auto it = std::find(queue.begin(), queue.end(), me);
        // The successor is found before the erase, which would shift it.
        if (it != queue.end() && it + 1 != queue.end())
            next = *(it + 1);
        // Without cleanup the alert stays queued and shows again later.
        if (cleanup && it != queue.end())
            queue.erase(it);
        setAnimating(false);

        if (wasVisible) {
            if (me->didDismissHandler_)
                me->didDismissHandler_(*me);
            post(AlertPanelDidDismissNotification, me.get());
            pf::Application::AnsweringTouch stillAnswering(answering);
            if (next)
                next->show();
            else if (!sharedQueue().empty())
                sharedQueue().back()->show();
        }
    };

    if (animated && wasVisible) {
        setAnimating(true);
        transitionOutCompletion(completion);
        auto& queue = sharedQueue();
        // The dimming fades with the card only when this is the last alert queued; otherwise the
        // next alert keeps it.
        if (queue.size() == 1 && queue.front() == me)
            hideBackgroundAnimated(true);
    } else {
        completion();
        // The completion may already have shown the next alert, which keeps the queue non-empty
        // and the dimming up.
        if (sharedQueue().empty())
            hideBackgroundAnimated(true);
    }
}

void AlertPanel::buttonAction(pf::Control& sender)
{
    // A show() from the button's block only queues its alert; it comes up when this one has gone.
    setAnimating(true);
    auto me = self();
    // The tag is the item's index from buttonForItemIndex; a tag out of range runs no handler but
    // still dismisses.
    size_t index = size_t(sender.tag());
    if (index < items_.size()) {
        // The handler is copied, so it still runs if it adds items to this alert.
        auto action = items_[index].action;
        if (action)
            action(*me);
    }
    dismissAnimated(true);
}

// ---- Transitions

void AlertPanel::addKeyframeTransition(const std::string& keyPath, std::vector<pf::AnimationValue> values,
                                       std::vector<double> keyTimes, std::vector<pf::TimingFunction> timings,
                                       double duration, const std::string& key, Completion completion)
{
    auto animation = pf::KeyframeAnimation::animationWithKeyPath(keyPath);
    animation->setValues(std::move(values));
    animation->setKeyTimes(std::move(keyTimes));
    animation->setTimingFunctions(std::move(timings));
    animation->setDuration(duration);
    // This is an aliasing pointer: it owns the alert but points at its delegate part, so the
    // animation keeps the alert alive until the animation stops.
    animation->setDelegate(std::shared_ptr<pf::AnimationDelegate>(self(), static_cast<pf::AnimationDelegate*>(this)));
    // The completion is stored on the animation and run by animationDidStop.
    animation->setBlock_forKey(std::move(completion), "handler");
    containerView_->layer()->addAnimation(animation, key);
}

void AlertPanel::transitionInCompletion(Completion completion)
{
    auto card = containerView_;
    auto done = [completion](bool) { completion(); };
    switch (transitionStyle_) {
    case AlertPanelTransitionStyleSlideFromBottom:
    case AlertPanelTransitionStyleSlideFromTop: {
        pf::Rect laidOut = card->frame();
        pf::Rect start = laidOut;
        // The card starts just below the panel's bottom edge, or wholly above its top edge.
        start.origin.y = transitionStyle_ == AlertPanelTransitionStyleSlideFromBottom ? bounds().height() : -laidOut.height();
        card->setFrame(start);
        pf::View::animateWithDuration(0.3, [card, laidOut] { card->setFrame(laidOut); }, done);
        break;
    }
    case AlertPanelTransitionStyleBounce:
        // The scale goes 0.01, then 1.2 at 40%, 0.9 at 60% and 1 at the end, over 0.5 s.
        addKeyframeTransition("transform.scale", { 0.01, 1.2, 0.9, 1 }, { 0, 0.4, 0.6, 1 },
                              { pf::TimingFunction::linear(), pf::TimingFunction::linear(), pf::TimingFunction::easeOut() },
                              0.5, "bouce", std::move(completion));
        break;
    case AlertPanelTransitionStyleDropDown: {
        double y = card->center().y;
        double height = bounds().height();
        // The card falls from one panel height above, overshoots 20 points, rises 10 and settles;
        // with its centre at 284 and a height of 568, it starts at -284.
        addKeyframeTransition("position.y", { y - height, y + 20, y - 10, y }, { 0, 0.5, 0.75, 1 },
                              { pf::TimingFunction::easeOut(), pf::TimingFunction::linear(), pf::TimingFunction::easeOut() },
                              0.4, "dropdown", std::move(completion));
        break;
    }
    default:
        // Fade, and any unknown style: a style without a transition would never finish showing
        // and would hold every later alert in the queue.
        card->setAlpha(0);
        pf::View::animateWithDuration(0.3, [card] { card->setAlpha(1); }, done);
        break;
    }
}

void AlertPanel::transitionOutCompletion(Completion completion)
{
    auto card = containerView_;
    auto done = [completion](bool) { completion(); };
    double height = bounds().height();
    switch (transitionStyle_) {
    case AlertPanelTransitionStyleSlideFromBottom:
    case AlertPanelTransitionStyleSlideFromTop: {
        pf::Rect end = card->frame();
        end.origin.y = transitionStyle_ == AlertPanelTransitionStyleSlideFromBottom ? height : -end.height();
        pf::View::animateWithDuration(0.3, 0, pf::AnimationOptionCurveEaseIn, [card, end] { card->setFrame(end); }, done);
        break;
    }
    case AlertPanelTransitionStyleBounce:
        addKeyframeTransition("transform.scale", { 1, 1.2, 0.01 }, { 0, 0.4, 1 },
                              { pf::TimingFunction::easeInEaseOut(), pf::TimingFunction::easeOut() }, 0.35, "bounce",
                              std::move(completion));
        // The final scale is also set on the card itself, so it stays shrunk after the animation
        // instead of jumping back to full size.
        card->setTransform(pf::AffineTransform::makeScale(0.01, 0.01));
        break;
    case AlertPanelTransitionStyleDropDown: {
        pf::Point centre = card->center();
        centre.y += height;
        double angle = randomTumble();
        pf::View::animateWithDuration(0.3, 0, pf::AnimationOptionCurveEaseIn,
                                      [card, centre, angle] {
                                          card->setCenter(centre);
                                          card->setTransform(pf::AffineTransform::makeRotation(angle));
                                      },
                                      done);
        break;
    }
    default:
        pf::View::animateWithDuration(0.25, [card] { card->setAlpha(0); }, done);
        break;
    }
}

void AlertPanel::resetTransition()
{
    if (containerView_)
        containerView_->layer()->removeAllAnimations();
}

void AlertPanel::animationDidStop(pf::Animation& animation, bool)
{
    // The handler runs whether or not the animation finished.
    if (auto handler = animation.blockForKey("handler"))
        handler();
}

// ---- Building the card

void AlertPanel::setup()
{
    setupContainerView();
    updateTitleLabel();
    updateMessageLabel();
    setupButtons();
    invaliadateLayout();
}

void AlertPanel::setupContainerView()
{
    // The card starts at the panel's bounds; validateLayout resizes and centres it.
    containerView_ = std::make_shared<pf::View>(bounds());
    containerView_->setBackgroundColor(viewBackgroundColor_);
    auto layer = containerView_->layer();
    layer->setCornerRadius(cornerRadius_);
    layer->setShadowOffset({ 0, 0 });
    layer->setShadowRadius(shadowRadius_);
    layer->setShadowOpacity(0.5);
    addSubview(containerView_);
}

void AlertPanel::updateTitleLabel()
{
    // A missing title removes the label; an empty string still keeps one.
    if (!title_) {
        if (titleLabel_)
            titleLabel_->removeFromSuperview();
        titleLabel_.reset();
        return;
    }
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<pf::Label>();
        titleLabel_->setTextAlignment(pf::TextAlignment::Center);
        titleLabel_->setBackgroundColor(pf::Color::clear());
        titleLabel_->setOpaque(false);
        titleLabel_->setNumberOfLines(1);
        // The title shrinks to 75% to fit on one line, the same factor heightForTitleLabel uses.
        titleLabel_->setAdjustsFontSizeToFitWidth(true);
        titleLabel_->setMinimumScaleFactor(0.75);
        containerView_->addSubview(titleLabel_);
    }
    titleLabel_->setFont(titleFont_);
    titleLabel_->setTextColor(titleColor_);
    titleLabel_->setText(*title_);
}

void AlertPanel::updateMessageLabel()
{
    if (!message_) {
        if (messageLabel_)
            messageLabel_->removeFromSuperview();
        messageLabel_.reset();
        return;
    }
    if (!messageLabel_) {
        messageLabel_ = std::make_shared<pf::Label>();
        messageLabel_->setTextAlignment(pf::TextAlignment::Center);
        messageLabel_->setBackgroundColor(pf::Color::clear());
        messageLabel_->setOpaque(false);
        messageLabel_->setNumberOfLines(int(kMessageMaxLines));
        containerView_->addSubview(messageLabel_);
    }
    messageLabel_->setFont(messageFont_);
    messageLabel_->setTextColor(messageColor_);
    messageLabel_->setText(*message_);
}

void AlertPanel::setupButtons()
{
    buttons_.clear();
    for (size_t i = 0; i < items_.size(); ++i) {
        auto button = buttonForItemIndex(i);
        buttons_.push_back(button);
        containerView_->addSubview(button);
    }
}

std::shared_ptr<pf::Button> AlertPanel::buttonForItemIndex(size_t index)
{
    const AlertPanelItem& item = items_[index];
    auto button = pf::Button::buttonWithType(pf::ButtonType::Custom);
    button->setTag(int(index));
    button->setAutoresizingMask(pf::AutoresizingFlexibleWidth);
    button->titleLabel()->setFont(buttonFont_);
    button->setTitle_forState(item.title, pf::ControlStateNormal);

    ButtonLook look = buttonLook(item.type);
    button->setTitleColor_forState(look.normal, pf::ControlStateNormal);
    button->setTitleColor_forState(look.highlighted, pf::ControlStateHighlighted);
    std::string base = std::string("AlertPanel.bundle/button-") + look.image;
    if (auto normal = pf::Image::imageNamed(base)) {
        pf::Size size = normal->size();
        // The caps are half the image, so only the middle of it stretches.
        double vertical = std::floor(size.height / 2), horizontal = std::floor(size.width / 2);
        pf::EdgeInsets caps { vertical, horizontal, vertical, horizontal };
        button->setBackgroundImage_forState(normal->resizableImageWithCapInsets(caps, pf::Image::ResizingMode::Stretch),
                                            pf::ControlStateNormal);
        // A pressed image, "-d", is optional.
        if (auto highlighted = pf::Image::imageNamed(base + "-d"))
            button->setBackgroundImage_forState(
                highlighted->resizableImageWithCapInsets(caps, pf::Image::ResizingMode::Stretch), pf::ControlStateHighlighted);
    }
    button->addTarget_action_forControlEvents(self(), &AlertPanel::buttonAction, pf::ControlEventTouchUpInside);
    return button;
}

void AlertPanel::teardown()
{
    if (containerView_)
        containerView_->removeFromSuperview();
    containerView_.reset();
    titleLabel_.reset();
    messageLabel_.reset();
    buttons_.clear();
    // The window is hidden and its controller released before the window is dropped.
    if (alertWindow_) {
        alertWindow_->setHidden(true);
        alertWindow_->setRootViewController(nullptr);
    }
    alertWindow_.reset();
}

// ---- Layout

void AlertPanel::layoutSubviews()
{
    pf::View::layoutSubviews();
    validateLayout();
}

void AlertPanel::invaliadateLayout()
{
    layoutDirty_ = true;
    setNeedsLayout();
}

double AlertPanel::heightForTitleLabel() const
{
    if (!titleLabel_)
        return 0;
    const pf::Font& font = titleLabel_->font();
    // The size the label would shrink to within 280 points is worked out first, and the height is
    // taken at that size.
    double size = pf::TextLayout::fontSizeToFitWidth(titleLabel_->text(), font, kTextWidth, 0.75);
    return pf::TextLayout::sizeWithFont(titleLabel_->text(), font.fontWithSize(size)).height;
}

double AlertPanel::heightForMessageLabel() const
{
    if (!messageLabel_)
        return 0;
    double lineHeight = messageLabel_->font().lineHeight();
    pf::Size fitted = pf::TextLayout::sizeWithFont_constrainedToSize_lineBreakMode(
        messageLabel_->text(), messageLabel_->font(), { kTextWidth, kMessageMaxLines * lineHeight },
        messageLabel_->lineBreakMode());
    // The height is clamped between 3 and 5 lines: with a line height of 20, a one-line message
    // gets 60 and a long one at most 100.
    return std::max(kMessageMinLines * lineHeight, fitted.height);
}

double AlertPanel::preferredHeight() const
{
    // There are 12 points above the content, 10 between sections and 10 below.
    double height = 12;
    if (titleLabel_)
        height += heightForTitleLabel();
    if (messageLabel_) {
        if (height > 12)
            height += 10;
        height += heightForMessageLabel();
    }
    // With no buttons only the bottom margin is added.
    if (items_.empty())
        return height + 10;
    if (height > 12)
        height += 10;
    // One or two buttons take a single row.
    if (items_.size() <= 2) {
        height += kButtonHeight;
    } else {
        // Three buttons give 3 × 54 - 10 = 152 points, plus 5 if the last one is a cancel button.
        height += (kButtonHeight + 10) * double(items_.size()) - 10;
        if (items_.back().type == AlertPanelButtonTypeCancel)
            height += 5;
    }
    return height + 10;
}

void AlertPanel::validateLayout()
{
    if (!layoutDirty_ || !containerView_)
        return;
    layoutDirty_ = false;

    double height = preferredHeight();
    // The transform is reset first, so the frame is set on a card that is neither scaled nor
    // rotated by a transition.
    containerView_->setTransform(pf::AffineTransform::identity());
    containerView_->setFrame({ (bounds().width() - kCardWidth) / 2, (bounds().height() - height) / 2, kCardWidth, height });
    double radius = containerView_->layer()->cornerRadius();
    pf::Rect cardBounds = containerView_->bounds();
    // The shadow follows the card's rounded outline.
    containerView_->layer()->setShadowPath([cardBounds, radius](pf::GraphicsContext& context) {
        context.addRoundedRect(cardBounds, radius);
    });

    double width = cardBounds.width();
    double y = 12;
    if (titleLabel_) {
        double titleHeight = heightForTitleLabel();
        titleLabel_->setFrame({ 10, y, width - 20, titleHeight });
        y += titleHeight;
    }
    if (messageLabel_) {
        if (y > 12)
            y += 10;
        double messageHeight = heightForMessageLabel();
        messageLabel_->setFrame({ 10, y, width - 20, messageHeight });
        y += messageHeight;
    }
    if (buttons_.empty())
        return;
    if (y > 12)
        y += 10;
    // Two buttons sit side by side: on a 300-point card each is 135 wide, at x 10 and x 155.
    if (buttons_.size() == 2) {
        double buttonWidth = (width - 30) / 2;
        buttons_[0]->setFrame({ 10, y, buttonWidth, kButtonHeight });
        buttons_[1]->setFrame({ 10 + buttonWidth + 10, y, buttonWidth, kButtonHeight });
        return;
    }
    for (size_t i = 0; i < buttons_.size(); ++i) {
        pf::Rect frame { 10, y, width - 20, kButtonHeight };
        // A last cancel button among several drops 5 points, matching the extra 5 in
        // preferredHeight.
        if (i + 1 == buttons_.size() && buttons_.size() >= 2 && items_[i].type == AlertPanelButtonTypeCancel)
            frame.origin.y += 5;
        buttons_[i]->setFrame(frame);
        // A single button does not advance y, since nothing follows it.
        if (buttons_.size() >= 2)
            y += kButtonHeight + 10;
    }
}
