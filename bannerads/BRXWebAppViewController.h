#pragma once

#include "bannerads/BRXViewController.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Geometry.h"

#include <memory>
#include <optional>
#include <string>

class BRXWebAppWebViewDelegate;
namespace pf {
class Button;
class ImageView;
}

// The state of a web-app screen.
class BRXWebAppViewControllerPrivate : public BRXViewControllerPrivate {
public:
    // Lets go of the web view and its delegate and takes the banner's stand-in picture away.
    ~BRXWebAppViewControllerPrivate() override;

    bool viewHasAppeared = false;
    // The screen borrowed a web view that lives elsewhere (an expanded banner, an interstitial).
    bool isExpandable = false;
    bool isCollapsing = false;
    // Stands in the banner's place while its web view is borrowed.
    std::shared_ptr<pf::ImageView> bannerScreenshot;
    bool allowFileAccess = false;
    std::optional<pf::URL> urlToLoad;
    std::optional<std::string> htmlToLoad;
    std::optional<pf::URL> htmlBaseURLToLoad;
    std::shared_ptr<BRXWebAppWebViewDelegate> webViewDelegate;
    std::shared_ptr<BRXWebView> webView;
    std::shared_ptr<pf::Button> closeButton;
    bool useCustomClose = false;
};

// The full-screen screen of an ad's own page: an interstitial's, an expanded banner's (MRAID
// "expand"), or a page or HTML the ad opens. Made on an existing web view it borrows it (saving its
// frame, superview and delegate, a picture of it standing in its place) and gives it back when it
// goes; made without one it makes its own.
//
// The page hears "expanding" when a borrowed web view arrives, "onshow" once the screen is shown
// and the page loaded (whichever comes last), "onhide" when the screen is given up and "collapsed"
// once a borrowed web view has gone back. A close button gives the screen up: 50 x 50 points at
// the top right for an MRAID ad, 32 x 32 at the top left otherwise; with a custom close (the page
// draws its own) it keeps its place without an image and still closes.
//
// Once the screen has been given up and has left, a page that is not back in a place of its own (an
// expanded banner's in its banner) runs nothing more (pf::WebView::closePage): the screen's own,
// an interstitial's.
//
// After the page opened another application, the screen stays once when the app comes back.
class BRXWebAppViewController : public BRXViewController {
public:
    static constexpr double kMRAIDCloseButtonSize = 50;
    static constexpr double kCloseButtonSize = 32;
    static constexpr double kCloseButtonFadeSeconds = 0.2;

    // Without a web view the screen makes its own (init).
    static std::shared_ptr<BRXWebAppViewController> initWithWebView(std::shared_ptr<BRXWebView> webView);
    explicit BRXWebAppViewController(std::shared_ptr<BRXWebView> webView = nullptr);
    ~BRXWebAppViewController() override;

    BRXWebAppViewControllerPrivate& vars() const { return static_cast<BRXWebAppViewControllerPrivate&>(privateVars()); }
    const std::shared_ptr<BRXWebView>& webView() const { return vars().webView; }
    void setWebView(std::shared_ptr<BRXWebView> webView) { vars().webView = std::move(webView); }
    const std::shared_ptr<BRXWebAppWebViewDelegate>& webViewDelegate() const { return vars().webViewDelegate; }
    const std::shared_ptr<pf::Button>& closeButton() const { return vars().closeButton; }
    bool isExpandable() const { return vars().isExpandable; }
    // The delegate's setting once it exists, the screen's before.
    bool allowFileAccess() const;
    void setAllowFileAccess(bool allow);
    bool useCustomClose() const { return vars().useCustomClose; }
    // Takes the close button's image away (yes) or puts it back (no).
    void setUseCustomClose(bool custom);

    bool shouldDismissOnAppClose() override;
    void relinquishScreen() override;
    void viewWillAppear(bool animated) override;
    using BRXViewController::viewDidAppear;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willRotateToInterfaceOrientation_duration(pf::InterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(pf::InterfaceOrientation orientation) override;

    // Load at once when the screen has its web view, else when it appears; none is ignored.
    void load(const std::optional<pf::URL>& url);
    void loadHTML_baseURL(const std::optional<std::string>& html, const std::optional<pf::URL>& baseURL);

private:
    bool isMRAIDAd() const;
    void addCloseButton();
};
