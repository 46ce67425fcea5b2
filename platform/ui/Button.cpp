/*
 * Keeps one map per kind of value (title, title colour, background image, image) keyed by state
 * bits, and resolves what the current state shows through lookup. Every setter and every state
 * change goes through showState, which pushes the resolved title and colour into the title label
 * and marks layout and display dirty. layoutSubviews centres the image-plus-title block inside the
 * content insets and places the label. drawRect then draws the background, the optional glow and
 * the image, reading the label frame that layout set.
 */
#include "platform/ui/Button.h"

#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace pf {

std::shared_ptr<Button> Button::buttonWithType(ButtonType type)
{
    // titleLabel runs only after make_shared, when weak_from_this is live, so the label is added
    // as a subview here, which the constructor cannot do.
    auto button = std::make_shared<Button>(Rect(), type);
    button->titleLabel();
    return button;
}

Button::Button() : Button(Rect()) { }

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type)
{
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::boldSystemFontOfSize(Font::buttonFontSize()));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    setOpaque(false);
    // A rounded-rect button starts with a white rounded background, a blue-grey normal title and a
    // white highlighted title; any other type starts with a clear background and a white normal
    // title.
    if (type_ == ButtonType::RoundedRect) {
        setBackgroundColor(Color::white());
        layer()->setCornerRadius(8);
        layer()->setBorderWidth(1);
        layer()->setBorderColor(Color::white(0.6));
        titleColors_[ControlStateNormal] = Color::rgba(0.2, 0.3, 0.5);
        titleColors_[ControlStateHighlighted] = Color::white();
    } else {
        setBackgroundColor(Color::clear());
        titleColors_[ControlStateNormal] = Color::white();
    }
    // The label is not yet a subview here; this only gives it the default title colour.
    showState();
}

template <class T>
const T* Button::lookup(const std::map<unsigned, T>& values, unsigned state)
{
    auto it = values.find(state);
    // Example: state Highlighted|Selected (5) with no entry of its own tries Highlighted (1) and
    // then Normal (0); Disabled|Selected (6) without an entry goes straight to Normal.
    if (it == values.end() && (state & ControlStateHighlighted))
        it = values.find(ControlStateHighlighted); // highlighted while selected or disabled
    if (it == values.end())
        it = values.find(ControlStateNormal);
    // Points into the map, so callers copy the value before the map changes.
    return it == values.end() ? nullptr : &it->second;
}

void Button::setTitle_forState(const std::string& title, unsigned state)
{
    titles_[state] = title;
    showState();
}

void Button::setTitleColor_forState(const Color& color, unsigned state)
{
    titleColors_[state] = color;
    showState();
}

void Button::setBackgroundImage_forState(std::shared_ptr<Image> image, unsigned state)
{
    backgroundImages_[state] = std::move(image);
    showState();
}

void Button::setImage_forState(std::shared_ptr<Image> image, unsigned state)
{
    images_[state] = std::move(image);
    showState();
}

// These exact-state getters do no fallback, unlike the current* ones.
std::string Button::titleForState(unsigned state) const
{
    auto it = titles_.find(state);
    return it == titles_.end() ? std::string() : it->second;
}

std::optional<Color> Button::titleColorForState(unsigned state) const
{
    auto it = titleColors_.find(state);
    return it == titleColors_.end() ? std::nullopt : std::optional<Color>(it->second);
}

std::shared_ptr<Image> Button::backgroundImageForState(unsigned state) const
{
    auto it = backgroundImages_.find(state);
    return it == backgroundImages_.end() ? nullptr : it->second;
}

std::shared_ptr<Image> Button::imageForState(unsigned state) const
{
    auto it = images_.find(state);
    return it == images_.end() ? nullptr : it->second;
}

std::string Button::currentTitle() const
{
    const auto* title = lookup(titles_, state());
    return title ? *title : std::string();
}

Color Button::currentTitleColor() const
{
    const auto* color = lookup(titleColors_, state());
    // White when neither the state nor normal has a colour.
    return color ? *color : Color::white();
}

