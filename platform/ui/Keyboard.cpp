/*
 * Draws and hit-tests an on-screen keyboard whose key layout is rebuilt from the panel's width on
 * every draw, tap and lookup, so nothing about key positions is stored. Keyboard::update compares
 * the wanted state with visible_ and calls slide, which creates the panel lazily, posts the
 * will-notification, animates the panel's frame, and posts the did-notification only if no later
 * slide has started. Frames in the notifications travel as C-locale rectangle strings.
 * KeyboardFollower listens for the will-notifications and reruns a layout in a matching animation
 * while its owner is alive.
 */
#include "platform/ui/Keyboard.h"

#include "platform/foundation/CLocale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Application.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLayout.h"

#include <cstdio>
#include <utility>

namespace pf {

namespace {

// 216 / 4 gives 54 points per row: three letter rows, then the bottom row.
constexpr double kRowHeight = Keyboard::kHeight / 4;
const char* const kLetterRows[3] = { "qwertyuiop", "asdfghjkl", "zxcvbnm" };
constexpr double kKeyWidth = 32;

struct Key {
    std::string value;
    std::string caption;
    Rect frame;
};

// Each letter row is centred: at width 320, "qwertyuiop" (10 × 32) starts at x 0 and "asdfghjkl"
// (9 × 32 = 288) starts at x 16. The inset makes each drawn key 26 × 42 inside its 32 × 54 cell;
// the caption is the letter shifted to upper case.
std::vector<Key> keysOf(double width)
{
    std::vector<Key> keys;
    for (int row = 0; row < 3; ++row) {
        std::string letters = kLetterRows[row];
        double x = (width - kKeyWidth * double(letters.size())) / 2;
        for (char c : letters) {
            keys.push_back({ std::string(1, c), std::string(1, char(c - 'a' + 'A')),
                             Rect(x, row * kRowHeight, kKeyWidth, kRowHeight).insetBy(3, 6) });
            x += kKeyWidth;
        }
    }
    // Delete takes the right end of the third row: at width 320, "zxcvbnm" spans 48..272, so
    // delete's 272..320 cell does not overlap it.
    keys.push_back({ "\b", "⌫", Rect(width - 48, 2 * kRowHeight, 48, kRowHeight).insetBy(3, 6) });
    // The bottom row splits the width 20% / 55% / 25%. The hide key has no caption because
    // drawRect draws its symbol instead.
    keys.push_back({ KeyboardPanel::kHideKey, "", Rect(0, 3 * kRowHeight, width * 0.2, kRowHeight).insetBy(3, 6) });
    keys.push_back({ " ", "space", Rect(width * 0.2, 3 * kRowHeight, width * 0.55, kRowHeight).insetBy(3, 6) });
    keys.push_back({ "\n", "return", Rect(width * 0.75, 3 * kRowHeight, width * 0.25, kRowHeight).insetBy(3, 6) });
    return keys;
}

// The hide key's picture: a small keyboard over a chevron pointing down.
void drawHideSymbol(GraphicsContext& context, const Rect& key)
{
    Color ink = Color::black();
    // The body is 24 × 14, starting 11 points above the key's centre. It holds two rows of five 2
    // × 2 dots at a 4-point pitch and a space bar, and the chevron below runs from top + 17 to top
    // + 21.
    double cx = key.midX(), top = key.midY() - 11;
    Rect body(cx - 12, top, 24, 14);
    context.setStrokeColor(ink);
    context.setLineWidth(1.5);
    context.beginPath();
    context.addRoundedRect(body, 2.5);
    context.strokePath();
    context.setFillColor(ink);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 5; ++column)
            context.fillRect(Rect(body.x() + 3 + column * 4, body.y() + 3 + row * 4, 2, 2));
    context.fillRect(Rect(cx - 5, body.y() + 11, 10, 1.5));
    context.setLineCap(GraphicsContext::LineCap::Round);
    context.setLineJoin(GraphicsContext::LineJoin::Round);
    context.beginPath();
    context.moveToPoint(cx - 5, top + 17);
    context.addLineToPoint(cx, top + 21);
    context.addLineToPoint(cx + 5, top + 17);
    context.strokePath();
}

} // namespace

// ---- Rectangle strings

// Both ways in the C locale's form ("{{0, 352.5}, {320, 216}}"), whatever the process locale: the
// text travels in notifications that other code reads back.
std::string stringFromRect(const Rect& rect)
{
    // %g drops trailing zeros, so 352.5 and 320 print as written.
    return format("{{%g, %g}, {%g, %g}}", rect.x(), rect.y(), rect.width(), rect.height());
}

