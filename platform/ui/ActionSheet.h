#pragma once

#include "platform/ui/OverlayWindow.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

class ActionSheet;
class BarButtonItem;
class Button;
class Window;

// What an action sheet tells its delegate; every operation is optional.
class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void willPresentActionSheet(ActionSheet&) { }
    virtual void didPresentActionSheet(ActionSheet&) { }
    // A button was tapped (before the sheet goes away).
    virtual void actionSheet_clickedButtonAtIndex(ActionSheet&, int /*buttonIndex*/) { }
    virtual void actionSheet_willDismissWithButtonIndex(ActionSheet&, int /*buttonIndex*/) { }
    virtual void actionSheet_didDismissWithButtonIndex(ActionSheet&, int /*buttonIndex*/) { }
};

enum class ActionSheetStyle { Automatic, Default, BlackTranslucent, BlackOpaque };

// A panel of buttons sliding up from the bottom of the screen over a dimmed screen, in a window of
// its own at the alert level. Indices: the destructive button first (0) when there is one, then the
// other buttons in order, and the cancel button LAST (unlike the alert view, whose cancel button is
// 0). The cancel button stands apart at the bottom. A tap on a button tells the delegate its index,
// then the sheet slides away (kTransitionDuration). A shown sheet keeps itself alive until it is
// dismissed; the delegate is not retained.
class ActionSheet : public View {
public:
    static constexpr double kTransitionDuration = 0.3;
    static constexpr double kButtonHeight = 44;

    static std::shared_ptr<ActionSheet> initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
        const std::string& title, std::weak_ptr<ActionSheetDelegate> delegate, const std::optional<std::string>& cancelButtonTitle,
        const std::optional<std::string>& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles);
    ActionSheet();

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { delegate_ = std::move(delegate); }
    ActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(ActionSheetStyle style) { style_ = style; }

    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return int(buttonTitles_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelButtonIndex_; } // -1: none
    void setCancelButtonIndex(int index) { cancelButtonIndex_ = index; }
    int destructiveButtonIndex() const { return destructiveButtonIndex_; }
    void setDestructiveButtonIndex(int index) { destructiveButtonIndex_ = index; }
    int firstOtherButtonIndex() const;

    // Shown over the whole screen whatever it is shown from.
    void showInView(View* view);
    void showFromToolbar(View* toolbar) { showInView(toolbar); }
    void showFromBarButtonItem_animated(BarButtonItem&, bool) { showInView(nullptr); }
    void dismissWithClickedButtonIndex_animated(int buttonIndex, bool animated);
    bool isVisible() const { return visible_; }
    const std::shared_ptr<Window>& sheetWindow() const { return overlay_.window(); }
    std::shared_ptr<Button> buttonAtIndex(int index) const;

private:
    void build();
    void finishDismissal(int buttonIndex);

    std::string title_;
    std::weak_ptr<ActionSheetDelegate> delegate_;
    ActionSheetStyle style_ = ActionSheetStyle::Automatic;
    std::vector<std::string> buttonTitles_;
    int cancelButtonIndex_ = -1;
    int destructiveButtonIndex_ = -1;
    bool visible_ = false;
    bool dismissing_ = false;
    OverlayWindow overlay_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

} // namespace pf
