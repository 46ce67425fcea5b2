#pragma once

#include "platform/ui/AffineTransform.h"
#include "platform/ui/AnimationValue.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Transform3D.h"

#include <optional>
#include <string>

namespace pf {

// The animatable properties of a layer: the model (what was last set) or the presentation (what
// is on screen now, with running animations applied). The position is the centre of the bounds
// in the superview's coordinates; the transform turns and scales about it.
struct LayerState {
    Point position;
    Rect bounds;
    AffineTransform transform;
    // Set when the layer's transform is a 3-D one that is not flat; `transform` is the identity
    // then. Applied about the position, like `transform`.
    std::optional<Transform3D> transform3D;
    // Applied to the sublayers (the subviews' layers) about the centre of the bounds, on top of
    // their own transforms: where a perspective for 3-D sublayers is set.
    Transform3D sublayerTransform;
    double opacity = 1;
    Color backgroundColor;
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    Color shadowColor = Color::black();
    double shadowOpacity = 0;
    Size shadowOffset { 0, -3 };
    double shadowRadius = 3;

    // Key paths: "position" (.x, .y), "bounds" (.origin, .size, .size.width, .size.height),
    // "transform" (a flat or a 3-D transform value; a 3-D value that is flat is stored as the
    // flat transform) and its parts "transform.scale" (.x, .y), "transform.rotation" (.z),
    // "transform.translation" (.x, .y); "opacity", "backgroundColor", "cornerRadius",
    // "borderWidth", "borderColor", "shadowColor", "shadowOpacity", "shadowOffset",
    // "shadowRadius", "sublayerTransform". A part of the transform is read from and written into its decomposition
    // (setting "transform.scale" keeps the rotation and translation).
    // The layer's transform as a 3-D one.
    Transform3D fullTransform() const { return transform3D ? *transform3D : Transform3D::makeAffine(transform); }
    // Sets a 3-D transform, kept flat when it is flat.
    void setFullTransform(const Transform3D& t);

    static bool isAnimatableKeyPath(const std::string& keyPath);
    std::optional<AnimationValue> valueForKeyPath(const std::string& keyPath) const;
    // False (and nothing changes) for an unknown key path or a value of the wrong kind.
    bool setValueForKeyPath(const std::string& keyPath, const AnimationValue& value);
};

} // namespace pf
