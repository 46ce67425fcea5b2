/*
 * Carries out an ad's "open" action and its mail and text links. The action's parameters choose
 * among a kit screen (browser, web-app overlay, or an expand of the ad's own web view), the store
 * sheet, and opening the URL in another application. Every kit screen gets the opener's opening
 * web view, delegate manager and ad engine. Each opening is reported twice: didOpen sends the
 * engine's pending click URLs to the shared click tracker, and the delegate hears either an in-app
 * opening or a leaving. Leaving for another application waits while click pings are running, up to
 * a retry limit shared by every opener in the process.
 */
#include "bannerads/BRXOpener.h"

#include "bannerads/BRXBrowserController.h"
#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXComposerURL.h"
#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXIdentifierUtilities.h"
#include "bannerads/BRXNotification.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXStatistics.h"
#include "bannerads/BRXViewController.h"
#include "bannerads/BRXWebAppViewController.h"
#include "bannerads/BRXWebView.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/Log.h"
#include "platform/store/StoreExchange.h"
#include "platform/ui/Application.h"

namespace {

// Process-wide count of delayed attempts to open another application. It is shared by every opener
// and goes back to zero whenever an attempt proceeds.
int& openAppRetries()
{
    static int count = 0;
    return count;
}

// Returns an empty string both when the key is absent and when its value is not a string, so
// callers treat empty as missing.
std::string stringParameter(const pf::Dictionary& parameters, const char* key)
{
    const pf::Value& value = parameters.get(key);
    return value.isString() ? value.string() : std::string();
}

// Whether click pings are still on their way: pings without a background task (those the app's
// leaving would cut), or any ping not yet answered.
bool clickPingsRunning()
{
    return BRXClickTracker::activeTrackings() || BRXClickTrackerCollection::sharedInstance()->isTracking();
}

} // namespace

int BRXOpener::openAppRetryCount() { return openAppRetries(); }

// Anything other than "p" or "l", the empty string included, allows every orientation.
int BRXOpener::orientationsFromString(const std::string& text)
{
    if (text == "p")
        return kOrientationsPortrait;
    if (text == "l")
        return kOrientationsLandscape;
    return kOrientationsAny;
}

// Presenting needs a view controller plus the caller's own condition. Callers that pass true are
// checking only for the controller.
bool BRXOpener::checkStateWithParamter(bool present) const { return viewController() && present; }

// ---- The "open" action

void BRXOpener::openNotification(const BRXNotification& action)
{
    // Missing parameters behave as an empty dictionary, so every key below reads as empty.
    pf::Dictionary parameters = action.parameters().value_or(pf::Dictionary());
    std::string what = stringParameter(parameters, "a");
    std::string link = stringParameter(parameters, "u");
    std::optional<pf::URL> url = link.empty() ? std::nullopt : pf::URL::URLWithString(link);

    // The store branch runs before any URL check. When the store is unsupported, the "u" link
    // opens in another application instead. With neither, nothing happens.
    if (what == "in_app_store") {
        std::string product = stringParameter(parameters, "product_id");
        if (isInAppStoreSupported())
            openInAppStore_fallbackURLString(product, url);
        else if (url)
            openApp(*url);
        return;
    }

    std::string html = stringParameter(parameters, "html");
    // Example: a=webapp with no "u" and a non-empty "html" shows the HTML in an overlay.
    bool htmlForm = !url && what == "webapp" && !html.empty();
    // After this return, only "expand" can arrive without a URL. So every *url below is reached
    // with a URL present, and an unknown or empty "a" that has a URL opens that URL in another
    // application.
    if (!url && !htmlForm && what != "expand")
        return;
    int orientations = orientationsFromString(stringParameter(parameters, "o"));
    // Only the exact string "1" turns on the custom close; any other value leaves it off.
    bool customClose = stringParameter(parameters, "custom_close") == "1";

    if (what == "browser" || what == "video")
        openBrowserToURL_supportedOrientations(*url, orientations);
    else if (what == "webapp" && url)
        openWebApp_supportedOrientations_usingCustomClose(*url, orientations, customClose);
    else if (what == "webapp")
        openWebAppWithHTML_supportedOrientations_usingCustomClose(html, orientations, customClose);
    else if (what == "expand")
        expandToWebAppWithSupportedOrientations_usingCustomClose(orientations, customClose);
    else
        openApp(*url);
}

