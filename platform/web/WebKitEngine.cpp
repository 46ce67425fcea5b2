#include "platform/web/WebKitEngine.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Timer.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Image.h"
#include "platform/web/UnavailableWebPage.h"
#include "platform/web/WebInterceptionProxy.h"
#include "platform/web/WebKitBridge.h"
#include "platform/web/WebKitContext.h"
#include "platform/web/WebKitEditing.h"
#include "platform/web/WebKitFirstLoadGate.h"
#include "platform/web/WebKitFrames.h"
#include "platform/web/WebKitPagePowers.h"
#include "platform/web/WebKitProcessWatch.h"
#include "platform/web/WebKitPrompts.h"
#include "platform/web/WebKitScripts.h"
#include "platform/web/WebKitStorage.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

// Last: the web engine's calls go through the library loaded on first use.
#include "platform/web/WebKitCalls.h"

namespace pf {

namespace {

// Pixels per point: pages are drawn at the screen's scale.
constexpr double kScale = 2;

std::string toText(const char* text) { return text ? std::string(text) : std::string(); }

std::optional<URL> parse(const char* text) { return text ? URL::URLWithString(text) : std::nullopt; }

// The host of an http or https URL, lower-cased ("" for other schemes).
std::string webHostOf(const std::optional<URL>& url)
{
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || !url->host())
        return std::string();
    return lowercaseASCII(*url->host());
}

// ---- One view's page

class WebKitPage : public WebPage {
public:
    explicit WebKitPage(WebPageClient& client) : client_(client)
    {
        WebKitContext& c = WebKitContext::shared();
        static bool watchingLaunches = false;
        if (!std::exchange(watchingLaunches, true))
            g_signal_connect(webkit_web_view_get_context(c.processAnchor()), "initialize-web-extensions",
                             G_CALLBACK(+[](WebKitWebContext*, gpointer) { FirstLoadGate::shared().processStarts(); }), nullptr);
        window_ = gtk_offscreen_window_new();
        // The related view gives the context and the web process; the user content manager (the
        // bridge's script) stays the page's own.
        // The settings are the page's own (its media playback is its view's).
        WebKitSettings* settings = c.makePageSettings();
        WebKitWebsitePolicies* policies = WebKitPagePowers::makeWebsitePolicies();
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", c.processAnchor(), "settings", settings, "website-policies", policies, nullptr));
        g_object_unref(policies);
        g_object_unref(settings);
        webkit_web_view_set_zoom_level(view_, kScale);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
        frames_ = std::make_unique<WebKitFrames>(window_, view_, kScale, [this](std::shared_ptr<Image> frame) {
            // Only the newest frame waits for the run loop: a page that keeps redrawing while the
            // run loop is held (a synchronous evaluation spins GLib alone) leaves one frame, not one
            // per redraw.
            bool waiting = pendingFrame_ != nullptr;
            pendingFrame_ = std::move(frame);
            if (!waiting)
                post([this] { client_.pageDidDraw(std::exchange(pendingFrame_, nullptr)); });
        });
        bridge_ = std::make_unique<WebKitBridge>(view_, [this](const URLRequest& request, const WebNavigationInfo& info) {
            // Asked once; the answer does not matter: nothing loads.
            post([this, request, info] { client_.pageShouldStart(request, info, [](bool) { }); });
        });
        editing_ = std::make_unique<WebKitEditing>(view_, [this](bool editing) { post([this, editing] { client_.pageDidUpdateEditing(editing); }); });
        prompts_ = std::make_unique<WebKitPrompts>(
            view_,
            [this](const WebPageOptionMenu& menu, std::function<void(std::optional<size_t>)> choose) {
                post([this, menu, choose = std::move(choose)] { client_.pageShowOptionMenu(menu, choose); });
            },
            [this] { post([this] { client_.pageDidCloseOptionMenu(); }); });
        powers_ = std::make_unique<WebKitPagePowers>(view_, [this](const WebPageDialog& dialog, std::function<void(bool, const std::string&)> answer) {
            post([this, dialog, answer = std::move(answer)] { client_.pageDialog(dialog, answer); });
        });
        WebKitProcessWatch::shared().watch(view_);
        WebKitStorage::shared().pageOpened();
        setSize(Size { 320, 480 });
        gtk_widget_show_all(window_);
    }

