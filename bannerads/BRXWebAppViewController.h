#pragma once

#include "bannerads/BRXViewController.h"

#include <memory>

class BRXDelegateManager;
class BRXObjectPrivate;
namespace pf {
class WebView;
}

// STUB: the full-screen screen of an ad's own page (an interstitial's, an expanded banner's). Only
// what the ad views call on it is here, and none of it does anything yet: the screen is still to
// be written. An interstitial therefore cannot be shown.
class BRXWebAppViewController : public BRXViewController {
public:
    explicit BRXWebAppViewController(std::shared_ptr<pf::WebView> webView) : webView_(std::move(webView)) { }

    void setDelegateManager(std::shared_ptr<BRXDelegateManager>) { }
    void setSupportedOrientations(int) { }
    void setAdController(std::shared_ptr<BRXObjectPrivate>) { }
    void presentFromViewController(const std::shared_ptr<pf::ViewController>&) { }
    void setUseCustomClose(bool) { }
    const std::shared_ptr<pf::WebView>& webView() const { return webView_; }

private:
    std::shared_ptr<pf::WebView> webView_;
};
