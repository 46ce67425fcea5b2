#pragma once

#include "app/widgets/AlertPanelBackgroundWindow.h"
#include "app/widgets/AlertPanelItem.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {
class Button;
class Control;
class Label;
class Window;
}

// How an alert's card comes on screen and leaves it.
enum AlertPanelTransitionStyle : int {
    AlertPanelTransitionStyleSlideFromBottom = 0,
    AlertPanelTransitionStyleSlideFromTop = 1,
    AlertPanelTransitionStyleFade = 2,
    AlertPanelTransitionStyleBounce = 3,
    AlertPanelTransitionStyleDropDown = 4,
};

// Posted on the default centre with the alert as object.
inline constexpr const char* AlertPanelWillShowNotification = "AlertPanelWillShowNotification";
inline constexpr const char* AlertPanelDidShowNotification = "AlertPanelDidShowNotification";
inline constexpr const char* AlertPanelWillDismissNotification = "AlertPanelWillDismissNotification";
inline constexpr const char* AlertPanelDidDismissNotification = "AlertPanelDidDismissNotification";

// The game's modal dialog: a white rounded card with an optional title, an optional message and
// buttons, each running its block when tapped. Each alert is shown in a window of its own (level
// 1999) over a shared dimming window (level 1998).
//
// Alerts form a process-wide queue: showing an alert while another is on screen takes the earlier
// one off the screen (it stays in the queue) and shows the newer one; when the newer one is
// dismissed for good the earlier one comes back. An alert shown while another is animating, or
// from a button's block, waits in the queue until the screen is free (the alert that comes when one
// the player's touch dismissed has left answers that touch too: it takes taps as soon as its card
// is in, pf::Application::AnsweringTouch); one shown while no alert is
// up (no dimming window) and a kit holds the screen (its ad, wall, browser or sheet:
// pf::FullScreenClaim) waits in the queue until that has closed.
//
// Make alerts with initWithTitle_andMessage (or init); main thread only.
class AlertPanel : public pf::View, public pf::AnimationDelegate {
public:
    using Handler = std::function<void(AlertPanel& alertView)>;

    // The width of the card, centred on the screen.
    static constexpr double kCardWidth = 300;

    // Values every new alert starts with (they stand in for the platform's appearance proxy).
    struct Appearance {
        pf::Color viewBackgroundColor = pf::Color::white();
        pf::Color titleColor = pf::Color::black();
        pf::Color messageColor = pf::Color::darkGray();
        pf::Font titleFont = pf::Font::boldSystemFontOfSize(20);
        pf::Font messageFont = pf::Font::systemFontOfSize(16);
        pf::Font buttonFont = pf::Font::systemFontOfSize(pf::Font::buttonFontSize());
        double cornerRadius = 2;
        double shadowRadius = 8;
    };
    static Appearance& appearance();

    static std::shared_ptr<AlertPanel> initWithTitle_andMessage(std::optional<std::string> title,
                                                                std::optional<std::string> message);
    static std::shared_ptr<AlertPanel> init() { return initWithTitle_andMessage(std::nullopt, std::nullopt); }
    AlertPanel(std::optional<std::string> title, std::optional<std::string> message);
    ~AlertPanel() override;

    // Buttons appear in the order added.
    void addButtonWithTitle_type_handler(const std::string& title, int type, AlertPanelItem::Action handler);
    const std::vector<AlertPanelItem>& items() const { return items_; }

    void show();
    // Dismisses the alert and takes it out of the queue.
    void dismissAnimated(bool animated);

