#include "platform/web/WebView.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebOptionList.h"
#include "platform/web/WebViewDialogs.h"

#include <algorithm>
#include <mutex>

namespace pf {

namespace {

std::mutex engineMutex;
std::shared_ptr<WebEngine>& currentEngine()
{
    static auto* engine = new std::shared_ptr<WebEngine>();
    return *engine;
}

} // namespace

// The page's scroll view: its offset is the page's scroll position. It may outlive its web view
// (anyone may hold it), so the web view lets go of it when it goes.
class WebView::PageScrollView : public ScrollView {
public:
    explicit PageScrollView(WebView& owner) : owner_(&owner) { }
    WebView* owner_;

protected:
    void contentOffsetDidChange() override
    {
        if (owner_ && owner_->page_)
            owner_->page_->scrollTo(contentOffset());
    }
};

void WebView::setEngine(std::shared_ptr<WebEngine> engine)
{
    std::lock_guard lock(engineMutex);
    currentEngine() = std::move(engine);
}

std::shared_ptr<WebEngine> WebView::engine()
{
    std::lock_guard lock(engineMutex);
    if (!currentEngine())
        currentEngine() = WebKitEngine::shared();
    return currentEngine();
}

WebView::WebView() : View() { setUp(); }

WebView::WebView(const Rect& frame) : View(frame) { setUp(); }

WebView::~WebView()
{
    *alive_ = false;
    // The page's dialogs close while it is there to hear it; then the page goes: an engine never
    // calls a client whose page is gone.
    dialogs_.reset();
    page_.reset();
    closeOptionList(false);
    static_cast<PageScrollView&>(*scrollView_).owner_ = nullptr;
}

void WebView::setUp()
{
    engine_ = engine();
    dialogs_ = std::make_unique<WebViewDialogs>();
    auto scroll = std::make_shared<PageScrollView>(*this);
    scrollView_ = scroll;
    scrollView_->setFrame(bounds());
    scrollView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    scrollView_->setBackgroundColor(Color::clear());
    scrollView_->setOpaque(false);
    tap_ = std::make_shared<TapGestureRecognizer>();
    // The scroll view owns the recognizer, so it outlives this action.
    tap_->addAction([scroll = scroll.get()](GestureRecognizer& recognizer) {
        if (scroll->owner_ && recognizer.state() == GestureRecognizerState::Recognized)
            scroll->owner_->tapPageAtPoint(recognizer.locationInView(scroll->owner_));
    });
    scrollView_->addGestureRecognizer(tap_);
}

void WebView::attachScrollView()
{
    if (!scrollView_->superview())
        insertSubview_atIndex(scrollView_, 0);
}

const std::shared_ptr<ScrollView>& WebView::scrollView()
{
    attachScrollView();
    return scrollView_;
}

WebPage& WebView::page()
{
    attachScrollView();
    pageClosed_ = false;
    if (!page_) {
        page_ = engine_->makePage(*this);
        page_->setSize(bounds().size);
        page_->setDrawsBackground(isOpaque() || backgroundColor().a >= 1);
        page_->setScalesPageToFit(scalesPageToFit_);
        page_->setMediaPlayback(inlineMedia_, mediaNeedsAction_);
        page_->setBridge(bridgeSchemes_, trustedOrigins_);
    }
    return *page_;
}

void WebView::closePage()
{
    if (!page_)
        return;
    if (evaluating_ > 0) {
        // Within this page's own synchronous evaluation: the page goes once it has returned.
        std::weak_ptr<View> weak = weak_from_this();
        RunLoop::main().perform([weak] {
            if (auto self = std::static_pointer_cast<WebView>(weak.lock()))
                self->closePage();
        });
        return;
    }
    // What the page has open closes while it is there to hear it; then the page goes.
    closeOptionList(true);
    dialogs_->closeAll();
    setEditing(false);
    pending_.clear();
    for (auto& waiting : std::exchange(waitingEvaluations_, {}))
        answerNoneLater(std::exchange(*waiting, nullptr));
    page_.reset();
    pageClosed_ = true;
    loadStartedByUser_ = false;
    pageImage_.reset();
    scrollView_->setContentSize(Size {});
    setNeedsDisplay();
}

// ---- Loading

// The view's own loads leave the page: its dialogs close first, and those it asks for until the
// load starts are refused (a page waiting on one may not load anything before).
void WebView::loadRequest(const URLRequest& request)
{
    dialogs_->leave();
    page().loadRequest(request);
}

void WebView::loadHTMLString_baseURL(const std::string& html, const std::optional<URL>& baseURL)
{
    dialogs_->leave();
    page().loadData(Data(html.begin(), html.end()), "text/html", "UTF-8", baseURL);
}

void WebView::loadData_MIMEType_textEncodingName_baseURL(const Data& data, const std::string& mimeType,
                                                         const std::string& encoding, const std::optional<URL>& baseURL)
{
    dialogs_->leave();
    page().loadData(data, mimeType, encoding, baseURL);
}

void WebView::reload()
{
    if (pageClosed_)
        return; // nothing to reload
    dialogs_->leave();
    page().reload();
}

void WebView::stopLoading()
{
    if (pageClosed_)
        return; // nothing to stop
    dialogs_->stay();
    page().stopLoading();
}

void WebView::goBack()
{
    if (pageClosed_)
        return;
    if (canGoBack())
        dialogs_->leave();
    else
        dialogs_->closeAll();
    page().goBack();
}

void WebView::goForward()
{
    if (pageClosed_)
        return;
    if (canGoForward())
        dialogs_->leave();
    else
        dialogs_->closeAll();
    page().goForward();
}

bool WebView::canGoBack() const { return page_ && page_->canGoBack(); }
bool WebView::canGoForward() const { return page_ && page_->canGoForward(); }
bool WebView::isLoading() const { return page_ && page_->isLoading(); }
std::optional<URLRequest> WebView::request() const { return page_ ? page_->request() : std::nullopt; }
std::string WebView::title() const { return page_ ? page_->title() : std::string(); }

// ---- Scripts

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script)
{
    if (pageClosed_)
        return std::string();
    ++evaluating_;
    std::string result = page().evaluateScript(script);
    --evaluating_;
    if (evaluating_ == 0 && !pending_.empty() && !delivering_) {
        // Delivered after this call returns, never inside it.
        std::weak_ptr<View> weak = weak_from_this();
        RunLoop::main().perform([weak] {
            if (auto self = std::static_pointer_cast<WebView>(weak.lock()))
                self->deliverPending();
        });
    }
    return result;
}