std::optional<Rect> rectFromString(const std::string& text)
{
    double x, y, w, h;
    int used = 0;
    CLocaleScope cLocale;
    // A space in the format matches any run of whitespace. %n is not counted in the return value
    // and is stored only if the closing "}}" matched, so used == 0 means the text broke off early.
    // CLocaleScope makes %lf expect '.' as the decimal point.
    if (std::sscanf(text.c_str(), " {{%lf , %lf }, {%lf , %lf }}%n", &x, &y, &w, &h, &used) != 4 || used == 0)
        return std::nullopt;
    // Only spaces may follow the closing braces; any other trailing character rejects the whole
    // string.
    for (size_t i = size_t(used); i < text.size(); ++i)
        if (text[i] != ' ')
            return std::nullopt;
    return Rect(x, y, w, h);
}

// ---- Panel

KeyboardPanel::KeyboardPanel(const Rect& frame) : Window(frame)
{
    // One level below the status bar puts the panel above normal windows but under the status bar.
    setWindowLevel(kWindowLevelStatusBar - 1);
    setScreenOfItsOwn(false);
    setBackgroundColor(Color::rgba(0.82, 0.84, 0.87));
    setNeedsDisplay();
}

std::string KeyboardPanel::keyAtPoint(Point point) const
{
    // Undoing the drawing inset makes the whole cell hit, so a tap in the gap between two drawn
    // keys still lands on one. The first cell containing the point wins.
    for (const Key& key : keysOf(bounds().width()))
        if (key.frame.insetBy(-3, -6).containsPoint(point))
            return key.value;
    return "";
}

Rect KeyboardPanel::frameOfKey(const std::string& value) const
{
    for (const Key& key : keysOf(bounds().width()))
        if (key.value == value)
            return key.frame;
    return Rect();
}

void KeyboardPanel::drawRect(GraphicsContext& context, const Rect&)
{
    TextStyle style;
    style.font = Font::systemFontOfSize(16);
    style.alignment = TextAlignment::Center;
    style.numberOfLines = 1;
    for (const Key& key : keysOf(bounds().width())) {
        // Only single-character values from 'a' up, the letters, are white. Space (0x20), return,
        // delete and hide are grey.
        context.setFillColor(key.value.size() == 1 && key.value[0] >= 'a' ? Color::white() : Color::rgba(0.68, 0.7, 0.74));
        context.beginPath();
        context.addRoundedRect(key.frame, 5);
        context.fillPath();
        if (key.value == kHideKey) {
            drawHideSymbol(context, key.frame);
            continue;
        }
        Size size = TextLayout::sizeOfText(key.caption, style, key.frame.width());
        // The caption's measured height is centred on the key's middle.
        Rect line(key.frame.x(), key.frame.midY() - size.height / 2, key.frame.width(), size.height);
        context.drawText(key.caption, line, style, Color::black());
    }
}

void KeyboardPanel::touchesEnded(const TouchSet& touches)
{
    // Taps are dropped while nothing takes text, and only the first touch is used.
    TextInput* input = Keyboard::activeTextInput();
    if (!input || touches.empty())
        return;
    std::string key = keyAtPoint(touches.front()->locationInView(this));
    if (key == kHideKey)
        Keyboard::dismiss();
    else if (key == "\b")
        input->handleEditingKey(EditingKey::DeleteBackward);
    else if (key == "\n")
        input->handleEditingKey(EditingKey::Return);
    else if (!key.empty())
        input->insertText(key);
}

// ---- Keyboard

Keyboard::Keyboard() = default;

Keyboard::~Keyboard() = default;

Rect Keyboard::shownFrame() const
{
    Rect screen = Screen::mainScreen().bounds();
    // On a 320 × 568 screen this gives the frame {0, 352, 320, 216}.
    return { 0, screen.height() - kHeight, screen.width(), kHeight };
}

double Keyboard::coveredHeight(const View& view)
{
    const Keyboard& keyboard = Application::sharedApplication().keyboard();
    auto window = view.window();
    if (!keyboard.isVisible() || !window || window->isHidden())
        return 0;
    // From the screen into the view's window (as touches go), then into the view.
    Rect onScreen = keyboard.shownFrame();
    // Adding bounds origin minus frame origin moves the rectangle from screen into window
    // coordinates; convertRect_fromView with nullptr then takes it from the window into the view.
    Rect inWindow = onScreen.offsetBy(window->bounds().x() - window->frame().x(), window->bounds().y() - window->frame().y());
    Rect bounds = view.bounds();
    Rect inView = view.convertRect_fromView(inWindow, nullptr);
    // Only a keyboard lying across the view's foot covers it from there up (not one beside the
    // foot of a view turned on the screen).
    if (inView.minX() > bounds.minX() || inView.maxX() < bounds.maxX())
        return 0;
    Rect covered = inView.intersection(bounds);
    // The view is covered from the keyboard's top down to its own bottom: bounds 0..568 with the
    // keyboard at 352 give 216.
    return covered.isEmpty() ? 0 : bounds.maxY() - covered.minY();
}

