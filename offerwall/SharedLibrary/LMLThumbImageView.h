#pragma once

#include "offerwall/SharedLibrary/LMLImageView.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

#include <cstdint>
#include <memory>

namespace pf {
class ActivityIndicatorView;
}

class LMLThumbImageView;

// Told as a thumbnail is tapped and dragged (each operation optional).
class LMLThumbImageViewDelegate {
public:
    virtual ~LMLThumbImageViewDelegate() = default;
    virtual void thumbImageViewWasTapped(LMLThumbImageView& /*thumb*/) { }
    virtual void thumbImageViewStartedTracking(LMLThumbImageView& /*thumb*/) { }
    virtual void thumbImageViewMoved(LMLThumbImageView& /*thumb*/) { }
    virtual void thumbImageViewStoppedTracking(LMLThumbImageView& /*thumb*/) { }
};

// One thumbnail of the photo browser's strip: a spinner while it has no picture; a single tap is
// reported as a tap; held still for more than half a second (and movable), then moved more than
// 10 points, it follows the finger and goes back to its home frame when let go. The delegate is
// not retained. Main thread.
class LMLThumbImageView : public LMLImageView, public pf::Responder {
public:
    static constexpr double kHoldBeforeDrag = 0.5;
    static constexpr double kDragStartDistance = 10.0;

    LMLThumbImageView();
    explicit LMLThumbImageView(const pf::Rect& frame);

    void layoutSubviews() override;
    void setSpinnerHidden(bool hidden);
    const std::shared_ptr<pf::ActivityIndicatorView>& spinner() const { return spinner_; }
    // Back to the home frame, taking 1 ms per point of distance plus 0.1 s.
    void goHome();
    // Moves the frame by the offset, then tells the delegate it moved.
    void moveByOffset(pf::Point offset);

    void touchesBegan(const pf::TouchSet& touches) override;
    void touchesMoved(const pf::TouchSet& touches) override;
    void touchesEnded(const pf::TouchSet& touches) override;
    void touchesCancelled(const pf::TouchSet& touches) override;

    std::shared_ptr<LMLThumbImageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LMLThumbImageViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::uint32_t index() const { return index_; }
    void setIndex(std::uint32_t index) { index_ = index; }
    const pf::Rect& home() const { return home_; }
    void setHome(const pf::Rect& home) { home_ = home; }
    bool isMovable() const { return movable_; }
    void setMovable(bool movable) { movable_ = movable; }
    pf::Point touchLocation() const { return touchLocation_; }
    void setTouchLocation(pf::Point location) { touchLocation_ = location; }
    bool isDragging() const { return dragging_; }

private:
    void setupByThumbImageView();

    std::weak_ptr<LMLThumbImageViewDelegate> delegate_;
    std::shared_ptr<pf::ActivityIndicatorView> spinner_;
    std::uint32_t index_ = 0;
    pf::Rect home_;
    bool movable_ = false;
    bool dragging_ = false;
    pf::Point touchLocation_;
    double touchStartTimestamp_ = 0;
};
