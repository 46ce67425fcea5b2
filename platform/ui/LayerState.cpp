/*
 * Maps key path strings onto a LayerState's fields. access is the single dispatcher: it reads into
 * get, checks the kind of set and writes it, or, with neither, only says whether the path is
 * known. Transform parts go through transformPart, which decomposes the flat transform, edits one
 * component and recomposes it. The public readers and writers work on a copy, so a failed write
 * leaves the state as it was.
 */
#include "platform/ui/LayerState.h"

namespace pf {

namespace {

using Kind = AnimationValue::Kind;

// A transform part as a scalar (or pair) read from and written into the decomposition.
bool transformPart(const std::string& part, AffineTransform& t, const AnimationValue* set, AnimationValue* get)
{
    // Each call decomposes afresh, and a write recomposes from all the parts, so the parts not
    // named keep their decomposed values.
    AffineTransform::Parts p = t.decompose();
    struct Field {
        const char* name;
        double* first;
        double* second; // both scale axes for "scale"
    };
    // Names must match exactly: "scale.z" or "translation.z" match nothing and return false.
    const Field fields[] = {
        { "scale", &p.scaleX, &p.scaleY }, { "scale.x", &p.scaleX, nullptr }, { "scale.y", &p.scaleY, nullptr },
        { "rotation", &p.rotation, nullptr }, { "rotation.z", &p.rotation, nullptr },
        { "translation.x", &p.translateX, nullptr }, { "translation.y", &p.translateY, nullptr },
    };
    // "translation" is the only part that takes a Point; every other part takes a scalar.
    if (part == "translation") {
        if (get)
            *get = Point { p.translateX, p.translateY };
        if (set) {
            if (set->kind() != Kind::Point)
                return false;
            p.translateX = set->point().x, p.translateY = set->point().y;
            t = AffineTransform::compose(p);
        }
        return true;
    }
    for (const Field& f : fields) {
        if (part != f.name)
            continue;
        // For "scale", a read gives only scaleX.
        if (get)
            *get = *f.first;
        if (set) {
            if (set->kind() != Kind::Scalar)
                return false;
            *f.first = set->scalar();
            // Example: setting "scale" to 2 sets both scaleX and scaleY to 2.
            if (f.second)
                *f.second = set->scalar();
            t = AffineTransform::compose(p);
        }
        return true;
    }
    return false;
}

// Reads (get) or writes (set) one key path; false when the path or the value's kind is wrong.
bool access(LayerState& s, const std::string& key, const AnimationValue* set, AnimationValue* get)
{
    // Both helpers fill get before checking the kind of set, so a call with both still reads even
    // when it returns false.
    auto scalar = [&](double& field) {
        if (get)
            *get = field;
        if (set && set->kind() != Kind::Scalar)
            return false;
        if (set)
            field = set->scalar();
        return true;
    };
    auto color = [&](Color& field) {
        if (get)
            *get = field;
        if (set && set->kind() != Kind::Color)
            return false;
        if (set)
            field = set->color();
        return true;
    };
    if (key == "position") {
        if (get)
            *get = s.position;
        if (set && set->kind() != Kind::Point)
            return false;
        if (set)
            s.position = set->point();
        return true;
    }
    if (key == "position.x")
        return scalar(s.position.x);
    if (key == "position.y")
        return scalar(s.position.y);
    if (key == "bounds") {
        if (get)
            *get = s.bounds;
        if (set && set->kind() != Kind::Rect)
            return false;
        if (set)
            s.bounds = set->rect();
        return true;
    }
    // "bounds.origin" takes and gives a Point, while "bounds.size" and "shadowOffset" take a Size.
    if (key == "bounds.size" || key == "bounds.origin" || key == "shadowOffset") {
        bool origin = key == "bounds.origin";
        // Example: for "shadowOffset", x and y point at its width and height; for "bounds.size",
        // at the bounds' width and height.
        double* x = key == "shadowOffset" ? &s.shadowOffset.width : origin ? &s.bounds.origin.x : &s.bounds.size.width;
        double* y = key == "shadowOffset" ? &s.shadowOffset.height : origin ? &s.bounds.origin.y : &s.bounds.size.height;
        if (get)
            *get = origin ? AnimationValue(Point { *x, *y }) : AnimationValue(Size { *x, *y });
        if (set) {
            if (set->kind() != (origin ? Kind::Point : Kind::Size))
                return false;
            *x = origin ? set->point().x : set->size().width;
            *y = origin ? set->point().y : set->size().height;
        }
        return true;
    }
    if (key == "bounds.size.width")
        return scalar(s.bounds.size.width);
    if (key == "bounds.size.height")
        return scalar(s.bounds.size.height);
    if (key == "transform") {
        if (get)
            *get = s.transform3D ? AnimationValue(*s.transform3D) : AnimationValue(s.transform);
        if (set && !set->isTransform())
            return false;
        // setFullTransform chooses whether the value is stored flat or as 3-D.
        if (set)
            s.setFullTransform(set->transform3D());
        return true;
    }
    if (key == "sublayerTransform") {
        if (get)
            *get = s.sublayerTransform;
        if (set && !set->isTransform())
            return false;
        if (set)
            s.sublayerTransform = set->transform3D();
        return true;
    }
    // rfind at position 0 is a prefix test, and substr(10) drops the ten characters of
    // "transform.".
    if (key.rfind("transform.", 0) == 0) {
        // The parts of a flat transform (a 3-D one is flattened first).
        if (set && s.transform3D) {
            s.transform = s.transform3D->affine();
            s.transform3D.reset();
        }
        return transformPart(key.substr(10), s.transform, set, get);
    }
    if (key == "opacity")
        return scalar(s.opacity);
    if (key == "cornerRadius")
        return scalar(s.cornerRadius);
    if (key == "borderWidth")
        return scalar(s.borderWidth);
    if (key == "shadowOpacity")
        return scalar(s.shadowOpacity);
    if (key == "shadowRadius")
        return scalar(s.shadowRadius);
    if (key == "backgroundColor")
        return color(s.backgroundColor);
    if (key == "borderColor")
        return color(s.borderColor);
    if (key == "shadowColor")
        return color(s.shadowColor);
    return false;
}

} // namespace

void LayerState::setFullTransform(const Transform3D& t)
{
    // A flat value goes into transform and clears transform3D. Otherwise transform becomes the
    // identity, so only one of the two carries the transform.
    if (t.isAffine() && t.m[0][2] == 0 && t.m[1][2] == 0 && t.m[2] == Transform3D::identity().m[2] && t.m[3][2] == 0) {
        transform = t.affine();
        transform3D.reset();
    } else {
        transform = AffineTransform::identity();
        transform3D = t;
    }
}

bool LayerState::isAnimatableKeyPath(const std::string& keyPath)
{
    // A default state is enough: with neither set nor get, access only checks the path.
    LayerState probe;
    return access(probe, keyPath, nullptr, nullptr);
}

std::optional<AnimationValue> LayerState::valueForKeyPath(const std::string& keyPath) const
{
    AnimationValue v;
    // access needs a non-const state, so the read goes through a copy and the const object stays
    // untouched.
    LayerState copy = *this;
    if (!access(copy, keyPath, nullptr, &v))
        return std::nullopt;
    return v;
}

bool LayerState::setValueForKeyPath(const std::string& keyPath, const AnimationValue& value)
{
    // The "transform." branch flattens a 3-D transform before checking the part, so the copy keeps
    // the state unchanged when such a write then fails.
    LayerState copy = *this;
    if (!access(copy, keyPath, &value, nullptr))
        return false;
    *this = copy;
    return true;
}

} // namespace pf
