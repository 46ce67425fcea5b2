/*
 * Holds the styling of search ads and turns it into a string dictionary. request() passes that
 * dictionary as the additional parameters of a fresh BRXRequest. The background is either one
 * solid color or a two-color gradient, never both at once. Colors become #rrggbb text and sizes
 * become decimal text.
 */
#include "bannerads/BRXSearchRequest.h"

#include "platform/foundation/Strings.h"

void BRXSearchRequest::setBackgroundSolid(const pf::Color& color)
{
    backgroundColor_ = color;
    gradientFrom_.reset();
    gradientTo_.reset();
}

void BRXSearchRequest::setBackgroundGradientFrom_toColor(const std::optional<pf::Color>& from, const std::optional<pf::Color>& to)
{
    // A gradient needs both ends; with either one missing nothing changes, and any solid color is
    // kept.
    if (!from || !to)
        return;
    backgroundColor_.reset();
    gradientFrom_ = from;
    gradientTo_ = to;
}

std::optional<std::string> BRXSearchRequest::hexStringFromColor(const std::optional<pf::Color>& color)
{
    if (!color)
        return std::nullopt;
    // Each channel is scaled to 0..255 and truncated, so 0.5 gives 127 (7f). The mask keeps
    // out-of-range input to two hex digits, and alpha is dropped.
    auto component = [](double c) { return unsigned(int(c * 255)) & 0xff; };
    return pf::format("#%02x%02x%02x", component(color->r), component(color->g), component(color->b));
}

std::string BRXSearchRequest::getBorderTypeString(int type)
{
    switch (type) {
    case Dashed: return "dashed";
    case Dotted: return "dotted";
    case Solid: return "solid";
    // Unknown border types give "none".
    default: return "none";
    }
}

pf::Dictionary BRXSearchRequest::searchDictionary() const
{
    pf::Dictionary d;
    auto setText = [&d](const char* key, const std::optional<std::string>& text) {
        if (text)
            d.set(key, *text);
    };
    setText("q", query);
    setText("bgcolor", hexStringFromColor(backgroundColor_));
    setText("gradientfrom", hexStringFromColor(gradientFrom_));
    setText("gradientto", hexStringFromColor(gradientTo_));
    setText("hcolor", hexStringFromColor(headerColor));
    setText("dcolor", hexStringFromColor(descriptionTextColor));
    setText("acolor", hexStringFromColor(anchorTextColor));
    setText("font", fontFamily);
    // headersize, btype and bthick are always sent, even at their defaults, while unset colors and
    // texts are left out.
    d.set("headersize", std::to_string(headerTextSize));
    setText("bcolor", hexStringFromColor(borderColor));
    d.set("btype", getBorderTypeString(borderType));
    d.set("bthick", std::to_string(borderThickness));
    setText("channel", customChannels);
    return d;
}

std::shared_ptr<BRXRequest> BRXSearchRequest::request() const
{
    // Each call makes a new request, so later style changes need another call to reach the
    // request.
    std::shared_ptr<BRXRequest> r = BRXRequest::request();
    r->setAdditionalParameters(searchDictionary());
    return r;
}
