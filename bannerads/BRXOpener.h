#pragma once

#include "platform/foundation/URL.h"
#include "platform/store/StoreProductViewController.h"
#include "platform/ui/ComposeViewControllers.h"

#include <memory>
#include <optional>
#include <string>

class BRXDelegateManager;
class BRXNotification;
class BRXObjectPrivate;
class BRXViewController;
class BRXWebAppViewController;
class BRXWebView;
namespace pf {
class ViewController;
}

// What an opener tells about what it opened (the activation overlay listens).
class BRXOpenerDelegate {
public:
    virtual ~BRXOpenerDelegate() = default;
    virtual void didOpenInApplication() { }
    virtual void didLeaveApplication() { }
};

// The one place where the kit leaves an ad: the in-app browser on a landing page, a full-screen
// web-app screen (an ad's page, its HTML, or the ad's own web view expanded), the store's product
// sheet, other applications by URL, and the mail and message composers. Each ad web-view delegate
// owns one; it is asked only after the user's tap (the delegates decide that).
//
// Kit screens, composers and the store sheet need the view controller to present from, and each
// opening a URL, HTML or web view to open; without one it does nothing and reports nothing (nor
// does a kit screen or sheet the view controller cannot present now). What opens is reported to
// the ad's click trackers (the pending click URLs are pinged), then to the delegate:
// didOpenInApplication for a kit screen or the store sheet, didLeaveApplication for an outside
// application or a composer (also when no composer could be made: the device has no mail account).
//
// Outside applications (openApp) are handed to pf::Application::openURL on the next turn of the
// run loop, after the publisher heard willLeaveApplication. While click pings are still on their
// way, the opening waits for them: up to three times 0.3 s (one counter for the whole process),
// then it opens regardless. The opening is reported once, at its first attempt; the opener keeps
// itself alive through the waits, so what was reported opens.
//
// The operations are virtual so that a test can see the calls.
class BRXOpener : public pf::MailComposeViewControllerDelegate,
                  public pf::MessageComposeViewControllerDelegate,
                  public pf::StoreProductViewControllerDelegate,
                  public std::enable_shared_from_this<BRXOpener> {
public:
    // Orientation values of the kit's screens.
    static constexpr int kOrientationsAny = 1;
    static constexpr int kOrientationsPortrait = 2;
    static constexpr int kOrientationsLandscape = 3;
    // The wait for click pings before an outside application opens, and how many such waits.
    static constexpr double kOpenAppRetryDelay = 0.3;
    static constexpr int kMaximumOpenAppRetries = 3;
    // How often a composer asks again whether the kit screen it goes over has appeared.
    static constexpr double kComposerRetryDelay = 0.25;

    void setDelegateManager(std::shared_ptr<BRXDelegateManager> manager) { delegateManager_ = std::move(manager); }
    const std::shared_ptr<BRXDelegateManager>& delegateManager() const { return delegateManager_; }
    void setViewController(std::weak_ptr<pf::ViewController> controller) { viewController_ = std::move(controller); }
    std::shared_ptr<pf::ViewController> viewController() const { return viewController_.lock(); }
    void setReferringURL(std::optional<pf::URL> url) { referringURL_ = std::move(url); }
    const std::optional<pf::URL>& referringURL() const { return referringURL_; }
    void setWebView(std::weak_ptr<BRXWebView> webView) { webView_ = std::move(webView); }
    std::shared_ptr<BRXWebView> webView() const { return webView_.lock(); }
    void setOpeningWebView(std::weak_ptr<BRXWebView> webView) { openingWebView_ = std::move(webView); }
    std::shared_ptr<BRXWebView> openingWebView() const { return openingWebView_.lock(); }
    void setAdController(std::weak_ptr<BRXObjectPrivate> controller) { adController_ = std::move(controller); }
    std::shared_ptr<BRXObjectPrivate> adController() const { return adController_.lock(); }
    bool didOpenAnotherApplication() const { return didOpenAnotherApplication_; }
    void setDidOpenAnotherApplication(bool opened) { didOpenAnotherApplication_ = opened; }
    void setDelegate(std::weak_ptr<BRXOpenerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<BRXOpenerDelegate> delegate() const { return delegate_.lock(); }

    // An ad page's "open" action. "a" names what opens, "u" the URL, "html" the HTML of a web app,
    // "o" the orientations ("p" portrait, "l" landscape, else any), "custom_close" = "1" a web-app
    // screen whose page draws its own close button, "product_id" the store sheet's product:
    //   "browser", "video"   the in-app browser on "u"
    //   "webapp"             a web-app screen on "u", or on "html" when there is no "u"
    //   "expand"             the ad's own web view full screen ("u" not needed)
    //   "in_app_store"       the store sheet, or "u" as an outside application without one
    //   anything else        "u" as an outside application ("call", "app", ...)
    // Without a "u" that makes a URL, only the HTML form of "webapp" and "expand" go on.
    virtual void openNotification(const BRXNotification& action);
    // The orientations of "o".
    static int orientationsFromString(const std::string& text);

    virtual void openBrowserToURL_supportedOrientations(const pf::URL& url, int orientations);
    virtual void openWebApp_supportedOrientations_usingCustomClose(const pf::URL& url, int orientations, bool customClose);
    virtual void openWebAppWithHTML_supportedOrientations_usingCustomClose(const std::string& html, int orientations, bool customClose);
    // Only from an ad that is not itself on a kit screen already.
    virtual void expandToWebAppWithSupportedOrientations_usingCustomClose(int orientations, bool customClose);
    // A web-app screen on the web view (a new one of its own when none), set up for this opener's ad.
    std::shared_ptr<BRXWebAppViewController> overlayWithWebView_orientations_usingCustomClose(const std::shared_ptr<BRXWebView>& webView,
                                                                                            int orientations, bool customClose);

    // The store sheet for the product; when the sheet cannot show it, the fallback URL as an
    // outside application (with neither, nothing opens).
    virtual void openInAppStore_fallbackURLString(const std::string& productIdentifier, const std::optional<pf::URL>& fallback);
    // Whether the store sheet can be used: a store service is set up ("storeHost").
    static bool isInAppStoreSupported();

    virtual void openApp(const pf::URL& url);
    virtual void openEmailComposer(const pf::URL& url);
    // The desktop sends no text messages: where the device cannot send text, the link is dropped
    // with a log line.
    virtual void openSmsComposer(const pf::URL& url);
    // Presents the composer from the view controller; over a kit screen that has not appeared yet,
    // it asks again every kComposerRetryDelay seconds.
    void presentComposerController(const std::shared_ptr<pf::ViewController>& composer);

    void mailComposeController_didFinishWithResult_error(pf::MailComposeViewController& controller, pf::MailComposeResult result,
                                                         const pf::Error* error) override;
    void messageComposeViewController_didFinishWithResult(pf::MessageComposeViewController& controller, pf::MessageComposeResult result) override;
    void productViewControllerDidFinish(pf::StoreProductViewController& controller) override;

    // True when there is a view controller to present from and the thing to open exists.
    bool checkStateWithParamter(bool present) const;

    // The process-wide count of waits for click pings (0 when no opening waits).
    static int openAppRetryCount();

protected:
    void didOpen();
    void didOpenInApp();
    void didOpenExternalApp();

private:
    // Presents the kit screen from the view controller; reports it when it could be presented.
    void presentScreen(const std::shared_ptr<BRXViewController>& screen);
    // One attempt of openApp, after the report.
    void openAppAttempt(const pf::URL& url);
    void dismissComposer(pf::ViewController& composer);

    std::shared_ptr<BRXDelegateManager> delegateManager_;
    std::weak_ptr<pf::ViewController> viewController_;
    std::optional<pf::URL> referringURL_;
    std::weak_ptr<BRXWebView> webView_;
    std::weak_ptr<BRXWebView> openingWebView_;
    std::weak_ptr<BRXObjectPrivate> adController_;
    bool didOpenAnotherApplication_ = false;
    std::weak_ptr<BRXOpenerDelegate> delegate_;
};
