#pragma once

#include "platform/net/URLRequest.h"
#include "platform/web/BridgeNavigations.h"
#include "platform/web/WebViewDelegate.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// The bridge calls of one WebKit view: navigations to the schemes a page calls native code with,
// reported with the origin of the document that made the call and the main frame's committed
// origin, and never loaded.
//
//  - Each bridge scheme is registered with the view's web context as a URI scheme and as secure
//    (an https page may frame it), once per context and scheme, so views sharing a context share
//    the registration.
//  - The policy decision drops a call in a new window or reached by a redirect and lets every
//    other one go on to the engine's request for the URL (admitNavigation). That request carries
//    the Referer the engine set for the document that started it, whose origin is the caller's;
//    no Referer (about:, data:, blob: documents, a page asking for none) leaves it unknown. The
//    request is always finished as cancelled, so the page stays. Which request answers which
//    navigation is BridgeNavigations' rule: a navigation's own request, once; a request that no
//    navigation made (an image, a fetch) is refused unreported, and a navigation whose request
//    never came is forgotten at the main frame's next commit or after a few seconds.
//  - An https page sends no Referer to a custom scheme. A user script run at document start in
//    every frame, in a world of its own, adds a referrer policy of origin-when-cross-origin to the
//    documents of the trusted origins only, so a trusted https document names itself and a foreign
//    one stays unknown.
//  - The main frame's origin is the one committed at the last load-committed event (the view's
//    URI may already show the next URL while a load is provisional).
class WebKitBridge {
public:
    // Called for each call, on the main thread inside GLib's dispatch.
    using Report = std::function<void(const URLRequest& request, const WebNavigationInfo& info)>;

    WebKitBridge(WebKitWebView* view, Report report);
    ~WebKitBridge();
    WebKitBridge(const WebKitBridge&) = delete;
    WebKitBridge& operator=(const WebKitBridge&) = delete;

    // Lower-case schemes and the origins whose documents name themselves.
    void configure(const std::vector<std::string>& schemes, const std::vector<WebOrigin>& trustedOrigins);
    bool isBridgeURI(const char* uri) const;

    // The policy decision for a navigation to a bridge URL: whether it goes on to the scheme's
    // request (never for a new window or a redirect).
    bool admitNavigation(WebKitNavigationAction* action, bool newWindow);

    // Whether a main-frame load that starts with the view at this URI may be a call's: the view's
    // URI does not change for one, so it is still the committed document's.
    bool mayBeCall(const char* activeURI) const;

    // The main frame committed a document at this URL.
    void didCommit(const char* uri);
    const WebOrigin& mainFrameOrigin() const { return mainFrameOrigin_; }

    // Adds the engine's header fields to a request of ours.
    static void copyHeaders(SoupMessageHeaders* headers, URLRequest& request);
    // A request of the engine as ours: URL, method and headers (none for a URL we cannot read).
    static std::optional<URLRequest> requestOf(WebKitURIRequest* request);

    // The user script's source for these trusted origins.
    static std::string referrerScript(const std::vector<WebOrigin>& trustedOrigins);

private:
    static void registerScheme(WebKitWebContext* context, const std::string& scheme);
    static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer);
    void handle(WebKitURISchemeRequest* request);

    WebKitWebView* view_;
    Report report_;
    std::vector<std::string> schemes_;
    WebKitUserScript* script_ = nullptr;
    BridgeNavigations navigations_;
    std::optional<URL> committedURL_;
    std::string committedURI_;
    WebOrigin mainFrameOrigin_;
};

} // namespace pf
