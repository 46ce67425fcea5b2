// The in-app browser: creation, page operations, layout and chrome. Navigation policy and the
// script bridge are in LMLWebViewNavigation.cpp.
#include "offerwall/SharedLibrary/LMLWebView.h"

#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLLayout.h"
#include "offerwall/SharedLibrary/LMLWebViewImages.h"
#include "offerwall/SharedLibrary/LMLWebViewInteractorInfo.h"
#include "offerwall/SharedLibrary/LMLWebViewInteractorStorage.h"
#include "offerwall/SharedLibrary/LMLWebViewInteractorUtil.h"
#include "offerwall/SharedLibrary/LMLWebViewOrigins.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Toolbar.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace {

// Null when the stored bytes fail to decode; otherwise an image at the given scale, 1 for toolbar
// items and 2 for the floating button.
std::shared_ptr<pf::Image> imageOf(LMLWebViewImage which, double scale)
{
    auto data = LMLWebViewImages::pngData(which);
    return data ? pf::Image::imageWithData(*data, scale) : nullptr;
}

// The button's two images, made once for the process.
const std::shared_ptr<pf::Image>& buttonImage(bool home)
{
    // std::call_once makes the first caller build both images and any concurrent caller wait for
    // that, so each image is decoded once; the returned reference stays valid because it points at
    // a function-local static.
    static std::once_flag once;
    static std::shared_ptr<pf::Image> homeImage, closeImage;
    std::call_once(once, [] {
        homeImage = imageOf(LMLWebViewImage::Home, 2);
        closeImage = imageOf(LMLWebViewImage::Close, 2);
    });
    return home ? homeImage : closeImage;
}

// Marks the label inside the prompt view so _setPrompt can find it among that view's subviews.
constexpr int kPromptLabelTag = 10;
// Dark grey at 75% opacity, the fill of both the loading bar and the prompt view.
const pf::Color kGlassColor = pf::Color::rgba(0.25, 0.25, 0.25, 0.75);

// Gap under the loading bar and prompt view: 20 points on pad layouts, 0.1 elsewhere.
double bottomMargin() { return LMLDeviceInfo::isPadUI() ? 20 : 0.1; }

} // namespace

// ---- Creation

std::shared_ptr<LMLWebView> LMLWebView::init() { return initWithFrame(lml_application_frame_bounds()); }

std::shared_ptr<LMLWebView> LMLWebView::initWithFrame(const pf::Rect& frame) { return LMLDialogView::initWithFrame<LMLWebView>(frame); }

LMLWebView::LMLWebView(const pf::Rect& frame) : LMLDialogView(frame) { }

// Both timers capture only weak references, but invalidating them stops them firing later;
// clearing the web view's delegate keeps it from calling back into a view that is being destroyed.
LMLWebView::~LMLWebView()
{
    if (promptTimer_)
        promptTimer_->invalidate();
    if (homeStartTimer_)
        homeStartTimer_->invalidate();
    if (_webView) {
        _webView->stopLoading();
        _webView->setDelegate({});
    }
}

bool LMLWebView::addKitOrigin(const std::string& origin) { return LMLWebViewOrigins::addKitOrigin(origin); }

// Uses shared_from_this, so it works only once this view is owned by a std::shared_ptr; every weak
// reference handed to callbacks below is built from it.
std::shared_ptr<LMLWebView> LMLWebView::selfWebView() { return std::static_pointer_cast<LMLWebView>(shared_from_this()); }

// Null when the dialog's delegate is not an LMLWebViewDelegate.
std::shared_ptr<LMLWebViewDelegate> LMLWebView::webDelegate() const { return std::dynamic_pointer_cast<LMLWebViewDelegate>(delegate()); }

void LMLWebView::_setup()
{
    LMLDialogView::_setup();
    _setupByWebView();
}