// ---- Kit screens

void BRXOpener::openBrowserToURL_supportedOrientations(const pf::URL& url, int orientations)
{
    if (!checkStateWithParamter(true))
        return;
    auto browser = std::make_shared<BRXBrowserController>();
    browser->setSupportedOrientations(orientations);
    browser->setOpeningWebView(openingWebView_);
    browser->setAdController(adController());
    browser->load_referringURL(url, referringURL_);
    browser->setDelegateManager(delegateManager_);
    presentScreen(browser);
}

void BRXOpener::openWebApp_supportedOrientations_usingCustomClose(const pf::URL& url, int orientations, bool customClose)
{
    if (!checkStateWithParamter(true))
        return;
    // The overlay is built without the ad's web view, unlike expand, which hands over the ad's own
    // view.
    auto screen = overlayWithWebView_orientations_usingCustomClose(nullptr, orientations, customClose);
    screen->load(url);
    presentScreen(screen);
}

void BRXOpener::openWebAppWithHTML_supportedOrientations_usingCustomClose(const std::string& html, int orientations, bool customClose)
{
    if (!checkStateWithParamter(!html.empty()))
        return;
    auto screen = overlayWithWebView_orientations_usingCustomClose(nullptr, orientations, customClose);
    screen->loadHTML_baseURL(html, std::nullopt);
    presentScreen(screen);
}

void BRXOpener::expandToWebAppWithSupportedOrientations_usingCustomClose(int orientations, bool customClose)
{
    auto adView = webView();
    // Expand needs the ad's web view. It is refused when the presenting controller is itself a kit
    // screen.
    if (!checkStateWithParamter(adView != nullptr) || std::dynamic_pointer_cast<BRXViewController>(viewController()))
        return;
    presentScreen(overlayWithWebView_orientations_usingCustomClose(adView, orientations, customClose));
}

std::shared_ptr<BRXWebAppViewController> BRXOpener::overlayWithWebView_orientations_usingCustomClose(const std::shared_ptr<BRXWebView>& webView,
                                                                                                   int orientations, bool customClose)
{
    auto screen = BRXWebAppViewController::initWithWebView(webView);
    screen->setSupportedOrientations(orientations);
    screen->setOpeningWebView(openingWebView_);
    screen->setDelegateManager(delegateManager_);
    screen->setAdController(adController());
    screen->setUseCustomClose(customClose);
    return screen;
}

void BRXOpener::presentScreen(const std::shared_ptr<BRXViewController>& screen)
{
    // The opening is reported only after the screen confirms it was presented.
    screen->presentFromViewController(viewController());
    // A screen the view controller could not present opened nothing.
    if (screen->isPresentedByKit())
        didOpenInApp();
}

// ---- The store sheet

bool BRXOpener::isInAppStoreSupported() { return !pf::StoreExchange::storeHost().empty(); }

