/*
 * Builds and runs an ad web view whose state lives in a separate BRXWebViewPrivate. That state is
 * registered in the private-object table under the view and entered in the URL stash under the
 * page's current URL. initWithFrame must make the view, so that reset can give the gesture action
 * a weak pointer to it. reset configures the page and installs the touch watcher and the
 * impression-ticket recogniser. saveState and restoreState lend the view to another superview and
 * give it back; notifyOfSdkEvent and the orientation scripts talk to the page.
 */
#include "bannerads/BRXWebView.h"

#include "bannerads/BRXAdURLStash.h"
#include "bannerads/BRXBadAdUtil.h"
#include "bannerads/BRXIdentifierUtilities.h"
#include "bannerads/BRXImpressionTicketGestureRecognizer.h"
#include "bannerads/BRXNotificationCenter.h"
#include "bannerads/BRXPrivateUtilities.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXUIWebViewGestureDelgate.h"
#include "platform/foundation/Strings.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Color.h"
#include "platform/ui/ScrollView.h"

// Notes that a touch began on the web view (its page's scroll view takes the touch itself, so the
// view learns of it through a recogniser, which sees the touches of its view's descendants first).
// It never recognises anything: it fails at once and leaves the touch to the page.
class BRXWebView::TouchWatcher : public pf::GestureRecognizer {
public:
    // Not cancelling touches keeps them flowing to the page's own views while the watcher looks
    // on.
    explicit TouchWatcher(std::weak_ptr<BRXWebViewPrivate> vars) : vars_(std::move(vars)) { setCancelsTouchesInView(false); }
    void touchesBegan(const pf::TouchSet&) override
    {
        if (auto vars = vars_.lock())
            vars->touched = true;
        // Failing at once leaves the touch to the page; the flag stays set until something clears
        // it.
        setState(pf::GestureRecognizerState::Failed);
    }

private:
    std::weak_ptr<BRXWebViewPrivate> vars_;
};

// Drops the stash entry so the URL no longer leads to this view. The recogniser holds a raw
// pointer to gestureDelegate, which dies with this state, so that pointer is cleared first.
BRXWebViewPrivate::~BRXWebViewPrivate()
{
    if (url)
        BRXAdURLStash::remove(*url);
    if (gesture)
        gesture->setDelegate(nullptr);
}

// The old entry is removed before the new one is added, so the view's former URL stops leading to
// it; a nullopt URL only removes.
void BRXWebViewPrivate::setURL_forView(const std::optional<pf::URL>& newURL, BRXWebView* view)
{
    if (url)
        BRXAdURLStash::remove(*url);
    url = newURL;
    if (url)
        BRXAdURLStash::add_forView(*url, view);
}

std::shared_ptr<BRXWebView> BRXWebView::initWithFrame(const pf::Rect& frame)
{
    auto view = std::make_shared<BRXWebView>(frame);
    // reset reaches shared_from_this through createGestureRecognizer, which works only once a
    // shared_ptr owns the view, so it cannot run in the constructor.
    view->reset();
    return view;
}

BRXWebView::BRXWebView(const pf::Rect& frame) : pf::WebView(frame), vars_(std::make_shared<BRXWebViewPrivate>())
{
    // Keyed by the raw view pointer; the destructor removes the entry.
    BRXPrivateUtilities::setPrivateObject_forKey(vars_, this);
    vars_->gestureDelegate = std::make_shared<BRXUIWebViewGestureDelgate>();
    vars_->gesture = std::make_shared<BRXImpressionTicketGestureRecognizer>();
    vars_->gesture->setDelegate(vars_->gestureDelegate.get());
    vars_->gesture->setCancelsTouchesInView(false);
}

BRXWebView::~BRXWebView()
{
    // Clears both delegates so neither the page nor the alert calls back into a view being
    // destroyed.
    setDelegate({});
    if (debugAlert_)
        debugAlert_->setDelegate({});
    BRXPrivateUtilities::removePrivateObjectForKey(this);
}

void BRXWebView::reset()
{
    setClipsToBounds(true);
    setScalesPageToFit(true);
    setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
    setOpaque(false);
    setBackgroundColor(pf::Color::clear());
    setAllowsInlineMediaPlayback(true);
    setMediaPlaybackRequiresUserAction(false);
    // An ad's page never puts a dialog over the app: alerts are dismissed, confirms answered no.
    setAllowsPageDialogs(false);
    // Web actions are calls: the page stays whatever the answer.
    if (bridgeSchemes().empty())
        setBridgeSchemes({ "bxmsg", "banrix" });
    scrollView()->setScrollsToTop(false);
    createGestureRecognizer();
}

void BRXWebView::createGestureRecognizer()
{
    // Guarded so a second reset does not add a second watcher.
    if (!touchWatcher_) {
        touchWatcher_ = std::make_shared<TouchWatcher>(vars_);
        addGestureRecognizer(touchWatcher_);
    }
    // Skips a missing recogniser and one already attached to a view, so the action is added only
    // once.
    if (!vars_->gesture || vars_->gesture->view())
        return;
    // The action holds the view weakly; a strong capture would let the view keep itself alive
    // through its own recogniser.
    std::weak_ptr<BRXWebView> self = std::static_pointer_cast<BRXWebView>(shared_from_this());
    vars_->gesture->addAction([self](pf::GestureRecognizer& gesture) {
        if (auto view = self.lock())
            view->handleGesture(gesture);
    });
    addGestureRecognizer(vars_->gesture);
}