// Order matters: the toolbar exists before the web view's frame is set, so _frameForWebView can
// subtract its height, and the black button exists before _refreshBlackButtonImage is called.
void LMLWebView::_setupByWebView()
{
    setBackgroundColor(pf::Color::scrollViewTexturedBackgroundColor());
    _webView = std::make_shared<pf::WebView>(bounds());
    _webView->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
    _webView->setBackgroundColor(pf::Color::clear());
    _webView->setScalesPageToFit(true);
    _webView->setAllowsInlineMediaPlayback(true);
    _webView->setMediaPlaybackRequiresUserAction(false);
    // Lets page scripts reach this view through kBridgeScheme; the trusted origins are the kit
    // origins known at this moment and are read again on every loadRequest.
    _webView->setBridgeSchemes({ kBridgeScheme });
    _webView->setTrustedOrigins(LMLWebViewOrigins::kitOrigins());
    // Passed as a weak reference so the web view does not keep this dialog alive.
    _webView->setDelegate(std::weak_ptr<pf::WebViewDelegate>(selfWebView()));
    _webView->scrollView()->setBounces(false);
    addSubview(_webView);
    _buildToolbar();
    addSubview(_toolbar);
    _blackButton = std::make_shared<pf::Button>(pf::Rect { 0, 0, 30, 30 });
    _blackButton->addTarget_action_forControlEvents(selfWebView(), &LMLWebView::_blackButtonPressed, pf::ControlEventTouchUpInside);
    _refreshBlackButtonImage();
    addSubview(_blackButton);
    _webView->setFrame(_frameForWebView());
    addBrowserActions();
    _createLMLWebViewInteractors();
}

void LMLWebView::_createLMLWebViewInteractors()
{
    // Idempotent: a second setup keeps the existing interactors, keyed by the names "util", "info"
    // and "storage".
    if (!_interactors.empty())
        return;
    _interactors["util"] = std::make_shared<LMLWebViewInteractorUtil>();
    _interactors["info"] = std::make_shared<LMLWebViewInteractorInfo>();
    _interactors["storage"] = std::make_shared<LMLWebViewInteractorStorage>();
}

// ---- Page operations

void LMLWebView::loadRequest(const pf::URLRequest& request)
{
    // The request is kept as the home page the black button returns to, and the button is reset to
    // its home image for it.
    _orgRequest = request;
    _isHomeIcon = true;
    _justPressedBlackButton = false;
    _refreshBlackButtonImage();
    // Re-reads the kit origins, so an origin added through addKitOrigin since setup applies from
    // this load on.
    _webView->setTrustedOrigins(LMLWebViewOrigins::kitOrigins());
    _webView->loadRequest(request);
}

// Unlike loadRequest, this leaves the stored home request and the black button unchanged.
void LMLWebView::loadHTMLString_baseURL(const std::string& html, const std::optional<pf::URL>& baseURL)
{
    _webView->loadHTMLString_baseURL(html, baseURL);
}

void LMLWebView::loadData_MIMEType_textEncodingName_baseURL(const pf::Data& data, const std::string& mimeType, const std::string& encoding,
                                                           const std::optional<pf::URL>& baseURL)
{
    _webView->loadData_MIMEType_textEncodingName_baseURL(data, mimeType, encoding, baseURL);
}

void LMLWebView::reload() { _webView->reload(); }
void LMLWebView::stopLoading() { _webView->stopLoading(); }
void LMLWebView::goBack() { _webView->goBack(); }
void LMLWebView::goForward() { _webView->goForward(); }
std::optional<pf::URLRequest> LMLWebView::request() const { return _webView->request(); }
bool LMLWebView::canGoBack() const { return _webView->canGoBack(); }
bool LMLWebView::canGoForward() const { return _webView->canGoForward(); }
bool LMLWebView::isLoading() const { return _webView->isLoading(); }
bool LMLWebView::scalesPageToFit() const { return _webView->scalesPageToFit(); }
void LMLWebView::setScalesPageToFit(bool scales) { _webView->setScalesPageToFit(scales); }

void LMLWebView::evaluateJavaScriptWithoutWaiting(const std::string& script) { _webView->evaluateJavaScriptWithoutWaiting(script); }

pf::WebOrigin LMLWebView::shownPageOrigin() const
{
    auto shown = _webView->request();
    // An empty origin when nothing has been requested yet, so runPageScript only matches an origin
    // that is itself empty.
    return shown ? pf::WebOrigin::ofDocumentURL(shown->url()) : pf::WebOrigin {};
}

// Ignores the argument: the dialog always appears animated.
void LMLWebView::show(bool /*animated*/) { LMLDialogView::show(true); }

// ---- Layout

pf::Rect LMLWebView::_frameForContent() const
{
    pf::Rect b = bounds();
    // The part hidden by the on-screen keyboard is taken off the bottom, so the toolbar and page
    // stay above it.
    b.size.height -= pf::Keyboard::coveredHeight(*this);
    return b;
}

