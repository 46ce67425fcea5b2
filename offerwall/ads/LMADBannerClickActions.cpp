// What a banner does once a tap is taken as a click: the progress bar, preparing what the ad
// opens, the click report and the full-screen view's coming and going.
#include "offerwall/ads/LMADBanner.h"

#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/LMLFocusView.h"
#include "offerwall/SharedLibrary/LMLMapView.h"
#include "offerwall/SharedLibrary/LMLPhoto.h"
#include "offerwall/SharedLibrary/LMLPhotoBrowserView.h"
#include "offerwall/SharedLibrary/LMLProgressView.h"
#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "offerwall/ads/LMADBannerInternal.h"
#include "offerwall/ads/LMADWebView.h"
#include "offerwall/ads/LMAdBannerData.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "offerwall/ads/LMStoreKitHelper.h"
#include "offerwall/ads/LumoView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Timer.h"
#include "platform/net/URLConnection.h"
#include "platform/telephony/CallCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Action = LMADBannerClickPlan::Action;

// One call is followed at a time in the process, whichever banner placed it.
bool gDialling = false;

// Hands the address to the application to open outside the banner. It returns false when the text
// does not parse as a URL or the application refuses it. It serves outside-browser clicks and the
// App Store fallback.
bool openOutside(const std::string& url)
{
    auto address = pf::URL::URLWithString(url);
    return address && pf::Application::sharedApplication().openURL(*address);
}

} // namespace

// ---- Accepting and preparing

void LMADBanner::_handleClickAction()
{
    // A tap during a click is ignored. canBeClicked_ stays false until endClick runs, and every
    // path below reaches endClick: a failure, a dismissal, or the end of a utility flow.
    if (!canBeClicked_)
        return;
    canBeClicked_ = false;
    // The web-view callbacks use showingFullScreenAd_ to tell that a loading page belongs to this
    // click. clickTimestamp_ is one of the four times sent in the click report.
    showingFullScreenAd_ = true;
    _showProgressStatus(true);
    clickTimestamp_ = pf::Clock::now();
    _loadFullScreenAd();
}

void LMADBanner::_loadFullScreenAd()
{
    const auto& ad = forClickData_;
    // With no ad data, the default-built plan is used. That is the same plan planFor returns when
    // a target does not fit, and it ends the click at once without a report.
    clickPlan_ = ad ? LMADBannerClickPlan::planFor(ad->openType, ad->browserType, ad->appStoreID, ad->targetURL, ad->imagesArray)
                    : LMADBannerClickPlan();
    // Work that finishes on a later run of the main loop holds the banner weakly, so a banner
    // freed meanwhile is skipped.
    std::weak_ptr<LMADBanner> weak = self();
    switch (clickPlan_.action) {
    // The web view becomes the dialog before its request starts. Its load callbacks then end the
    // preparing stage, but only while dialog_ still points at it.
    case Action::LandingPage: {
        auto page = LMADWebView::init();
        page->setDelegate(std::static_pointer_cast<LMLWebViewDelegate>(self()));
        page->setScalesPageToFit(true);
        replaceDialog(page);
        if (auto address = pf::URL::URLWithString(clickPlan_.url))
            page->loadRequest(pf::URLRequest(*address));
        return; // the page ends preparing when it has loaded
    }
    case Action::Photos: {
        // The first picture's bytes come through the cache on the banner's queue; the photos and
        // the browser are made here.
        auto images = clickPlan_.images;
        // The ticket travels with the job and is moved into done. It is therefore let go when the
        // main-thread block returns, whichever branch that block takes.
        auto ticket = newJobTicket();
        operationQueue_->addOperationWithBlock([weak, images, ticket]() mutable {
            std::optional<pf::Data> first;
            // images is never empty here, because planFor picks Photos only with at least one
            // image. The first picture is fetched through the cache off the main thread so the
            // browser opens with it ready; the others load by URL later.
            if (auto address = pf::URL::URLWithString(images.front()))
                first = LMLCache::sharedAdCache()->getDataFromURL(*address, true);
            pf::RunLoop::main().perform([weak, images, first, ticket = std::move(ticket)]() mutable {
                auto done = std::move(ticket);
                auto banner = weak.lock();
                if (!banner)
                    return;
                std::vector<std::shared_ptr<LMLPhoto>> photos;
                // A failed first picture still leaves the rest. For example, three addresses with
                // the first failing give two photos. Only when none is usable does the click end
                // unsuccessfully.
                if (first)
                    photos.push_back(LMLPhoto::photoWithImageData(*first));
                for (size_t i = 1; i < images.size(); ++i)
                    if (auto address = pf::URL::URLWithString(images[i]))
                        photos.push_back(LMLPhoto::photoWithURL(*address));
                if (photos.empty()) {
                    banner->_loadFullScreenAdFinish(false);
                    return;
                }
                auto browser = LMLPhotoBrowserView::initWithPhotos(std::move(photos));
                // The URL may be empty, because planFor keeps a photo target only when it is a web
                // address.
                browser->setTargetURL(banner->clickPlan_.url);
                browser->setDelegate(std::static_pointer_cast<LMLWebViewDelegate>(banner));
                banner->replaceDialog(browser);
                banner->_loadFullScreenAdFinish(true);
            });
        });
        return;
    }
    // None covers every target planFor could not use. The default branch takes AppStore and
    // OutsideBrowser, which need nothing prepared, and the device utilities, which are prepared
    // later through _handleUtilityFunctionAd.
    case Action::None:
        _loadFullScreenAdFinish(false);
        return;
    default:
        _loadFullScreenAdFinish(true);
        return;
    }
}

