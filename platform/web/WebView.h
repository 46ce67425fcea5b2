#pragma once

#include "platform/foundation/Data.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"
#include "platform/web/WebPage.h"
#include "platform/web/WebViewDelegate.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

class Image;
class ScrollView;
class TapGestureRecognizer;
class WebOptionList;
class WebViewDialogs;

// A view that shows a web page: loads requests, HTML and data, keeps the history, runs scripts and
// asks its delegate about every navigation. The page is drawn by an engine (WebEngine): WebKitGTK
// in programs, a scripted in-process fake in tests (FakeWebEngine). The engine is chosen when the
// view is made (setEngine beforehand), so a program that never makes a web view never starts one.
//
// The view works hidden and outside any window (a script-only page). Its subviews hold one scroll
// view that drives the page's scrolling; a tap on it is a click in the page (a link click with the
// user-gesture flag), a drag scrolls. A clear background lets the views below show through the
// page's own transparent parts. With user interaction off nothing reaches the page.
//
// Order of reports: the delegate hears of navigations and loads in the order the engine reports
// them, one at a time. While a synchronous script evaluation runs (stringByEvaluatingJavaScript-
// FromString, also inside a delegate call) reports that arrive wait, and are delivered after it,
// in order.
//
// Lists of options: a page's <select> the player opened shows its options over the page as the
// platform's own list (WebOptionList), and the player's choice goes back to the page. The list
// closes with its page (the page closes it, its process ends, the view goes or leaves its window);
// a view outside a window or hidden shows none (the page's list closes at once, nothing chosen).
//
// Keys: the view is first responder (so the keyboard is up, in the key window) only while an
// editable element of the page has the focus the player's tap gave it, as its engine tells: only
// the player's tap on a text field of the page makes it first responder, never the page itself
// (a field it focuses, at load or at a mouse press, or events it makes, a script's mouseup, click,
// focus or touchend): such a field gets the keyboard at the player's next tap on it. The focus
// leaving the field (a tap elsewhere, the page's own script), a main-frame load starting and the
// page's web process ending make it resign; a tap on anything else leaves the first responder as
// it is. When the view resigns for any other reason (the keyboard panel's hide key, another
// responder taking the keys, the view leaving its window) the page's field loses the focus too,
// and the keyboard stays down, whatever the page does, until the player's next tap on a field.
// While the view is first responder, committed text (from the keyboard panel, the desktop's keys
// and its input method) and editing keys reach the page's focused element. Marked text is kept by
// the view until it is committed.
//
// Subclassable: override the delegate-side hooks below to see reports first.
class WebView : public View, public Responder, public TextInput, private WebPageClient {
public:
    // The engine new web views use; none set: the WebKitGTK engine.
    static void setEngine(std::shared_ptr<WebEngine> engine);
    static std::shared_ptr<WebEngine> engine();

    WebView();
    explicit WebView(const Rect& frame);
    ~WebView() override;

    // Not retained.
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // ---- Loading
    void loadRequest(const URLRequest& request);
    void loadHTMLString_baseURL(const std::string& html, const std::optional<URL>& baseURL);
    void loadData_MIMEType_textEncodingName_baseURL(const Data& data, const std::string& mimeType,
                                                    const std::string& encoding, const std::optional<URL>& baseURL);
    void reload();
    void stopLoading();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const;
    // The request of the page shown or loading; none before the first load.
    std::optional<URLRequest> request() const;
    // The page's title ("" while it has none).
    std::string title() const;
    // Ends the page, for a screen that closes and may be shown again: the page's scripts, timers,
    // workers and media stop, and the web process gives back what it held for it (the other views'
    // pages go on). Its dialogs and list of options close (answered as refused), reports it had
    // not delivered yet are dropped, and the view shows nothing and has no history; its scripts
    // run nowhere (an evaluation returns "" at once) until the next load, which makes a new page.
    // A view that goes ends its page the same way.
    void closePage();
    // Whether the view has a page: none before its first use and after closePage until its next load.
    bool hasPage() const { return page_ != nullptr; }
    // Whether the main-frame load whose start the delegate heard last was started by the player in
    // the page: a tapped link, a form sent, a script run by such a tap (the engine's user-gesture
    // fact). Never a load the page or its frames start by themselves (a script's redirect, a timer,
    // meta refresh) nor the view's own (loadRequest, reload, back, forward). Read it in
    // webViewDidStartLoad.
    bool loadStartedByUser() const { return loadStartedByUser_; }

