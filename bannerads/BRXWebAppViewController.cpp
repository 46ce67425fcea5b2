/*
 * A full-screen kit screen that shows an ad's web view: either one taken from a banner
 * (expandable) or a new one. viewWillAppear does the setup once: it moves an expandable web view
 * into the screen and leaves a screenshot in its old place. It also builds the web-view delegate,
 * wired to the ad controller and delegate manager, runs any queued load and adds the close button.
 * relinquishScreen tells the page it hides and restores an expandable view's state before the base
 * dismissal. viewDidDisappear reports the collapse and closes the page when the web view is still
 * in this screen.
 */
#include "bannerads/BRXWebAppViewController.h"

#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXIntrinsicImages.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXOpener.h"
#include "bannerads/BRXPrivateUtilities.h"
#include "bannerads/BRXWebAppWebViewDelegate.h"
#include "bannerads/BRXWebView.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

BRXWebAppViewControllerPrivate::~BRXWebAppViewControllerPrivate()
{
    // The screenshot sits in the banner's old superview, so it is removed there when the companion
    // ends.
    if (bannerScreenshot)
        bannerScreenshot->removeFromSuperview();
}

std::shared_ptr<BRXWebAppViewController> BRXWebAppViewController::initWithWebView(std::shared_ptr<BRXWebView> webView)
{
    return std::make_shared<BRXWebAppViewController>(std::move(webView));
}

BRXWebAppViewController::BRXWebAppViewController(std::shared_ptr<BRXWebView> webView)
    : BRXViewController(std::make_shared<BRXWebAppViewControllerPrivate>())
{
    auto& v = vars();
    // A web view passed in marks the screen as expandable; otherwise a new one is made at the
    // view's bounds.
    if (webView) {
        v.isExpandable = true;
        v.webView = std::move(webView);
    } else {
        v.webView = BRXWebView::initWithFrame(view()->bounds());
    }
}

BRXWebAppViewController::~BRXWebAppViewController()
{
    auto& v = vars();
    // Clears the delegate's links back to this screen and its ad. The web view's delegate is
    // cleared only if it is still this screen's, so a web view that took another delegate keeps
    // it.
    if (v.webViewDelegate) {
        v.webViewDelegate->setViewController({});
        v.webViewDelegate->opener()->setAdController({});
        v.webViewDelegate->opener()->setDelegateManager(nullptr);
        if (v.webView && v.webView->delegate() == v.webViewDelegate)
            v.webView->setDelegate({});
    }
}

bool BRXWebAppViewController::isMRAIDAd() const
{
    const auto& engine = adController();
    return engine && engine->isMRAID();
}

bool BRXWebAppViewController::allowFileAccess() const
{
    const auto& v = vars();
    // Before the delegate exists, the stored flag answers; after that, the delegate's setting
    // does.
    return v.webViewDelegate ? v.webViewDelegate->allowFileAccess() : v.allowFileAccess;
}

void BRXWebAppViewController::setAllowFileAccess(bool allow)
{
    auto& v = vars();
    v.allowFileAccess = allow;
    if (v.webViewDelegate)
        v.webViewDelegate->setAllowFileAccess(allow);
}

void BRXWebAppViewController::setUseCustomClose(bool custom)
{
    auto& v = vars();
    // The button may not exist yet; addCloseButton applies the stored flag when it creates it.
    if (v.closeButton)
        v.closeButton->setImage_forState(custom ? nullptr : BRXIntrinsicImages::sharedInstance().closeButton(), pf::ControlStateNormal);
    v.useCustomClose = custom;
}

bool BRXWebAppViewController::shouldDismissOnAppClose()
{
    const auto& v = vars();
    // The screen stays only when the page has loaded (or is expandable) and the opener reports it
    // opened another application. The flag is cleared, so the next return to the foreground
    // dismisses the screen.
    if (v.webViewDelegate && (v.webViewDelegate->hasLoadedAtLeastOnce() || v.isExpandable)) {
        const auto& opener = v.webViewDelegate->opener();
        if (opener && opener->didOpenAnotherApplication()) {
            opener->setDidOpenAnotherApplication(false);
            return false;
        }
    }
    return true;
}

