#pragma once

#include "platform/web/WebPage.h"

#include <cstddef>
#include <memory>
#include <string>

namespace pf {

// The web engine of programs: WebKitGTK 4.1 (Debian's libwebkit2gtk-4.1), drawn off-screen.
//
// One web context for the process (WebKitContext), made with the first page or the warm-up (so a
// program without web views never starts GTK). Each page is a WebKit view in a GtkOffscreenWindow twice the view's size in pixels
// at zoom 2, so one CSS pixel is one point at the screen's scale 2; what the window redraws is
// copied into the pf view and drawn by the pf renderer. GLib's main context is run from the main
// pf::RunLoop (its descriptors and time-outs are sources in the common modes), so nested loops
// keep pages going.
//
// The pages' own work runs in one web process that all views share: each WebKit view is made
// related to a view of the context that shows no page of the program's (the process anchor), so
// the first page starts the process and later pages find it running. What stays each view's own: its page
// (script globals, history), its user content manager (the bridge's script) and its bridge facts
// (schemes, trusted origins, the main frame's committed origin). Cookies and storage belong to the
// context's one website data manager, shared by every view of the program.
//
// Reports reach the view from the main run loop, never from inside GLib's dispatch, so a delegate
// may evaluate scripts synchronously while it handles one (that spins GLib's context alone, at most
// kEvaluationTimeout).
//
// Without a display (no DISPLAY or WAYLAND_DISPLAY, or GTK cannot open it) every load fails at once
// with WebViewErrorCode::NoDisplay. A web process that dies fails every view it served with
// WebProcessTerminated; the next load of any view starts a new shared one. One that stops answering
// (a page's script that never ends) is ended so (WebKitProcessWatch), and what a page asks of the
// desktop (print, choosers, a login, a <select>'s list) opens no window of the toolkit
// (WebKitPrompts).
class WebKitEngine : public WebEngine {
public:
    static std::shared_ptr<WebKitEngine> shared();

    // Cookies and storage kept in memory only, without the storage's bounds; must be set before
    // the first page.
    static void setEphemeral(bool ephemeral);
    // The memory the shared web process may hold, in megabytes (a phone's web view gets about as
    // much): the engine looks at it every kMemoryPollInterval seconds and ends a process that has
    // reached it, as the watch ends a hung one. The engine reads the process's memory afresh at
    // most once a second, so the watch also ends one that has gone a quarter past it (see
    // WebKitProcessWatch): a page that grows 640 MB a second is ended at 1.2-1.3 GB of its own
    // memory (1.3-1.45 GB resident), 0.55-0.75 s after it passed 1 GB.
    static constexpr unsigned kMemoryLimit = 1024;
    static constexpr double kMemoryPollInterval = 0.1;
    // Sets that limit (at least 64 MB; tests lower it so as not to fill the machine's memory);
    // must be set before the first page.
    static void setMemoryLimit(unsigned megabytes);
    // Cookies and storage kept in this folder ("data", "caches") instead of the app's Library
    // (tests keep them in a folder of their own); before the first page.
    static void setDataFolder(const std::string& folder);
    // A server certificate (PEM) pages accept from a host although no authority the system trusts
    // signed it: a test's own servers, their certificates signed by the test's authority. Before
    // or after the first page.
    static void acceptServerCertificate(const std::string& certificatePEM, const std::string& host);
    // Starts the engine and its shared web process before the first page, so that the first web
    // view finds them running: one step per turn of the main run loop in its default mode (GTK,
    // the web context, the process anchor with a small page of its own, which starts the web
    // process). For the program's idle time after its first frame: each step holds the main
    // thread for a while, GTK's start the longest. A page made meanwhile does the steps left at
    // once; asking again does nothing more. Main thread only.
    void warmUp() override;
    // Whether the warm-up has finished, the web process running with its page loaded.
    static bool isWarmedUp();
    // How many views' loads wait for another view's first load of a host to start (see
    // WebKitFirstLoadGate.h). Main thread.
    static size_t loadsWaitingForFirstLoad();
    // Over every view: the player's taps whose page has not answered yet whether they gave a text
    // field the focus, and the answers that came with no tap waiting (see WebKitEditing.h). Main
    // thread.
    static size_t unansweredTaps();
    static size_t answersWithoutTap();
    // How long, in real time, a view's first load of a host new to the web process holds back the
    // other views' loads waiting for it while it neither starts nor fails; then the next goes.
    // From its going to its start such a load takes a few milliseconds (the network process's
    // answer); measured with sixteen programs of many views at once on eight cores: median 21 ms,
    // 99th percentile 1.3 s, at most 2.4 s. Twice that worst: a load still not started then has
    // stalled, and letting the next go before risks what the wait avoids (the shared process ended,
    // a started load lost), while a wait this long comes only behind a stalled load.
    static constexpr double kFirstLoadWait = 5.0;
    // Sets that bound (tests shorten it so as not to wait seconds). Main thread.
    static void setFirstLoadWait(double seconds);
    // Why the engine cannot run ("" while it can or has not tried yet).
    static std::string unavailableReason();

    std::unique_ptr<WebPage> makePage(WebPageClient& client) override;

    // How long a synchronous evaluation may wait for the page: the longest the main thread ever
    // waits on the web process at a time (then "", a log line, and none waits at all until the
    // process answers again). Frames and the run loop's own work wait meanwhile, so callers that
    // need a page's answer take it without waiting (WebView::evaluateJavaScript).
    static constexpr double kEvaluationTimeout = 0.25;
};

} // namespace pf