pf::Rect LMLWebView::_frameForToolbar() const
{
    double barHeight = lml_bar_height_for_orientation();
    pf::Rect b = _frameForContent();
    // Pad layouts put the toolbar at the top; elsewhere it sits at the bottom of the visible
    // content, right above any keyboard.
    if (LMLDeviceInfo::isPadUI())
        return { 0, 0, b.width(), barHeight };
    return { 0, b.maxY() - barHeight, b.width(), barHeight };
}

pf::Rect LMLWebView::_frameForWebView() const
{
    pf::Rect b = _frameForContent();
    // With the toolbar hidden or not yet built, the page takes the whole content area.
    if (!_toolbar || _toolbar->isHidden())
        return b;
    double toolbarHeight = _frameForToolbar().height();
    if (LMLDeviceInfo::isPadUI())
        return { 0, toolbarHeight, b.width(), b.height() - toolbarHeight };
    return { 0, 0, b.width(), b.height() - toolbarHeight };
}

pf::Rect LMLWebView::_frameForBlackButton() const
{
    pf::Rect page = _frameForWebView();
    pf::Size size = _blackButton ? _blackButton->bounds().size : pf::Size { 30, 30 };
    // Bottom-left corner of the page, inset 5 points. Example: page from y 0, 436 high, button 30
    // high gives y = 436 - 5 - 30 = 401.
    return { 5, page.y() + page.height() - 5 - size.height, size.width, size.height };
}

pf::Rect LMLWebView::_frameForLoadingBar() const
{
    pf::Rect page = _frameForWebView();
    // A 120 x 30 bar centred across the page above the bottom margin. Example: width 320 gives x =
    // (320 - 120) / 2 = 100.
    return { (page.width() - 120) * 0.5, page.maxY() - bottomMargin() - 30, 120, 30 };
}

pf::Rect LMLWebView::_frameForPromptView(const std::string& text) const
{
    // Empty text keeps the current frame, or a zero rectangle if no prompt view exists yet.
    if (text.empty())
        return _promptView ? _promptView->frame() : pf::Rect();
    pf::Rect page = _frameForWebView();
    // Measured on one line no wider than 0.8 of the dialog: a longer text is cut, never wrapped.
    pf::Size s = pf::TextLayout::sizeOfText(text, pf::TextStyle { pf::Font::systemFontOfSize(15), pf::LineBreakMode::WordWrap, pf::TextAlignment::Left, 1 },
                                            0.8 * frame().width());
    // Pads the text by 12 points across and 8 down, centres it and sets it above the bottom
    // margin. Example: text 100 x 18 on a page 320 wide and 480 high, phone margin 0.1: 112 x 26
    // at x 104, y 453.9.
    return { (page.width() - (s.width + 12)) * 0.5, page.height() - (s.height + 8) - bottomMargin(), s.width + 12, s.height + 8 };
}

// 65% of the dialog width, rounded down, by 23 points: 768 wide gives 499.
pf::Size LMLWebView::_sizeForTitle() const { return { std::floor(0.65 * bounds().width()), 23 }; }

void LMLWebView::layoutSubviews()
{
    LMLDialogView::layoutSubviews();
    // layoutSubviews can run before _setupByWebView has built the subviews; without this guard the
    // toolbar and button below would be null.
    if (!_webView)
        return;
    _toolbar->setFrame(_frameForToolbar());
    _webView->setFrame(_frameForWebView());
    // The floating button is the way out when the toolbar is hidden, so it shows exactly when the
    // toolbar does not.
    _blackButton->setHidden(!_toolbar->isHidden());
    _blackButton->setFrame(_frameForBlackButton());
    if (_loadingbar)
        placeGlass(_loadingbar, _frameForLoadingBar());
    if (_promptView)
        placeGlass(_promptView, _frameForPromptView(_prompt));
}

void LMLWebView::_addObservers()
{
    LMLDialogView::_addObservers();
    // Every keyboard change lays out at once, so _frameForContent's keyboard height is applied
    // straight away.
    keyboardFollower_.start(weak_from_this(), [this] {
        setNeedsLayout();
        layoutIfNeeded();
    });
}

void LMLWebView::_removeObservers()
{
    LMLDialogView::_removeObservers();
    keyboardFollower_.stop();
}

// ---- Chrome