    ~WebKitPage() override
    {
        *alive_ = false;
        FirstLoadGate::shared().withdraw(this);
        if (timeout_)
            timeout_->invalidate();
        g_signal_handlers_disconnect_by_data(view_, this);
        WebKitProcessWatch::shared().unwatch(view_);
        WebKitStorage::shared().pageClosed();
        prompts_.reset();
        powers_.reset();
        frames_.reset();
        for (auto* decision : openDecisions_) {
            webkit_policy_decision_ignore(decision);
            g_object_unref(decision);
        }
        webkit_web_view_stop_loading(view_);
        bridge_.reset();
        gtk_widget_destroy(window_); // the engine closes the page: its scripts, timers and workers stop
        WebKitContext::shared().collectGarbageSoon(); // and what it held is freed
    }

    void loadRequest(const URLRequest& request) override
    {
        requested_ = request;
        ownLoadUncommitted_ = true;
        ownLoadRestarted_ = false;
        ownLoad_ = ++ownLoads_;
        ownLoadAsked_ = false;
        ownPhase_ = bridge_->isBridgeURI(request.url().absoluteString().c_str()) ? OwnPhase::None : OwnPhase::Asked;
        ownLoadLost_ = false;
        ownLoadAgain_ = 0;
        ownLoadRepeats_ = 0;
        userNavigationLetGo_ = false;
        startOwnLoad();
        armTimeout(request);
    }

    void startOwnLoad()
    {
        WebKitURIRequest* r = webkit_uri_request_new(requested_->url().absoluteString().c_str());
        // The method and body of a request cannot be set through this API: pages load with GET.
        SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(r);
        for (const auto& [name, value] : requested_->allHTTPHeaderFields().fields())
            if (headers)
                soup_message_headers_append(headers, name.c_str(), value.c_str());
        webkit_web_view_load_request(view_, r);
        g_object_unref(r);
    }

    // A call of the page began while the engine decided the view's own load (its navigation check
    // started after the view's load's), or its load started after the view's load was let go: the
    // engine dropped the view's load for it (a navigation still being decided, or not yet
    // committed, gives way to the next one the page begins). The load is asked again, as it was
    // decided, so that a page calling without pause cannot swallow it; a page that keeps winning
    // has it fail as cancelled, which the view reports. A load the delegate has not decided yet is
    // asked again once it allows it.
    void askOwnLoadAgain()
    {
        if (ownLoad_) {
            ownLoadLost_ = true;
            return;
        }
        ownPhase_ = OwnPhase::None;
        if (!requested_)
            return;
        std::string url = requested_->url().absoluteString();
        if (++ownLoadRepeats_ > kOwnLoadRepeats) {
            ownLoad_ = 0;
            FirstLoadGate::shared().withdraw(this); // a first load of its host holds the others no longer
            endTimeout();
            log("web view: the page's calls kept taking the place of the view's load of %@; it is given up", url);
            post([this, url] { client_.pageDidFail(cancelledLoadError(url)); });
            return;
        }
        ownLoad_ = ++ownLoads_;
        ownLoadAsked_ = false;
        ownLoadAgain_ = ownLoad_;
        ownPhase_ = OwnPhase::Asked;
        startOwnLoad();
    }