void BRXWebView::loadHTMLString_baseURL(const std::string& html, const std::optional<pf::URL>& baseURL)
{
    // Cleared before loading so notifyOfSdkEvent drops events until the new page finishes loading
    // and the delegate sets the flag again.
    vars_->didReceiveLoadEvent = false;
    vars_->setURL_forView(baseURL, this);
    pf::WebView::loadHTMLString_baseURL(html, baseURL);
}

void BRXWebView::saveState()
{
    vars_->savedFrame = frame();
    vars_->savedSuperview = superview();
    vars_->savedDelegate = delegate();
    // Without this flag restoreState does nothing, so a view never lent is left in place.
    vars_->savedState = true;
}

void BRXWebView::restoreState()
{
    if (!vars_->savedState)
        return;
    // Keeps the view alive across removeFromSuperview, which may drop its last other owner.
    auto keep = shared_from_this();
    removeFromSuperview();
    setFrame(vars_->savedFrame);
    // The saved frame, superview and delegate are cleared after use, so the old superview is not
    // kept alive and a second restore does nothing.
    vars_->savedFrame = pf::Rect {};
    if (vars_->savedSuperview)
        vars_->savedSuperview->addSubview(keep);
    setDelegate(vars_->savedDelegate);
    vars_->savedSuperview.reset();
    vars_->savedDelegate.reset();
    vars_->savedState = false;
}

void BRXWebView::notifyOfSdkEvent(const std::string& event)
{
    // Events sent before the page has loaded are dropped, not queued.
    if (!vars_->didReceiveLoadEvent)
        return;
    pf::Value payload = pf::Value::makeDictionary({ { "version", BRXRequest::sdkVersion() },
        { "device", BRXIdentifierUtilities::sharedInstance().deviceSubmodel() } });
    BRXNotificationCenter::postJSNotification_userInfo_webView(event, payload, *this);
}

std::string BRXWebView::orientationScript(int degrees, bool fireEvent)
{
    // For example, degrees 90 yields a getter returning 90; with fireEvent set, a dispatched
    // 'orientationchange' is appended.
    std::string script = pf::format("window.__defineGetter__('orientation',function(){return %i;});", degrees);
    if (fireEvent)
        script += "(function(){var event = document.createEvent('Events');event.initEvent('orientationchange', true, false);"
                  "window.dispatchEvent(event);})();";
    return script;
}

void BRXWebView::setHtmlWindowWithOrientation_andFireEvent(int orientation, bool fire)
{
    // Indexed by orientations 1 to 4, with index 0 unused. For example, orientation 3 gives 90 and
    // 4 gives -90.
    static constexpr int degrees[] = { 0, 0, 180, 90, -90 };
    // Out-of-range values and a repeat of the last orientation send nothing, so the page hears
    // each change once.
    if (orientation < 1 || orientation > 4 || orientation == vars_->orientation)
        return;
    vars_->orientation = orientation;
    evaluateJavaScriptWithoutWaiting(orientationScript(degrees[orientation], fire));
}

void BRXWebView::forceRotateToOrientation(int orientation) { setHtmlWindowWithOrientation_andFireEvent(orientation, true); }

void BRXWebView::didRotateToOrientation(int orientation)
{
    // The change event is fired only when isOSAtLeastMajor_minor_bug(5, 0, 0) is false; otherwise
    // only the getter changes.
    setHtmlWindowWithOrientation_andFireEvent(orientation, !BRXIdentifierUtilities::isOSAtLeastMajor_minor_bug(5, 0, 0));
}

void BRXWebView::reportBadAd(const std::string& text) { BRXBadAdUtil::sharedInstance()->reportBadAd(text); }

void BRXWebView::handleGesture(pf::GestureRecognizer&)
{
    if (!vars_->showDebug)
        return;
    const auto& text = vars_->adDebugDialog;
    bool hasText = text && !text->empty();
    std::vector<std::string> buttons;
    // Copy and Report are offered only when there is text to act on; otherwise the alert offers OK
    // alone.
    if (hasText)
        buttons = { "Copy", "Report" };
    std::weak_ptr<BRXWebView> self = std::static_pointer_cast<BRXWebView>(shared_from_this());
    debugAlert_ = pf::AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        "Creative Info", hasText ? *text : std::string("Creative information is not available"), self, std::string("OK"), buttons);
    debugAlert_->show();
}

void BRXWebView::alertView_clickedButtonAtIndex(pf::AlertView&, int buttonIndex)
{
    const auto& text = vars_->adDebugDialog;
    if (text && !text->empty()) {
        // Index 1 copies and index 2 reports, but only while there is text; any other press only
        // closes.
        if (buttonIndex == 1)
            pf::Pasteboard::generalPasteboard()->setString(*text);
        else if (buttonIndex == 2)
            reportBadAd(*text);
    }
    // Releases the alert; the next gesture makes a new one.
    debugAlert_.reset();
}