void LMLWebView::_buildToolbar()
{
    // The toolbar items hold this view only weakly, so they do not keep a closed dialog alive.
    std::weak_ptr<LMLWebView> weak = selfWebView();
    // Turns a member function into an item handler that does nothing once the view is gone.
    auto on = [weak](void (LMLWebView::*action)()) {
        return [weak, action](pf::BarButtonItem&) {
            if (auto self = weak.lock())
                ((*self).*action)();
        };
    };
    _goBackItem = pf::BarButtonItem::initWithImage_style(imageOf(LMLWebViewImage::Back, 1), pf::BarButtonItemStyle::Plain, on(&LMLWebView::goBack));
    _goForwardItem = pf::BarButtonItem::initWithImage_style(imageOf(LMLWebViewImage::Forward, 1), pf::BarButtonItemStyle::Plain,
                                                            on(&LMLWebView::goForward));
    // Refresh and stop share one slot in the toolbar; each handler also checks the loading state,
    // so a tap on the stale item does nothing.
    _refreshItem = pf::BarButtonItem::initWithBarButtonSystemItem(pf::BarButtonSystemItem::Refresh, [weak](pf::BarButtonItem&) {
        if (auto self = weak.lock(); self && !self->isLoading())
            self->reload();
    });
    _stopRefreshItem = pf::BarButtonItem::initWithBarButtonSystemItem(pf::BarButtonSystemItem::Stop, [weak](pf::BarButtonItem&) {
        if (auto self = weak.lock(); self && self->isLoading())
            self->stopLoading();
    });
    _operationItem = pf::BarButtonItem::initWithBarButtonSystemItem(pf::BarButtonSystemItem::Action, on(&LMLWebView::_showOperation));
    _closeItem = pf::BarButtonItem::initWithTitle_style("关闭", pf::BarButtonItemStyle::Bordered, on(&LMLWebView::_closeAction));
    // Back, forward and the operation menu stay disabled until _updateToolbarState reads the
    // page's state.
    _goBackItem->setEnabled(false);
    _goForwardItem->setEnabled(false);
    _operationItem->setEnabled(false);

    _toolbar = std::make_shared<pf::Toolbar>(lml_application_frame_bounds());
    _toolbar->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleTopMargin);
    using Item = pf::BarButtonItem;
    std::vector<std::shared_ptr<Item>> items;
    // Pad layouts add a centred title label showing kSlogan at first and put close on the left;
    // the other layout has no title and puts close on the right of a black translucent bar.
    if (LMLDeviceInfo::isPadUI()) {
        pf::Size titleSize = _sizeForTitle();
        auto label = std::make_shared<pf::Label>(pf::Rect { 0, 0, titleSize.width, titleSize.height });
        label->setTextAlignment(pf::TextAlignment::Center);
        label->setBackgroundColor(pf::Color::clear());
        label->setFont(pf::Font::boldSystemFontOfSize(20));
        label->setTextColor(pf::Color::rgba(113 / 255.0, 120 / 255.0, 128 / 255.0));
        label->setShadowColor(pf::Color::rgba(229 / 255.0, 231 / 255.0, 235 / 255.0));
        label->setShadowOffset({ 0, 1 });
        label->setText(kSlogan);
        _titleItem = Item::initWithCustomView(label);
        items = { Item::fixedSpace(-5), _closeItem, Item::fixedSpace(15), _goBackItem, Item::fixedSpace(24), _goForwardItem,
                  Item::flexibleSpace(), _titleItem, Item::flexibleSpace(), _refreshItem, Item::fixedSpace(15), _operationItem,
                  Item::fixedSpace(24) };
        _toolbar->setBarStyle(pf::BarStyle::Default);
    } else {
        // Without a title item _updateToolbarTitle returns at once, so page titles show only on
        // pad layouts.
        _titleItem.reset();
        items = { Item::fixedSpace(5), _goBackItem, Item::flexibleSpace(), _goForwardItem, Item::flexibleSpace(), _refreshItem,
                  Item::flexibleSpace(), _operationItem, Item::flexibleSpace(), _closeItem, Item::fixedSpace(-5) };
        _toolbar->setBarStyle(pf::BarStyle::Black);
        _toolbar->setTranslucent(true);
    }
    _toolbar->setItems_animated(items, false);
}

void LMLWebView::_updateToolbarTitle()
{
    // The title the view already has: asking the page would hold the main thread while its
    // process is busy.
    if (!_titleItem)
        return;
    // An empty title leaves the last one shown.
    std::string title = _webView->title();
    if (title.empty())
        return;
    if (auto label = std::dynamic_pointer_cast<pf::Label>(_titleItem->customView()))
        label->setText(title);
}