// Ends the preparing stage for every plan. The bar is filled and then taken away, and the finish
// time is recorded for the click report.
void LMADBanner::_loadFullScreenAdFinish(bool success)
{
    if (progressView_)
        progressView_->setProgress(1.0);
    _hideProgressStatus(true);
    finishLoadFullScreenTimestamp_ = pf::Clock::now();
    if (!success) {
        endClick();
        return;
    }
    // A utility ad is counted only once the call, message, map or mail actually happens, in
    // _handleUtilityFunctionAdFinish. Other ads are counted as they are shown.
    if (forClickData_ && LMADBannerClickPlan::isUtilityType(forClickData_->openType)) {
        _handleUtilityFunctionAd();
        return;
    }
    countClick();
    _showFullScreenAd();
}

// Only an ad's first click is reported to the server. Once a report succeeds, clickedCount is
// above zero and later clicks only raise it locally. For example, at count 0 a request is sent and
// success sets 1; the next click makes it 2 without a request.
void LMADBanner::countClick()
{
    if (!forClickData_)
        return;
    if (forClickData_->clickedCount > 0)
        ++forClickData_->clickedCount;
    else
        _sendClickRequest();
}

void LMADBanner::_sendClickRequest()
{
    auto handler = request();
    // While a report is already being sent, nothing is sent. clickedCount stays 0 until a report
    // succeeds, so the next click tries again.
    if (!handler || handler->isRequestingForClick() || !forClickData_)
        return;
    // The ad is captured by shared pointer. The count therefore rises on the data that was
    // clicked, even if forClickData_ has been replaced before the reply arrives.
    auto clicked = forClickData_;
    handler->sendClickRequest(clicked, displayTimestamp_, clickTimestamp_, finishLoadFullScreenTimestamp_, dismissFullScreenTimestamp_,
                              [clicked](bool success, std::shared_ptr<LMAdBannerAckData>) {
                                  if (success)
                                      ++clicked->clickedCount;
                              });
}

// endClick is the one place the banner becomes clickable again. Content and replies held back
// during the click are applied here.
void LMADBanner::endClick()
{
    canBeClicked_ = true;
    showingFullScreenAd_ = false;
    // What arrived meanwhile, now: the content made during the click, then the last reply.
    swapHeldContentWhenFree();
    // std::exchange clears heldReply_ before it is applied, so the same reply is never passed to
    // adDataDidChange twice.
    if (auto reply = std::exchange(heldReply_, nullptr))
        adDataDidChange(reply);
}

// The old dialog's delegate is cleared before the dialog is dropped. A dialog still on screen or
// animating then cannot call back into this banner.
void LMADBanner::replaceDialog(std::shared_ptr<LMLDialogView> dialog)
{
    if (dialog_)
        dialog_->setDelegate({});
    dialog_ = std::move(dialog);
}

// ---- Presenting