void BRXWebAppViewController::relinquishScreen()
{
    // A screen that is not presented sends no "onhide" either.
    if (!isPresentedByKit())
        return;
    auto& v = vars();
    if (v.webView) {
        v.webView->notifyOfSdkEvent("onhide");
        if (v.isExpandable) {
            // isCollapsing makes viewDidDisappear send "collapsed".
            v.isCollapsing = true;
            v.webView->restoreState();
        }
    }
    BRXViewController::relinquishScreen();
}

void BRXWebAppViewController::viewWillAppear(bool animated)
{
    BRXViewController::viewWillAppear(animated);
    auto& v = vars();
    // viewHasAppeared is never cleared, so a later reappearance does not move the web view or
    // build a second delegate.
    if (v.viewHasAppeared || !v.webView)
        return;
    v.viewHasAppeared = true;
    const auto& own = view();
    if (v.isExpandable) {
        v.webView->saveState();
        // The screenshot is made only when the web view has a superview to leave it in.
        if (auto place = v.webView->superview()) {
            // A picture of the ad keeps its place while its web view is away.
            v.bannerScreenshot = std::make_shared<pf::ImageView>(BRXIntrinsicImages::screenshotOfView(*v.webView));
            v.bannerScreenshot->setFrame(v.webView->frame());
            place->addSubview(v.bannerScreenshot);
        }
        v.webView->removeFromSuperview();
        v.webView->reset();
        v.webView->notifyOfSdkEvent("expanding");
    }
    v.webView->setFrame(own->bounds());
    v.webView->setHidden(false);
    own->addSubview(v.webView);

    // The companion is looked up in the private-object table, where the base constructor
    // registered it.
    v.webViewDelegate = BRXWebAppWebViewDelegate::initWithWebAppPrivate(BRXPrivateUtilities::privateObjectOfType<BRXWebAppViewControllerPrivate>(this));
    v.webViewDelegate->setViewController(weak_from_this());
    const auto& engine = adController();
    v.webViewDelegate->opener()->setAdController(engine);
    // The ad controller's delegate manager is preferred; the screen's own manager is used only
    // without an ad controller.
    v.webViewDelegate->opener()->setDelegateManager(engine ? engine->delegateManager() : delegateManager());
    v.webViewDelegate->setAllowFileAccess(v.allowFileAccess);
    v.webView->setDelegate(v.webViewDelegate);
    if (v.urlToLoad) {
        // Moving from an optional leaves it holding a moved-from value, so the reset is what stops
        // a second load.
        std::optional<pf::URL> url = std::move(v.urlToLoad);
        v.urlToLoad.reset();
        load(url);
    } else if (v.htmlToLoad) {
        std::optional<std::string> html = std::move(v.htmlToLoad);
        std::optional<pf::URL> base = std::move(v.htmlBaseURLToLoad);
        v.htmlToLoad.reset();
        v.htmlBaseURLToLoad.reset();
        loadHTML_baseURL(html, base);
    }
    addCloseButton();
}

void BRXWebAppViewController::addCloseButton()
{
    auto& v = vars();
    double width = view()->bounds().width();
    // An MRAID ad gets a kMRAIDCloseButtonSize square at the top right (x = width −
    // kMRAIDCloseButtonSize). Other ads get a kCloseButtonSize square at the top left.
    pf::Rect frame = isMRAIDAd() ? pf::Rect { width - kMRAIDCloseButtonSize, 0, kMRAIDCloseButtonSize, kMRAIDCloseButtonSize }
                                 : pf::Rect { 0, 0, kCloseButtonSize, kCloseButtonSize };
    v.closeButton = std::make_shared<pf::Button>(frame, pf::ButtonType::Custom);
    v.closeButton->setImage_forState(BRXIntrinsicImages::sharedInstance().closeButton(), pf::ControlStateNormal);
    v.closeButton->setShowsTouchWhenHighlighted(true);
    v.closeButton->setEnabled(true);
    v.closeButton->setAccessibilityLabel("Close");
    // The action captures a weak pointer so the button does not keep the screen alive.
    std::weak_ptr<BRXWebAppViewController> self = std::static_pointer_cast<BRXWebAppViewController>(shared_from_this());
    v.closeButton->addAction(
        [self](pf::Control&) {
            if (auto screen = self.lock())
                screen->relinquishScreen();
        },
        pf::ControlEventTouchUpInside);
    view()->addSubview(v.closeButton);
    // With a custom close the image is removed, but the button stays enabled and still
    // relinquishes the screen.
    if (v.useCustomClose)
        v.closeButton->setImage_forState(nullptr, pf::ControlStateNormal);
}