void LMLWebView::_updateToolbarState()
{
    _updateToolbarTitle();
    bool loading = isLoading();
    auto items = _toolbar->items();
    // Swaps the refresh and stop items in place; std::replace compares the shared pointers, so it
    // matches that exact item and does nothing if it is absent.
    const auto& from = loading ? _refreshItem : _stopRefreshItem;
    const auto& to = loading ? _stopRefreshItem : _refreshItem;
    std::replace(items.begin(), items.end(), from, to);
    _toolbar->setItems_animated(items, true);
    _goBackItem->setEnabled(canGoBack());
    _goForwardItem->setEnabled(canGoForward());
    // Copy and open-in-browser act on the shown URL, so they are offered only once a load has
    // finished.
    _operationItem->setEnabled(!loading);
    _setContentIsLoading(loading);
}

std::shared_ptr<pf::View> LMLWebView::makeGlassView(const pf::Rect& frame) const
{
    auto view = std::make_shared<pf::View>(frame);
    view->setBackgroundColor(kGlassColor);
    view->setClipsToBounds(true);
    // Corner radius is 10% of the height, at least 5: the 30-point loading bar gets 5.
    view->layer()->setCornerRadius(std::max(0.1 * frame.height(), 5.0));
    return view;
}

void LMLWebView::animateGlass(const std::shared_ptr<pf::View>& view, bool show, const pf::Rect& frame)
{
    bool pad = LMLDeviceInfo::isPadUI();
    // The view squeezed to zero height on its own bottom edge, where it starts when shown and ends
    // when hidden on phones.
    pf::Rect collapsed { frame.x(), frame.maxY(), frame.width(), 0 };
    if (show) {
        // Showing a view that is already attached does nothing, so repeated calls do not restart
        // the animation.
        if (view->superview())
            return;
        addSubview(view);
        // Pads fade the view in over 0.5 seconds; phones grow it upward from its bottom edge over
        // 0.3 seconds.
        if (pad) {
            view->setAlpha(0);
            pf::View::animateWithDuration(0.5, [view] { view->setAlpha(1); });
        } else {
            view->setFrame(collapsed);
            pf::View::animateWithDuration(0.3, [view, frame] { view->setFrame(frame); });
        }
        return;
    }
    // Hiding a view that is not attached does nothing.
    if (!view->superview())
        return;
    pf::View::animateWithDuration(
        0.2,
        [view, pad, collapsed] {
            if (pad)
                view->setAlpha(0);
            else
                view->setFrame(collapsed);
        },
        [view, pad, frame](bool) {
            // After the 0.2-second fade or collapse, the view is detached and its alpha and full
            // frame are restored, so the next show starts from a whole view.
            view->removeFromSuperview();
            if (pad)
                view->setAlpha(1);
            view->setFrame(frame);
        });
}

void LMLWebView::placeGlass(const std::shared_ptr<pf::View>& view, const pf::Rect& frame)
{
    // A view sliding out has no height left (phones) or no alpha (pads) in its end state.
    if (view->superview() && view->frame().height() > 0 && view->alpha() > 0 && view->frame() != frame)
        view->setFrame(frame);
}

void LMLWebView::setLoadingbar(bool hidden)
{
    // Remembered so a loading bar built later by _setContentIsLoading starts with this visibility.
    loadingbarHidden_ = hidden;
    if (_loadingbar)
        _loadingbar->setHidden(hidden);
    requestLayoutAndDisplay();
}