void LMADBanner::_showFullScreenAd()
{
    switch (clickPlan_.action) {
    case Action::Photos:
        if (dialog_)
            dialog_->showWithAnimation(3);
        endClickUnlessShown();
        return;
    case Action::AppStore:
        // Both the store and the outside browser take the user out of the banner, so the click
        // ends before they open rather than waiting for a dismissal callback.
        endClick();
        // The sheet, its target pinged once it has the app; else, or when the store cannot show
        // the app, the target opened.
        if (clickPlan_.appStoreID == 0
            || !LMStoreKitHelper::defaultStoreKitHelper()->showAppInAppStore(
                pf::Value(static_cast<std::uint64_t>(clickPlan_.appStoreID)),
                { [url = clickPlan_.url] { LMLNetworkToolkit::pingURL(url); }, [url = clickPlan_.url] { return openOutside(url); } }))
            openOutside(clickPlan_.url);
        return;
    case Action::OutsideBrowser:
        endClick();
        openOutside(clickPlan_.url);
        return;
    // Only a landing page reaches this branch, with its page already loaded into dialog_.
    default: {
        if (!dialog_)
            return;
        // The animation code depends on where the banner sits. Positions 2 and 0 each get a fixed
        // code, and any other position gets one of 3, 1 or 2 at random.
        int code = 3;
        switch (positionOnScreen()) {
        case 2:
            code = 4;
            break;
        case 0:
            code = 5;
            break;
        default: {
            static const int codes[] = { 3, 1, 2 };
            code = codes[pf::Random::uniform(3)];
            break;
        }
        }
        dialog_->showWithAnimation(code);
        endClickUnlessShown();
        return;
    }
    }
}

void LMADBanner::endClickUnlessShown()
{
    // A dialog that did not come up (another part of the program holds the screen) never
    // disappears: the click ends here, the page or pictures unseen.
    if (!dialog_ || !dialog_->isShowing())
        endClick();
}

void LMADBanner::_dismissFullScreenAd(bool animated)
{
    if (dialog_)
        dialog_->hide(animated);
}

// A shown dialog's click ends only once its dismissal has been reported.
void LMADBanner::_showFullScreenAdFinish() { endClick(); }

// The member pointer lets the delegate callbacks share this path. Each call passes the LumoView
// that contains the banner; without a delegate, or when the superview is not a LumoView, nothing
// is told.
void LMADBanner::tellDelegate(void (LumoDelegate::*operation)(LumoView&))
{
    auto target = delegate();
    auto view = std::dynamic_pointer_cast<LumoView>(superview());
    if (target && view)
        ((*target).*operation)(*view);
}

void LMADBanner::adDialogViewWillAppear(LMLDialogView&) { tellDelegate(&LumoDelegate::willPresentScreen); }
void LMADBanner::adDialogViewDidAppear(LMLDialogView&) { tellDelegate(&LumoDelegate::didPresentScreen); }
void LMADBanner::adDialogViewWillDisappear(LMLDialogView&) { tellDelegate(&LumoDelegate::willDismissScreen); }

void LMADBanner::adDialogViewDidDisappear(LMLDialogView&)
{
    // The delegate hears of the dismissal before the click ends, so during didDismissScreen the
    // banner is still unclickable.
    tellDelegate(&LumoDelegate::didDismissScreen);
    _showFullScreenAdFinish();
}

// ---- Device utilities: call, text, map, mail

void LMADBanner::_handleUtilityFunctionAd()
{
    // Each branch reaches _handleUtilityFunctionAdFinish, either directly or from a later alert,
    // composer or call callback, and the click is counted only on success.
    switch (clickPlan_.action) {
    case Action::Call: {
        auto address = pf::URL::URLWithString(clickPlan_.url);
        // A device that cannot open tel: addresses ends the click at once, before any alert
        // appears.
        if (!address || !pf::Application::sharedApplication().canOpenURL(*address)) {
            _handleUtilityFunctionAdFinish(false);
            return;
        }
        // Nothing is dialled before the user agrees.
        callAlert_ = pf::AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
            clickPlan_.number, "", std::static_pointer_cast<pf::AlertViewDelegate>(self()), std::string(kCancelButtonTitle),
            { kCallButtonTitle });
        // The alert is kept in callAlert_ so its dismissal can be told apart from other alerts
        // this banner delegates.
        callAlert_->show();
        return;
    }
    case Action::TextMessage: {
        if (!pf::MessageComposeViewController::canSendText() || !viewController()) {
            _handleUtilityFunctionAdFinish(false);
            return;
        }
        auto composer = std::make_shared<pf::MessageComposeViewController>();
        composer->setMessageComposeDelegate(std::static_pointer_cast<pf::MessageComposeViewControllerDelegate>(self()));
        composer->setRecipients(clickPlan_.recipients);
        composer->setBody(clickPlan_.body);
        presentComposer(composer);
        return;
    }
    case Action::Map: {
        auto map = LMLMapView::initWithCoordinate_title_subtitle({ clickPlan_.latitude, clickPlan_.longitude }, clickPlan_.title,
                                                                 clickPlan_.subtitle);
        map->setDelegate(std::static_pointer_cast<LMLWebViewDelegate>(self()));
        // The map is shown before it becomes the dialog, and whether it came up decides the result
        // at once. The click is counted and ended now, not at the map's dismissal.
        map->show(true);
        replaceDialog(map);
        _handleUtilityFunctionAdFinish(map->isShowing());
        return;
    }
    case Action::Mail: {
        // presentComposer does not check for a parent again, so a missing view controller must end
        // the click here.
        if (!pf::MailComposeViewController::canSendMail() || !viewController()) {
            _handleUtilityFunctionAdFinish(false);
            return;
        }
        auto composer = std::make_shared<pf::MailComposeViewController>();
        composer->setMailComposeDelegate(std::static_pointer_cast<pf::MailComposeViewControllerDelegate>(self()));
        composer->setToRecipients(clickPlan_.recipients);
        composer->setCcRecipients(clickPlan_.cc);
        composer->setBccRecipients(clickPlan_.bcc);
        composer->setSubject(clickPlan_.subject);
        composer->setMessageBody_isHTML(clickPlan_.body, clickPlan_.bodyIsHTML);
        presentComposer(composer);
        return;
    }
    default:
        _handleUtilityFunctionAdFinish(false);
        return;
    }
}

