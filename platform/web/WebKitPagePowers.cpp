#include "platform/web/WebKitPagePowers.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/web/WebKitProcessWatch.h"

#include <cstring>
#include <string_view>
#include <utility>

// Last: the web engine's calls go through the library loaded on first use.
#include "platform/web/WebKitCalls.h"

namespace pf {

namespace {

constexpr const char* kPowersKey = "pf-page-powers";

std::string toText(const char* text) { return text ? std::string(text) : std::string(); }

// What a permission request of the engine asks for, by its type; null for a kind this table does
// not know (one a later engine adds), which is denied all the same.
const char* permissionName(WebKitPermissionRequest* request)
{
    struct Kind {
        const char* type;
        const char* name;
    };
    static constexpr Kind kinds[] = {
        { "WebKitUserMediaPermissionRequest", "media capture" },
        { "WebKitDeviceInfoPermissionRequest", "the media devices' names" },
        { "WebKitGeolocationPermissionRequest", "location" },
        { "WebKitNotificationPermissionRequest", "notifications" },
        { "WebKitPointerLockPermissionRequest", "pointer lock" },
        { "WebKitMediaKeySystemPermissionRequest", "encrypted media" },
        { "WebKitWebsiteDataAccessPermissionRequest", "another site's data" },
        { "WebKitClipboardPermissionRequest", "the clipboard" },
        { "WebKitInstallMissingMediaPluginsPermissionRequest", "installing media plugins" },
    };
    const char* type = G_OBJECT_TYPE_NAME(request);
    for (const Kind& kind : kinds)
        if (type && std::strcmp(type, kind.type) == 0)
            return kind.name;
    return nullptr;
}

// Whether a response is offered as a file to keep rather than shown: Content-Disposition's type
// is "attachment" (any case, before its parameters).
bool isAttachment(WebKitURIResponse* response)
{
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!disposition)
        return false;
    std::string_view type = trimmed(std::string_view(disposition).substr(0, std::string_view(disposition).find(';')));
    return lowercaseASCII(type) == "attachment";
}

} // namespace

WebKitPagePowers::WebKitPagePowers(WebKitWebView* view, ShowDialog showDialog) : view_(view), showDialog_(std::move(showDialog))
{
    g_object_set_data(G_OBJECT(view_), kPowersKey, this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(onPermissionRequest), this);
    g_signal_connect(view_, "query-permission-state", G_CALLBACK(onQueryPermissionState), this);
    g_signal_connect(view_, "show-notification", G_CALLBACK(onShowNotification), this);
    g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(onEnterFullscreen), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
    g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view_, "close", G_CALLBACK(onClose), this);
}

WebKitPagePowers::~WebKitPagePowers()
{
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_set_data(G_OBJECT(view_), kPowersKey, nullptr);
}

