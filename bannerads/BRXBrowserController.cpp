/*
 * Builds and runs the in-app browser screen: on its first appearance it makes a web view and a
 * toolbar below it, gives the web view a BRXBrowserWebViewDelegate whose opener reports to the
 * same ad controller and delegate manager as the screen, and loads any URL handed over before
 * that. The delegate calls refreshToolbar at each load's start, end and failure; a keyboard
 * follower calls layOutAboveKeyboard on each keyboard change. Toolbar buttons reach the screen
 * through weak pointers, so they never keep it alive. "View in Safari" goes through a separate
 * opener and marks the break-out in the ad's statistics.
 */
#include "bannerads/BRXBrowserController.h"

#include "bannerads/BRXBrowserWebViewDelegate.h"
#include "bannerads/BRXIdentifierUtilities.h"
#include "bannerads/BRXIntrinsicImages.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXOpener.h"
#include "bannerads/BRXStatistics.h"
#include "bannerads/BRXWebView.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Color.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Toolbar.h"

BRXBrowserController::BRXBrowserController() : BRXViewController(std::make_shared<BRXBrowserControllerPrivate>()) { }

// The delegate is detached only while it is still this screen's own, so a delegate someone else
// set on the web view is left in place.
BRXBrowserController::~BRXBrowserController()
{
    auto& v = vars();
    if (v.webView && v.webView->delegate() == v.webViewDelegate)
        v.webView->setDelegate({});
}

void BRXBrowserController::loadView()
{
    BRXViewController::loadView();
    view()->setBackgroundColor(pf::Color::white());
}

// The closure holds a weak pointer and calls the member function on the locked screen; once the
// screen is gone, a tap does nothing.
std::function<void(pf::BarButtonItem&)> BRXBrowserController::bind(void (BRXBrowserController::*action)())
{
    std::weak_ptr<BRXBrowserController> self = std::static_pointer_cast<BRXBrowserController>(shared_from_this());
    return [self, action](pf::BarButtonItem&) {
        if (auto screen = self.lock())
            ((*screen).*action)();
    };
}

void BRXBrowserController::viewWillAppear(bool animated)
{
    BRXViewController::viewWillAppear(animated);
    auto& v = vars();
    // Later appearances only lay the views out again: the web view, delegate and toolbar are made
    // once.
    if (v.webView) {
        layOutAboveKeyboard();
        return;
    }
    const auto& own = view();
    pf::Rect bounds = own->bounds();
    bool pad = pf::Device::currentDevice().userInterfaceIdiom() == pf::UserInterfaceIdiom::Pad;
    bool phoneLandscape = !pad && BRXIdentifierUtilities::sharedInstance().isOrientationLandscape();
    double toolbarHeight = phoneLandscape ? kPhoneLandscapeToolbarHeight : kToolbarHeight;

    // The web view is one point taller than the room the toolbar leaves, so the toolbar's last
    // point falls below the screen's foot, as layOutAboveKeyboard places it. E.g. bounds 480 high
    // and toolbar 44: web view 437 high, toolbar from 437 to 481.
    v.webView = BRXWebView::initWithFrame({ 0, 0, bounds.width(), bounds.height() - toolbarHeight + 1 });
    v.webView->setAutoresizingMask(phoneLandscape ? pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight | pf::AutoresizingFlexibleBottomMargin
                                                  : pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
    v.webView->setShowDebug(false);
    // The opener is wired to the ad controller and delegate manager before the web view gets the
    // delegate, so the first load already reports to the ad.
    v.webViewDelegate = BRXBrowserWebViewDelegate::initWithBrowserController(std::static_pointer_cast<BRXBrowserController>(shared_from_this()));
    v.webViewDelegate->setViewController(weak_from_this());
    v.webViewDelegate->opener()->setAdController(v.adController);
    v.webViewDelegate->opener()->setDelegateManager(delegateManager());
    v.webView->setDelegate(v.webViewDelegate);
    own->addSubview(v.webView);
    if (v.urlToLoad) {
        // Both fields are reset after the move because a moved-from optional may still hold a
        // value; with the web view now present, load_referringURL loads instead of storing again.
        std::optional<pf::URL> url = std::move(v.urlToLoad);
        std::optional<pf::URL> referrer = std::move(v.referringURLToLoad);
        v.urlToLoad.reset();
        v.referringURLToLoad.reset();
        load_referringURL(url, referrer);
    }

    v.toolbar = std::make_shared<pf::Toolbar>(pf::Rect { 0, v.webView->frame().height(), bounds.width(), toolbarHeight });
    v.toolbar->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleTopMargin | pf::AutoresizingFlexibleBottomMargin);
    v.toolbar->setTintColor(pf::Color::black());
    own->addSubview(v.toolbar);
    createToolbarButtons();
    refreshToolbar();

    // Started only after the web view and toolbar exist, since layOutAboveKeyboard returns early
    // without them.
    keyboardFollower_.start(weak_from_this(), [this] { layOutAboveKeyboard(); });
    layOutAboveKeyboard();
}

