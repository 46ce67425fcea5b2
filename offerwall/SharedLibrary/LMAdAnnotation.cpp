/*
 * Keeps the pin's place and texts. Any text passed empty is replaced by the class's default title
 * or subtitle.
 */
#include "offerwall/SharedLibrary/LMAdAnnotation.h"

#include <utility>

LMAdAnnotation::LMAdAnnotation(pf::Coordinate2D coordinate, std::string title, std::string subtitle)
    : coordinate_(coordinate)
    , title_(title.empty() ? kDefaultTitle : std::move(title))
    , subtitle_(subtitle.empty() ? kDefaultSubtitle : std::move(subtitle))
{
}
