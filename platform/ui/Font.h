#pragma once

#include <memory>
#include <string>

typedef struct _PangoFontDescription PangoFontDescription;

namespace pf {

// A font by name and size in points. Names follow the platform's: "Helvetica", "Helvetica-Bold",
// "Helvetica-Light", "Helvetica-Oblique" and the system fonts map to installed sans-serif faces;
// any other name is handed to fontconfig as a family ("Family-Bold" picks the bold weight).
// Every font falls back to Noto Sans CJK for Chinese, Japanese and Korean text.
class Font {
public:
    Font(std::string name, double pointSize);
    static Font fontWithName_size(const std::string& name, double pointSize) { return Font(name, pointSize); }
    static Font systemFontOfSize(double pointSize);
    static Font boldSystemFontOfSize(double pointSize);
    // The size of the platform's standard button titles.
    static double buttonFontSize() { return 18; }

    const std::string& fontName() const { return name_; }
    double pointSize() const { return size_; }
    Font fontWithSize(double pointSize) const { return Font(name_, pointSize); }

    // Distance from one baseline to the next, and the parts above and below the baseline.
    double lineHeight() const;
    double ascender() const;
    double descender() const; // positive, below the baseline
    // The height of capital letters above the baseline.
    double capHeight() const;

    // The Pango description (owned by the font).
    const PangoFontDescription* description() const { return description_.get(); }

    friend bool operator==(const Font& a, const Font& b) { return a.name_ == b.name_ && a.size_ == b.size_; }

private:
    std::string name_;
    double size_;
    std::shared_ptr<PangoFontDescription> description_;
};

} // namespace pf
