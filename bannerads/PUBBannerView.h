#pragma once

#include "bannerads/BRXBannerView.h"

#include <memory>
#include <vector>

// A banner of the ad server's kinds: several accepted sizes, the size the server asks for,
// app events and impressions the app records itself.
class PUBBannerView : public BRXBannerView {
public:
    static std::shared_ptr<PUBBannerView> initWithFrame(const pf::Rect& frame) { return made<PUBBannerView>(frame); }
    ~PUBBannerView() override;
    const std::vector<BRXAdSize>& validAdSizes() const { return validAdSizes_; }
    void setValidAdSizes(std::vector<BRXAdSize> sizes) { validAdSizes_ = std::move(sizes); }
    std::shared_ptr<BRXAdSizeDelegate> adSizeDelegate() const;
    void setAdSizeDelegate(std::weak_ptr<BRXAdSizeDelegate> delegate);
    std::shared_ptr<PUBAppEventDelegate> appEventDelegate() const;
    void setAppEventDelegate(std::weak_ptr<PUBAppEventDelegate> delegate);
    bool enableManualImpressions() const;
    void setEnableManualImpressions(bool enable);
    void resize(BRXAdSize size) { setAdSize_andReload(size, false); }
    void recordImpression();

private:
    std::vector<BRXAdSize> validAdSizes_;
};