void LMADBanner::_handleUtilityFunctionAdFinish(bool success)
{
    if (success)
        countClick();
    endClick();
}

void LMADBanner::alertView_didDismissWithButtonIndex(pf::AlertView& alertView, int buttonIndex)
{
    if (&alertView != callAlert_.get())
        return;
    // Cancelling ends the click uncounted, without dialling.
    if (buttonIndex == alertView.cancelButtonIndex()) {
        endClick();
        return;
    }
    placeCall();
}

// The click is counted only when the call handler sees the call go from dialling to disconnected.
// For example, on dial, answer and hang-up, the finish time is taken at dialling and the dismiss
// time at the disconnect.
void LMADBanner::placeCall()
{
    auto address = pf::URL::URLWithString(clickPlan_.url);
    if (!address || !pf::Application::sharedApplication().openURL(*address)) {
        endClick();
        return;
    }
    std::weak_ptr<LMADBanner> weak = self();
    // Each call gets a new call center, and the previous one is dropped with its handler.
    callCenter_ = std::make_unique<pf::CallCenter>();
    callCenter_->setCallEventHandler([weak](const pf::Call& call) {
        auto banner = weak.lock();
        if (!banner)
            return;
        // Only a Dialing event while no call is followed starts tracking, and only a Disconnected
        // event while one is followed ends it. Repeated or out-of-order events are ignored.
        if (!gDialling && call.callState() == pf::CallState::Dialing) {
            gDialling = true;
            banner->finishLoadFullScreenTimestamp_ = pf::Clock::now();
        } else if (gDialling && call.callState() == pf::CallState::Disconnected) {
            gDialling = false;
            banner->dismissFullScreenTimestamp_ = pf::Clock::now();
            // This ends the click a second time, after placeCall already did. endClick only resets
            // the flags and applies whatever is held.
            banner->_handleUtilityFunctionAdFinish(true);
        }
    });
    // The banner takes clicks again while the call goes on.
    endClick();
}

void LMADBanner::presentComposer(const std::shared_ptr<pf::ViewController>& composer)
{
    composer->setModalPresentationStyle(pf::ModalPresentationStyle::FormSheet);
    composer->setScreenOwner(LMLDialogView::kScreenOwner);
    auto parent = viewController();
    parent->presentViewController_animated_completion(composer, true);
    // The finish time is taken right after presenting, for the click report.
    finishLoadFullScreenTimestamp_ = pf::Clock::now();
    // Not presented (the screen under it is busy, or another part of the program holds the
    // screen): the click ends unsent.
    if (parent->presentedViewController() != composer)
        _handleUtilityFunctionAdFinish(false);
}

// Both composers end here. The dismiss time is taken before the dismissal animation, and the click
// finishes in that animation's completion, or at once when no presenting controller is left.
void LMADBanner::finishComposer(pf::ViewController& composer, bool sent)
{
    dismissFullScreenTimestamp_ = pf::Clock::now();
    std::weak_ptr<LMADBanner> weak = self();
    auto finish = [weak, sent] {
        if (auto banner = weak.lock())
            banner->_handleUtilityFunctionAdFinish(sent);
    };
    if (auto parent = composer.presentingViewController())
        parent->dismissViewControllerAnimated_completion(true, finish);
    else
        finish();
}

