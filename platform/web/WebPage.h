#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TextInput.h"
#include "platform/web/WebPageOptionMenu.h"
#include "platform/web/WebViewDelegate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

class Image;

// Errors of the web layer itself; a stopped or replaced load fails with NSURLErrorDomain's
// Cancelled (-999) and an unknown scheme with UnsupportedURL (-1002), as URL loading does. A page
// whose server cannot be reached, or whose answer breaks off, fails with URL loading's own error
// (CannotFindHost, CannotConnectToHost, NetworkConnectionLost, ...).
inline constexpr const char* kWebViewErrorDomain = "PFWebViewErrorDomain";
namespace WebViewErrorCode {
inline constexpr long NoDisplay = 1;          // the engine has no display to run on
inline constexpr long WebProcessTerminated = 2; // the page's process ended; the next load starts another
inline constexpr long FileAccessRefused = 3;  // a file: load that is not the delegate's choice
inline constexpr long LoadFailed = 4;         // the engine's own failure (its message is the description)
} // namespace WebViewErrorCode

// Errors every engine reports alike.
Error webViewError(long code, const std::string& description, const std::string& url);
Error cancelledLoadError(const std::string& url);
Error unsupportedURLError(const std::string& url);
Error timedOutLoadError(const std::string& url);

// A page dialog (alert, confirm, prompt) the page opened.
struct WebPageDialog {
    enum class Kind { Alert, Confirm, Prompt };
    Kind kind = Kind::Alert;
    std::string message;
    std::string defaultText; // prompts
};

// What a page tells the view that shows it. Called on the main thread; the view orders and
// delivers these to its delegate. An engine calls its client from the main thread only and
// never after the page is gone.
class WebPageClient {
public:
    virtual ~WebPageClient() = default;
    // A navigation is about to start: answer(true) lets it go on. The answer may come later.
    virtual void pageShouldStart(const URLRequest& request, const WebNavigationInfo& info, std::function<void(bool)> answer) = 0;
    // A main-frame load started. `byUser`: the navigation that started it was the player's in the
    // page (the engine's user-gesture fact: a tapped link, a form sent, a script run by such a tap);
    // never one the page or its frames start by themselves (a script's redirect, a timer, meta
    // refresh), nor the view's own loads (load, reload, back, forward).
    virtual void pageDidStart(bool byUser) = 0;
    virtual void pageDidFinish() = 0;
    virtual void pageDidFail(const Error& error) = 0;
    // A dialog: answer(accepted, text) closes it.
    virtual void pageDialog(const WebPageDialog& dialog, std::function<void(bool accepted, const std::string& text)> answer) = 0;
    // The page opened a list of options (a <select>'s): the view shows it, and answers once:
    // choose(index of an item) with the item the player took, choose(nullopt) when the list closed
    // without a choice. A newer list replaces it; pageDidCloseOptionMenu tells that the page closed
    // it itself (its element went, its process ended), after which an answer does nothing.
    virtual void pageShowOptionMenu(const WebPageOptionMenu& menu, std::function<void(std::optional<size_t> chosen)> choose) = 0;
    virtual void pageDidCloseOptionMenu() = 0;
    // New pixels of the page (at the screen's scale) are ready to be drawn.
    virtual void pageDidDraw(std::shared_ptr<Image> image) = 0;
    // The page's scrollable size in points changed.
    virtual void pageDidChangeContentSize(Size size) = 0;
    // Whether an editable element (a text field or area, editable content) of the page, in any of
    // its frames, is being edited. True only as the answer to the player's tap (WebPage::tap) on
    // the focused element: never for a focus the page gives by itself, nor for an event the page
    // makes (a script's mouseup, click, focus or touchend). False after a tap elsewhere, as soon
    // as the focus leaves such an element, and when its document goes.
    virtual void pageDidUpdateEditing(bool editing) = 0;
};

// One view's page in a web engine. Main thread only.
class WebPage {
public:
    virtual ~WebPage() = default;

    virtual void loadRequest(const URLRequest& request) = 0;
    virtual void loadData(const Data& data, const std::string& mimeType, const std::string& encoding,
                          const std::optional<URL>& baseURL) = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual bool isLoading() const = 0;
    // The request of the page shown (or loading), none before the first load.
    virtual std::optional<URLRequest> request() const = 0;
    virtual std::string title() const = 0;

    // Runs a script and waits for its result as text, a bounded while (see WebView).
    virtual std::string evaluateScript(const std::string& script) = 0;
    // Runs a script after those given before; its result is dropped.
    virtual void evaluateScriptWithoutWaiting(const std::string& script) = 0;
    // Runs a script after those given before, without waiting: `completion` gets its result as
    // evaluateScript gives it, from the main run loop, or none when the page gives no answer (the
    // script threw, the page's process ended). Never called once the page has gone.
    virtual void evaluateScriptThen(const std::string& script, std::function<void(std::optional<std::string>)> completion) = 0;

    // The page's size in points.
    virtual void setSize(Size size) = 0;
    virtual void setScalesPageToFit(bool /*scales*/) { }
    virtual void setMediaPlayback(bool /*inline*/, bool /*requiresUserAction*/) { }
    // The player's tap, in points of the page's viewport: a click in the page, the only input
    // whose answer may tell editing (WebPageClient::pageDidUpdateEditing).
    virtual void tap(Point /*point*/) { }
    // The player put the keyboard down: the page's focused editable element loses the focus, and
    // nothing the page does raises the keyboard again before the player's next tap on a field.
    virtual void endEditing() { }
    // Scrolls the page to an offset, in points.
    virtual void scrollTo(Point /*offset*/) { }
    // Committed text and editing keys for the focused element of the page.
    virtual void insertText(const std::string& /*text*/) { }
    virtual void editingKey(EditingKey /*key*/) { }
    // Whether the page's own background is drawn (off: transparent where the page draws nothing).
    virtual void setDrawsBackground(bool /*draws*/) { }
    // The schemes of the page's calls to native code (lower case) and the origins whose documents
    // name themselves on those calls (see WebView::setBridgeSchemes).
    virtual void setBridge(const std::vector<std::string>& schemes, const std::vector<WebOrigin>& trustedOrigins) = 0;
};

// Whether the URL's scheme is one of the (lower-case) bridge schemes.
bool isBridgeURL(const std::vector<std::string>& schemes, const URL& url);

// Makes pages. The web view asks the current engine when it is made.
class WebEngine : public std::enable_shared_from_this<WebEngine> {
public:
    virtual ~WebEngine() = default;
    virtual std::unique_ptr<WebPage> makePage(WebPageClient& client) = 0;
    // Starts, ahead of the first page, what pages will need, in steps on the main run loop, so
    // that the first web view opens sooner: for the program's idle time. Nothing for an engine
    // with nothing to start. Main thread only.
    virtual void warmUp() { }
};

} // namespace pf
