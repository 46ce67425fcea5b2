#include "platform/web/WebKitPagePowers.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/web/WebKitProcessWatch.h"

#include <algorithm>
#include <cstring>
#include <iterator>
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
    // Every feature the engine turns on by itself that the table does not keep: those it names
    // off, and any a later engine adds.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0, count = webkit_feature_list_get_length(features); i < count; ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (webkit_settings_get_feature_enabled(settings, feature) && featureDecision(feature) != FeatureDecision::Kept)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

WebKitPagePowers::FeatureDecision WebKitPagePowers::featureDecision(WebKitFeature* feature)
{
    // Styles and animations draw the page and reach nothing beyond it: kept by their category.
    const char* category = webkit_feature_get_category(feature);
    if (category && (std::strcmp(category, "CSS") == 0 || std::strcmp(category, "Animation") == 0))
        return FeatureDecision::Kept;
    // Off: what a phone's web view lacks, or what reaches beyond the page and its view.
    //  - workers and channels that outlive a page or join the pages of an origin (the program's
    //    pages share one process): service workers and their preload and notification events,
    //    shared workers, Web Locks, BroadcastChannel;
    //  - the desktop's devices and services: game controllers, speech synthesis (a long text held
    //    the shared process until the watch ended it), media session (the desktop's media keys),
    //    WebGL (the display's GL driver), Web Audio, screen capture, the names of the desktop's
    //    network interfaces and speakers, picture in picture and wireless playback;
    //  - the engine's own prompts and reports: paste access requests, ad click attribution
    //    (private click measurement, the store's ad attribution);
    //  - full screen (also off through its setting).
    static constexpr const char* off[] = {
        "BroadcastChannel", "DOMPasteAccessRequests", "EnumeratingVisibleNetworkInterfaces", "ExposeCaptureDevicesAfterCapture",
        "ExposeDefaultSpeakerAsSpecificDevice", "FullScreen", "Gamepads", "MediaSession", "NotificationEvent", "PrivateClickMeasurement",
        "SKAttribution", "ScreenCapture", "ServiceWorkerNavigationPreload", "ServiceWorkers", "SharedWorker", "SpeechSynthesisAPI",
        "VideoPresentationModeAPI", "WebAudio", "WebGL", "WebLocksAPI", "WebRTCAudioLatencyAdaptation", "WirelessPlaybackTargetAPI",
    };
    // Kept: the document, its scripts, storage (bounded: WebKitStorage), network and media as a
    // phone's web view has them; the engine's own drawing, scrolling and loading; and every rule
    // that restricts a page (web security, secure contexts, user gestures, throttling). The powers
    // of these that the program answers itself (permissions, notifications, location, pointer
    // lock, the screen kept awake, the clipboard, choosers, downloads) are refused at the
    // engine's signals instead.
    static constexpr const char* kept[] = {
        "AcceleratedCompositing", "AcceleratedDrawing", "AllowsInlineMediaPlayback", "AnimatedImageAsyncDecoding", "AsyncClipboardAPI",
        "AsyncFrameScrolling", "AsyncOverflowScrolling", "AudioControlsScaleWithPageZoom", "AuthorAndUserStyles", "AuxclickEvent",
        "BackspaceKeyNavigation", "BeaconAPI", "BlockMediaLayerRehostingInWebContentProcess", "CacheAPI", "CanvasFingerprintingQuirk",
        "CanvasUsesAcceleratedDrawing", "ClearSiteDataHTTPHeader", "CompressionStream", "Cookie", "CookieStoreAPI", "CoreMathML",
        "CrossOriginEmbedderPolicy", "CrossOriginOpenerPolicy", "CustomPasteboardData", "DOMTimersThrottling", "DataListElement",
        "DataTransferItems", "Databases", "DateTimeInputsEditableComponents", "DetailsAutoExpand", "DirectoryUpload", "DownloadAttribute",
        "EmbedElement", "EnableOpaqueLoadingForMedia", "FileReaderAPI", "FlexFormattingContextIntegration", "ForceCompositingMode",
        "FullscreenRequirementForScreenOrientationLocking", "GStreamer", "GenericCueAPI", "GeolocationAPI", "GetCoalescedEvents",
        "GetPredictedEvents", "GetUserMediaRequiresFocus", "GoogleAntiFlickerOptimizationQuirk", "HTTPEquiv", "HiddenPageCSSAnimationSuspension",
        "HiddenPageDOMTimerThrottling", "HiddenUntilFound", "ICECandidateFiltering", "IndexedDBAPI", "InputTypeColor", "InputTypeDate",
        "InputTypeDateTimeLocal", "InputTypeMonth", "InputTypeTime", "InputTypeWeek", "InspectorStartsAttached", "InteractiveFormValidation",
        "JavaScript", "JavaScriptMarkup", "LargeImageAsyncDecoding", "LazyIframeLoading", "LazyImageLoading", "LinkDNSPrefetch", "LinkPreconnect",
        "LinkPreconnectEarlyHints", "LinkPreload", "LoadDeferring", "LoadsImagesAutomatically", "LocalStorage", "LockdownFontParser",
        "LowPowerVideoAudioBufferSize", "ManagedMediaSource", "MathML", "Media", "MediaCapabilities", "MediaCapabilitiesExtensions",
        "MediaCaptureRequiresSecureConnection", "MediaControlsContextMenus", "MediaControlsScaleWithPageZoom", "MediaDataLoadsAutomatically",
        "MediaDevices", "MediaPlayback", "MediaRecorder", "MediaSource", "MockCaptureDevicesPrompt", "MomentumScrollingAnimator",
        "NeedsSiteSpecificQuirks", "NeedsStorageAccessFromFileURLsQuirk", "Notifications", "OffscreenCanvas", "OffscreenCanvasInWorkers",
        "OpportunisticSweepingAndGarbageCollection", "PDFJSViewer", "PageVisibilityBasedProcessSuppression", "PassiveTouchListenersAsDefaultOnDocument",
        "PassiveWheelListenersAsDefaultOnDocument", "PermissionsAPI", "PointerLock", "PointerLockOptions", "PopoverAttribute",
        "PreferPageRenderingUpdatesNear60FPS", "PrivateTokenUsageByThirdParty", "ProcessSwapOnCrossSiteNavigation", "PropagateDamagingInformation",
        "RequestVideoFrameCallback", "ResourceLoadScheduling", "SafeBrowsing", "ScreenWakeLockAPI", "ScriptTrackingPrivacyProtections",
        "ScrollAnimator", "ScrollToTextFragment", "ScrollToTextFragmentFeatureDetection", "ScrollToTextFragmentGeneration",
        "ScrollToTextFragmentIndicator", "ScrollToTextFragmentMarking", "SecureContextChecks", "SelectionFlipping", "ServiceWorkersUserGesture",
        "ShouldAllowUserInstalledFonts", "ShouldConvertInvalidURLsToBlank", "ShouldDeferAsynchronousScriptsUntilAfterDocumentLoadOrFirstPaint",
        "ShouldPrintBackgrounds", "ShouldRespectImageOrientation", "ShouldTakeNearSuspendedAssertions", "ShrinksStandaloneImagesToFit",
        "SmartInsertDelete", "SpeakerSelectionRequiresUserGesture", "TabsToLinks", "TemporaryTileCohortRetention", "TextAreasAreResizable",
        "TextInteraction", "ThreadedScrolling", "TrustedTypes", "UAVisualTransitionDetection", "URLPatternAPI", "UnifyDamagedRegions",
        "UpgradeKnownHostsToHTTPS", "UpgradeMixedContent", "UserActivationAPI", "UserGesturePromisePropagation", "UsesBackForwardCache",
        "VisualViewport", "VisualViewportAPI", "WebCodecsAV1", "WebCodecsAudio", "WebCodecsHEVC", "WebCodecsVideo", "WebCryptoSafeCurves",
        "WebCryptoX25519", "WebSecurity", "WebSocket", "WheelEventGesturesBecomeNonBlocking", "WindowFocusRestricted", "XSLT",
    };
    const char* identifier = webkit_feature_get_identifier(feature);
    auto listed = [identifier](const auto& list) {
        return std::any_of(std::begin(list), std::end(list), [identifier](const char* name) { return std::strcmp(name, identifier) == 0; });
    };
    if (listed(kept))
        return FeatureDecision::Kept;
    return listed(off) ? FeatureDecision::Off : FeatureDecision::Unknown;
}

