#pragma once

#include "platform/foundation/Error.h"
#include "platform/net/URLRequest.h"

#include <optional>
#include <string>

namespace pf {

class WebView;

// What caused a navigation (the numbers callers compare with).
enum class WebViewNavigationType : int {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

// The origin (scheme, host, port) of a document. Empty when nobody could tell: callers deciding
// whether a page may call native code count an unknown origin as foreign.
struct WebOrigin {
    std::string scheme;
    std::string host;
    int port = 0; // 0: the scheme's default

    bool isKnown() const { return !scheme.empty(); }
    // The origin of a URL ("http", "127.0.0.1", 8080); unknown for a URL without scheme.
    static WebOrigin ofURL(const URL& url);
    // The origin a document at this URL has of its own: unknown for about:, data:, blob: and
    // javascript: documents (their origin is opaque or borrowed) and for URLs without scheme.
    static WebOrigin ofDocumentURL(const URL& url);
    // "scheme://host[:port]", "" when unknown.
    std::string toString() const;
    friend bool operator==(const WebOrigin&, const WebOrigin&) = default;
};

// Who started a navigation, for the delegate's decision.
struct WebNavigationInfo {
    enum class OriginSource {
        Engine,  // the engine said which document started it
        Referer, // the request's Referer told (for a bridge call: the one the engine set itself)
        Unknown, // nobody told: count it as foreign
    };
    WebViewNavigationType type = WebViewNavigationType::Other;
    // Whether the navigation targets the main frame; none where the engine does not tell.
    std::optional<bool> mainFrame;
    // The document that started it and how that was learnt.
    WebOrigin origin;
    OriginSource originSource = OriginSource::Unknown;
    // The URL of the page shown in the view when the navigation began (none before the first).
    std::optional<URL> pageURL;
    // The origin of the document committed in the main frame when the navigation began; unknown
    // before the first commit and for documents without one of their own (about:, data:, blob:).
    WebOrigin mainFrameOrigin;
    // A tap or a key of the user caused it.
    bool userGesture = false;
};

// Told of a web view's navigations and main-frame loads, on the main thread. Not retained by the
// view. Every operation is optional.
//
// should-start is asked for every navigation of every frame and any scheme before anything loads;
// NO stops it silently. A call to one of the view's bridge schemes (WebView::setBridgeSchemes) is
// asked once, with who made it, and never loads whatever the answer. did-start, did-finish and did-fail come for main-frame loads only, once
// each per load (a frame's own load is not reported); a load that is stopped or replaced by
// another fails with NSURLErrorDomain -999. At did-start, WebView::loadStartedByUser tells whether
// the player started the load in the page.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // The short form, which the long form calls by default.
    virtual bool webView_shouldStartLoadWithRequest_navigationType(WebView& /*webView*/, const URLRequest& /*request*/,
                                                                   WebViewNavigationType /*type*/)
    {
        return true;
    }
    // With who started it; override this one to see frames and origins.
    virtual bool webView_shouldStartLoadWithRequest_navigationInfo(WebView& webView, const URLRequest& request,
                                                                   const WebNavigationInfo& info)
    {
        return webView_shouldStartLoadWithRequest_navigationType(webView, request, info.type);
    }
    virtual void webViewDidStartLoad(WebView& /*webView*/) { }
    virtual void webViewDidFinishLoad(WebView& /*webView*/) { }
    virtual void webView_didFailLoadWithError(WebView& /*webView*/, const Error& /*error*/) { }
};

} // namespace pf
