/*
 * Draws the three runs of the points line from left to right, each centred vertically in the
 * view's height.
 */
#include "offerwall/ads/LMSpotPointsLabel.h"

#include "platform/ui/TextLayout.h"

#include <cstdio>

void LMSpotPointsLabel::drawRect(pf::GraphicsContext& context, const pf::Rect&)
{
    const double height = bounds().size.height;
    pf::TextStyle small;
    small.font = pf::Font::systemFontOfSize(15);
    small.numberOfLines = 1;
    pf::TextStyle bold;
    bold.font = pf::Font::boldSystemFontOfSize(20);
    bold.numberOfLines = 1;
    const pf::Color grey = pf::Color::darkGray();

    const pf::Size preSize = pf::TextLayout::sizeWithFont(preTitle, small.font);
    // Example: in a view 30 high, a 120 x 18 introduction sits at x 3, y 6, and the points start
    // at x 125.
    pf::TextLayout::drawInRect(context, preTitle, pf::Rect(3, (height - preSize.height) / 2, preSize.width, preSize.height), small, grey);

    // Room for the plus sign and any 32-bit value with its minus sign.
    char text[24];
    std::snprintf(text, sizeof text, "+%d", points);
    const pf::Size pointsSize = pf::TextLayout::sizeWithFont(text, bold.font);
    const double pointsX = preSize.width + 5;
    pf::TextLayout::drawInRect(context, text, pf::Rect(pointsX, (height - pointsSize.height) / 2, pointsSize.width, pointsSize.height), bold,
                               pf::Color::rgba(0.79, 0, 0.118));

    const pf::Size unitSize = pf::TextLayout::sizeWithFont(unit, small.font);
    // The unit is centred using the introduction's height; both are drawn in the same 15-point
    // font.
    pf::TextLayout::drawInRect(context, unit, pf::Rect(pointsX + pointsSize.width + 2, (height - preSize.height) / 2, unitSize.width, unitSize.height),
                               small, grey);
}