std::shared_ptr<Image> Button::currentBackgroundImage() const
{
    const auto* image = lookup(backgroundImages_, state());
    return image ? *image : nullptr;
}

std::shared_ptr<Image> Button::currentImage() const
{
    const auto* image = lookup(images_, state());
    return image ? *image : nullptr;
}

const std::shared_ptr<Label>& Button::titleLabel()
{
    // The label joins the button once the button has an owner (never during construction).
    if (!titleLabel_->superview() && !weak_from_this().expired())
        addSubview(titleLabel_);
    return titleLabel_;
}

void Button::stateDidChange() { showState(); }

void Button::showState()
{
    titleLabel_->setText(currentTitle());
    titleLabel_->setTextColor(currentTitleColor());
    setNeedsLayout();
    setNeedsDisplay();
}

void Button::setContentEdgeInsets(const EdgeInsets& insets)
{
    contentEdgeInsets_ = insets;
    setNeedsLayout();
    setNeedsDisplay();
}

void Button::layoutSubviews()
{
    // Makes sure the label is a subview before it is placed, which covers buttons made with
    // make_shared directly.
    titleLabel();
    Rect box = bounds().insetBy(contentEdgeInsets_);
    auto image = currentImage();
    Size imageSize = image ? image->size() : Size();
    Size titleSize = titleLabel_->text().empty() ? Size() : titleLabel_->sizeThatFits(box.size);
    // The title is clamped so that image and title together fit the box. Example: box 100 wide,
    // image 20, title wanting 120: the title gets 80 and left is box.x.
    titleSize.width = std::min(titleSize.width, box.width() - imageSize.width);
    titleSize.height = std::min(titleSize.height, box.height());
    // Example: box 100 wide, image 20, title 50: left = x + 15, the image covers 15 to 35 and the
    // title starts at 35.
    double left = box.x() + (box.width() - imageSize.width - titleSize.width) / 2;
    titleLabel_->setFrame(Rect(left + imageSize.width, box.y() + (box.height() - titleSize.height) / 2,
                               titleSize.width, titleSize.height));
}

void Button::drawRect(GraphicsContext& context, const Rect&)
{
    if (auto background = currentBackgroundImage())
        background->drawInRect(context, bounds());
    Rect box = bounds().insetBy(contentEdgeInsets_);
    if (showsTouch_ && isHighlighted()) {
        Gradient glow({ Color::white(1, 0.8), Color::white(1, 0) });
        // Half the larger side, capped at 20: a box of 30 by 100 gives 50, so 20.
        double radius = std::min(20.0, std::max(box.width(), box.height()) / 2);
        context.drawRadialGradient(glow, box.center(), 0, box.center(), radius, 0);
    }
    if (auto image = currentImage()) {
        Size size = image->size();
        Rect title = titleLabel_->frame();
        // The image sits flush left of a title that has width; with no title it is centred in the
        // box.
        double x = title.width() > 0 ? title.x() - size.width : box.x() + (box.width() - size.width) / 2;
        image->drawInRect(context, Rect(x, box.y() + (box.height() - size.height) / 2, size.width, size.height));
    }
}

Size Button::sizeThatFits(Size size) const
{
    Size title = titleLabel_->text().empty() ? Size() : titleLabel_->sizeThatFits(size);
    Size image;
    if (auto i = currentImage())
        image = i->size();
    // Example: title 60x20, image 16x16, insets of 5 all round give 86x30; a 100x29 background
    // image raises this to 100x30.
    Size fits { title.width + image.width + contentEdgeInsets_.left + contentEdgeInsets_.right,
                std::max(title.height, image.height) + contentEdgeInsets_.top + contentEdgeInsets_.bottom };
    if (auto background = currentBackgroundImage()) {
        fits.width = std::max(fits.width, background->size().width);
        fits.height = std::max(fits.height, background->size().height);
    }
    return fits;
}

} // namespace pf