    // The request's time-out, which the engine does not know: a load still going when it passes is
    // stopped and fails with TimedOut. It ends with its load (endTimeout), so that it never stops a
    // later navigation of the page (a link, back or forward).
    void armTimeout(const URLRequest& request)
    {
        if (timeout_)
            timeout_->invalidate();
        double seconds = request.timeoutInterval() > 0 ? request.timeoutInterval() : URLRequest::kDefaultTimeoutInterval;
        auto alive = alive_;
        std::string url = request.url().absoluteString();
        timeout_ = Timer::timerWithTimeInterval(seconds, false, [this, alive, url](Timer&) {
            if (!*alive)
                return;
            ownLoad_ = 0;
            ownPhase_ = OwnPhase::None;
            ownLoadUncommitted_ = false;
            if (FirstLoadGate::shared().withdraw(this)) {
                // It had not started: it waited for another view's first load, or the engine held
                // it for its network process. The engine reports nothing of a load stopped then.
                webkit_web_view_stop_loading(view_);
                loadFailed_ = true;
                post([this, url] { client_.pageDidFail(timedOutLoadError(url)); });
                return;
            }
            if (!isLoading())
                return;
            timedOut_ = true;
            webkit_web_view_stop_loading(view_);
        });
        RunLoop::main().addTimer(timeout_, kRunLoopCommonModes);
    }

    void endTimeout()
    {
        if (timeout_)
            timeout_->invalidate();
        timeout_.reset();
    }

    void loadData(const Data& data, const std::string& mimeType, const std::string& encoding,
                  const std::optional<URL>& baseURL) override
    {
        std::string base = baseURL ? baseURL->absoluteString() : std::string("about:blank");
        requested_ = URLRequest(baseURL.value_or(*URL::URLWithString("about:blank")));
        ownLoad_ = 0;
        ownPhase_ = OwnPhase::None;
        userNavigationLetGo_ = false;
        ownLoadUncommitted_ = false;
        GBytes* bytes = g_bytes_new(data.data(), data.size());
        webkit_web_view_load_bytes(view_, bytes, mimeType.c_str(), encoding.empty() ? nullptr : encoding.c_str(), base.c_str());
        g_bytes_unref(bytes);
    }

    void reload() override
    {
        ownLoadUncommitted_ = false;
        userNavigationLetGo_ = false;
        ownPhase_ = OwnPhase::None;
        webkit_web_view_reload(view_);
    }
    void stopLoading() override
    {
        ownLoadUncommitted_ = false;
        ownLoad_ = 0;
        ownPhase_ = OwnPhase::None;
        FirstLoadGate::shared().withdraw(this);
        webkit_web_view_stop_loading(view_);
    }
    void goBack() override
    {
        ownLoadUncommitted_ = false;
        userNavigationLetGo_ = false;
        ownPhase_ = OwnPhase::None;
        webkit_web_view_go_back(view_);
    }
    void goForward() override
    {
        ownLoadUncommitted_ = false;
        userNavigationLetGo_ = false;
        ownPhase_ = OwnPhase::None;
        webkit_web_view_go_forward(view_);
    }
    bool canGoBack() const override { return webkit_web_view_can_go_back(view_); }
    bool canGoForward() const override { return webkit_web_view_can_go_forward(view_); }
    bool isLoading() const override { return webkit_web_view_is_loading(view_); }
    std::optional<URLRequest> request() const override
    {
        if (auto url = parse(webkit_web_view_get_uri(view_))) {
            URLRequest current = requested_ && requested_->url() == *url ? *requested_ : URLRequest(*url);
            return current;
        }
        return requested_;
    }
    std::string title() const override
    {
        std::string title = toText(webkit_web_view_get_title(view_));
        return title.empty() && !isLoading() ? finishedTitle_ : title;
    }

    std::string evaluateScript(const std::string& script) override { return evaluateScriptWithinBound(view_, script); }

    void evaluateScriptWithoutWaiting(const std::string& script) override { pf::evaluateScriptWithoutWaiting(view_, script); }

    void evaluateScriptThen(const std::string& script, std::function<void(std::optional<std::string>)> completion) override
    {
        evaluateThen(script, [this, completion = std::move(completion)](JSCValue* value) {
            std::optional<std::string> result;
            if (value)
                result = scriptValueText(value);
            post([completion, result] { completion(result); });
        });
    }

