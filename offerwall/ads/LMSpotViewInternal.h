#pragma once

#include "offerwall/SharedLibrary/LMLUIView.h"
#include "offerwall/ads/LumoWallAppModel.h"
#include "platform/ui/ScrollView.h"

#include <memory>

class LMLImageWebView;
class LMLPageControl;
class LMSpotPointsLabel;
namespace pf {
class Button;
}

// The paged content of a spot: the app's picture (read only from the kit's cache), a second page
// with another cached app, the page control, and in rewarded mode the points line and the
// more-points button. Posts kLMSpotShowActionNotification for each app shown, kLMSpotTappedNotification
// on a tap and kLMSpotMoreButtonPressedNotification (object: the content view). Main thread.
class LMSpotViewInternal : public LMLUIView, public pf::ScrollViewDelegate {
public:
    static constexpr const char* kSpotShowActionNotification = "kLMSpotShowActionNotification";
    static constexpr const char* kSpotTappedNotification = "kLMSpotTappedNotification";
    static constexpr const char* kSpotMoreButtonPressedNotification = "kLMSpotMoreButtonPressedNotification";
    static constexpr const char* kSpotKey = "spot";

    // Nothing when the app's picture is not in the cache.
    static std::shared_ptr<LMSpotViewInternal> initWithSpotADData_isRewarded(const std::shared_ptr<LumoWallAppModel>& app, bool rewarded);
    // Whether the address is a live content view (the kit's notifications are believed only from one).
    static bool isSpotViewInternal(const void* object);
    explicit LMSpotViewInternal(const pf::Rect& frame);
    ~LMSpotViewInternal() override;

    void scrollViewDidEndDecelerating(pf::ScrollView& scrollView) override;

    const std::shared_ptr<LumoWallAppModel>& spotData() const { return spotData_; }
    const std::shared_ptr<LumoWallAppModel>& spotDataAnother() const { return spotDataAnother_; }
    const std::shared_ptr<pf::ScrollView>& scroller() const { return scroller_; }
    const std::shared_ptr<LMLImageWebView>& imageViewHead() const { return imageViewHead_; }
    const std::shared_ptr<LMLImageWebView>& imageViewTail() const { return imageViewTail_; }
    const std::shared_ptr<LMSpotPointsLabel>& pointsLabel() const { return pointsLabel_; }
    const std::shared_ptr<LMLPageControl>& pageControl() const { return pageControl_; }
    const std::shared_ptr<pf::Button>& moreButton() const { return moreButton_; }
    bool isRewarded() const { return isRewarded_; }
    double borderWidth() const { return borderWidth_; }
    // The tap on the picture.
    void _spotTapped();
    void _tapRecognized(pf::GestureRecognizer&) { _spotTapped(); }

private:
    bool setUp(bool rewarded);
    void _loadAnotherImageView();
    void _addIntroduction();
    void _updateIntroduction();
    void _moreButtonPressed();
    void postShowAction();

    std::shared_ptr<LumoWallAppModel> spotData_, spotDataAnother_;
    std::shared_ptr<pf::ScrollView> scroller_;
    std::shared_ptr<LMLImageWebView> imageViewHead_, imageViewTail_;
    std::shared_ptr<LMSpotPointsLabel> pointsLabel_;
    std::shared_ptr<LMLPageControl> pageControl_;
    std::shared_ptr<pf::Button> moreButton_;
    std::shared_ptr<pf::GestureRecognizer> tap_;
    bool isRewarded_ = false;
    double borderWidth_ = 12.0;
};
