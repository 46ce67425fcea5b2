#pragma once

#include "platform/ui/Animation.h"
#include "platform/ui/LayerState.h"
#include "platform/ui/ScreenUpdates.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

class GraphicsContext;
class Image;

// The drawing side of a view: its geometry, opacity and background (the model values, set at
// once), its style (corner radius, border, shadow, clipping, contents image) and the animations
// running on it. Rendering uses the presentation: the model with every animation applied at the
// animator's current time. Each change that can alter what is drawn asks the screen for a frame
// (ScreenUpdates).
class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer() = default;
    // Animations still running stop with finished == false (reported at the next tick).
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // ---- Model values
    const LayerState& model() const { return model_; }
    Point position() const { return model_.position; }
    void setPosition(Point p) { change(model_.position, p); }
    Rect bounds() const { return model_.bounds; }
    void setBounds(const Rect& r) { change(model_.bounds, r); }
    // The flat transform (the identity while a 3-D one is set).
    AffineTransform transform() const { return model_.transform; }
    void setTransform(const AffineTransform& t)
    {
        if (model_.transform == t && !model_.transform3D)
            return;
        model_.transform = t;
        model_.transform3D.reset();
        ScreenUpdates::setNeedsFrame();
    }
    // The transform as a 3-D one; setting a flat one is the same as setTransform.
    Transform3D transform3D() const { return model_.fullTransform(); }
    void setTransform3D(const Transform3D& t)
    {
        if (model_.fullTransform() == t)
            return;
        model_.setFullTransform(t);
        ScreenUpdates::setNeedsFrame();
    }
    Transform3D sublayerTransform() const { return model_.sublayerTransform; }
    void setSublayerTransform(const Transform3D& t) { change(model_.sublayerTransform, t); }
    double opacity() const { return model_.opacity; }
    void setOpacity(double o) { change(model_.opacity, o); }
    Color backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(const Color& c) { change(model_.backgroundColor, c); }
    double cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(double r) { change(model_.cornerRadius, r); }
    double borderWidth() const { return model_.borderWidth; }
    void setBorderWidth(double w) { change(model_.borderWidth, w); }
    Color borderColor() const { return model_.borderColor; }
    void setBorderColor(const Color& c) { change(model_.borderColor, c); }
    Color shadowColor() const { return model_.shadowColor; }
    void setShadowColor(const Color& c) { change(model_.shadowColor, c); }
    double shadowOpacity() const { return model_.shadowOpacity; }
    void setShadowOpacity(double o) { change(model_.shadowOpacity, o); }
    // Positive height moves the shadow down.
    Size shadowOffset() const { return model_.shadowOffset; }
    void setShadowOffset(Size s) { change(model_.shadowOffset, s); }
    double shadowRadius() const { return model_.shadowRadius; }
    void setShadowRadius(double r) { change(model_.shadowRadius, r); }
    // Writes any model value by key path (see LayerState); false for an unknown path.
    bool setValueForKeyPath(const std::string& keyPath, const AnimationValue& value);

    // The outline the shadow takes, added to the context's path in the layer's bounds
    // coordinates. Without one, the shadow follows the bounds rounded by the corner radius.
    using PathBuilder = std::function<void(GraphicsContext&)>;
    const PathBuilder& shadowPath() const { return shadowPath_; }
    void setShadowPath(PathBuilder path)
    {
        shadowPath_ = std::move(path);
        ScreenUpdates::setNeedsFrame();
    }

    // Clip contents and sublayers to the bounds (rounded by the corner radius).
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool on) { change(masksToBounds_, on); }
    // An image filling the bounds (its cap insets honoured), under drawn content and sublayers.
    const std::shared_ptr<Image>& contents() const { return contents_; }
    void setContents(std::shared_ptr<Image> image)
    {
        contents_ = std::move(image);
        ScreenUpdates::setNeedsFrame();
    }

    // ---- Presentation
    LayerState presentation() const;

    // ---- Animations
    // Adds an animation under a key; an animation already under the key is removed and stops
    // with finished == false. An empty key never replaces. An animation object is added once.
    void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key);
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    std::shared_ptr<Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !entries_.empty(); }
    // True while an animation that does not allow user interaction is pending or running.
    bool blocksInteraction() const;

    // ---- Internal (View, Animator, Renderer)
    struct Entry {
        std::string key;
        std::shared_ptr<Animation> animation;
        bool blocksInteraction;
    };
    const std::vector<Entry>& entries() const { return entries_; }
    void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key, bool blocksInteraction);
    // Drops a finished animation that is removed on completion.
    void discard(const Animation* animation);

    // Drawn content cache of the view (Renderer): valid until the view asks for display.
    std::shared_ptr<Image> backingStore;
    bool needsDisplay = true;
    // The drawn content as it lands on whole device pixels where its rectangle's edges fall
    // between them (Renderer): the content clipped to its rectangle, edges partly covered, kept
    // with where the rectangle's corner falls within a pixel. Dropped when the content is drawn
    // again or lands elsewhere within a pixel.
    std::shared_ptr<Image> placedContent;
    std::optional<Point> placedFraction;
    // Set when the view's drawRect turned out to draw nothing, so no cache is kept for it.
    bool drawsNothing = false;

private:
    void removeEntry(size_t index);
    // Sets a value, telling the screen when it differs.
    template <class T>
    static void change(T& value, const T& to)
    {
        if (value == to)
            return;
        value = to;
        ScreenUpdates::setNeedsFrame();
    }

    LayerState model_;
    PathBuilder shadowPath_;
    bool masksToBounds_ = false;
    std::shared_ptr<Image> contents_;
    std::vector<Entry> entries_;
};

} // namespace pf