    void setSize(Size size) override
    {
        if (size.width <= 0 || size.height <= 0)
            size = Size { 1, 1 };
        if (size.width == size_.width && size.height == size_.height)
            return;
        size_ = size;
        frames_->setSize(size);
        int w = int(size.width * kScale + 0.5), h = int(size.height * kScale + 0.5);
        gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
        gtk_window_resize(GTK_WINDOW(window_), w, h);
    }

    void setScalesPageToFit(bool scales) override
    {
        scalesToFit_ = scales;
        fitPage();
    }

    void setMediaPlayback(bool inlinePlayback, bool requiresUserAction) override
    {
        (void)inlinePlayback; // pages always play inline here
        webkit_settings_set_media_playback_requires_user_gesture(webkit_web_view_get_settings(view_), requiresUserAction);
    }

    void tap(Point point) override { editing_->tap(point.x * kScale, point.y * kScale); }

    void endEditing() override { editing_->endEditing(); }

    void scrollTo(Point offset) override
    {
        evaluateScriptWithoutWaiting(format("window.scrollTo(%.15g,%.15g);", offset.x, offset.y));
    }

    void insertText(const std::string& text) override
    {
        webkit_web_view_execute_editing_command_with_argument(view_, "InsertText", text.c_str());
    }

    void editingKey(EditingKey key) override { editing_->key(key); }

    void setBridge(const std::vector<std::string>& schemes, const std::vector<WebOrigin>& trustedOrigins) override
    {
        bridge_->configure(schemes, trustedOrigins);
    }

