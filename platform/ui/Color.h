#pragma once

#include <string>

namespace pf {

// An RGBA colour, components 0 to 1, not premultiplied.
struct Color {
    double r = 0, g = 0, b = 0, a = 0;

    static Color rgba(double r, double g, double b, double a = 1) { return { r, g, b, a }; }
    // A grey of the given white level (white() is opaque white).
    static Color white(double level = 1, double alpha = 1) { return { level, level, level, alpha }; }

    static Color clear() { return {}; }
    static Color black() { return white(0); }
    static Color darkGray() { return white(1.0 / 3); }
    static Color gray() { return white(0.5); }
    static Color lightGray() { return white(2.0 / 3); }
    static Color red() { return rgba(1, 0, 0); }
    static Color green() { return rgba(0, 1, 0); }
    static Color blue() { return rgba(0, 0, 1); }
    static Color cyan() { return rgba(0, 1, 1); }
    static Color yellow() { return rgba(1, 1, 0); }
    static Color magenta() { return rgba(1, 0, 1); }
    static Color orange() { return rgba(1, 0.5, 0); }
    static Color purple() { return rgba(0.5, 0, 0.5); }
    static Color brown() { return rgba(0.6, 0.4, 0.2); }
    // The system's backgrounds: the dark grey-blue behind scroll views' content (web pages), and
    // the pale blue-grey behind grouped tables.
    static Color scrollViewTexturedBackgroundColor() { return rgba(0.42, 0.44, 0.49); }
    static Color groupTableViewBackgroundColor() { return rgba(0.77, 0.8, 0.85); }
    // The named colours above by name ("black", "lightGray", "red", ...); clear, with *found
    // false, for an unknown name.
    static Color named(const std::string& name, bool* found = nullptr);

    Color withAlpha(double alpha) const { return { r, g, b, alpha }; }
    bool isClear() const { return a <= 0; }

    friend bool operator==(const Color&, const Color&) = default;
};

} // namespace pf
