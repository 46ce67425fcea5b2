#pragma once

#include "offerwall/SharedLibrary/LMLUIView.h"
#include "offerwall/SharedLibrary/LMLWebView.h"
#include "offerwall/ads/LMADBannerClickPlan.h"
#include "offerwall/ads/LMADBannerRequestHandler.h"
#include "offerwall/ads/LumoDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/Color.h"
#include "platform/ui/ComposeViewControllers.h"
#include "platform/ui/Responder.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pf {
class AlertView;
class CallCenter;
class OperationQueue;
class Timer;
}
class LMADBannerConfirmClickView;
class LMADBannerInternal;
class LMAdBannerRequestData;
class LMLDialogView;
class LMLFocusView;
class LMLProgressView;
class LumoView;

// The on-screen offer-wall banner inside a LumoView. While it is in a window and visible it
// watches the shared request handler of its size for ad replies; for each good reply it fetches
// the pictures on its own queue, builds the drawn content on the main thread and swaps it in
// (fade for the first ad and for panes; on bars a cube turn four times in five, else a slide),
// reports the display and then takes clicks: directly, or through the click-confirm mark when
// the ad asks for one. A tap does what the ad the player saw does, or nothing: new content waits
// while a finger is on the banner and while the click-confirm mark names the ad shown, so a tap
// begun on an ad ends on it; a finger that goes down while new content turns in (its first half
// second) aimed at the ad leaving and takes nothing. A tap on new content whose display is still
// being reported is taken as soon as the report has succeeded, when that is within
// kHeldTapLifetime of the tap; a failed report drops it with the clicks. A click shows a progress
// bar, prepares what the ad opens (landing page, store, outside browser, photos, call, text, map,
// mail), reports the click and tells the delegate of the full-screen view's coming and going. A
// click belongs to the ad shown when it began: replies, and content finished building, that
// arrive while it runs wait for its end.
//
// Every timer, delayed call, queued job and animation completion holds the banner weakly: a
// banner taken out of its view tree and released is freed at once, and what it had pending dies
// with it. Views are made, filled and released on the main thread. Main thread.
class LMADBanner : public LMLUIView,
                   public pf::Responder,
                   public LMLWebViewDelegate,
                   public pf::MessageComposeViewControllerDelegate,
                   public pf::MailComposeViewControllerDelegate,
                   public pf::AlertViewDelegate {
public:
    static constexpr double kVisibilityCheckInterval = 5.0;
    static constexpr double kConfirmClickHideDelay = 5.0;
    static constexpr double kTransitionDuration = 0.5;
    static constexpr double kProgressCreepInterval = 0.5;
    // How long a tap that came during a swap waits for the new content's display report.
    static constexpr double kHeldTapLifetime = 3.0;
    static constexpr int kTextAdTitleLimit = 20;
    // The call alert's buttons.
    static constexpr const char* kCallButtonTitle = "拨打";
    static constexpr const char* kCancelButtonTitle = "取消";

    static std::shared_ptr<LMADBanner> initWithAdRequest(const std::shared_ptr<LMADBannerRequestHandler>& request);
    static std::shared_ptr<LMADBanner> initWithFrame(const pf::Rect& frame);
    static std::shared_ptr<LMADBanner> init() { return initWithFrame(pf::Rect()); }
    explicit LMADBanner(const pf::Rect& frame);
    ~LMADBanner() override;

    // ---- Size
    // The handler's size identifier (0 without a handler or for an unknown size).
    int contentSizeIdentifier() const;
    static bool isBarSize(int identifier) { return identifier == 1 || identifier == 4 || identifier == 5; }

    // ---- Delegate (not retained)
    std::shared_ptr<LumoDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LumoDelegate> delegate) { delegate_ = std::move(delegate); }

    // ---- The handler and the reply shown (under the banner's lock)
    std::shared_ptr<LMADBannerRequestHandler> request() const;
    void setRequest(const std::shared_ptr<LMADBannerRequestHandler>& request);
    std::shared_ptr<LMAdBannerRequestData> adData() const;
    // A different reply is kept and its content built.
    void setAdData(const std::shared_ptr<LMAdBannerRequestData>& data);

    // didReceiveAd: once per banner, only with a delegate; without a superview the chance is
    // spent and nothing is sent. YES when sent.
    bool postDidReceiveAdNotification();
    // didFailToReceiveAd:error: under the same rules, never after a good ad or a first failure.
    bool postDidFailToReceiveAdNotification(const pf::Error& error);

    // ---- Appearance (nil colours: the content's own)
    bool isShowLumoLogo() const { return showLumoLogo_; }
    void setShowLumoLogo(bool show);
    bool isIndicateBorder() const { return indicateBorder_; }
    void setIndicateBorder(bool on);
    bool isIndicateTranslucency() const { return indicateTranslucency_; }
    void setIndicateTranslucency(bool on);
    bool isIndicateRounded() const { return indicateRounded_; }
    void setIndicateRounded(bool on);
    const std::optional<pf::Color>& indicateBackgroundColor() const { return indicateBackgroundColor_; }
    void setIndicateBackgroundColor(const std::optional<pf::Color>& color);
    // Nil and an unchanged colour are ignored.
    const std::optional<pf::Color>& textColor() const { return textColor_; }
    void setTextColor(const std::optional<pf::Color>& color);
    const std::optional<pf::Color>& subTextColor() const { return subTextColor_; }
    void setSubTextColor(const std::optional<pf::Color>& color);

    // ---- State (tests)
    const std::shared_ptr<LMADBannerInternal>& internal() const { return internal_; }
    const std::shared_ptr<LMAdBannerRequestData>& forClickData() const { return forClickData_; }
    const std::shared_ptr<LMADBannerConfirmClickView>& confirmClickView() const { return confirmClickView_; }
    const std::shared_ptr<pf::View>& coverView() const { return conver_; }
    const std::shared_ptr<LMLProgressView>& progressView() const { return progressView_; }
    const std::shared_ptr<LMLFocusView>& focusView() const { return focusView_; }
    const std::shared_ptr<LMLDialogView>& dialog() const { return dialog_; }
    const std::shared_ptr<pf::AlertView>& callAlert() const { return callAlert_; }
    bool isObserving() const { return isObserving_; }
    bool canBeClicked() const { return canBeClicked_; }
    // New content is being swapped in, or its display report is on its way.
    bool isAwaitingDisplay() const { return awaitingDisplay_; }
    bool isShowingConfirmClick() const { return showingConfirmClick_; }
    bool isShowingFullScreenAd() const { return showingFullScreenAd_; }
    bool hasVisibilityTimer() const { return detectVisibleTimer_ != nullptr; }
    bool hasConfirmClickTimer() const { return confirmClickVisibilityTimer_ != nullptr; }
    double displayTimestamp() const { return displayTimestamp_; }
    double clickTimestamp() const { return clickTimestamp_; }
    double finishLoadFullScreenTimestamp() const { return finishLoadFullScreenTimestamp_; }
    double dismissFullScreenTimestamp() const { return dismissFullScreenTimestamp_; }
    // The jobs of the banner's queue (content, photo lists) not yet done on the main thread, for
    // this banner and for every banner of the process, gone ones included (tests wait for them).
    size_t pendingContentJobs() const;
    static size_t pendingJobsInProcess();

    // ---- Geometry of the click (banner coordinates)
    // Where a tap is a click outright.
    pf::Rect directClickRegion() const;
    // The mark's frame for a style.
    pf::Rect markFrameForStyle(int style) const;
    // The mark's title for an open type: warping on a bar, warping on a pane, or a button.
    static std::string confirmClickTitle(int openType, bool warping, bool bar);

    // ---- View life
    void didMoveToWindow() override;
    void layoutSubviews() override;
    void touchesBegan(const pf::TouchSet& touches) override;
    void touchesMoved(const pf::TouchSet& touches) override;
    void touchesEnded(const pf::TouchSet& touches) override;
    void touchesCancelled(const pf::TouchSet& touches) override;

    // ---- Clicks
    // A tap accepted as a click: nothing unless clicks are taken now.
    void _handleClickAction();
    // The click report with the four moments; a success counts the click on the reply.
    void _sendClickRequest();
    void _dismissFullScreenAd(bool animated);

    // ---- The handler, dialogs, pages, composers and the call alert
    // A new reply of the handler (observed while the banner watches it); held while a click runs.
    void adDataDidChange(const std::shared_ptr<LMAdBannerRequestData>& newData);
    void adDialogViewWillAppear(LMLDialogView& dialog) override;
    void adDialogViewDidAppear(LMLDialogView& dialog) override;
    void adDialogViewWillDisappear(LMLDialogView& dialog) override;
    void adDialogViewDidDisappear(LMLDialogView& dialog) override;
    bool lmWebView_shouldStartLoadWithRequest_navigationType(LMLWebView& webView, const pf::URLRequest& request,
                                                             int navigationType) override;
    void lmWebViewDidFinishLoad(LMLWebView& webView) override;
    void lmWebView_didFailLoadWithError(LMLWebView& webView, const pf::Error& error) override;
    void messageComposeViewController_didFinishWithResult(pf::MessageComposeViewController& controller,
                                                          pf::MessageComposeResult result) override;
    void mailComposeController_didFinishWithResult_error(pf::MailComposeViewController& controller, pf::MailComposeResult result,
                                                         const pf::Error* error) override;
    void alertView_didDismissWithButtonIndex(pf::AlertView& alertView, int buttonIndex) override;

    // The statistics script run in a landing page after each load (empty without the ad's script).
    std::vector<std::string> landingPageScripts() const;