    void setDrawsBackground(bool draws) override
    {
        frames_->setDrawsBackground(draws);
    }

private:
    // Reports go to the view from the run loop, outside GLib's dispatch, in order.
    void post(std::function<void()> report)
    {
        auto alive = alive_;
        RunLoop::main().perform([alive, report = std::move(report)] {
            if (*alive)
                report();
        });
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        auto* self = static_cast<WebKitPage*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            self->powers_->decideResponse(decision);
            return TRUE;
        }
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto request = WebKitBridge::requestOf(webkit_navigation_action_get_request(action));
        bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        if (request && self->bridge_->isBridgeURI(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
            if (self->ownPhase_ != OwnPhase::None) {
                // The view is leaving the page for a load of its own: the page's calls meanwhile are
                // dropped, since a call's load would take the place of the view's. One whose check
                // began while the view's load was being decided has already taken it.
                if (self->ownPhase_ == OwnPhase::Deciding || self->ownPhase_ == OwnPhase::LetGo)
                    self->askOwnLoadAgain();
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            // A call: asked at the scheme's request, where the engine names who made it.
            if (self->bridge_->admitNavigation(action, newWindow))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (!request) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // The first decision after loadRequest for its host is the view's own load's, a main-frame one.
        std::string firstLoadHost;
        unsigned ownLoad = 0;
        if (!newWindow && self->ownLoad_ && !self->ownLoadAsked_ && !webkit_navigation_action_is_redirect(action)) {
            std::string host = webHostOf(request->url());
            if (!host.empty() && self->requested_ && host == webHostOf(self->requested_->url())) {
                firstLoadHost = host;
                ownLoad = self->ownLoad_;
                self->ownLoadAsked_ = true;
                self->ownPhase_ = OwnPhase::Deciding;
            }
        }
        WebNavigationInfo info;
        info.type = WebViewNavigationType(std::clamp(int(webkit_navigation_action_get_navigation_type(action)), 0, 5));
        info.userGesture = webkit_navigation_action_is_user_gesture(action);
        // The engine names the target frame only by its name: the main-frame flag stays unknown.
        if (auto page = parse(webkit_web_view_get_uri(self->view_)))
            info.pageURL = *page;
        info.mainFrameOrigin = self->bridge_->mainFrameOrigin();
        if (auto referer = request->valueForHTTPHeaderField("Referer")) {
            if (auto url = URL::URLWithString(*referer)) {
                info.origin = WebOrigin::ofURL(*url);
                info.originSource = WebNavigationInfo::OriginSource::Referer;
            }
        }
        g_object_ref(decision);
        self->openDecisions_.push_back(decision);
        auto alive = self->alive_;
        std::string uri = toText(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        auto decided = [self, alive, decision, request = *request, newWindow, firstLoadHost, ownLoad, uri, gesture = info.userGesture](bool allowed) {
            if (!*alive)
                return; // the page's destructor answered it
            if (ownLoad && self->ownLoad_ != ownLoad) {
                // The view's load ended before or while it was decided: it goes no further, and
                // takes no turn as a first load of its host.
                self->answer(decision, false);
                return;
            }
            if (ownLoad)
                self->ownLoad_ = 0; // the gate has it from here, or it was refused
            if (ownLoad && !allowed)
                self->ownPhase_ = OwnPhase::None;
            if (ownLoad && std::exchange(self->ownLoadLost_, false) && allowed) {
                // A call of the page took its place while it was decided.
                self->answer(decision, false);
                self->askOwnLoadAgain();
                return;
            }
            if (allowed && !newWindow && !firstLoadHost.empty()) {
                // Left open until its turn: the page's destructor answers it if that never comes.
                FirstLoadGate::shared().admit(self, firstLoadHost, uri, [self, alive, decision, ownLoad](bool go) {
                    if (!*alive)
                        return;
                    if (ownLoad && ownLoad == self->ownLoads_ && self->ownPhase_ == OwnPhase::Deciding)
                        self->ownPhase_ = go ? OwnPhase::LetGo : OwnPhase::None;
                    self->answer(decision, go);
                });
                return;
            }
            if (allowed && newWindow) {
                // target=_blank and window.open navigate this view.
                self->answer(decision, false);
                self->loadRequest(request);
                self->userNavigationLetGo_ = gesture;
                return;
            }
            if (allowed && gesture)
                self->userNavigationLetGo_ = true;
            self->answer(decision, allowed);
        };
        if (ownLoad && ownLoad == self->ownLoadAgain_) {
            // The view's load asked again was decided the first time: the delegate is not asked
            // twice, and the answer goes at once, before the page's next call can take its place.
            decided(true);
            return TRUE;
        }
        self->post([self, request = *request, info, decided] { self->client_.pageShouldStart(request, info, decided); });
        return TRUE;
    }

    // Answers a navigation's decision left open for the delegate.
    void answer(WebKitPolicyDecision* decision, bool use)
    {
        openDecisions_.erase(std::remove(openDecisions_.begin(), openDecisions_.end(), decision), openDecisions_.end());
        if (use)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
    }

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<WebKitPage*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            FirstLoadGate::shared().started(self, webHostOf(parse(webkit_web_view_get_uri(self->view_))));
            self->swallowFinish_ = false;
            // Each main-frame load starts after its navigation was let go; the engine names neither
            // the frame a navigation is for nor, at the start, the URL a page's navigation loads.
            // The player's fact goes to the first start after it and no later one.
            self->startByUser_ = std::exchange(self->userNavigationLetGo_, false);
            bool letGo = self->ownPhase_ == OwnPhase::LetGo || self->ownPhase_ == OwnPhase::Starting;
            self->startAfterOwnLoadLetGo_ = letGo;
            if (letGo)
                self->ownPhase_ = OwnPhase::Starting;
            // A call in the main frame starts a load that fails at once and never commits; the
            // view's URI does not change for it. Such a start waits for the load's next event.
            self->heldStart_ = self->bridge_->mayBeCall(webkit_web_view_get_uri(self->view_));
            if (!self->heldStart_)
                self->beginLoad();
            return;
        }
        if (event == WEBKIT_LOAD_FINISHED && std::exchange(self->swallowFinish_, false))
            return; // the end of a call's load
        if (event == WEBKIT_LOAD_FINISHED)
            self->endTimeout();
        self->releaseStart();
        if (event == WEBKIT_LOAD_COMMITTED) {
            self->ownLoadUncommitted_ = false;
            self->bridge_->didCommit(webkit_web_view_get_uri(self->view_));
            self->prompts_->documentCommitted();
            self->powers_->documentCommitted();
            WebKitProcessWatch::shared().processRuns();
            WebKitStorage::shared().pageCommitted();
        }
        if (event == WEBKIT_LOAD_FINISHED && !self->loadFailed_) {
            self->fitPage();
            self->measureContent();
            // The page's title can reach the engine after the load's end: the page is asked for it
            // first, so that did-finish finds it. A load that failed meanwhile (its process ended
            // while the page held it: the watch counts the ends it makes before the engine reports
            // them) or that the next load replaced finishes no more.
            WebKitProcessWatch& watch = WebKitProcessWatch::shared();
            self->evaluateThen("document.title", [self, &watch, load = self->loads_, process = watch.generation()](JSCValue* value) {
                if (load != self->loads_ || self->loadFailed_ || process != watch.generation())
                    return;
                self->finishedTitle_ = scriptValueText(value);
                self->post([self] { self->client_.pageDidFinish(); });
            });
        }
    }

    void beginLoad()
    {
        // Taps the page it leaves did not answer raise nothing in the next.
        editing_->forgetTaps();
        ownPhase_ = OwnPhase::None;
        ++loads_;
        loadFailed_ = false;
        finishedTitle_.clear();
        post([this, byUser = startByUser_] { client_.pageDidStart(byUser); });
    }

    // A start held back turns out to be a load's.
    void releaseStart()
    {
        if (std::exchange(heldStart_, false))
            beginLoad();
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
    {
        auto* self = static_cast<WebKitPage*>(data);
        FirstLoadGate::shared().failed(self, toText(uri));
        if (self->bridge_->isBridgeURI(uri) && std::exchange(self->heldStart_, false)) {
            // A call, finished as cancelled: the page stays, and its load was never one.
            self->swallowFinish_ = true;
            // Let go before the view's load started, it took that load's place.
            if (std::exchange(self->startAfterOwnLoadLetGo_, false) && self->ownPhase_ == OwnPhase::Starting)
                self->askOwnLoadAgain();
            return TRUE;
        }
        // A call whose start was reported (the view's own load of the URL) fails as cancelled.
        self->releaseStart();
        if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            self->ownPhase_ = OwnPhase::None; // a cancelled one may be the load the view's replaced
        self->endTimeout();
        if (self->loadFailed_ || self->restartPending_)
            return TRUE;
        self->ownLoadUncommitted_ = false;
        self->loadFailed_ = true;
        std::string url = toText(uri);
        Error failure;
        if (std::exchange(self->timedOut_, false))
            failure = timedOutLoadError(url);
        else if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            failure = cancelledLoadError(url);
        else if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)
                 || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL))
            failure = unsupportedURLError(url);
        else if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            failure = cancelledLoadError(url);
        else if (auto unreachable = WebInterceptionProxy::takeFailure(url)) {
            failure = *unreachable; // the proxy reset the engine's request: URL loading's reason
            failure.userInfo.mutableDictionary().set(kURLErrorFailingURLStringKey, Value(url));
        } else
            failure = webViewError(WebViewErrorCode::LoadFailed, error ? error->message : "load failed", url);
        self->post([self, failure] { self->client_.pageDidFail(failure); });
        return TRUE; // no error page
    }

    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
    {
        auto* self = static_cast<WebKitPage*>(data);
        std::string url = toText(webkit_web_view_get_uri(self->view_));
        FirstLoadGate::shared().processEnded();
        WebKitProcessWatch::shared().processEnded();
        self->prompts_->processEnded();
        self->editing_->forgetTaps();
        self->ownLoad_ = 0;
        self->ownPhase_ = OwnPhase::None;
        if (self->ownLoadUncommitted_ && self->requested_ && !std::exchange(self->ownLoadRestarted_, true)) {
            // The view's own load had not reached a page of it: another page held the process it
            // went to, and the watch ended it. It goes again, once, in the next process.
            self->restartPending_ = true;
            self->post([self, request = *self->requested_] {
                self->restartPending_ = false;
                self->loadRequest(request);
                self->ownLoadRestarted_ = true;
            });
            return;
        }
        self->loadFailed_ = true;
        self->post([self, url] {
            self->client_.pageDidFail(webViewError(WebViewErrorCode::WebProcessTerminated, "the page's web process ended", url));
        });
    }

