#pragma once

#include "platform/foundation/URL.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/Geometry.h"
#include "platform/web/WebView.h"

#include <memory>
#include <optional>
#include <string>

class BRXImpressionTicketGestureRecognizer;
class BRXUIWebViewGestureDelgate;
class BRXWebView;

// The state of an ad web view, kept in the kit's private-object table under the view.
class BRXWebViewPrivate {
public:
    ~BRXWebViewPrivate();
    // Enters the view in the URL stash under the URL, in place of its former entry.
    void setURL_forView(const std::optional<pf::URL>& url, BRXWebView* view);

    // A touch began on the view since its ad was shown (cleared by the ad engine when it shows one).
    bool touched = false;
    // The orientation last announced to the page; 0 before the first.
    int orientation = 0;
    bool savedState = false;
    pf::Rect savedFrame;
    std::shared_ptr<pf::View> savedSuperview;
    std::weak_ptr<pf::WebViewDelegate> savedDelegate;
    std::shared_ptr<BRXUIWebViewGestureDelgate> gestureDelegate;
    std::shared_ptr<BRXImpressionTicketGestureRecognizer> gesture;
    std::optional<std::string> adDebugDialog;
    bool showDebug = true;
    std::optional<pf::URL> url;
    bool didReceiveLoadEvent = false;
};

// The web view of one ad. Its page may not show dialogs over the app (they are answered as
// dismissed); it notes when a touch begins on it (`touched`, which the kit's click rule and every
// way out of the ad require); a one-finger zig-zag (right, left, right, left) shows the creative's
// debug text in a "Creative Info" alert.
//
// Made with initWithFrame (it hands itself to its gesture recognisers).
class BRXWebView : public pf::WebView, public pf::AlertViewDelegate {
public:
    static std::shared_ptr<BRXWebView> initWithFrame(const pf::Rect& frame);
    explicit BRXWebView(const pf::Rect& frame);
    ~BRXWebView() override;

    std::shared_ptr<BRXWebViewPrivate> vars() const { return vars_; }
    bool touched() const { return vars_->touched; }
    void setTouched(bool touched) { vars_->touched = touched; }
    const std::optional<std::string>& adDebugDialog() const { return vars_->adDebugDialog; }
    void setAdDebugDialog(std::optional<std::string> text) { vars_->adDebugDialog = std::move(text); }
    bool showDebug() const { return vars_->showDebug; }
    void setShowDebug(bool show) { vars_->showDebug = show; }
    bool didReceiveLoadEvent() const { return vars_->didReceiveLoadEvent; }
    void setDidReceiveLoadEvent(bool received) { vars_->didReceiveLoadEvent = received; }

    void reset();
    void createGestureRecognizer();
    void loadHTMLString_baseURL(const std::string& html, const std::optional<pf::URL>& baseURL);
    void saveState();
    void restoreState();
    // Sends the page the event with the kit's version and the device, once the page has loaded.
    void notifyOfSdkEvent(const std::string& event);
    // Orientations 1-4 (portrait, upside down, landscape right, landscape left); others nothing.
    void setHtmlWindowWithOrientation_andFireEvent(int orientation, bool fire);
    void forceRotateToOrientation(int orientation);
    void didRotateToOrientation(int orientation);
    // The script that makes the page's orientation read `degrees`, with the change event when asked.
    static std::string orientationScript(int degrees, bool fireEvent);
    void reportBadAd(const std::string& text);

    void handleGesture(pf::GestureRecognizer& gesture);
    void alertView_clickedButtonAtIndex(pf::AlertView& alertView, int buttonIndex) override;
    // The debug alert while it is up.
    const std::shared_ptr<pf::AlertView>& debugAlert() const { return debugAlert_; }

private:
    class TouchWatcher;
    std::shared_ptr<BRXWebViewPrivate> vars_;
    std::shared_ptr<TouchWatcher> touchWatcher_;
    std::shared_ptr<pf::AlertView> debugAlert_;
};
