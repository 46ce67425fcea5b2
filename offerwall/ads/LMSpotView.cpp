/*
 * Builds and runs the spot dialog: a full-window dialog holding a dimming layer, a container sized
 * to the content, an optional rewarded top strip, and a clip view. Showing stores the dismiss
 * block, schedules the close button and, in rewarded mode, slides the content into place.
 * Dismissal cancels the pending button and runs the block once.
 */
#include "offerwall/ads/LMSpotView.h"

#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLLayout.h"
#include "offerwall/ads/LMSpotImages.h"
#include "offerwall/ads/LMSpotViewInternal.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

#include <algorithm>

double LMSpotView::unitScale() { return LMLDeviceInfo::isPadUI() ? 2.0 : 1.0; }

std::shared_ptr<LMSpotView> LMSpotView::initWithSpotADData_isRewarded(const std::shared_ptr<LumoWallAppModel>& app, bool rewarded)
{
    pf::Rect frame = lml_application_frame_bounds();
    frame.origin = pf::Point();
    auto content = LMSpotViewInternal::initWithSpotADData_isRewarded(app, rewarded);
    // The content is made first, so no dialog is built for an app whose picture is not cached.
    if (!content)
        return nullptr;
    auto view = LMLDialogView::initWithFrame<LMSpotView>(frame);
    view->spotData_ = app;
    view->isRewarded_ = rewarded;
    view->spotViewInternal_ = content;
    // The dialog sits below the status bar: its dimming reaches past its edges by a screen's
    // length each way, so that the whole screen is dimmed whatever the orientation.
    view->setBackgroundColor(pf::Color::clear());
    const pf::Size screen = pf::Screen::mainScreen().bounds().size;
    const double reach = std::max(screen.width, screen.height);
    // Example: on a 320 x 480 screen the reach is 480, so the dimming runs from -480, -480 to 480
    // past the far edges.
    view->dimmingView_ = std::make_shared<pf::View>(pf::Rect(-reach, -reach, frame.size.width + 2 * reach, frame.size.height + 2 * reach));
    view->dimmingView_->setBackgroundColor(pf::Color::white(0, 0.5));
    view->dimmingView_->setUserInteractionEnabled(false);
    view->dimmingView_->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
    view->addSubview(view->dimmingView_);

    const double s = unitScale();
    view->internalContainer_ = std::make_shared<LMLUIView>(content->frame());
    view->addSubview(view->internalContainer_);
    const pf::Rect inside = view->internalContainer_->bounds();
    if (rewarded) {
        std::optional<pf::Data> png = LMSpotImages::pngData(LMSpotImage::TopStrip);
        std::shared_ptr<pf::Image> strip = png ? pf::Image::imageWithData(*png) : nullptr;
        if (strip)
            strip = strip->stretchableImageWithLeftCapWidth_topCapHeight(LMSpotImages::kTopStripLeftCap, LMSpotImages::kTopStripTopCap);
        view->topStrip_ = std::make_shared<pf::ImageView>(strip);
        // The strip sticks out 2 units past each side and 6 above the container, half of its
        // 12-unit height.
        view->topStrip_->setFrame(pf::Rect(-2 * s, -6 * s, inside.size.width + 4 * s, 12 * s));
        view->internalContainer_->addSubview(view->topStrip_);
    }
    auto clip = std::make_shared<pf::View>(inside);
    // The clip hides the content while the rewarded slide starts it a full height above the
    // container's top.
    clip->setClipsToBounds(true);
    clip->addSubview(content);
    view->internalContainer_->addSubview(clip);
    return view;
}

LMSpotView::~LMSpotView() { pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(this); }

bool LMSpotView::showWithDismissBlock(std::function<void()> dismiss)
{
    // A dialog already up answers YES and keeps its first block; the new one is not stored.
    if (isShowing())
        return true;
    show(true);
    dismissBlock_ = std::move(dismiss);
    if (!isShowing()) {
        // The dialog did not come up: the block runs now.
        runDismissBlock();
        return false;
    }
    std::weak_ptr<LMSpotView> weak = std::static_pointer_cast<LMSpotView>(shared_from_this());
    pf::DelayedPerform::performAfterDelay(this, kAddCloseButtonAction, kCloseButtonDelay, [weak] {
        if (auto self = weak.lock())
            self->_addCloseButton();
    });
    if (isRewarded_) {
        const pf::Rect place = spotViewInternal_->frame();
        // Example: content at y 0 with height 280 starts at y -280 and moves back to 0 over 0.5 s.
        spotViewInternal_->setFrame(place.offsetBy(0, -place.size.height));
        std::weak_ptr<LMSpotViewInternal> content = spotViewInternal_;
        pf::View::animateWithDuration(kRewardedSlideDuration, [content, place] {
            if (auto view = content.lock())
                view->setFrame(place);
        });
    }
    return true;
}

void LMSpotView::_addCloseButton()
{
    if (closeButton_)
        return;
    const double s = unitScale();
    // A 48-unit button with 6-unit insets leaves 36 units for the 36 x 36 picture.
    closeButton_ = std::make_shared<pf::Button>(pf::Rect(0, 0, 48 * s, 48 * s));
    closeButton_->setContentEdgeInsets(pf::EdgeInsets{ 6 * s, 6 * s, 6 * s, 6 * s });
    if (auto png = LMSpotImages::pngData(LMSpotImage::CloseButton))
        closeButton_->setImage_forState(pf::Image::imageWithData(*png), pf::ControlStateNormal);
    closeButton_->setAutoresizingMask(36);
    closeButton_->addTarget_action_forControlEvents(std::static_pointer_cast<LMSpotView>(shared_from_this()),
                                                    &LMSpotView::_closeButtonPressed, pf::ControlEventTouchUpInside);
    placeCloseButton();
    addSubview(closeButton_);
}

void LMSpotView::_closeButtonPressed() { hide(true); }

void LMSpotView::placeCloseButton()
{
    if (!closeButton_ || !internalContainer_)
        return;
    const double s = unitScale();
    const pf::Rect box = internalContainer_->frame();
    // The button belongs to the dialog, not the container: at scale 1 with the container at 10,
    // 100, its centre is 15, 105.
    closeButton_->setCenter(pf::Point { box.origin.x + 5 * s, box.origin.y + 5 * s });
}

void LMSpotView::_sizeToFitOrientation(bool applyTransform)
{
    LMLDialogView::_sizeToFitOrientation(applyTransform);
    if (!internalContainer_)
        return;
    const pf::Rect b = bounds();
    // After the base class resizes for the orientation, the container is recentred and the close
    // button follows it.
    internalContainer_->setCenter(pf::Point { b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2 });
    placeCloseButton();
}

void LMSpotView::_didDismissFromView(const std::shared_ptr<pf::View>& view)
{
    LMLDialogView::_didDismissFromView(view);
    // A close button still pending must not appear on a dialog that is gone.
    pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(this);
    runDismissBlock();
}

void LMSpotView::runDismissBlock()
{
    std::function<void()> block = std::move(dismissBlock_);
    // Cleared explicitly, since a moved-from function's state is unspecified; emptied before the
    // call, so a second dismissal or a re-entrant call finds nothing to run.
    dismissBlock_ = nullptr;
    if (block)
        block();
}