void WebView::evaluateJavaScriptWithoutWaiting(const std::string& script)
{
    if (!pageClosed_)
        page().evaluateScriptWithoutWaiting(script);
}

void WebView::evaluateJavaScript(const std::string& script, std::function<void(std::optional<std::string>)> completion)
{
    if (pageClosed_) {
        answerNoneLater(std::move(completion));
        return;
    }
    // The page answers while it lives, which the view outlives; closePage answers the rest.
    auto waiting = std::make_shared<Completion>(std::move(completion));
    waitingEvaluations_.push_back(waiting);
    page().evaluateScriptThen(script, [this, waiting](std::optional<std::string> result) {
        waitingEvaluations_.erase(std::remove(waitingEvaluations_.begin(), waitingEvaluations_.end(), waiting), waitingEvaluations_.end());
        if (auto completion = std::exchange(*waiting, nullptr))
            completion(std::move(result));
    });
}

void WebView::answerNoneLater(Completion completion)
{
    if (!completion)
        return;
    RunLoop::main().perform([alive = alive_, completion = std::move(completion)] {
        if (*alive)
            completion(std::nullopt);
    });
}

// ---- Bridge calls

void WebView::setBridgeSchemes(std::vector<std::string> schemes)
{
    for (auto& scheme : schemes)
        scheme = lowercaseASCII(scheme);
    bridgeSchemes_ = std::move(schemes);
    if (page_)
        page_->setBridge(bridgeSchemes_, trustedOrigins_);
}

