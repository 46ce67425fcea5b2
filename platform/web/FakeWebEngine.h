#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Color.h"
#include "platform/web/WebPage.h"
#include "platform/web/WebViewDelegate.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// An in-process web engine for tests: pages are scripts of what happens when a URL loads, on
// pf::Clock's time (virtual in tests), and the engine records what the views asked of it.
//
//     auto engine = FakeWebEngine::install();           // new web views use it
//     engine->page("http://a/").title = "A";            // finishes after 0.1 s titled "A"
//     engine->page("http://a/").navigations.push_back({"lumo://x", LinkClicked, false, true, "http://ads/"});
//     engine->setScriptResult("document.title", "A");
//
// A load asks should-start (type Other, main frame, origin unknown), replaces a load in progress
// (which fails with -999), starts, lets the page's sub-requests pass the registered interceptors
// (asked on a worker thread), then finishes or fails after the page's load time. Once finished,
// the page starts its scripted navigations and dialogs in order; as in a real engine, a document
// waiting on a dialog's answer starts none of the view's own loads until then. A main-frame
// navigation the delegate allows loads that page; schemes other than http, https, file, about and data then fail
// as unsupported, as in a real engine. file: URLs load only as main-frame navigations. Its start is
// the player's when the navigation has the user-gesture flag (a tapped link has it); the view's own
// loads never are.
//
// A navigation to one of the view's bridge schemes is a call, reported as the real engine reports
// it: once, nothing loads, frame unknown, the main frame's committed origin, and the initiator's
// origin from the Referer alone. As on the real engine, the call is the engine's request for the
// URL that a decided navigation made (BridgeNavigations): its request carries the header fields
// WebKitGTK sends for a navigation, a form posted, an image or a fetch, in its order, and a
// navigation whose frame is removed at once makes none. Without a scripted `referer` the engine
// sends what WebKitGTK would for the starting document (`originURL`): its origin from an http
// document, from an https one only when it or a document above it (`ancestorURLs`) is of one of
// the view's trusted origins (whose referrer policy holds in the frames inside it), none from
// about:, data: or blob: documents or a document asking for no referrer. A call in a new window
// or reached by a redirect is dropped unasked; nothing loads.
class FakeWebEngine : public WebEngine {
public:
    // A navigation a page starts by itself (script, frame, link). Every member has an initializer,
    // so that a navigation names only the fields it sets (`{ .url = ..., .mainFrame = false }`).
    struct Navigation {
        std::string url {};
        WebViewNavigationType type = WebViewNavigationType::Other;
        bool mainFrame = true;
        bool userGesture = false;
        // The URL of the document that starts it; "" when the engine would not tell.
        std::string originURL {};
        // The request's Referer, "" for none.
        std::string referer {};
        // The engine does not tell whether it is the main frame (as WebKitGTK): reported unknown.
        bool frameUnknown = false;
        // Opened in a new window (target=_blank, window.open), or reached by a redirect.
        bool newWindow = false;
        bool redirect = false;
        // The documents of the frames above the starting one, innermost first (the page's last).
        std::vector<std::string> ancestorURLs {};
        // The starting document's own referrer policy ("no-referrer"), "" for the default.
        std::string referrerPolicy {};
        // How the document asks for the URL: a navigation, or (for a bridge URL) a sub-resource
        // request that no navigation made, which the engine sends without a policy decision: an
        // image, a fetch or XMLHttpRequest, or one that sets the Accept and
        // Upgrade-Insecure-Requests fields of a navigation's request.
        enum class Kind { Navigation, Image, Fetch, FetchAsNavigation };
        Kind kind = Kind::Navigation;
        // The request's method: "POST" for a form posted (a navigation of type FormSubmitted), or
        // a fetch's.
        std::string method = "GET";
        // The navigation's frame is removed as soon as the navigation is decided: its request
        // never comes.
        bool frameRemoved = false;
    };
    // An http request the page makes while it loads.
    struct Subrequest {
        std::string url;
        std::string referer;
    };
    struct Page {
        std::string title;
        double loadSeconds = 0.1;
        std::optional<Error> failure;
        std::vector<Subrequest> requests;    // made while it loads
        std::vector<Navigation> navigations; // started once it has finished
        // Opened once it has finished, all at once (each waits on its answer). A page's "leave this
        // page?" (beforeunload) is never asked, as on the real engine: it is not scripted here.
        std::vector<WebPageDialog> dialogs;
        std::optional<Navigation> tapTarget; // a tap anywhere follows this link (a user gesture)
        std::vector<Navigation> tapNavigations; // a tap anywhere then starts these, in order, as given
        // Text fields (viewport points): the player's tap in one gives it the focus, a tap
        // elsewhere takes the focus away; the engine tells the view after each tap whether it was
        // on the focused field. The focus goes with the page.
        std::vector<Rect> textFields;
        // The field (an index of textFields) the page gives the focus by itself once it has loaded
        // (autofocus, a script, events it makes): it has the focus, and nothing is told, so the
        // keyboard waits for the player's tap on it.
        std::optional<size_t> focusedField;
        // The page takes the focus back for that field whenever it goes: at a tap elsewhere (a
        // mouse press) and when the platform takes it (the player put the keyboard down). That is
        // not told either.
        bool refocuses = false;
        double contentHeight = 0;            // scrollable height in points (0: the view's)
        // What the page draws once it has finished: a picture of the page's size in each colour,
        // the first as it finishes, then one every pictureInterval seconds.
        std::vector<Color> pictures;
        double pictureInterval = 0.5;
    };
    // What happened to a sub-request.
    struct RequestRecord {
        std::string url;
        std::string referer;
        bool intercepted = false;
        std::string mimeType;
        Data body;
        std::optional<Error> error;
    };
    struct DialogRecord {
        WebPageDialog dialog;
        bool answered = false;
        bool accepted = false;
    };