    // ---- Scripts
    // Runs the script in the page and waits for it: a string result as it is, numbers and booleans
    // as script would print them, anything else (objects, undefined, null) and exceptions "". The
    // wait is short (WebKitEngine::kEvaluationTimeout, 250 ms; then "" and a log line, and none
    // waits while the page's process does not answer), and nothing else runs meanwhile: no frame,
    // no tap. For a result the caller can take later, evaluateJavaScript never waits. Callable
    // inside the delegate's calls.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    // Runs the script without waiting, after the scripts given before; the result is dropped.
    void evaluateJavaScriptWithoutWaiting(const std::string& script);
    // Runs the script without waiting, after the scripts given before; `completion` gets its result
    // as stringByEvaluatingJavaScriptFromString gives it, later from the main run loop, or none when
    // the page gives no answer (the script threw, the page's process ended, closePage ended it
    // before it answered). Not called once the view has gone.
    void evaluateJavaScript(const std::string& script, std::function<void(std::optional<std::string>)> completion);

    // ---- Bridge calls
    // The schemes a page calls native code with ("lumo", "bxmsg"; any case). A navigation to one
    // of them, by location, frame, link or form, is a call: the delegate's should-start is asked
    // once, with the origin of the document that made the call (`origin`, from the Referer the
    // engine sets; unknown when the engine sends none) and the main frame's committed origin
    // (`mainFrameOrigin`), and nothing loads whatever the answer: the page stays. A call in a new
    // window (target=_blank, window.open) or reached by a redirect is dropped unasked. Set before
    // the first load.
    const std::vector<std::string>& bridgeSchemes() const { return bridgeSchemes_; }
    void setBridgeSchemes(std::vector<std::string> schemes);
    // The origins whose documents name themselves on their calls; documents of other origins may
    // stay unknown (an https page sends no Referer to a custom scheme unless it is trusted here).
    const std::vector<WebOrigin>& trustedOrigins() const { return trustedOrigins_; }
    void setTrustedOrigins(std::vector<WebOrigin> origins);

    // Whether the page's alert, confirm and prompt dialogs are shown (as alert views) or refused
    // at once (alert dismissed, confirm answers false, prompt null). On by default. Shown ones go
    // with their page (WebViewDialogs): they close, answered as refused, when the view loads,
    // its main frame starts a load, or it leaves its window; a page in no window gets none; the
    // page's next dialog waits a moment after one has gone, and from its second on the player may
    // stop them. A page's "leave this page?" (beforeunload) is never asked: it leaves.
    bool allowsPageDialogs() const { return allowsPageDialogs_; }
    void setAllowsPageDialogs(bool allows) { allowsPageDialogs_ = allows; }