    // Runs a script without waiting; `done` gets its value (null on failure) while the page lives.
    void evaluateThen(const std::string& script, std::function<void(JSCValue*)> done)
    {
        pf::evaluateScriptThen(view_, script, alive_, std::move(done));
    }

    // Tells the view how far the page scrolls, without waiting.
    void measureContent()
    {
        evaluateThen("Math.max(document.documentElement ? document.documentElement.scrollHeight : 0, document.body ? document.body.scrollHeight : 0)",
                     [this](JSCValue* value) {
                         Size size { size_.width, std::max(size_.height, scriptValueNumber(value)) };
                         post([this, size] { client_.pageDidChangeContentSize(size); });
                     });
    }

    // Shrinks a page wider than the view to the view's width (viewports are not read).
    void fitPage()
    {
        webkit_web_view_set_zoom_level(view_, kScale);
        if (!scalesToFit_)
            return;
        // Measured by the page itself in CSS pixels, without waiting.
        evaluateThen("Math.max(document.documentElement ? document.documentElement.scrollWidth : 0, document.body ? document.body.scrollWidth : 0)",
                     [this](JSCValue* value) {
                         double width = scriptValueNumber(value);
                         if (width > size_.width)
                             webkit_web_view_set_zoom_level(view_, kScale * size_.width / width);
                     });
    }