    // A new engine, made the one new web views use.
    static std::shared_ptr<FakeWebEngine> install();

    // The script of a URL's page (made empty on first use: an unknown URL finishes after 0.1 s
    // without a title). HTML loaded as data is the page of its base URL ("about:blank" without).
    Page& page(const std::string& url);
    // What evaluating exactly this script returns ("" unless set).
    void setScriptResult(const std::string& script, std::string result);
    // Evaluating exactly this script starts a navigation.
    void setScriptNavigation(const std::string& script, Navigation navigation);
    // Plays the page's scripts: every evaluated script without a navigation set above is shown to
    // the player, which may answer with the navigation the script would start.
    using ScriptPlayer = std::function<std::optional<Navigation>(const std::string& script)>;
    void setScriptPlayer(ScriptPlayer player) { player_ = std::move(player); }
    // Without a display every load fails at once, as the real engine's do.
    void setDisplayAvailable(bool available) { displayAvailable_ = available; }
    // The web process every page shares ends (a page that held it was ended, or it crashed): each
    // page fails with WebProcessTerminated, its load stops, and it runs no script until it loads
    // again.
    void endWebProcess();
    // The web process every page shares is held (a page's script that never ends, or one waiting
    // for an answer that never comes) until endWebProcess(): meanwhile nothing the views ask of
    // their pages happens. Their loads neither ask should-start nor start, taps and scripts do
    // nothing, a synchronous evaluation returns "" at once (as the real engine's does after its
    // bound), and one whose answer is awaited gets none once the process has ended.
    void holdWebProcess() { held_ = true; }
    // Each live page's document asks for a dialog now (recorded in dialogs()).
    void askDialog(const WebPageDialog& dialog);

    // ---- Records
    // The URLs that started loading in a main frame, in order.
    const std::vector<std::string>& loads() const { return loads_; }
    // URLs loaded in frames.
    const std::vector<std::string>& frameLoads() const { return frameLoads_; }
    // Scripts evaluated, waiting or not, in the order they ran.
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
    // How many synchronous evaluations were asked, answered or not: each would hold the main thread
    // until the page answers (up to the real engine's bound).
    size_t waitedEvaluations() const { return waitedEvaluations_; }
    const std::vector<RequestRecord>& requests() const { return requests_; }
    const std::vector<DialogRecord>& dialogs() const { return dialogs_; }
    // How many times the engine was asked to warm up (it has nothing to start).
    int warmUpCount() const { return warmUps_; }
    // The committed text that reached a focused text field, in order (text for a page without a
    // focused field goes nowhere).
    const std::vector<std::string>& typedText() const { return typed_; }
    // How many times the platform took the focus from a page's field (WebPage::endEditing).
    int focusTakenCount() const { return focusTaken_; }

    std::unique_ptr<WebPage> makePage(WebPageClient& client) override;
    void warmUp() override { ++warmUps_; }

private:
    class FakePage;
    friend class FakePage;

    std::vector<FakePage*> live_; // the pages made and not yet gone
    std::map<std::string, Page> pages_;
    std::map<std::string, std::string> scriptResults_;
    std::map<std::string, Navigation> scriptNavigations_;
    ScriptPlayer player_;
    bool displayAvailable_ = true;
    bool held_ = false;
    size_t waitedEvaluations_ = 0;
    std::vector<std::function<void()>> unanswered_; // told "no answer" when the held process ends
    std::vector<std::string> loads_;
    std::vector<std::string> frameLoads_;
    std::vector<std::string> scripts_;
    std::vector<RequestRecord> requests_;
    std::vector<DialogRecord> dialogs_;
    std::vector<std::string> typed_;
    int warmUps_ = 0;
    int focusTaken_ = 0;
};

} // namespace pf
