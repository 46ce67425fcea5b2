#pragma once

#include "platform/map/Annotation.h"

#include <string>

// The pin of an ad's place on the map viewer. A title or subtitle left empty shows the kit's
// slogan "路摩广告，点亮应用价值！" or "路摩提供的广告" instead.
class LMAdAnnotation : public pf::Annotation {
public:
    static constexpr const char* kDefaultTitle = "路摩广告，点亮应用价值！";
    static constexpr const char* kDefaultSubtitle = "路摩提供的广告";

    LMAdAnnotation(pf::Coordinate2D coordinate, std::string title, std::string subtitle);

    pf::Coordinate2D coordinate() const override { return coordinate_; }
    std::string title() const override { return title_; }
    std::string subtitle() const override { return subtitle_; }

private:
    pf::Coordinate2D coordinate_;
    std::string title_, subtitle_;
};
