#pragma once

#include "platform/foundation/Data.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/TextLayout.h"

#include <memory>
#include <string>

namespace tk::test {

// A square picture for the offer-wall pictures: a rounded tile of the colour with a character in
// white, as PNG bytes.
inline std::shared_ptr<const pf::Data> tilePNG(double side, const pf::Color& colour, const std::string& character)
{
    pf::ImageContext image({ side, side }, false, 2);
    pf::GraphicsContext& c = image.context();
    c.addRoundedRect(pf::Rect(0, 0, side, side), side * 0.18);
    c.setFillColor(colour);
    c.fillPath();
    pf::TextStyle style;
    style.font = pf::Font::boldSystemFontOfSize(side * 0.6);
    style.alignment = pf::TextAlignment::Center;
    pf::Size size = pf::TextLayout::sizeOfText(character, style, side);
    c.drawText(character, pf::Rect(0, (side - size.height) / 2, side, size.height), style, pf::Color::white());
    return std::make_shared<const pf::Data>(image.image()->PNGRepresentation());
}

} // namespace tk::test