std::vector<std::string> WebKitPagePowers::undecidedFeatures()
{
    std::vector<std::string> undecided;
    WebKitSettings* defaults = webkit_settings_new();
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0, count = webkit_feature_list_get_length(features); i < count; ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (webkit_settings_get_feature_enabled(defaults, feature) && featureDecision(feature) == FeatureDecision::Unknown)
            undecided.push_back(webkit_feature_get_identifier(feature));
    }
    webkit_feature_list_unref(features);
    g_object_unref(defaults);
    return undecided;
}

WebKitWebsitePolicies* WebKitPagePowers::makeWebsitePolicies()
{
    // Nothing plays by itself, as in a phone's web view whose media need the player's action: a
    // page's play() outside the player's tap is refused at once (NotAllowedError), and an
    // autoplaying element stays paused until the player starts it.
    return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_DENY, nullptr);
}

void WebKitPagePowers::keepSelectionsOffTheDesktop()
{
    // The engine writes the desktop's selections for a page through GTK's clipboards: PRIMARY
    // (which a middle click pastes) at each text selection the page makes, by script too, and the
    // clipboard at the page's copy. GTK 3's clipboards (its last series, whose layout no longer
    // changes) set their contents through the first function of their class after GObject's: it
    // is replaced by one that refuses, so every such write leaves the desktop's selections as they
    // were, and none is left behind when a page goes. Reading them is left as it is (no page can:
    // script access to the clipboard is off and its permission denied). The player's own copy and
    // paste in a page go through the program's pasteboard (WebKitEditing), which the host joins to
    // the desktop's clipboard. A class of another layout is left alone, and logged.
    GdkDisplay* display = gdk_display_get_default();
    GtkClipboard* clipboard = display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
    if (!clipboard)
        return;
    using SetContents = gboolean (*)(GtkClipboard*, const GtkTargetEntry*, guint, GtkClipboardGetFunc, GtkClipboardClearFunc, gpointer, gboolean);
    struct ClipboardClass {
        GObjectClass parent;
        SetContents setContents;
        void (*clear)(GtkClipboard*);
        void (*requestContents)(GtkClipboard*, GdkAtom, GtkClipboardReceivedFunc, gpointer);
        void (*setCanStore)(GtkClipboard*, const GtkTargetEntry*, gint);
        void (*store)(GtkClipboard*);
        void (*ownerChange)(GtkClipboard*, GdkEventOwnerChange*);
    };
    GTypeQuery query;
    g_type_query(G_OBJECT_TYPE(clipboard), &query);
    if (query.class_size != sizeof(ClipboardClass)) {
        log("web view: GTK's clipboards are not as known (%@): a page may write the desktop's selections", toText(query.type_name));
        return;
    }
    reinterpret_cast<ClipboardClass*>(G_OBJECT_GET_CLASS(clipboard))->setContents = [](GtkClipboard*, const GtkTargetEntry*, guint, GtkClipboardGetFunc,
                                                                                      GtkClipboardClearFunc, gpointer, gboolean) -> gboolean { return FALSE; };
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