void LMADBanner::messageComposeViewController_didFinishWithResult(pf::MessageComposeViewController& controller,
                                                                  pf::MessageComposeResult result)
{
    // Only Sent counts the click; cancelled, saved or failed messages end it uncounted.
    finishComposer(controller, result == pf::MessageComposeResult::Sent);
}

void LMADBanner::mailComposeController_didFinishWithResult_error(pf::MailComposeViewController& controller, pf::MailComposeResult result,
                                                                 const pf::Error*)
{
    finishComposer(controller, result == pf::MailComposeResult::Sent);
}

// ---- The landing page

bool LMADBanner::lmWebView_shouldStartLoadWithRequest_navigationType(LMLWebView& webView, const pf::URLRequest&, int navigationType)
{
    // Navigation type 5 loads without querying the page. Every other load also goes ahead, after
    // the query is started.
    if (navigationType == 5)
        return true;
    // The page names the address to tell of the click; asked without waiting (a busy page would
    // hold the game), and a page that gives no answer tells nothing.
    webView.webView()->evaluateJavaScript("_lumo_click_.request()", [](std::optional<std::string> named) {
        // The answer must be a nonempty http or https address with a host, so the parse on the
        // next line succeeds. The ping ignores the local cache, and its result is dropped.
        if (!named || named->empty() || !LMADBannerClickPlan::isWebAddress(*named))
            return;
        auto address = pf::URL::URLWithString(*named);
        pf::URLRequest ping(*address, pf::URLRequest::ReloadIgnoringLocalCacheData, 20);
        pf::URLConnection::sendAsynchronousRequest_queue_completionHandler(ping, nullptr, [](auto&&...) { });
    });
    return true;
}

std::vector<std::string> LMADBanner::landingPageScripts() const
{
    // No ad, or an empty script, gives no scripts. Otherwise the ad's script comes before the init
    // call that uses the _lumo_click_ name.
    if (!forClickData_)
        return {};
    auto script = forClickData_->javaScript(); // read under the reply's lock; absent until fetched
    if (!script || script->empty())
        return {};
    return { *script,
             pf::format("_lumo_click_.init(\"%@\", \"%d\", \"%@\", \"%@\");", forClickData_->requestSeed, 5,
                        LMDevConfiguration::appID().value_or(""), forClickData_->encryptedString) };
}

void LMADBanner::lmWebViewDidFinishLoad(LMLWebView& webView)
{
    for (const auto& script : landingPageScripts())
        webView.evaluateJavaScriptWithoutWaiting(script);
    // A load ends preparation only for the current dialog, during a click, before the page is on
    // screen. Later navigations inside the shown page reach here with isShowing true and change
    // nothing.
    if (&webView == dialog_.get() && showingFullScreenAd_ && !webView.isShowing())
        _loadFullScreenAdFinish(true);
}

void LMADBanner::lmWebView_didFailLoadWithError(LMLWebView& webView, const pf::Error&)
{
    // The same guard applies here; a failed first load ends the click uncounted.
    if (&webView == dialog_.get() && showingFullScreenAd_ && !webView.isShowing())
        _loadFullScreenAdFinish(false);
}

// ---- The progress bar

