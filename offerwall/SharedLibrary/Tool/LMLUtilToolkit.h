#pragma once

#include "platform/ui/Color.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pf {
class Window;
}

// Date and colour texts and the front window, for the offer-wall kit.
class LMLUtilToolkit {
public:
    // "yyyy-MM-dd HH:mm:ss" in the device's time zone.
    static std::string fixStringForDate(double secondsSince1970);
    // "EEE, dd MMM yyyy HH:mm:ss z" in GMT (the form of HTTP dates, English names).
    static std::string fixStringForGMTFromDate(double secondsSince1970);
    // The seconds field of the date in the device's time zone.
    static int secondsForDate(double secondsSince1970);
    // A hex digit's value, case-insensitive (the character is lower-cased by setting bit 0x20);
    // -1 for anything else.
    static int integerFromHexChar(char c);
    // The last 8 characters read as AARRGGBB; nothing when shorter or when any is not a hex digit.
    static std::optional<pf::Color> colorFromARGBString(std::string_view text);
    // "#aarrggbb" of the components times 255, truncated.
    static std::string ARGBStringFromColor(const pf::Color& color);
    // The frontmost normal-level window that takes touches, is visible and covers the screen (its
    // bounds' area equals the screen's or the application frame's). Main thread.
    static std::shared_ptr<pf::Window> applicationFrontNormalWindow();
};
