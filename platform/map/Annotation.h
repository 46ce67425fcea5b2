#pragma once

#include "platform/map/MapGeometry.h"

#include <string>

namespace pf {

// What a map marks: a place with a title and a subtitle for its callout. Callers derive their
// own; the map holds annotations by shared_ptr and tells them apart by identity.
class Annotation {
public:
    virtual ~Annotation() = default;
    virtual Coordinate2D coordinate() const = 0;
    virtual std::string title() const { return {}; }
    virtual std::string subtitle() const { return {}; }
};

// A plain annotation with settable values.
class PointAnnotation : public Annotation {
public:
    Coordinate2D coordinate() const override { return coordinate_; }
    void setCoordinate(Coordinate2D c) { coordinate_ = c; }
    std::string title() const override { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    std::string subtitle() const override { return subtitle_; }
    void setSubtitle(std::string s) { subtitle_ = std::move(s); }

private:
    Coordinate2D coordinate_;
    std::string title_, subtitle_;
};

// The device's own place, which the map shows only when asked to (MapView::userLocation()).
class UserLocation : public PointAnnotation {
public:
    UserLocation() { setTitle("Current Location"); }
};

} // namespace pf
