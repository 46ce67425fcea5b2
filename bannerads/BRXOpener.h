#pragma once

#include "platform/foundation/URL.h"

#include <memory>
#include <optional>

class BRXDelegateManager;
class BRXNotification;
class BRXObjectPrivate;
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

// STUB: the one place where the kit leaves an ad: the in-app browser, an ad's web-app screen, the
// store sheet, other applications, mail and SMS composers. The ad web views already decide when
// it may be asked (only after the user's tap); what it opens is still to be written, so for now
// every operation does nothing. The operations are virtual so that a test can see the calls.
class BRXOpener {
public:
    virtual ~BRXOpener() = default;

    void setDelegateManager(std::shared_ptr<BRXDelegateManager> manager) { delegateManager_ = std::move(manager); }
    const std::shared_ptr<BRXDelegateManager>& delegateManager() const { return delegateManager_; }
    void setViewController(std::weak_ptr<pf::ViewController> controller) { viewController_ = std::move(controller); }
    std::shared_ptr<pf::ViewController> viewController() const { return viewController_.lock(); }
    void setReferringURL(std::optional<pf::URL> url) { referringURL_ = std::move(url); }
    const std::optional<pf::URL>& referringURL() const { return referringURL_; }
    void setWebView(std::weak_ptr<BRXWebView> webView) { webView_ = std::move(webView); }
    std::shared_ptr<BRXWebView> webView() const { return webView_.lock(); }
    void setOpeningWebView(std::weak_ptr<BRXWebView> webView) { openingWebView_ = std::move(webView); }
    void setAdController(std::weak_ptr<BRXObjectPrivate> controller) { adController_ = std::move(controller); }
    std::shared_ptr<BRXObjectPrivate> adController() const { return adController_.lock(); }
    void setDelegate(std::weak_ptr<BRXOpenerDelegate> delegate) { delegate_ = std::move(delegate); }
    // Set when an outside application was opened; the web-app screen reads and clears it.
    bool didOpenAnotherApplication() const { return didOpenAnotherApplication_; }
    void setDidOpenAnotherApplication(bool opened) { didOpenAnotherApplication_ = opened; }

    virtual void openBrowserToURL_supportedOrientations(const pf::URL&, int) { }
    virtual void openNotification(const BRXNotification&) { }
    virtual void openEmailComposer(const pf::URL&) { }
    virtual void openSmsComposer(const pf::URL&) { }
    virtual void openApp(const pf::URL&) { }

private:
    std::shared_ptr<BRXDelegateManager> delegateManager_;
    std::weak_ptr<pf::ViewController> viewController_;
    std::optional<pf::URL> referringURL_;
    std::weak_ptr<BRXWebView> webView_;
    std::weak_ptr<BRXWebView> openingWebView_;
    std::weak_ptr<BRXObjectPrivate> adController_;
    std::weak_ptr<BRXOpenerDelegate> delegate_;
    bool didOpenAnotherApplication_ = false;
};