TextInput* Keyboard::activeTextInput()
{
    auto window = Application::sharedApplication().keyWindow();
    return window ? dynamic_cast<TextInput*>(window->firstResponder()) : nullptr;
}

void Keyboard::update()
{
    bool wanted = activeTextInput() != nullptr;
    // Slides only on a change, so focus moving between two text inputs leaves the panel still.
    if (wanted != visible_)
        slide(wanted);
}

bool Keyboard::dismiss()
{
    auto window = Application::sharedApplication().keyWindow();
    Responder* responder = window ? window->firstResponder() : nullptr;
    // resignFirstResponder is called only when the responder is a TextInput, because && stops at
    // the first false operand.
    return responder && dynamic_cast<TextInput*>(responder) && responder->resignFirstResponder();
}

Value Keyboard::userInfo(const Rect& begin, const Rect& end)
{
    return Value::makeDictionary({ { kKeyboardFrameBeginUserInfoKey, stringFromRect(begin) },
                                   { kKeyboardFrameEndUserInfoKey, stringFromRect(end) },
                                   { kKeyboardAnimationDurationUserInfoKey, kAnimationDuration } });
}

std::optional<Rect> Keyboard::frameFromUserInfo(const Value& userInfo, const char* key)
{
    const Value& value = userInfo[key];
    return value.isString() ? rectFromString(value.stringValue()) : std::nullopt;
}

void Keyboard::slide(bool show)
{
    // visible_ changes before the will-notification so observers calling coveredHeight already see
    // the target state.
    visible_ = show;
    Rect shown = shownFrame();
    Rect hidden = shown.offsetBy(0, kHeight);
    if (!panel_) {
        // Created off-screen, just below the shown frame, on the first slide.
        panel_ = std::make_shared<KeyboardPanel>(hidden);
    }
    Rect begin = show ? hidden : shown, end = show ? shown : hidden;
    auto& center = NotificationCenter::defaultCenter();
    center.postNotificationName_object_userInfo(show ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, nullptr,
                                                userInfo(begin, end));
    // A showing panel is made visible before it moves; a hiding one is hidden only in the
    // completion.
    if (show)
        panel_->makeVisible();
    // Each slide bumps the shared counter. If hide (1) is overtaken by show (2), hide's completion
    // sees 2 ≠ 1 and neither hides the panel nor posts did-hide.
    unsigned generation = ++*generation_;
    std::weak_ptr<unsigned> current = generation_;
    std::weak_ptr<KeyboardPanel> weakPanel = panel_;
    View::animateWithDuration(kAnimationDuration, 0, AnimationOptionBeginFromCurrentState,
                              [&] { panel_->setFrame(end); },
                              [current, show, begin, end, generation, weakPanel](bool) {
                                  // Once the Keyboard is destroyed its counter is freed, so lock
                                  // fails and the completion does nothing.
                                  auto now = current.lock();
                                  auto panel = weakPanel.lock();
                                  if (!now || *now != generation || !panel)
                                      return;
                                  if (!show)
                                      panel->setHidden(true);
                                  NotificationCenter::defaultCenter().postNotificationName_object_userInfo(
                                      show ? kKeyboardDidShowNotification : kKeyboardDidHideNotification, nullptr,
                                      userInfo(begin, end));
                              });
}

void KeyboardFollower::start(std::weak_ptr<const void> owner, std::function<void()> layOut)
{
    // Clearing first makes a repeated start replace the old observers instead of doubling them.
    stop();
    auto& center = NotificationCenter::defaultCenter();
    for (const char* name : { kKeyboardWillShowNotification, kKeyboardWillHideNotification })
        observers_.push_back(center.addObserverForName_object_queue_usingBlock(name, nullptr, nullptr, [owner, layOut](const Notification&) {
            auto alive = owner.lock();
            if (!alive)
                return;
            // The layout runs in an animation as long as the keyboard's slide and lets taps
            // through while it moves.
            View::animateWithDuration(Keyboard::kAnimationDuration, 0, AnimationOptionAllowUserInteraction | AnimationOptionBeginFromCurrentState,
                                      layOut, nullptr);
        }));
}

void KeyboardFollower::stop()
{
    // exchange leaves observers_ empty before the tokens are removed.
    for (auto token : std::exchange(observers_, {}))
        NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace pf
