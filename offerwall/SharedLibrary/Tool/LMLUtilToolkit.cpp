/*
 * Turns epoch seconds into local or GMT date text, reads and writes colours as eight-digit
 * AARRGGBB hex text, and finds the application's frontmost full-screen normal window. The local
 * date helpers share localParts, which splits seconds into local calendar fields, and formatted,
 * which renders those fields through strftime. The colour reader uses integerFromHexChar for each
 * of its eight digits.
 */
#include "offerwall/SharedLibrary/Tool/LMLUtilToolkit.h"

#include "platform/foundation/Strings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <ctime>

namespace {

std::tm localParts(double seconds)
{
    // The cast drops fractional seconds, so 1.2 and 1.9 give the same text.
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts {};
    localtime_r(&t, &parts);
    return parts;
}

std::string formatted(const char* pattern, const std::tm& parts)
{
    char text[64];
    // strftime returns 0 when the text doesn't fit, which gives an empty string; the 19-character
    // pattern used here fits in 64 bytes.
    const size_t length = std::strftime(text, sizeof text, pattern, &parts);
    return std::string(text, length);
}

} // namespace

std::string LMLUtilToolkit::fixStringForDate(double seconds) { return formatted("%Y-%m-%d %H:%M:%S", localParts(seconds)); }

std::string LMLUtilToolkit::fixStringForGMTFromDate(double seconds)
{
    static const char* const days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts {};
    gmtime_r(&t, &parts);
    // The day and month names come from the tables rather than the locale, so the text doesn't
    // change with the device language; tm_year counts from 1900.
    return pf::format("%s, %02d %s %04d %02d:%02d:%02d GMT", days[parts.tm_wday], parts.tm_mday, months[parts.tm_mon],
                      parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

int LMLUtilToolkit::secondsForDate(double seconds) { return localParts(seconds).tm_sec; }

int LMLUtilToolkit::integerFromHexChar(char c)
{
    // Setting bit 0x20 maps 'A'–'F' onto 'a'–'f'; digits are tested on the unchanged character.
    const char lower = static_cast<char>(c | 0x20);
    if (c >= '0' && c <= '9')
        return c - '0';
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

std::optional<pf::Color> LMLUtilToolkit::colorFromARGBString(std::string_view text)
{
    if (text.size() < 8)
        return std::nullopt;
    // Anything before the last eight characters, such as a leading '#', is ignored: "#80FF0000"
    // reads alpha 0x80 = 128/255 ≈ 0.50, red 1, green 0 and blue 0.
    const std::string_view digits = text.substr(text.size() - 8);
    double parts[4];
    for (int i = 0; i < 4; ++i) {
        const int high = integerFromHexChar(digits[2 * i]);
        const int low = integerFromHexChar(digits[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        parts[i] = (high * 16 + low) / 255.0;
    }
    // parts holds A, R, G, B in text order, so alpha is passed last.
    return pf::Color::rgba(parts[1], parts[2], parts[3], parts[0]);
}

std::string LMLUtilToolkit::ARGBStringFromColor(const pf::Color& color)
{
    auto byte = [](double component) {
        // Components are clamped to 0–1 and then truncated: 0.5 × 255 = 127.5 becomes 0x7f, so
        // a=1, r=0.5, g=b=0 prints "#ff7f0000".
        const double clamped = component < 0 ? 0 : component > 1 ? 1 : component;
        return static_cast<unsigned long long>(clamped * 255) & 0xFF;
    };
    const unsigned long long packed = byte(color.a) << 24 | byte(color.r) << 16 | byte(color.g) << 8 | byte(color.b);
    return pf::format("#%08llx", packed);
}

std::shared_ptr<pf::Window> LMLUtilToolkit::applicationFrontNormalWindow()
{
    const pf::Screen& screen = pf::Screen::mainScreen();
    const double screenArea = screen.bounds().size.width * screen.bounds().size.height;
    const double frameArea = screen.applicationFrame().size.width * screen.applicationFrame().size.height;
    std::vector<std::shared_ptr<pf::Window>> windows = pf::Application::sharedApplication().windows();
    // The windows list is walked from its end, so the last window in it is tried first.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const std::shared_ptr<pf::Window>& window = *it;
        // Only areas are compared, so on a 320×480 screen a 480×320 window also matches.
        const double area = window->bounds().size.width * window->bounds().size.height;
        if (window->windowLevel() == pf::kWindowLevelNormal && window->isUserInteractionEnabled() && window->alpha() != 0
            && !window->isHidden() && (area == screenArea || area == frameArea))
            return window;
    }
    return nullptr;
}