void WebView::setTrustedOrigins(std::vector<WebOrigin> origins)
{
    trustedOrigins_ = std::move(origins);
    if (page_)
        page_->setBridge(bridgeSchemes_, trustedOrigins_);
}

// ---- Presentation

void WebView::setScalesPageToFit(bool scales)
{
    scalesPageToFit_ = scales;
    if (page_)
        page_->setScalesPageToFit(scales);
}

void WebView::setAllowsInlineMediaPlayback(bool allows)
{
    inlineMedia_ = allows;
    if (page_)
        page_->setMediaPlayback(inlineMedia_, mediaNeedsAction_);
}

void WebView::setMediaPlaybackRequiresUserAction(bool required)
{
    mediaNeedsAction_ = required;
    if (page_)
        page_->setMediaPlayback(inlineMedia_, mediaNeedsAction_);
}

void WebView::tapPageAtPoint(Point point)
{
    if (!isUserInteractionEnabled() || !page_)
        return;
    // The page scrolls itself; the point is in its viewport. The engine then tells whether a text
    // field has the focus, and the view becomes first responder only if one has.
    page_->tap(point);
}

void WebView::insertText(const std::string& text)
{
    markedText_.clear();
    if (page_)
        page_->insertText(text);
}

void WebView::unmarkText()
{
    insertText(std::exchange(markedText_, std::string()));
}

void WebView::handleEditingKey(EditingKey key)
{
    if (page_)
        page_->editingKey(key);
}

Rect WebView::caretRectInWindow() const
{
    // The page does not tell where its caret is: the view's bottom edge stands in.
    Rect b = bounds();
    return convertRect_toView(Rect { b.origin.x, b.origin.y + b.size.height - 1, 1, 1 }, nullptr);
}

void WebView::layoutSubviews()
{
    View::layoutSubviews();
    attachScrollView();
    if (page_) {
        page_->setSize(bounds().size);
        page_->setDrawsBackground(isOpaque() || backgroundColor().a >= 1);
    }
}

void WebView::didMoveToWindow()
{
    View::didMoveToWindow();
    if (!window()) {
        closeOptionList(true);
        dialogs_->closeAll(); // nobody sees them now
    }
}

void WebView::drawRect(GraphicsContext& context, const Rect& /*rect*/)
{
    if (pageImage_)
        pageImage_->drawInRect(context, Rect { Point { 0, 0 }, pageImage_->size() });
}

// ---- Reports

bool WebView::shouldStartLoad(const URLRequest& request, const WebNavigationInfo& info)
{
    auto delegate = delegate_.lock();
    return !delegate || delegate->webView_shouldStartLoadWithRequest_navigationInfo(*this, request, info);
}

void WebView::didStartLoad()
{
    if (auto delegate = delegate_.lock())
        delegate->webViewDidStartLoad(*this);
}

void WebView::didFinishLoad()
{
    if (auto delegate = delegate_.lock())
        delegate->webViewDidFinishLoad(*this);
}

void WebView::didFailLoad(const Error& error)
{
    if (auto delegate = delegate_.lock())
        delegate->webView_didFailLoadWithError(*this, error);
}

void WebView::deliver(std::function<void()> report)
{
    pending_.push_back(std::move(report));
    if (evaluating_ == 0 && !delivering_)
        deliverPending();
}

void WebView::deliverPending()
{
    if (delivering_ || evaluating_ > 0)
        return;
    // The delegate may drop the last reference to this view while it hears a report.
    auto keep = shared_from_this();
    delivering_ = true;
    while (!pending_.empty() && evaluating_ == 0) {
        auto report = std::move(pending_.front());
        pending_.pop_front();
        report();
    }
    delivering_ = false;
}