    // ---- Content
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);

    // ---- Presentation
    int transitionStyle() const { return transitionStyle_; }
    void setTransitionStyle(int style) { transitionStyle_ = style; }
    int backgroundStyle() const { return backgroundStyle_; }
    void setBackgroundStyle(int style) { backgroundStyle_ = style; }
    bool isVisible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }

    const Handler& willShowHandler() const { return willShowHandler_; }
    void setWillShowHandler(Handler handler) { willShowHandler_ = std::move(handler); }
    const Handler& didShowHandler() const { return didShowHandler_; }
    void setDidShowHandler(Handler handler) { didShowHandler_ = std::move(handler); }
    const Handler& willDismissHandler() const { return willDismissHandler_; }
    void setWillDismissHandler(Handler handler) { willDismissHandler_ = std::move(handler); }
    const Handler& didDismissHandler() const { return didDismissHandler_; }
    void setDidDismissHandler(Handler handler) { didDismissHandler_ = std::move(handler); }

    // ---- Appearance: each applies at once to what the alert has built.
    pf::Color viewBackgroundColor() const { return viewBackgroundColor_; }
    void setViewBackgroundColor(const pf::Color& color);
    pf::Color titleColor() const { return titleColor_; }
    void setTitleColor(const pf::Color& color);
    pf::Color messageColor() const { return messageColor_; }
    void setMessageColor(const pf::Color& color);
    const pf::Font& titleFont() const { return titleFont_; }
    void setTitleFont(const pf::Font& font);
    const pf::Font& messageFont() const { return messageFont_; }
    void setMessageFont(const pf::Font& font);
    const pf::Font& buttonFont() const { return buttonFont_; }
    void setButtonFont(const pf::Font& font);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius);

    // ---- The class-wide queue
    static std::vector<std::shared_ptr<AlertPanel>>& sharedQueue();
    static std::shared_ptr<AlertPanel> currentAlertView();
    static void setCurrentAlertView(std::shared_ptr<AlertPanel> alertView);
    static bool isAnimating();
    static void setAnimating(bool animating);
    static void showBackground();
    static void hideBackgroundAnimated(bool animated);
    // The shared dimming window while one exists.
    static std::shared_ptr<AlertPanelBackgroundWindow> backgroundWindow();

    // ---- What the alert has built while it is shown (null or empty otherwise)
    const std::shared_ptr<pf::View>& containerView() const { return containerView_; }
    const std::shared_ptr<pf::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<pf::Label>& messageLabel() const { return messageLabel_; }
    const std::vector<std::shared_ptr<pf::Button>>& buttons() const { return buttons_; }
    const std::shared_ptr<pf::Window>& alertWindow() const { return alertWindow_; }
    bool isLayoutDirty() const { return layoutDirty_; }

    // ---- Building and layout (the controller and the layout pass call these)
    void setup();
    void teardown();
    void resetTransition();
    void invaliadateLayout();
    void validateLayout();
    void layoutSubviews() override;
    double preferredHeight() const;
    double heightForTitleLabel() const;
    double heightForMessageLabel() const;

    void animationDidStop(pf::Animation& animation, bool finished) override;

private:
    using Completion = std::function<void()>;

    std::shared_ptr<AlertPanel> self();
    void dismissAnimated_cleanup(bool animated, bool cleanup);
    void transitionInCompletion(Completion completion);
    void transitionOutCompletion(Completion completion);
    // Adds a key-frame animation of the card whose end runs the completion.
    void addKeyframeTransition(const std::string& keyPath, std::vector<pf::AnimationValue> values,
                               std::vector<double> keyTimes, std::vector<pf::TimingFunction> timings, double duration,
                               const std::string& key, Completion completion);
    void setupContainerView();
    void updateTitleLabel();
    void updateMessageLabel();
    void setupButtons();
    std::shared_ptr<pf::Button> buttonForItemIndex(size_t index);
    void buttonAction(pf::Control& sender);

    std::optional<std::string> title_, message_;
    std::vector<AlertPanelItem> items_;
    int transitionStyle_ = AlertPanelTransitionStyleSlideFromBottom;
    int backgroundStyle_ = AlertPanelBackgroundStyleGradient;
    bool visible_ = false;
    Handler willShowHandler_, didShowHandler_, willDismissHandler_, didDismissHandler_;

    pf::Color viewBackgroundColor_, titleColor_, messageColor_;
    pf::Font titleFont_, messageFont_, buttonFont_;
    double cornerRadius_, shadowRadius_;

    std::shared_ptr<pf::Window> alertWindow_;
    std::shared_ptr<pf::Label> titleLabel_, messageLabel_;
    std::shared_ptr<pf::View> containerView_;
    std::vector<std::shared_ptr<pf::Button>> buttons_;
    bool layoutDirty_ = false;
};