    // ---- Page presentation
    // Shrinks a page wider than the view to fit its width (the engine's viewport settings are
    // ignored; this stands in for them). Off by default.
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool scales);
    bool allowsInlineMediaPlayback() const { return inlineMedia_; }
    void setAllowsInlineMediaPlayback(bool allows);
    bool mediaPlaybackRequiresUserAction() const { return mediaNeedsAction_; }
    void setMediaPlaybackRequiresUserAction(bool required);
    // Among the subviews from the first use of the view on.
    const std::shared_ptr<ScrollView>& scrollView();
    // The last picture of the page the engine drew (null before the first).
    const std::shared_ptr<Image>& pageImage() const { return pageImage_; }

    // Tap in the view's coordinates: a click in the page.
    void tapPageAtPoint(Point point);

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    // Leaving its window closes the page's list of options and its dialogs.
    void didMoveToWindow() override;
    // The page's list of options (a <select>'s) on screen, null when none (see pageShowOptionMenu).
    const std::shared_ptr<WebOptionList>& optionList() const { return optionList_; }

    // ---- Responder and TextInput
    // Only while an editable element of the page has the focus.
    bool canBecomeFirstResponder() const override { return editing_ && isUserInteractionEnabled(); }
    // Also takes the focus from the page's field, unless the page's own report made it resign.
    bool resignFirstResponder() override;
    void insertText(const std::string& text) override;
    void setMarkedText(const std::string& text) override { markedText_ = text; }
    void unmarkText() override;
    bool hasMarkedText() const override { return !markedText_.empty(); }
    void handleEditingKey(EditingKey key) override;
    Rect caretRectInWindow() const override;

protected:
    // The reports as the delegate gets them; a subclass may override and call these.
    virtual bool shouldStartLoad(const URLRequest& request, const WebNavigationInfo& info);
    virtual void didStartLoad();
    virtual void didFinishLoad();
    virtual void didFailLoad(const Error& error);

private:
    class PageScrollView;
    using Completion = std::function<void(std::optional<std::string>)>;

    // WebPageClient
    void pageShouldStart(const URLRequest& request, const WebNavigationInfo& info, std::function<void(bool)> answer) override;
    void pageDidStart(bool byUser) override;
    void pageDidFinish() override;
    void pageDidFail(const Error& error) override;
    void pageDialog(const WebPageDialog& dialog, std::function<void(bool, const std::string&)> answer) override;
    void pageShowOptionMenu(const WebPageOptionMenu& menu, std::function<void(std::optional<size_t>)> choose) override;
    void pageDidCloseOptionMenu() override;
    void pageDidDraw(std::shared_ptr<Image> image) override;
    void pageDidChangeContentSize(Size size) override;
    void pageDidUpdateEditing(bool editing) override;

    void setUp();
    // Adds the scroll view (a view cannot take subviews while it is being made).
    void attachScrollView();
    WebPage& page();
    // Delivers a report now, or after the running evaluation (in order).
    void deliver(std::function<void()> report);
    void deliverPending();
    // Takes or gives up first responder as an editable element of the page has the focus or not.
    void setEditing(bool editing);
    // Gives a completion no answer, from the run loop, unless the view has gone by then.
    void answerNoneLater(Completion completion);
    // Closes the page's list of options on screen: answering the page (none chosen), or not.
    void closeOptionList(bool answer);

    std::shared_ptr<WebEngine> engine_;
    std::unique_ptr<WebPage> page_;
    std::unique_ptr<WebViewDialogs> dialogs_;
    std::weak_ptr<WebViewDelegate> delegate_;
    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<TapGestureRecognizer> tap_;
    std::shared_ptr<Image> pageImage_;
    std::shared_ptr<WebOptionList> optionList_; // the page's list of options on screen
    std::deque<std::function<void()>> pending_;
    // The completions of evaluateJavaScript the page has not answered yet (emptied once answered).
    std::vector<std::shared_ptr<Completion>> waitingEvaluations_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // false once the view goes
    int evaluating_ = 0;
    bool delivering_ = false;
    std::string markedText_;
    bool editing_ = false; // an editable element of the page has the focus (as last told)
    bool followingPage_ = false; // resigning because the page told the focus has gone
    bool loadStartedByUser_ = false;
    bool pageClosed_ = false; // closePage ended the page, and no load has come since
    bool allowsPageDialogs_ = true;
    bool scalesPageToFit_ = false;
    bool inlineMedia_ = false;
    bool mediaNeedsAction_ = true;
    std::vector<std::string> bridgeSchemes_;
    std::vector<WebOrigin> trustedOrigins_;
};

} // namespace pf
