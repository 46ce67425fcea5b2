#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Control.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pf {

class Image;
class Label;

enum class ButtonType { Custom, RoundedRect };

// A control with a title, a title colour, a background image and an image for each state. A
// state without its own value shows the normal state's. The background image fills the bounds
// (its caps kept); the image and the title label are centred, the image left of the title.
// While pressed the button is highlighted and shows the highlighted values.
//
// Made by buttonWithType (or std::make_shared<Button>(frame) for a custom button).
class Button : public Control {
public:
    static std::shared_ptr<Button> buttonWithType(ButtonType type);
    Button();
    explicit Button(const Rect& frame, ButtonType type = ButtonType::Custom);

    ButtonType buttonType() const { return type_; }

    void setTitle_forState(const std::string& title, unsigned state);
    void setTitleColor_forState(const Color& color, unsigned state);
    void setBackgroundImage_forState(std::shared_ptr<Image> image, unsigned state);
    void setImage_forState(std::shared_ptr<Image> image, unsigned state);
    // The value set for exactly that state (empty / null when none).
    std::string titleForState(unsigned state) const;
    std::optional<Color> titleColorForState(unsigned state) const;
    std::shared_ptr<Image> backgroundImageForState(unsigned state) const;
    std::shared_ptr<Image> imageForState(unsigned state) const;
    // What the button shows in its current state.
    std::string currentTitle() const;
    Color currentTitleColor() const;
    std::shared_ptr<Image> currentBackgroundImage() const;
    std::shared_ptr<Image> currentImage() const;

    // The label showing the title; its font may be changed (its text and colour follow the state).
    const std::shared_ptr<Label>& titleLabel();

    // Room kept clear around the image and title (sizeThatFits adds it).
    EdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
    void setContentEdgeInsets(const EdgeInsets& insets);
    // A white glow behind the content while the button is pressed.
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool shows) { showsTouch_ = shows; }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    Size sizeThatFits(Size size) const override;

protected:
    void stateDidChange() override;

private:
    template <class T>
    static const T* lookup(const std::map<unsigned, T>& values, unsigned state);
    // Shows the current state's title and colour, and redraws the images.
    void showState();

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, std::shared_ptr<Image>> backgroundImages_;
    std::map<unsigned, std::shared_ptr<Image>> images_;
    std::shared_ptr<Label> titleLabel_;
    EdgeInsets contentEdgeInsets_;
    bool showsTouch_ = false;
};

} // namespace pf