void BRXBrowserController::viewDidAppear(bool animated)
{
    BRXViewController::viewDidAppear(animated);
    // Now in its window, at its place: a keyboard already up there is seen.
    layOutAboveKeyboard();
}

void BRXBrowserController::viewDidDisappear(bool animated)
{
    BRXViewController::viewDidDisappear(animated);
    // The page is closed only when the kit no longer presents the screen, so a screen merely
    // covered by another keeps its page running.
    if (const auto& webView = vars().webView; webView && !isPresentedByKit())
        webView->closePage();
}

void BRXBrowserController::layOutAboveKeyboard()
{
    auto& v = vars();
    if (!v.webView || !v.toolbar || !isViewLoaded())
        return;
    const auto& own = view();
    pf::Rect bounds = own->bounds();
    double covered = pf::Keyboard::coveredHeight(*own);
    // With the keyboard covering 216 of 568 points the foot is 352: toolbar at 308, web view 308
    // high. With it down the foot is 569, one point below the screen.
    double foot = covered > 0 ? bounds.height() - covered : bounds.height() + 1;
    double toolbarHeight = v.toolbar->frame().height();
    v.toolbar->setFrame({ 0, foot - toolbarHeight, bounds.width(), toolbarHeight });
    v.webView->setFrame({ 0, 0, bounds.width(), foot - toolbarHeight });
}

void BRXBrowserController::didRotateFromInterfaceOrientation(pf::InterfaceOrientation orientation)
{
    BRXViewController::didRotateFromInterfaceOrientation(orientation);
    if (const auto& webView = vars().webView)
        webView->didRotateToOrientation(int(interfaceOrientation()));
}

std::shared_ptr<pf::BarButtonItem> BRXBrowserController::buttonWithImage_name_width_enabled_action(const std::shared_ptr<pf::Image>& image,
                                                                                                  const std::string& name, double width,
                                                                                                  bool enabled,
                                                                                                  void (BRXBrowserController::*action)())
{
    auto button = pf::BarButtonItem::initWithImage_style(image, pf::BarButtonItemStyle::Plain, bind(action));
    button->setAccessibilityLabel(name);
    button->setWidth(width);
    button->setEnabled(enabled);
    return button;
}