void LMLWebView::_setContentIsLoading(bool loading)
{
    // The loading bar is built the first time a load starts and kept for later loads.
    if (!_loadingbar) {
        pf::Rect first = _frameForToolbar();
        _loadingbar = makeGlassView(first);
        _loadingbar->setAutoresizingMask(pf::AutoresizingFlexibleLeftMargin | pf::AutoresizingFlexibleRightMargin
                                         | pf::AutoresizingFlexibleTopMargin | pf::AutoresizingFlexibleBottomMargin);
        auto indicator = std::make_shared<pf::ActivityIndicatorView>(pf::ActivityIndicatorViewStyle::White);
        indicator->setAutoresizingMask(_loadingbar->autoresizingMask());
        indicator->setCenter({ 0.15 * first.width(), 0.5 * first.height() });
        indicator->startAnimating();
        _loadingbar->addSubview(indicator);
        auto label = std::make_shared<pf::Label>(pf::Rect { 0, 0, 80, 20 });
        label->setText("正在加载...");
        label->setTextColor(pf::Color::white());
        label->setBackgroundColor(pf::Color::clear());
        label->setFont(pf::Font::systemFontOfSize(14));
        label->setTextAlignment(pf::TextAlignment::Center);
        // Shown beside the indicator inside the small bar.
        label->setCenter({ 0.6 * first.width(), 0.5 * first.height() });
        _loadingbar->addSubview(label);
        // The bar now has its own 120 x 30 frame.
        _loadingbar->setFrame(_frameForLoadingBar());
        _loadingbar->setHidden(loadingbarHidden_);
        // Final places inside the 120 x 30 bar: indicator centred at x 22 and label at x 72, both
        // at half height, replacing the centres set from the toolbar's size above.
        indicator->setCenter({ 22, 15 });
        label->setCenter({ 72, 15 });
    }
    // Placed again on every call, since the page frame may have changed since the bar was built.
    pf::Rect frame = _frameForLoadingBar();
    _loadingbar->setFrame(frame);
    animateGlass(_loadingbar, loading, frame);
}

void LMLWebView::_setPrompt(const std::string& prompt)
{
    // An empty prompt keeps the label's current text.
    if (prompt.empty() || !_promptView)
        return;
    for (const auto& subview : _promptView->subviews())
        if (subview->tag() == kPromptLabelTag)
            if (auto label = std::dynamic_pointer_cast<pf::Label>(subview))
                label->setText(prompt);
}

void LMLWebView::_setPromptHidden(bool hidden)
{
    if (!_promptView) {
        pf::Rect f = frame();
        // Starts at 80% of the dialog's width along its bottom tenth, with placeholder text, until
        // _frameForPromptView sizes it for a prompt.
        _promptView = makeGlassView({ 0.1 * f.width(), 0.9 * f.height(), 0.8 * f.width(), 0.1 * f.height() });
        auto label = std::make_shared<pf::Label>(_promptView->bounds());
        label->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
        label->setTag(kPromptLabelTag);
        label->setTextColor(pf::Color::white());
        label->setBackgroundColor(pf::Color::clear());
        label->setFont(pf::Font::systemFontOfSize(15));
        label->setTextAlignment(pf::TextAlignment::Center);
        label->setText("提示语...");
        _promptView->addSubview(label);
    }
    _setPrompt(_prompt);
    pf::Rect frame = _frameForPromptView(_prompt);
    // A hide on an attached view keeps its current frame, so the collapse animates from where the
    // prompt really is.
    if (!hidden || !_promptView->superview())
        _promptView->setFrame(frame);
    animateGlass(_promptView, !hidden, frame);
}

void LMLWebView::showPrompt_duration(const std::string& prompt, double seconds)
{
    _prompt = prompt;
    _setPromptHidden(false);
    // A new prompt cancels the previous timer, so it gets its whole duration and an older timer
    // cannot hide it early.
    if (promptTimer_)
        promptTimer_->invalidate();
    std::weak_ptr<LMLWebView> weak = selfWebView();
    // One-shot: it fires once after the given seconds and holds the view only weakly.
    promptTimer_ = pf::Timer::scheduledTimerWithTimeInterval(seconds, false, [weak](pf::Timer&) {
        if (auto self = weak.lock())
            self->_setPromptHidden(true);
    });
}

void LMLWebView::hidePromptView() { _setPromptHidden(true); }

void LMLWebView::setToolbar(bool hidden)
{
    _toolbar->setHidden(hidden);
    requestLayoutAndDisplay();
}

void LMLWebView::_refreshBlackButtonImage()
{
    // Home image while a home request can be loaded, close image otherwise; both come from
    // buttonImage's shared pair.
    if (_blackButton)
        _blackButton->setImage_forState(buttonImage(isHomeIcon()), pf::ControlStateNormal);
}

