/*
 * Routes one view's bridge calls: the bridge hangs itself on its view under kBridgeKey, so the
 * static scheme handler, registered once per web context and scheme, finds the right bridge.
 * admitNavigation records each allowed navigation in navigations_. When the engine's request for
 * the URL arrives, handle finishes it as cancelled and reports it only if BridgeNavigations pairs
 * it with a recorded navigation. didCommit supplies the page URL and main-frame origin that each
 * report carries, and configure swaps the referrer user script.
 */
#include "platform/web/WebKitBridge.h"

#include "platform/web/WebPage.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

// Last: the web engine's calls go through the library loaded on first use.
#include "platform/web/WebKitCalls.h"

namespace pf {

namespace {

// The bridge a web view's scheme requests go to.
constexpr const char* kBridgeKey = "pf-web-bridge";

// Gives nothing for a null pointer as well as for text URL parsing rejects.
std::optional<URL> parse(const char* text) { return text ? URL::URLWithString(text) : std::nullopt; }

// The schemes registered so far, per web context (main thread only).
std::map<WebKitWebContext*, std::set<std::string>>& registeredSchemes()
{
    // Allocated and never freed. Entries are keyed by context pointer and never removed.
    static auto* registered = new std::map<WebKitWebContext*, std::set<std::string>>;
    return *registered;
}

// Origins go into the script as string literals: only the characters an origin is made of.
bool safeInScript(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ':' || c == '/'
            || c == '-' || c == '[' || c == ']';
    });
}

} // namespace

WebKitBridge::WebKitBridge(WebKitWebView* view, Report report)
    : view_(view), report_(std::move(report)),
      // The engine's requests come in real time, also in tests on pf::Clock's virtual time.
      navigations_([] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); })
{
    // onSchemeRequest finds this bridge through the key; the destructor clears it, so later
    // requests for the view get the unsupported-URL error.
    g_object_set_data(G_OBJECT(view_), kBridgeKey, this);
}

WebKitBridge::~WebKitBridge()
{
    g_object_set_data(G_OBJECT(view_), kBridgeKey, nullptr);
    if (script_) {
        webkit_user_content_manager_remove_script(webkit_web_view_get_user_content_manager(view_), script_);
        webkit_user_script_unref(script_);
    }
}

std::string WebKitBridge::referrerScript(const std::vector<WebOrigin>& trustedOrigins)
{
    std::string list;
    for (const auto& origin : trustedOrigins) {
        std::string text = origin.toString();
        if (text.empty() || !safeInScript(text))
            continue;
        list += (list.empty() ? "'" : ",'") + text + "'";
    }
    return "(function(){if([" + list
        + "].indexOf(location.origin)<0)return;var m=document.createElement('meta');m.name='referrer';"
          "m.content='origin-when-cross-origin';(document.head||document.documentElement||document).appendChild(m);})();";
}

void WebKitBridge::configure(const std::vector<std::string>& schemes, const std::vector<WebOrigin>& trustedOrigins)
{
    // Replaces the earlier list. Registrations are never undone, so a scheme dropped here stays
    // registered, but its requests fail isBridgeURI and finish as unsupported.
    schemes_ = schemes;
    WebKitWebContext* context = webkit_web_view_get_context(view_);
    for (const auto& scheme : schemes_)
        registerScheme(context, scheme);
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
    // The old script goes first, so configuring again never leaves two scripts in the manager.
    if (script_) {
        webkit_user_content_manager_remove_script(manager, script_);
        webkit_user_script_unref(script_);
        script_ = nullptr;
    }
    if (schemes_.empty() || trustedOrigins.empty())
        return;
    script_ = webkit_user_script_new_for_world(referrerScript(trustedOrigins).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, "pf-bridge", nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script_);
}

void WebKitBridge::registerScheme(WebKitWebContext* context, const std::string& scheme)
{
    // A repeat of context and scheme, also from another view on the same context, stops here.
    if (!registeredSchemes()[context].insert(scheme).second)
        return;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), onSchemeRequest, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), scheme.c_str());
}

bool WebKitBridge::isBridgeURI(const char* uri) const
{
    auto url = parse(uri);
    return url && isBridgeURL(schemes_, *url);
}