    WebPageClient& client_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    Size size_ {};
    std::optional<URLRequest> requested_;
    std::vector<WebKitPolicyDecision*> openDecisions_;
    std::unique_ptr<WebKitBridge> bridge_;
    std::unique_ptr<WebKitEditing> editing_;
    std::unique_ptr<WebKitFrames> frames_;
    std::unique_ptr<WebKitPrompts> prompts_;
    std::unique_ptr<WebKitPagePowers> powers_;
    std::shared_ptr<Image> pendingFrame_; // the newest frame, until the run loop gives it to the view
    std::string finishedTitle_;
    std::shared_ptr<Timer> timeout_;
    bool timedOut_ = false;
    bool loadFailed_ = false;
    unsigned loads_ = 0;         // main-frame loads begun: a did-finish belongs to the newest
    bool heldStart_ = false;     // a start that may be a call's, reported at the load's next event
    // A navigation with the engine's user-gesture flag (the player's tap in the page) was let go
    // since the last main-frame load started, and not followed by a load of the view's own; and
    // whether the load that started last had one. A page cannot set the flag by itself, so each
    // of the player's taps makes at most one start the player's.
    bool userNavigationLetGo_ = false;
    bool startByUser_ = false;
    bool swallowFinish_ = false; // the end of a call's load is coming
    bool scalesToFit_ = false;
    // The view's own load (loadRequest) from the call until the first-load gate takes it or the load
    // ends (the view stops loading or loads data, the request times out, the web process ends): its
    // number, 0 for none. Its decision is the first one after the call for its host; a start or a
    // failure meanwhile does not end it, since the engine decides a navigation before it starts it
    // (those are an earlier load's). The engine asks about a load also when it was stopped before
    // its decision: that answer then ignores it, so it never holds the other views' first loads.
    unsigned ownLoad_ = 0;
    bool ownLoadAsked_ = false; // its decision came: later ones are the page's own navigations
    unsigned ownLoads_ = 0;
    // The view's own load (not a call) from the call until a main-frame load begins, the load
    // fails or is refused, or the view loads something else: asked of the engine, being decided
    // (the delegate, the first-load gate), let go, started (a start held back may be its). The page's
    // calls meanwhile are dropped (askOwnLoadAgain). Whether the start being held came after it was
    // let go; the number of the own load asked again (its decision is taken), and how often.
    enum class OwnPhase { None, Asked, Deciding, LetGo, Starting };
    OwnPhase ownPhase_ = OwnPhase::None;
    bool startAfterOwnLoadLetGo_ = false;
    bool ownLoadLost_ = false; // a call took its place while the delegate decided it
    unsigned ownLoadAgain_ = 0;
    unsigned ownLoadRepeats_ = 0;
    // The view's own load (loadRequest) has not committed (nor failed, nor given way to another
    // load of the view); whether it was started again once after its process ended under it, and
    // whether that start waits for the run loop (what the ended load still reports meanwhile is
    // not the view's).
    bool ownLoadUncommitted_ = false;
    bool ownLoadRestarted_ = false;
    bool restartPending_ = false;
    static constexpr unsigned kOwnLoadRepeats = 100;
};

} // namespace