void BRXWebAppViewController::viewDidAppear(bool animated)
{
    BRXViewController::viewDidAppear(animated);
    auto& v = vars();
    if (v.webView)
        v.webView->forceRotateToOrientation(int(interfaceOrientation()));
    // A screen already given up (its slide-in ended after the page closed it) shows nothing more.
    if (v.webViewDelegate && isPresentedByKit())
        v.webViewDelegate->setPendingOnShow(true);
}

void BRXWebAppViewController::viewDidDisappear(bool animated)
{
    BRXViewController::viewDidDisappear(animated);
    auto& v = vars();
    if (v.isCollapsing && v.webView)
        v.webView->notifyOfSdkEvent("collapsed");
    // Once the hold is gone, the page is closed only if the web view has no superview or is still
    // inside this screen. A web view already placed back elsewhere stays open.
    if (v.webView && !isPresentedByKit()) {
        const auto& place = v.webView->superview();
        if (!place || place.get() == view().get() || place->isDescendantOfView(view().get()))
            v.webView->closePage();
    }
}

void BRXWebAppViewController::willRotateToInterfaceOrientation_duration(pf::InterfaceOrientation orientation, double duration)
{
    BRXViewController::willRotateToInterfaceOrientation_duration(orientation, duration);
    auto button = vars().closeButton;
    // The MRAID close button fades out for the rotation; didRotateFromInterfaceOrientation moves
    // it to the new right edge and fades it back in.
    if (button && isMRAIDAd())
        pf::View::animateWithDuration(kCloseButtonFadeSeconds, [button] { button->setAlpha(0); });
}

void BRXWebAppViewController::didRotateFromInterfaceOrientation(pf::InterfaceOrientation orientation)
{
    BRXViewController::didRotateFromInterfaceOrientation(orientation);
    auto& v = vars();
    auto button = v.closeButton;
    if (button && v.webView && isMRAIDAd()) {
        pf::Rect frame = button->frame();
        // The new x is taken from the web view's width, since the web view was set to fill the
        // view's bounds.
        frame.origin.x = v.webView->frame().width() - kMRAIDCloseButtonSize;
        button->setFrame(frame);
        pf::View::animateWithDuration(kCloseButtonFadeSeconds, [button] { button->setAlpha(1); });
    }
    if (v.webView)
        v.webView->didRotateToOrientation(int(interfaceOrientation()));
}

void BRXWebAppViewController::load(const std::optional<pf::URL>& url)
{
    // A missing URL is ignored.
    if (!url)
        return;
    auto& v = vars();
    // Without a web view the URL is kept in the companion, where viewWillAppear looks for it.
    if (v.webView)
        v.webView->loadRequest(pf::URLRequest(*url));
    else
        v.urlToLoad = url;
}

void BRXWebAppViewController::loadHTML_baseURL(const std::optional<std::string>& html, const std::optional<pf::URL>& baseURL)
{
    // A missing string is ignored, but an empty one is loaded or queued like any other.
    if (!html)
        return;
    auto& v = vars();
    if (v.webView) {
        v.webView->loadHTMLString_baseURL(*html, baseURL);
    } else {
        v.htmlToLoad = html;
        v.htmlBaseURLToLoad = baseURL;
    }
}
