#pragma once

#include "platform/web/WebPage.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pf {

// What a WebKit view's page may ask of the engine beyond its own document, and what it gets: no
// power that the phone's web view these pages were made for lacks. Each is either kept inside the
// program or refused at once with the page told (a denial, a cancel, an error), and each refusal is
// logged once per page (document). What the engine would do by itself (a download into the
// player's home, a capture request held for ever, a window of the toolkit) never happens.
//
//   power (the engine's signal or setting)        what the page gets
//   script-dialog: alert, confirm, prompt         the platform's alert view over the page (WebPageClient::pageDialog)
//   script-dialog: "leave this page?"             never asked: the page leaves
//   print, run-file-chooser, run-color-chooser,   ignored, cancelled, refused (WebKitPrompts)
//   authenticate
//   show-option-menu (a <select>)                 the platform's list (WebKitPrompts)
//   create, new-window decisions                  no window: the view loads the URL itself (WebKitEngine)
//   close (window.close())                        ignored
//   permission-request, every kind                denied; a kind the engine adds later too
//   query-permission-state                        denied
//   show-notification                             closed, not shown
//   enter-fullscreen (enable-fullscreen)          off: no requestFullscreen(); refused were it raised
//   context-menu                                  none
//   a response with Content-Disposition:          refused: the connection is closed and the page stays
//   attachment, or one the engine cannot show
//   download-started (the context's)              cancelled at once: nothing is written anywhere
//   media capture and streams (enable-media-stream, enable-webrtc), encrypted media, script access
//   to the clipboard                                 off
//   the engine's features                          each it turns on decided (featureDecision); one
//                                                  it does not know is off
//   media (website-policies)                       none start without the player's tap
//   the desktop's selections (PRIMARY, clipboard)  never written (keepSelectionsOffTheDesktop)
//   a frame's navigation of the top page           to another site only from the player's tap in
//                                                  the frame (the engine's own rule)
//   website storage, temporary files              bounded, kept in the program's folders (WebKitStorage)
//
// Main thread; the callbacks are called inside GLib's dispatch.
class WebKitPagePowers {
public:
    using ShowDialog = std::function<void(const WebPageDialog& dialog, std::function<void(bool accepted, const std::string& text)> answer)>;

    WebKitPagePowers(WebKitWebView* view, ShowDialog showDialog);
    ~WebKitPagePowers();
    WebKitPagePowers(const WebKitPagePowers&) = delete;
    WebKitPagePowers& operator=(const WebKitPagePowers&) = delete;

    // The settings of the context's views: the APIs a phone's web view lacks are off. Once, before
    // the first view.
    static void limitSettings(WebKitSettings* settings);
    // Whether the table keeps a feature of the engine (leaves it as the engine has it), turns it
    // off, or does not know it (a later engine's, which limitSettings turns off too).
    enum class FeatureDecision { Kept, Off, Unknown };
    static FeatureDecision featureDecision(WebKitFeature* feature);
    // The identifiers of the features the engine turns on by itself that the table does not know.
    static std::vector<std::string> undecidedFeatures();
    // The policies of a page's view, given when the view is made: no media start by themselves.
    // A new reference.
    static WebKitWebsitePolicies* makeWebsitePolicies();
    // Once, after GTK's start and before the first view: nothing the engine does for a page
    // writes the desktop's selections.
    static void keepSelectionsOffTheDesktop();
    // Every download the context starts, whatever started it, is cancelled at once. Once.
    static void refuseDownloads(WebKitWebContext* context);

    // A response's policy decision (a main frame's or a frame's): what would be a download is
    // refused, the rest is shown.
    void decideResponse(WebKitPolicyDecision* decision);

    // A new document committed: its refusals are logged anew.
    void documentCommitted() { logged_.clear(); }

private:
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data);
    static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer data);
    static gboolean onQueryPermissionState(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data);
    static gboolean onShowNotification(WebKitWebView*, WebKitNotification* notification, gpointer data);
    static gboolean onEnterFullscreen(WebKitWebView*, gpointer data);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer data);
    static void onClose(WebKitWebView*, gpointer data);
    static void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer);

    // Logs the refusal unless the document's was logged.
    void refused(const std::string& what);

    WebKitWebView* view_; // the page's, which outlives every call but the destructor
    ShowDialog showDialog_;
    std::set<std::string> logged_; // the refusals logged for the document shown
};

} // namespace pf
