#pragma once

#include "platform/map/Annotation.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace pf {

// The view that marks an annotation on the map, placed so that its centre (moved by the centre
// offset) stands on the annotation's point. Views are reused by identifier
// (MapView::dequeueReusableAnnotationViewWithIdentifier).
class AnnotationView : public View {
public:
    AnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier);

    const std::shared_ptr<Annotation>& annotation() const { return annotation_; }
    void setAnnotation(std::shared_ptr<Annotation> annotation) { annotation_ = std::move(annotation); }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    bool canShowCallout() const { return canShowCallout_; }
    void setCanShowCallout(bool on) { canShowCallout_ = on; }
    Point centerOffset() const { return centerOffset_; }
    void setCenterOffset(Point offset) { centerOffset_ = offset; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    // Where a callout points at, in the view's bounds (the top centre unless a subclass says).
    virtual Point calloutAnchor() const;
    // Run once when the map first shows the view (a pin drops).
    virtual void willAppearOnMap() { }

private:
    std::shared_ptr<Annotation> annotation_;
    std::string reuseIdentifier_;
    bool canShowCallout_ = false;
    bool selected_ = false;
    Point centerOffset_;
};

// A pin: a round head on a needle whose tip stands on the point, in one of three colours; it
// can drop from above the map when it first appears.
class PinAnnotationView : public AnnotationView {
public:
    enum class PinColor { Red = 0, Green = 1, Purple = 2 };
    static constexpr double kDropDuration = 0.3;

    PinAnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier);

    PinColor pinColor() const { return pinColor_; }
    void setPinColor(PinColor color);
    bool animatesDrop() const { return animatesDrop_; }
    void setAnimatesDrop(bool on) { animatesDrop_ = on; }

    void drawRect(GraphicsContext& context, const Rect& rect) override;
    Point calloutAnchor() const override;
    void willAppearOnMap() override;

private:
    PinColor pinColor_ = PinColor::Red;
    bool animatesDrop_ = false;
};

} // namespace pf