private:
    // The values each content view is fitted with, by size identifier.
    // Counts one queued job until the last copy of its blocks is gone (done, dropped or cancelled).
    class JobTicket;
    std::shared_ptr<JobTicket> newJobTicket() const;
    struct Fitting {
        double borderWidth, cornerRadius, logoFont, iconSide, markSide, titleMin, titleMax, subtitleMin, subtitleMax, confirmTitleFont;
    };
    class Observation;
    static const Fitting& fittingFor(int identifier);
    std::shared_ptr<LMADBanner> self();
    void setUp();
    void layout();
    // Observation of the handler (under the lock).
    void startObserving();
    void stopObserving();
    void startVisibilityTimer();
    void stopVisibilityTimer();
    void checkVisibility();

    // ---- Content
    void _updateContentAd(const std::shared_ptr<LMAdBannerRequestData>& data);
    // The view made for a reply, with the mark picture its overlay shows.
    void _refreshNewContentAd(const std::shared_ptr<LMADBannerInternal>& view, const std::shared_ptr<LMAdBannerRequestData>& data,
                              std::shared_ptr<const pf::Data> mark);
    void finishTransition(const std::shared_ptr<LMADBannerInternal>& oldView, const std::shared_ptr<LMADBannerInternal>& newView,
                          const std::shared_ptr<LMAdBannerRequestData>& data);
    // Clicks go to the reply the content shown was made from.
    void _refreshNewContentAdFinsih(const std::shared_ptr<LMAdBannerRequestData>& data);
    void _fitInternalWithProperty(LMADBannerInternal& view);
    void refitContent();
    double contentCornerRadius() const;

    // A tap's end at the point (banner coordinates) while clicks are taken.
    void takeTap(pf::Point where);
    // The display report of the content shown ended: clicks are taken after a success, and so is a
    // tap held meanwhile.
    void displayReported(bool success);

    // ---- The mark and the cover
    using MarkCompletion = std::function<void(bool)>;
    void _setConfirmClickHidden(bool hidden, bool markAnimated, MarkCompletion completion);
    void showConfirmClick(bool markAnimated, MarkCompletion completion);
    void hideConfirmClick(bool markAnimated, MarkCompletion completion);
    void rearmConfirmClickTimer();
    void cancelConfirmClickTimer();
    void setCoverHidden(bool hidden);

    // ---- The click (LMADBannerClickActions.cpp)
    void _loadFullScreenAd();
    void _loadFullScreenAdFinish(bool success);
    void _showFullScreenAd();
    void _handleUtilityFunctionAd();
    void _handleUtilityFunctionAdFinish(bool success);
    void _showFullScreenAdFinish();
    void countClick();
    void endClick();
    void endClickUnlessShown();
    void endTap(pf::Point where);
    // Swaps in the content held back, unless a click, a finger or the click-confirm mark holds it
    // back still.
    void swapHeldContentWhenFree();
    void replaceDialog(std::shared_ptr<LMLDialogView> dialog);
    void placeCall();
    void presentComposer(const std::shared_ptr<pf::ViewController>& composer);
    void finishComposer(pf::ViewController& composer, bool sent);
    void tellDelegate(void (LumoDelegate::*operation)(LumoView&));
    void _showProgressStatus(bool animated);
    void _hideProgressStatus(bool animated);
    void progressInPlace();
    void creepProgress();
    void hideDialogOnAppStateChange();

    mutable std::recursive_mutex mutex_;
    std::shared_ptr<LMADBannerInternal> internal_;
    std::shared_ptr<pf::View> conver_;
    std::shared_ptr<LMLProgressView> progressView_;
    std::shared_ptr<LMLFocusView> focusView_;
    std::shared_ptr<LMADBannerConfirmClickView> confirmClickView_;
    std::shared_ptr<LMADBannerRequestHandler> request_;
    std::shared_ptr<LMAdBannerRequestData> adData_;
    std::shared_ptr<LMAdBannerRequestData> forClickData_;
    // The mark picture of the content shown (fetched with it on the queue).
    std::shared_ptr<const pf::Data> confirmMarkData_;
    // What arrived while a click ran, taken when it ends: the content made for a reply (also held
    // while a finger is on the banner or the click-confirm mark is up), and the handler's last
    // reply.
    struct HeldContent {
        std::shared_ptr<LMADBannerInternal> view;
        std::shared_ptr<LMAdBannerRequestData> data;
        std::shared_ptr<const pf::Data> mark;
    };
    std::optional<HeldContent> heldContent_;
    std::shared_ptr<LMAdBannerRequestData> heldReply_;
    LMADBannerClickPlan clickPlan_;
    bool showLumoLogo_ = true, indicateBorder_ = true, indicateTranslucency_ = true, indicateRounded_ = true;
    std::optional<pf::Color> indicateBackgroundColor_, textColor_, subTextColor_;
    std::unique_ptr<pf::OperationQueue> operationQueue_;
    std::shared_ptr<std::atomic<int>> contentJobs_;
    std::shared_ptr<pf::Timer> detectVisibleTimer_;
    // Registered with the handler for the banner, so that the banner can leave it from its teardown.
    std::shared_ptr<Observation> observation_;
    bool isObserving_ = false;
    bool canBeClicked_ = false;
    bool awaitingDisplay_ = false;
    // The reply whose content is swapping in, until its swap has ended.
    std::shared_ptr<LMAdBannerRequestData> incoming_;
    // The last tap that ended while awaiting the display, and when.
    struct HeldTap {
        pf::Point where;
        double time;
    };
    std::optional<HeldTap> heldTap_;
    bool showingConfirmClick_ = false;
    bool showingFullScreenAd_ = false;
    // A finger is on the banner; it went down while new content was turning in.
    bool fingerDown_ = false;
    bool pressedDuringSwap_ = false;
    std::shared_ptr<pf::Timer> confirmClickVisibilityTimer_;
    std::shared_ptr<pf::Timer> progressTimer_;
    double displayTimestamp_ = 0, clickTimestamp_ = 0, finishLoadFullScreenTimestamp_ = 0, dismissFullScreenTimestamp_ = 0;
    std::shared_ptr<LMLDialogView> dialog_;
    std::shared_ptr<pf::AlertView> callAlert_;
    std::unique_ptr<pf::CallCenter> callCenter_;
    bool hasNotifyReceiveAd_ = false, hasNotifyFailToReceiveAd_ = false;
    std::weak_ptr<LumoDelegate> delegate_;
    std::vector<pf::NotificationCenter::ObserverToken> observers_;
};