bool WebKitBridge::admitNavigation(WebKitNavigationAction* action, bool newWindow)
{
    if (newWindow || webkit_navigation_action_is_redirect(action))
        return false;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Values outside 0..5 take the nearest end, e.g. 7 becomes 5.
    auto type = WebViewNavigationType(std::clamp(int(webkit_navigation_action_get_navigation_type(action)), 0, 5));
    navigations_.admit(uri ? uri : "", type, bool(webkit_navigation_action_is_user_gesture(action)));
    return true;
}

bool WebKitBridge::mayBeCall(const char* activeURI) const
{
    // With no schemes configured, no load counts as a call.
    return !schemes_.empty() && activeURI && committedURI_ == activeURI;
}

void WebKitBridge::didCommit(const char* uri)
{
    // A null URI leaves no URL and the default origin.
    committedURI_ = uri ? uri : "";
    committedURL_ = parse(uri);
    mainFrameOrigin_ = committedURL_ ? WebOrigin::ofDocumentURL(*committedURL_) : WebOrigin {};
    navigations_.mainFrameCommitted();
}

void WebKitBridge::copyHeaders(SoupMessageHeaders* headers, URLRequest& request)
{
    if (!headers)
        return;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    // addValue adds each field, so a name the engine repeats keeps every value.
    while (soup_message_headers_iter_next(&iter, &name, &value))
        request.addValue_forHTTPHeaderField(value, name);
}

std::optional<URLRequest> WebKitBridge::requestOf(WebKitURIRequest* request)
{
    const char* uri = webkit_uri_request_get_uri(request);
    auto url = uri ? URL::URLWithString(uri) : std::nullopt;
    if (!url)
        return std::nullopt;
    URLRequest result(*url);
    // Without a method from the engine the request keeps URLRequest's default.
    if (const char* method = webkit_uri_request_get_http_method(request))
        result.setHTTPMethod(method);
    copyHeaders(webkit_uri_request_get_http_headers(request), result);
    return result;
}

void WebKitBridge::onSchemeRequest(WebKitURISchemeRequest* request, gpointer)
{
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    // A view with no bridge attached, or a URI outside its schemes, falls through to the error.
    auto* bridge = view ? static_cast<WebKitBridge*>(g_object_get_data(G_OBJECT(view), kBridgeKey)) : nullptr;
    if (bridge && bridge->isBridgeURI(webkit_uri_scheme_request_get_uri(request))) {
        bridge->handle(request);
        return;
    }
    // A view that does not call native code with this scheme: the engine cannot show it.
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, "unsupported URL");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void WebKitBridge::handle(WebKitURISchemeRequest* request)
{
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    auto url = parse(uri.c_str());
    // The request as the engine made it: what it asks for tells a navigation from a sub-resource.
    std::optional<BridgeNavigations::Navigation> navigation;
    std::optional<std::string> referer;
    if (url) {
        URLRequest made(*url);
        if (const char* method = webkit_uri_scheme_request_get_http_method(request))
            made.setHTTPMethod(method);
        copyHeaders(webkit_uri_scheme_request_get_http_headers(request), made);
        referer = made.valueForHTTPHeaderField("Referer");
        // A navigation comes back only for the request that answers an admitted one, and only
        // once.
        navigation = navigations_.answer(uri, made);
    }
    // Nothing loads: the page stays.
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "bridge call");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);

    if (!navigation)
        return; // not a navigation's: a sub-resource of a page, or a request nobody waits for
    // The reported request carries only the URL and the Referer, not the engine's method or other
    // fields.
    URLRequest call(*url);
    WebNavigationInfo info;
    info.type = navigation->type;
    info.userGesture = navigation->userGesture;
    // An unreadable Referer leaves the origin unknown. A readable one whose origin stays unknown
    // is kept in the request but gets no origin source.
    if (auto refererURL = referer ? URL::URLWithString(*referer) : std::nullopt) {
        call.setValue_forHTTPHeaderField(*referer, "Referer");
        info.origin = WebOrigin::ofDocumentURL(*refererURL);
        if (info.origin.isKnown())
            info.originSource = WebNavigationInfo::OriginSource::Referer;
    }
    // Taken from the last didCommit, not from the view's current URI.
    info.mainFrameOrigin = mainFrameOrigin_;
    info.pageURL = committedURL_;
    report_(call, info);
}

} // namespace pf