void LMLWebView::_blackButtonPressed()
{
    // With no home page to go to (a page given as HTML, an empty request) the button closes: the
    // player always has a way out, also with the toolbar hidden.
    if (!isHomeIcon()) {
        hideWithAnimation(transition());
        return;
    }
    // The home page's load turns the button to the close image once it starts; one that is refused
    // (or fails before it starts) within kHomeStartWait leaves the home image, and the next tap
    // goes home again. One neither started nor refused within kHomeStartWait (its page holds the
    // web process, which then asks nothing, or keeps it busy, which asks late) shows the close
    // image all the same, and a later refusal leaves it: the way out never waits on the page.
    _justPressedBlackButton = true;
    // A second tap restarts the wait, so only the latest tap's timer can turn the button to close.
    if (homeStartTimer_)
        homeStartTimer_->invalidate();
    std::weak_ptr<LMLWebView> weak = selfWebView();
    homeStartTimer_ = pf::Timer::timerWithTimeInterval(kHomeStartWait, false, [weak](pf::Timer&) {
        auto self = weak.lock();
        // Skipped when _justPressedBlackButton has been cleared, as loadRequest does, so a new
        // load is not switched to the close image.
        if (!self || !self->_justPressedBlackButton)
            return;
        self->_isHomeIcon = false;
        self->_refreshBlackButtonImage();
    });
    // Built unscheduled and added to the main run loop in its common modes, so it is counted from
    // here whatever mode the run loop is in.
    pf::RunLoop::main().addTimer(homeStartTimer_, pf::kRunLoopCommonModes);
    _webView->loadRequest(*_orgRequest);
}

void LMLWebView::_closeAction() { hideWithAnimation(transition()); }

void LMLWebView::_showOperation()
{
    // Built once with cancel and two choices, which arrive as indexes 0 and 1 in
    // actionSheet_clickedButtonAtIndex.
    if (!_operationActionSheet) {
        _operationActionSheet = pf::ActionSheet::initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
            "", std::weak_ptr<pf::ActionSheetDelegate>(selfWebView()), std::string("取消"), std::nullopt,
            { "拷贝链接", "Safari打开此网页" });
    }
    // A tap while the sheet is already up does not show it a second time.
    if (!_operationActionSheet->isVisible())
        _operationActionSheet->showFromBarButtonItem_animated(*_operationItem, true);
}

void LMLWebView::actionSheet_clickedButtonAtIndex(pf::ActionSheet& /*sheet*/, int buttonIndex)
{
    // With no request shown, no choice does anything.
    auto shown = request();
    if (!shown)
        return;
    // Index 0 copies the shown URL; index 1 opens it in another app if the system can open it; any
    // other index, such as cancel, does nothing.
    if (buttonIndex == 0)
        pf::Pasteboard::generalPasteboard()->setString(shown->url().absoluteString());
    else if (buttonIndex == 1) {
        auto& app = pf::Application::sharedApplication();
        if (app.canOpenURL(shown->url()))
            app.openURL(shown->url());
    }
}

// ---- Hooks

void LMLWebView::_deviceOrientationDidChange(const pf::Notification& notification)
{
    LMLDialogView::_deviceOrientationDidChange(notification);
    int o = lml_status_bar_orientation();
    // Status bar values 1 or 2 run the portrait script and 3 or 4 the landscape one; either runs
    // only if set and only while a page of the recorded origin is shown.
    if ((o == 1 || o == 2) && !_portraitJavaScript.empty())
        runPageScript(_portraitJavaScript, _orientationScriptOrigin);
    else if ((o == 3 || o == 4) && !_landscapeJavaScript.empty())
        runPageScript(_landscapeJavaScript, _orientationScriptOrigin);
}

void LMLWebView::_appWillEnterForeground(const pf::Notification& notification)
{
    LMLDialogView::_appWillEnterForeground(notification);
    // The wake-up script runs only if set, under the same origin check as the orientation scripts.
    if (!_awakeJavaScript.empty())
        runPageScript(_awakeJavaScript, _awakeScriptOrigin);
}

void LMLWebView::_didDismissFromView(const std::shared_ptr<pf::View>& view)
{
    // Clears the system network activity indicator before the page is closed.
    pf::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
    // The closed dialog's page runs nothing more, whoever keeps the dialog for its next showing.
    _webView->closePage();
    LMLDialogView::_didDismissFromView(view);
}

void LMLWebView::runPageScript(const std::string& script, const pf::WebOrigin& origin)
{
    // A script is run only in a page of the origin it was recorded for, so a script set by one
    // site never runs after the view has moved to another.
    if (LMLWebViewOrigins::sameOrigin(shownPageOrigin(), origin))
        evaluateJavaScriptWithoutWaiting(script);
}