void LMADBanner::_showProgressStatus(bool animated)
{
    // The bar is made once and reused across clicks. _hideProgressStatus removes it and resets it
    // to 0.
    if (!progressView_)
        progressView_ = LMLProgressView::initWithProgressViewStyle(2);
    auto progress = progressView_;
    std::weak_ptr<LMADBanner> weak = self();
    auto inPlace = [weak](bool) {
        if (auto banner = weak.lock())
            banner->progressInPlace();
    };
    const pf::Rect all = bounds();
    if (isBarSize(contentSizeIdentifier())) {
        // A bar-size banner gets a thin strip 10% of its height, capped at 7: a banner 50 high
        // gives 5, and one 100 high gives 7. The strip sits at the bottom when the logo position
        // is 1, otherwise at the top.
        const double h = std::fmin(0.1 * all.height(), 7.0);
        const bool bottom = internal_ && internal_->logoPosition() == 1;
        pf::Rect place { 0, bottom ? all.height() - h : 0, all.width(), h };
        progress->setNumberPosition(bottom ? 1 : 3);
        progress->setProgressStyle(2);
        progress->setHidden(false);
        addSubview(progress);
        if (!animated) {
            progress->setFrame(place);
            progress->setAlpha(0.75);
            inPlace(true);
            return;
        }
        // When animated, the strip starts one strip-height beyond its edge and slides in while
        // fading from 0.15 to 0.75.
        pf::Rect outside = place;
        outside.origin.y += bottom ? h : -h;
        progress->setFrame(outside);
        progress->setAlpha(0.15);
        pf::View::animateWithDuration(kTransitionDuration, [progress, place] {
            progress->setFrame(place);
            progress->setAlpha(0.75);
        }, inPlace);
        return;
    }
    // Other sizes get a focus view over the whole banner with its corner radius and a square
    // indicator in the middle. The indicator's side is 30% of the height, capped at 50: a banner
    // 250 high gives 50, and one 100 high gives 30.
    if (!focusView_)
        focusView_ = std::make_shared<LMLFocusView>(all);
    auto focus = focusView_;
    focus->setFrame(all);
    focus->layer()->setCornerRadius(contentCornerRadius());
    focus->setClipsToBounds(true);
    focus->setHidden(false);
    const double s = std::fmin(0.3 * all.height(), 50);
    progress->setFrame({ all.midX() - s / 2, all.midY() - s / 2, s, s });
    progress->setProgressStyle(3);
    progress->setHidden(false);
    addSubview(focus);
    addSubview(progress);
    if (!animated) {
        focus->setAlpha(1);
        progress->setAlpha(1);
        inPlace(true);
        return;
    }
    focus->setAlpha(0);
    progress->setAlpha(0);
    pf::View::animateWithDuration(kTransitionDuration, [focus, progress] {
        focus->setAlpha(1);
        progress->setAlpha(1);
    }, inPlace);
}

void LMADBanner::progressInPlace()
{
    // A bar already filled by _loadFullScreenAdFinish before the show animation ended is left
    // full. Otherwise the bar restarts from 0 on a repeating timer that replaces any earlier one.
    if (!progressView_ || progressView_->progress() >= 1.0)
        return;
    progressView_->setProgress(0);
    if (progressTimer_)
        progressTimer_->invalidate();
    std::weak_ptr<LMADBanner> weak = self();
    progressTimer_ = pf::Timer::scheduledTimerWithTimeInterval(kProgressCreepInterval, true, [weak](pf::Timer&) {
        if (auto banner = weak.lock())
            banner->creepProgress();
    });
}

void LMADBanner::creepProgress()
{
    auto progress = progressView_;
    // Each tick adds a random step of up to 0.11. The creep stops short of 0.95, so only the
    // finish fills the bar: at 0.90, a step of 0.07 gives 0.97, the timer stops and the bar stays
    // at 0.90.
    double next = progress ? progress->progress() + pf::Random::uniform(12) / 100.0 : 1.0;
    // The timer also stops once the bar has been taken off the banner or hidden.
    if (!progress || next >= 0.95 || !progress->superview() || progress->isHidden()) {
        if (progressTimer_)
            progressTimer_->invalidate();
        progressTimer_.reset();
        return;
    }
    progress->setProgress(next);
}

void LMADBanner::_hideProgressStatus(bool animated)
{
    // The timer stops first so that no tick moves the bar while it is being removed.
    if (progressTimer_)
        progressTimer_->invalidate();
    progressTimer_.reset();
    auto progress = progressView_;
    auto focus = focusView_;
    if (!progress)
        return;
    auto takeAway = [progress, focus](bool) {
        progress->removeFromSuperview();
        // The bar is reset to 0 so the next click's progressInPlace starts a fresh creep.
        progress->setProgress(0);
        if (focus)
            focus->removeFromSuperview();
    };
    // Without animation, or with the bar already off the banner, everything is removed at once.
    if (!animated || !progress->superview()) {
        takeAway(true);
        return;
    }
    // A strip slides back out past the edge it came in from; the centred indicator and focus view
    // fade out instead.
    if (isBarSize(contentSizeIdentifier())) {
        const bool bottom = internal_ && internal_->logoPosition() == 1;
        pf::Rect away = progress->frame();
        away.origin.y += bottom ? away.height() : -away.height();
        pf::View::animateWithDuration(0.3, [progress, away] { progress->setFrame(away); }, takeAway);
        return;
    }
    pf::View::animateWithDuration(0.3, [progress, focus] {
        progress->setAlpha(0);
        if (focus)
            focus->setAlpha(0);
    }, takeAway);
}