// Support is checked again here because this method can also be called directly.
void BRXOpener::openInAppStore_fallbackURLString(const std::string& productIdentifier, const std::optional<pf::URL>& fallback)
{
    if (!isInAppStoreSupported()) {
        if (fallback)
            openApp(*fallback);
        return;
    }
    auto sheet = std::make_shared<pf::StoreProductViewController>();
    sheet->setScreenOwner(BRXViewController::kScreenOwner);
    sheet->setDelegate(weak_from_this());
    pf::Value parameters = pf::Value::makeDictionary(
        { { pf::kStoreProductParameterITunesItemIdentifier, pf::Value(pf::Value(productIdentifier).int64Value()) } });
    std::weak_ptr<BRXOpener> weak = weak_from_this();
    std::weak_ptr<pf::StoreProductViewController> weakSheet = sheet;
    // The completion holds both the opener and the sheet only weakly.
    sheet->loadProductWithParameters_completionBlock(parameters, [weak, weakSheet, fallback](bool loaded, const pf::Error*) {
        auto self = weak.lock();
        auto sheet = weakSheet.lock();
        if (!self)
            return;
        // A failed load, or a sheet that no longer exists, falls back to the URL. If the opener
        // itself is gone, nothing happens.
        if (!loaded || !sheet) {
            if (fallback)
                self->openApp(*fallback);
            return;
        }
        if (auto controller = self->viewController()) {
            controller->presentViewController_animated_completion(sheet, true);
            // A controller busy with another screen does not show the sheet: nothing opened.
            if (controller->presentedViewController() == sheet)
                self->didOpenInApp();
        }
    });
}

void BRXOpener::productViewControllerDidFinish(pf::StoreProductViewController& controller)
{
    // Once the sheet is dismissed, first-responder status returns to the presenting controller.
    controller.dismissViewControllerAnimated_completion(true);
    if (auto presenting = viewController())
        presenting->becomeFirstResponder();
}

// ---- Outside applications

void BRXOpener::openApp(const pf::URL& url)
{
    // The leaving is reported at once, before any delayed attempt, so the delegate hears it even
    // when the open itself is postponed.
    didOpenExternalApp();
    openAppAttempt(url);
}

void BRXOpener::openAppAttempt(const pf::URL& url)
{
    // The post-increment compares the old count. With a maximum of N, at most N delayed retries
    // happen before the URL opens regardless. When no pings are running, the short-circuit leaves
    // the count untouched. The opener is held strongly until the attempt proceeds.
    if (clickPingsRunning() && openAppRetries()++ < kMaximumOpenAppRetries) {
        // The publisher already heard that the app is left: the opener stays until it has opened
        // the URL, even when its web view's delegate goes meanwhile.
        pf::DelayedPerform::performAfterDelay(this, "openApp:", kOpenAppRetryDelay, [self = shared_from_this(), url] {
            self->openAppAttempt(url);
        });
        return;
    }
    // Resetting here gives the next link the full number of retries.
    openAppRetries() = 0;
    if (delegateManager_)
        delegateManager_->willLeaveApplication();
    didOpenAnotherApplication_ = true;
    // The slot statistics record that the click sent the application to the background.
    if (auto engine = adController())
        engine->slotStats()->setClickBackgroundedApp();
    // The URL is opened on the next pass of the run loop. Only the URL is captured, and a refused
    // URL is just logged.
    pf::DelayedPerform::performAfterDelay(this, "openURL:", 0, [url] {
        if (!pf::Application::sharedApplication().openURL(url))
            pf::log("The ad's link %@ cannot be opened here.", url.absoluteString());
    });
}

// ---- Composers

void BRXOpener::openEmailComposer(const pf::URL& url)
{
    if (!checkStateWithParamter(true))
        return;
    if (pf::MailComposeViewController::canSendMail()) {
        // The recipients, subject and body are parsed from the URL's full string.
        BRXComposerURL::Mail mail = BRXComposerURL::mailFromURLString(url.absoluteString());
        auto composer = std::make_shared<pf::MailComposeViewController>();
        composer->setMailComposeDelegate(weak_from_this());
        composer->setToRecipients(mail.to);
        composer->setCcRecipients(mail.cc);
        composer->setBccRecipients(mail.bcc);
        composer->setSubject(mail.subject);
        composer->setMessageBody_isHTML(mail.body, false);
        composer->setModalTransitionStyle(pf::ModalTransitionStyle::CoverVertical);
        presentComposerController(composer);
    }
    didOpenExternalApp();
}