void WebKitPagePowers::limitSettings(WebKitSettings* settings)
{
    // The engine holds a page's capture request until its view is in a window on the screen, which
    // a page's off-screen window never is: getUserMedia() would never answer. Without capture the
    // page finds no navigator.mediaDevices, as in a web view whose app asked for no camera.
    g_object_set(settings, "enable-media-stream", FALSE, "enable-webrtc", FALSE, "enable-encrypted-media", FALSE,
                 "javascript-can-access-clipboard", FALSE, "enable-mock-capture-devices", FALSE, nullptr);
    // Full screen would take the page over the view's frame of the kit's screen (its controls
    // among them), which a phone's web view does not let a page do: the page finds no
    // requestFullscreen() and document.fullscreenEnabled false.
    g_object_set(settings, "enable-fullscreen", FALSE, nullptr);
    // The player's game controllers are the desktop's, opened by the engine for any page that asks.
    // Service workers: the phone's web view has none, and a registered worker would outlive the
    // screen of the page that registered it (the page finds no navigator.serviceWorker).
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0, count = webkit_feature_list_get_length(features); i < count; ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const char* identifier = webkit_feature_get_identifier(feature);
        if (std::strcmp(identifier, "Gamepads") == 0 || std::strcmp(identifier, "ServiceWorkers") == 0)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

void WebKitPagePowers::refuseDownloads(WebKitWebContext* context)
{
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

void WebKitPagePowers::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    // Before the engine has asked where to write it: nothing is written, and the connection closes.
    webkit_download_cancel(download);
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (auto* self = view ? static_cast<WebKitPagePowers*>(g_object_get_data(G_OBJECT(view), kPowersKey)) : nullptr)
        self->refused("a page's download is cancelled");
    else
        log("web view: a download is cancelled (%@)", toText(webkit_uri_request_get_uri(webkit_download_get_request(download))));
}

void WebKitPagePowers::decideResponse(WebKitPolicyDecision* decision)
{
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Left to the engine, an attachment of a type it can show (text/plain among them) would be
    // downloaded into the player's home, and any type it cannot show too.
    if (isAttachment(webkit_response_policy_decision_get_response(response)) || !webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        refused("a page's download is refused");
        return;
    }
    webkit_policy_decision_use(decision);
}

void WebKitPagePowers::refused(const std::string& what)
{
    if (!logged_.insert(what).second)
        return;
    log("web view: %@ (%@)", what, toText(webkit_web_view_get_uri(view_)));
}

gboolean WebKitPagePowers::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto* self = static_cast<WebKitPagePowers*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        // "Leave this page?" is never asked, as on a phone's web view: the page leaves.
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    WebPageDialog d;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        d.kind = WebPageDialog::Kind::Alert;
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        d.kind = WebPageDialog::Kind::Prompt;
        d.defaultText = toText(webkit_script_dialog_prompt_get_default_text(dialog));
        break;
    default:
        d.kind = WebPageDialog::Kind::Confirm;
        break;
    }
    d.message = toText(webkit_script_dialog_get_message(dialog));
    // Held until answered, or until the answer is dropped unasked (its page went first): then it
    // closes as refused. Meanwhile the process waits on the player.
    struct Held {
        WebKitScriptDialog* dialog;
        unsigned generation = WebKitProcessWatch::shared().generation();
        bool closed = false;
        explicit Held(WebKitScriptDialog* dialog) : dialog(webkit_script_dialog_ref(dialog))
        {
            WebKitProcessWatch::shared().dialogOpened(generation);
        }
        ~Held()
        {
            if (!closed) {
                if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                    webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
                webkit_script_dialog_close(dialog);
            }
            webkit_script_dialog_unref(dialog);
            WebKitProcessWatch::shared().dialogClosed(generation);
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
    };
    auto held = std::make_shared<Held>(dialog);
    self->showDialog_(d, [held, kind = d.kind](bool accepted, const std::string& text) {
        if (std::exchange(held->closed, true))
            return;
        if (kind == WebPageDialog::Kind::Confirm)
            webkit_script_dialog_confirm_set_confirmed(held->dialog, accepted);
        else if (kind == WebPageDialog::Kind::Prompt && accepted)
            webkit_script_dialog_prompt_set_text(held->dialog, text.c_str());
        webkit_script_dialog_close(held->dialog);
    });
    return TRUE;
}

gboolean WebKitPagePowers::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer data)
{
    webkit_permission_request_deny(request);
    const char* name = permissionName(request);
    static_cast<WebKitPagePowers*>(data)->refused(name ? std::string("a page's request for ") + name + " is denied"
                                                       : std::string("a page's request of an unknown kind (") + toText(G_OBJECT_TYPE_NAME(request)) + ") is denied");
    return TRUE;
}

gboolean WebKitPagePowers::onQueryPermissionState(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data)
{
    // navigator.permissions.query(): what a request would get.
    std::string name = toText(webkit_permission_state_query_get_name(query));
    webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
    static_cast<WebKitPagePowers*>(data)->refused("a page's permission " + name + " is told denied");
    return TRUE;
}

gboolean WebKitPagePowers::onShowNotification(WebKitWebView*, WebKitNotification* notification, gpointer data)
{
    // Only a page holding the permission raises it, and none does: closed all the same.
    webkit_notification_close(notification);
    static_cast<WebKitPagePowers*>(data)->refused("a page's notification is not shown");
    return TRUE;
}

gboolean WebKitPagePowers::onEnterFullscreen(WebKitWebView*, gpointer data)
{
    // With full screen off in the settings, never raised; handled all the same: the engine does
    // not take the page's window to full screen.
    static_cast<WebKitPagePowers*>(data)->refused("a page's full screen is refused");
    return TRUE;
}

gboolean WebKitPagePowers::onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data)
{
    static_cast<WebKitPagePowers*>(data)->refused("a page's context menu is not shown");
    return TRUE;
}

GtkWidget* WebKitPagePowers::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer data)
{
    // New-window navigations are loaded in the view itself before the engine would ask for one.
    static_cast<WebKitPagePowers*>(data)->refused("a page's new window is not made");
    return nullptr;
}

void WebKitPagePowers::onClose(WebKitWebView*, gpointer data)
{
    static_cast<WebKitPagePowers*>(data)->refused("a page's window.close() is ignored");
}

} // namespace pf
