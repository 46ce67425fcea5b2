/*
 * Maps platform-style font names to Pango font descriptions and reads line metrics through
 * TextLayout. The text after a name's last dash picks weight and slant, and the text before it
 * picks the family. Well-known sans names map to the installed sans list; any other family gets
 * the CJK face appended as a fallback. Each Font builds its description once, at construction, and
 * its copies share it.
 */
#include "platform/ui/Font.h"

#include "platform/ui/TextLayout.h"

#include <pango/pango.h>

namespace pf {

namespace {

// Latin faces first, then the CJK face fontconfig falls back to.
constexpr const char* kSansFamilies = "DejaVu Sans,Noto Sans CJK SC,sans-serif";
constexpr const char* kSystemName = ".SystemFont";
constexpr const char* kBoldSystemName = ".SystemFont-Bold";

PangoFontDescription* describe(const std::string& name, double size)
{
    PangoFontDescription* d = pango_font_description_new();
    std::string family = name, style;
    // The dash > 0 test keeps a name that starts with a dash whole. Example:
    // "Helvetica-BoldOblique" gives family Helvetica and style BoldOblique, so the font is both
    // bold and oblique.
    if (auto dash = name.rfind('-'); dash != std::string::npos && dash > 0) {
        family = name.substr(0, dash);
        style = name.substr(dash + 1);
    }
    bool sans = family == "Helvetica" || family == "HelveticaNeue" || family == "Arial"
        || family == ".SystemFont" || family == "sans-serif";
    pango_font_description_set_family(d, sans ? kSansFamilies : (family + ",Noto Sans CJK SC").c_str());
    if (style.find("Bold") != std::string::npos)
        pango_font_description_set_weight(d, PANGO_WEIGHT_BOLD);
    else if (style.find("Light") != std::string::npos)
        pango_font_description_set_weight(d, PANGO_WEIGHT_LIGHT);
    if (style.find("Oblique") != std::string::npos || style.find("Italic") != std::string::npos)
        pango_font_description_set_style(d, PANGO_STYLE_OBLIQUE);
    // Absolute size: one point is one user-space unit whatever the device resolution.
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    return d;
}

} // namespace

// Non-positive sizes become 12 points; description_ is built after name_ and size_ (declaration
// order), from those fields.
Font::Font(std::string name, double pointSize)
    : name_(std::move(name)), size_(pointSize > 0 ? pointSize : 12),
      description_(describe(name_, size_), pango_font_description_free)
{
}

Font Font::systemFontOfSize(double pointSize)
{
    return Font(kSystemName, pointSize);
}

Font Font::boldSystemFontOfSize(double pointSize)
{
    return Font(kBoldSystemName, pointSize);
}

double Font::lineHeight() const
{
    return TextLayout::fontMetrics(*this).lineHeight;
}

double Font::ascender() const
{
    return TextLayout::fontMetrics(*this).ascender;
}

double Font::descender() const
{
    return TextLayout::fontMetrics(*this).descender;
}

double Font::capHeight() const
{
    return TextLayout::fontMetrics(*this).capHeight;
}

} // namespace pf