void BRXOpener::openSmsComposer(const pf::URL& url)
{
    if (!checkStateWithParamter(true))
        return;
    // Text messages need OS 4.0 or later and a device that can send text. Otherwise the link is
    // only logged, and no opening is reported.
    if (!BRXIdentifierUtilities::isOSAtLeastMajor_minor_bug(4, 0, 0) || !pf::MessageComposeViewController::canSendText()) {
        pf::log("This device sends no text messages: the ad's link %@ is dropped.", url.absoluteString());
        return;
    }
    BRXComposerURL::Text text = BRXComposerURL::textFromURLString(url.absoluteString());
    auto composer = std::make_shared<pf::MessageComposeViewController>();
    composer->setMessageComposeDelegate(weak_from_this());
    composer->setRecipients(text.recipients);
    composer->setBody(text.body);
    composer->setModalTransitionStyle(pf::ModalTransitionStyle::CoverVertical);
    presentComposerController(composer);
    didOpenExternalApp();
}

void BRXOpener::presentComposerController(const std::shared_ptr<pf::ViewController>& composer)
{
    auto controller = viewController();
    if (!composer || !controller)
        return;
    // If the presenting controller is a kit screen that has not yet appeared, presentation is
    // retried after kComposerRetryDelay. Retries continue until the screen appears, the controller
    // goes away, or the opener is gone.
    if (auto screen = std::dynamic_pointer_cast<BRXViewController>(controller); screen && !screen->viewDidAppear()) {
        std::weak_ptr<BRXOpener> weak = weak_from_this();
        pf::DelayedPerform::performAfterDelay(this, "presentComposerController:", kComposerRetryDelay, [weak, composer] {
            if (auto self = weak.lock())
                self->presentComposerController(composer);
        });
        return;
    }
    pf::Application& application = pf::Application::sharedApplication();
    // Whether the status bar is hidden is read before presenting (on OS 5 or later) and restored
    // afterwards.
    bool statusBarHidden = BRXIdentifierUtilities::isOSAtLeastMajor_minor_bug(5, 0, 0) && application.isStatusBarHidden();
    composer->setScreenOwner(BRXViewController::kScreenOwner);
    controller->presentViewController_animated_completion(composer, true);
    if (statusBarHidden)
        application.setStatusBarHidden(true);
}

void BRXOpener::dismissComposer(pf::ViewController& composer)
{
    // Once the composer is dismissed, first-responder status returns to the presenting controller.
    composer.dismissViewControllerAnimated_completion(true);
    if (auto presenting = viewController())
        presenting->becomeFirstResponder();
}

void BRXOpener::mailComposeController_didFinishWithResult_error(pf::MailComposeViewController& controller, pf::MailComposeResult,
                                                                const pf::Error*)
{
    // The result and error are ignored; the composer is simply dismissed.
    dismissComposer(controller);
}

void BRXOpener::messageComposeViewController_didFinishWithResult(pf::MessageComposeViewController& controller, pf::MessageComposeResult)
{
    dismissComposer(controller);
}

// ---- Reporting

void BRXOpener::didOpen()
{
    // Without an engine, no click pings are sent, but the delegate is still told.
    if (auto engine = adController())
        BRXClickTrackerCollection::sharedInstance()->trackURLs(engine->pendingClickURLs());
}

void BRXOpener::didOpenInApp()
{
    didOpen();
    // In-app openings reach this point only through presentScreen or the store sheet, and only
    // after a confirmed presentation.
    if (auto listener = delegate())
        listener->didOpenInApplication();
}

void BRXOpener::didOpenExternalApp()
{
    didOpen();
    // Mail, text and other-application openings report a leaving, even though the composers stay
    // inside the application.
    if (auto listener = delegate())
        listener->didLeaveApplication();
}