void WebView::pageShouldStart(const URLRequest& request, const WebNavigationInfo& info, std::function<void(bool)> answer)
{
    deliver([this, request, info, answer = std::move(answer)] {
        bool allowed = shouldStartLoad(request, info);
        if (!allowed)
            dialogs_->stay(); // the page stays, if it was the view's own load
        answer(allowed);
    });
}

void WebView::pageDidStart(bool byUser)
{
    deliver([this, byUser] {
        // The page the focus and its dialogs were in goes.
        setEditing(false);
        dialogs_->newDocument();
        loadStartedByUser_ = byUser;
        didStartLoad();
    });
}

void WebView::pageDidFinish()
{
    deliver([this] {
        dialogs_->stay();
        didFinishLoad();
    });
}

void WebView::pageDidFail(const Error& error)
{
    deliver([this, error] {
        dialogs_->stay(); // a load that never started leaves the page shown
        if (error.domain == kWebViewErrorDomain && error.code == WebViewErrorCode::WebProcessTerminated)
            setEditing(false); // the page the focus was in is gone
        didFailLoad(error);
    });
}

void WebView::pageDialog(const WebPageDialog& dialog, std::function<void(bool, const std::string&)> answer)
{
    if (!allowsPageDialogs_) {
        answer(false, std::string());
        return;
    }
    deliver([this, dialog, answer = std::move(answer)]() mutable {
        std::string title;
        if (auto current = request())
            title = current->url().host().value_or("");
        dialogs_->present(dialog, title, window() != nullptr, std::move(answer));
    });
}

void WebView::pageShowOptionMenu(const WebPageOptionMenu& menu, std::function<void(std::optional<size_t>)> choose)
{
    deliver([this, menu, choose = std::move(choose)] {
        closeOptionList(false); // the page replaced it
        if (!window() || isHidden()) {
            choose(std::nullopt);
            return;
        }
        std::weak_ptr<View> weak = weak_from_this();
        optionList_ = WebOptionList::show(menu, [weak, choose](std::optional<size_t> chosen) {
            if (auto self = std::static_pointer_cast<WebView>(weak.lock()))
                self->optionList_.reset();
            choose(chosen);
        });
    });
}

void WebView::pageDidCloseOptionMenu()
{
    deliver([this] { closeOptionList(false); });
}

void WebView::closeOptionList(bool answer)
{
    auto list = std::move(optionList_);
    if (!list)
        return;
    if (answer)
        list->cancel();
    else
        list->dismiss();
}

void WebView::pageDidDraw(std::shared_ptr<Image> image)
{
    pageImage_ = std::move(image);
    setNeedsDisplay();
}

void WebView::pageDidChangeContentSize(Size size)
{
    scrollView_->setContentSize(size);
}

void WebView::pageDidUpdateEditing(bool editing)
{
    deliver([this, editing] { setEditing(editing); });
}

void WebView::setEditing(bool editing)
{
    editing_ = editing;
    if (editing) {
        becomeFirstResponder(); // in a window, and taking touches
        return;
    }
    followingPage_ = true;
    resignFirstResponder();
    followingPage_ = false;
}

bool WebView::resignFirstResponder()
{
    // Resigning at the page's own report (setEditing) leaves the page as it is; any other way (the
    // keyboard's hide key, another responder taking the keys, the view leaving its window) ends
    // the page's editing: its field goes too, and only the player's next tap on one brings the
    // keyboard back.
    bool endsPageEditing = isFirstResponder() && !followingPage_;
    if (endsPageEditing && hasMarkedText())
        unmarkText(); // as a text field ending its editing keeps what was being composed
    if (!Responder::resignFirstResponder())
        return false;
    if (endsPageEditing) {
        editing_ = false;
        if (page_)
            page_->endEditing();
    }
    return true;
}

} // namespace pf