void BRXBrowserController::createToolbarButtons()
{
    auto& v = vars();
    auto& images = BRXIntrinsicImages::sharedInstance();
    // Back and forward start off; refreshToolbar enables them as the history allows.
    v.backButton = buttonWithImage_name_width_enabled_action(images.browserBackButton(), "Back", 27, false, &BRXBrowserController::back);
    v.forwardButton = buttonWithImage_name_width_enabled_action(images.browserForwardButton(), "Forward", 27, false, &BRXBrowserController::forward);

    v.spinner = std::make_shared<pf::ActivityIndicatorView>(pf::ActivityIndicatorViewStyle::White);
    v.spinner->setFrame({ 0, 0, 20, 20 });
    v.spinnerContainingButton = pf::BarButtonItem::initWithCustomView(v.spinner);
    v.spinnerContainingButton->setWidth(20);
    v.spinnerContainingButton->setAccessibilityLabel("Spinner");

    v.reloadButton = pf::BarButtonItem::initWithBarButtonSystemItem(pf::BarButtonSystemItem::Refresh, bind(&BRXBrowserController::reload));
    v.reloadButton->setWidth(27);
    v.reloadButton->setAccessibilityLabel("Reload");

    v.safariButton = pf::BarButtonItem::initWithBarButtonSystemItem(pf::BarButtonSystemItem::Action, bind(&BRXBrowserController::openInSafari));
    v.safariButton->setWidth(27);
    v.safariButton->setEnabled(false);
    v.safariButton->setAccessibilityLabel("View in Safari");

    // Done takes its own weak pointer, so the button never keeps the screen alive.
    v.doneButton = pf::BarButtonItem::initWithBarButtonSystemItem(pf::BarButtonSystemItem::Done, [self = weak_from_this()](pf::BarButtonItem&) {
        if (auto screen = std::static_pointer_cast<BRXBrowserController>(self.lock()))
            screen->relinquishScreen();
    });
    v.doneButton->setStyle(pf::BarButtonItemStyle::Done);
    v.doneButton->setAccessibilityLabel("Done");

    v.flexibleSpaceButton = pf::BarButtonItem::flexibleSpace();
}

void BRXBrowserController::refreshToolbar()
{
    auto& v = vars();
    // A missing back button means the toolbar buttons are not made yet; the other buttons are made
    // together with it.
    if (!v.webView || !v.toolbar || !v.backButton)
        return;
    v.backButton->setEnabled(v.webView->canGoBack());
    v.forwardButton->setEnabled(v.webView->canGoForward());
    std::shared_ptr<pf::BarButtonItem> loadButton;
    if (v.webView->isLoading()) {
        v.spinner->startAnimating();
        loadButton = v.spinnerContainingButton;
        v.safariButton->setEnabled(false);
    } else {
        loadButton = v.reloadButton;
        v.spinner->stopAnimating();
        v.safariButton->setEnabled(true);
    }
    const auto& space = v.flexibleSpaceButton;
    // The item list is set again on each refresh so that the spinner or reload button sits in the
    // third slot; the other items are the same objects each time.
    v.toolbar->setItems_animated({ v.backButton, space, v.forwardButton, space, loadButton, space, v.safariButton, space, v.doneButton }, false);
}

void BRXBrowserController::load_referringURL(const std::optional<pf::URL>& url, const std::optional<pf::URL>& referringURL)
{
    if (!url)
        return;
    auto& v = vars();
    // Before the web view exists the URL and referrer are only stored; viewWillAppear loads them
    // once it has made the view.
    if (!v.webView) {
        v.urlToLoad = url;
        v.referringURLToLoad = referringURL;
        return;
    }
    pf::URLRequest request(*url);
    // Only the referrer's host is sent; a referrer without a host sends no "Referer" header.
    if (referringURL)
        if (std::optional<std::string> host = referringURL->host())
            request.setValue_forHTTPHeaderField(*host, "Referer");
    v.webView->loadRequest(request);
}

void BRXBrowserController::back()
{
    if (const auto& webView = vars().webView; webView && webView->canGoBack())
        webView->goBack();
}

void BRXBrowserController::forward()
{
    if (const auto& webView = vars().webView; webView && webView->canGoForward())
        webView->goForward();
}

void BRXBrowserController::stop()
{
    if (const auto& webView = vars().webView)
        webView->stopLoading();
}

void BRXBrowserController::reload()
{
    if (const auto& webView = vars().webView)
        webView->reload();
}

void BRXBrowserController::openInSafari()
{
    auto& v = vars();
    // Without a current request there is no page URL to hand over.
    if (!v.webView || !v.webView->request())
        return;
    if (!safariOpener_)
        safariOpener_ = std::make_shared<BRXOpener>();
    safariOpener_->setDelegateManager(delegateManager());
    safariOpener_->setAdController(v.adController);
    safariOpener_->openApp(v.webView->request()->url());
    // The statistics are marked only when an ad controller is set; the opener is still called
    // without one.
    if (v.adController)
        v.adController->slotStats()->setBreakOutToSafari();
}
