#pragma once

#include "offerwall/SharedLibrary/LMLDialogView.h"
#include "offerwall/ads/LumoWallAppModel.h"

#include <functional>
#include <memory>

class LMSpotViewInternal;
namespace pf {
class Button;
class ImageView;
}

// The spot dialog: the paged content (LMSpotViewInternal) in a container over a half-black screen
// (the whole screen, the status bar's strip too), a top strip in rewarded mode, and a close button that comes 1.0 s after the dialog shows. The
// dismiss block runs once, when the dialog goes (or at once when it did not come up). The delayed
// close button holds the dialog weakly and is cancelled when it goes. Main thread.
class LMSpotView : public LMLDialogView {
public:
    static constexpr double kCloseButtonDelay = 1.0;
    static constexpr double kRewardedSlideDuration = 0.5;
    static constexpr const char* kAddCloseButtonAction = "_addCloseButton";

    // Nothing when the content view cannot be made (the app's picture is not cached).
    static std::shared_ptr<LMSpotView> initWithSpotADData_isRewarded(const std::shared_ptr<LumoWallAppModel>& app, bool rewarded);
    explicit LMSpotView(const pf::Rect& frame) : LMLDialogView(frame) { }
    ~LMSpotView() override;

    // YES when the dialog shows (also when it showed already).
    bool showWithDismissBlock(std::function<void()> dismiss);

    void _sizeToFitOrientation(bool applyTransform) override;
    void _didDismissFromView(const std::shared_ptr<pf::View>& view) override;

    const std::shared_ptr<LumoWallAppModel>& spotData() const { return spotData_; }
    const std::shared_ptr<LMSpotViewInternal>& spotViewInternal() const { return spotViewInternal_; }
    const std::shared_ptr<LMLUIView>& internalContainer() const { return internalContainer_; }
    const std::shared_ptr<pf::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<pf::ImageView>& topStrip() const { return topStrip_; }
    bool isRewarded() const { return isRewarded_; }
    // Scale of the pad layout: 2.0 on a pad, else 1.0.
    static double unitScale();

private:
    void _addCloseButton();
    void _closeButtonPressed();
    void placeCloseButton();
    void runDismissBlock();

    std::shared_ptr<LumoWallAppModel> spotData_;
    std::shared_ptr<LMSpotViewInternal> spotViewInternal_;
    std::shared_ptr<pf::View> dimmingView_;
    std::shared_ptr<LMLUIView> internalContainer_;
    std::shared_ptr<pf::Button> closeButton_;
    std::shared_ptr<pf::ImageView> topStrip_;
    bool isRewarded_ = false;
    std::function<void()> dismissBlock_;
};