std::shared_ptr<WebKitEngine> WebKitEngine::shared()
{
    static auto* engine = new std::shared_ptr<WebKitEngine>(std::make_shared<WebKitEngine>());
    return *engine;
}

void WebKitEngine::setEphemeral(bool ephemeral) { WebKitContext::shared().setEphemeral(ephemeral); }

void WebKitEngine::setMemoryLimit(unsigned megabytes) { WebKitContext::shared().setMemoryLimit(std::max(megabytes, 64u)); }

void WebKitEngine::setDataFolder(const std::string& folder) { WebKitContext::shared().setDataFolder(folder); }

void WebKitEngine::acceptServerCertificate(const std::string& certificatePEM, const std::string& host)
{
    WebKitContext::shared().acceptServerCertificate(certificatePEM, host);
}

void WebKitEngine::warmUp() { WebKitContext::shared().warmUp(); }

bool WebKitEngine::isWarmedUp() { return WebKitContext::shared().isWarmedUp(); }

size_t WebKitEngine::loadsWaitingForFirstLoad() { return FirstLoadGate::shared().waitingCount(); }

size_t WebKitEngine::unansweredTaps() { return WebKitEditing::unansweredTaps(); }

size_t WebKitEngine::answersWithoutTap() { return WebKitEditing::answersWithoutTap(); }

void WebKitEngine::setFirstLoadWait(double seconds) { FirstLoadGate::shared().setBound(seconds); }

std::string WebKitEngine::unavailableReason() { return WebKitContext::shared().unavailableReason(); }

std::unique_ptr<WebPage> WebKitEngine::makePage(WebPageClient& client)
{
    if (!WebKitContext::shared().start())
        return std::make_unique<UnavailableWebPage>(client, unavailableReason());
    return std::make_unique<WebKitPage>(client);
}

} // namespace pf

// The engine's own allocations that live as long as the process (GTK, the web context, GLib's
// types, the network library) are not ours to free: the leak checker leaves them out. So is the
// C library's locale path: with LOCPATH set (the tests' locales), newlocale() keeps the path it
// built when the TLS module's PKCS#11 library asks for the POSIX locale at its load, in a frame the
// checker's fast unwinder cannot name. Joined to the program's list by platform/ui (a program
// holds one list).
extern "C" const char* pf_web_leak_suppressions()
{
    return "leak:libwebkit2gtk-4.1.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n"
           "leak:libgio-2.0.so\nleak:libgobject-2.0.so\nleak:libglib-2.0.so\nleak:libsoup-3.0.so\n"
           "leak:__argz_add_sep\n";
}

