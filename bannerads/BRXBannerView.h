#pragma once

#include "bannerads/BRXAdSize.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>
#include <vector>

class BRXAdSizeDelegate;
class BRXBannerViewDelegate;
class BRXObjectPrivate;
class BRXRequest;
class BRXWebView;
class PUBAppEventDelegate;
class PUBSwipeableBannerViewDelegate;
namespace pf {
class ViewController;
}

// A view that shows banner ads. Its size is its ad size (320x50 a banner, 728x90 a leaderboard,
// any other a custom size); its state lives in its engine, kept in the kit's private-object table
// under the view. Made with the static initialisers.
class BRXBannerView : public pf::View {
public:
    static std::shared_ptr<BRXBannerView> init();
    static std::shared_ptr<BRXBannerView> initWithFrame(const pf::Rect& frame);
    // None, with a log line, for an invalid size.
    static std::shared_ptr<BRXBannerView> initWithAdSize(BRXAdSize size);
    static std::shared_ptr<BRXBannerView> initWithAdSize_origin(BRXAdSize size, pf::Point origin);
    BRXBannerView();
    ~BRXBannerView() override;

    std::shared_ptr<BRXObjectPrivate> privateObject() const;
    BRXAdSize adSize() const;
    void setAdSize(BRXAdSize size);
    void setAdSize_andReload(BRXAdSize size, bool reload);
    // The view's own setters, which keep the ad size in step.
    void setFrame(const pf::Rect& frame);
    void setBounds(const pf::Rect& bounds);
    // 0 stays 0; any other value shows the ad fully opaque.
    void setAlpha(double alpha);
    BRXCGSize intrinsicContentSize() const { return CGSizeFromBRXAdSize(adSize()); }

    std::string adUnitID() const;
    void setAdUnitID(const std::string& adUnitID);
    std::shared_ptr<BRXBannerViewDelegate> delegate() const;
    void setDelegate(std::weak_ptr<BRXBannerViewDelegate> delegate);
    std::shared_ptr<pf::ViewController> rootViewController() const;
    void setRootViewController(std::weak_ptr<pf::ViewController> controller);
    std::shared_ptr<BRXWebView> webView() const;
    bool hasAutoRefreshed() const;
    std::shared_ptr<pf::View> mediatedAdView() const;
    void loadRequest(const std::shared_ptr<BRXRequest>& request);

    // Makes the view's engine (each kind of banner its own).
    virtual void commonInitializer();

protected:
    static void invalidSizeLog(BRXAdSize size);
    template <typename T>
    static std::shared_ptr<T> made(const pf::Rect& frame)
    {
        auto view = std::make_shared<T>();
        view->pf::View::setFrame(frame);
        view->commonInitializer();
        view->setAdSize(BRXAdSizeFromCGSize({ float(frame.size.width), float(frame.size.height) }));
        return view;
    }
};
