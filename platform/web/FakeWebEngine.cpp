/*
 * A scripted web engine for tests. Each page's behaviour comes from the engine's Page table keyed
 * by URL, and the engine records loads, frame loads, scripts, typed text, dialogs and intercepted
 * requests. FakePage runs a load through navigate (asking the client's pageShouldStart), then
 * commit (history, state reset, load timer), then finish (title, focus, scripted navigations,
 * dialogs, pictures). Bridge URLs take a separate path: they are admitted into BridgeNavigations
 * and answered by a built request carrying WebKitGTK-style fields, and the client hears of them
 * only when a navigation is answered. Deferred callbacks check the shared alive_ flag, and the
 * engine's held_ flag stops many entry points until endWebProcess clears it.
 */
#include "platform/web/FakeWebEngine.h"
#include "platform/foundation/SignalStack.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/web/BridgeNavigations.h"
#include "platform/web/WebRequestInterceptor.h"
#include "platform/web/WebView.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <thread>

namespace pf {

namespace {

// An absolute URL, none for "" or a relative reference.
std::optional<URL> parse(const std::string& text)
{
    auto url = URL::URLWithString(text);
    // Relative references parse but have no scheme, so they are rejected here.
    if (!url || !url->hasScheme())
        return std::nullopt;
    return url;
}

bool loadableScheme(const std::string& scheme)
{
    // Only these schemes commit; commit fails any other with an unsupported-URL error, and
    // loadFrame does not record frames of other schemes.
    return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "about" || scheme == "data";
}

// The text between <title> and </title>, as a page's title.
std::string titleOfHTML(const std::string& html)
{
    auto begin = html.find("<title>");
    auto end = html.find("</title>");
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return std::string();
    // 7 is the length of "<title>". For "<title>Hi</title>", begin is 0 and end is 9, giving
    // substr(7, 2) = "Hi". Only the first occurrence of each tag is used.
    return html.substr(begin + 7, end - begin - 7);
}

} // namespace

class FakeWebEngine::FakePage : public WebPage {
public:
    FakePage(FakeWebEngine& engine, std::shared_ptr<FakeWebEngine> keep, WebPageClient& client)
        : engine_(engine), keep_(std::move(keep)), client_(client)
    {
        // Registering in live_ lets engine-wide askDialog and endWebProcess reach the page, and
        // keep_ keeps the engine alive as long as the page.
        engine_.live_.push_back(this);
    }
    ~FakePage() override
    {
        *alive_ = false;
        engine_.live_.erase(std::remove(engine_.live_.begin(), engine_.live_.end(), this), engine_.live_.end());
        if (timer_)
            timer_->invalidate();
        if (pictureTimer_)
            pictureTimer_->invalidate();
    }

    void loadRequest(const URLRequest& request) override
    {
        if (engine_.held_)
            return;
        WebNavigationInfo info;
        info.type = WebViewNavigationType::Other;
        info.mainFrame = true;
        navigate(request, info, History::Push, std::string());
    }

    void loadData(const Data& data, const std::string& /*mimeType*/, const std::string& /*encoding*/,
                  const std::optional<URL>& baseURL) override
    {
        if (engine_.held_)
            return;
        // With no base URL the data is shown as about:blank, and the HTML is passed on so its
        // <title> can name the page.
        URL url = baseURL.value_or(*parse("about:blank"));
        WebNavigationInfo info;
        info.mainFrame = true;
        navigate(URLRequest(url), info, History::Push, std::string(data.begin(), data.end()));
    }

    void reload() override
    {
        // Nothing is loaded while index_ is -1. Otherwise the current history entry is loaded
        // again with History::Stay, which leaves the index as it is.
        if (index_ < 0 || engine_.held_)
            return;
        WebNavigationInfo info;
        info.type = WebViewNavigationType::Reload;
        info.mainFrame = true;
        navigate(history_[index_], info, History::Stay, std::string());
    }

    void stopLoading() override
    {
        if (!loading_)
            return;
        cancelLoad();
    }

    // The document asks for a dialog; it waits on the answer.
    void askDialog(const WebPageDialog& dialog)
    {
        // The slot is an index rather than a reference, because later dialogs can grow dialogs_
        // before this one is answered.
        size_t slot = engine_.dialogs_.size();
        engine_.dialogs_.push_back({ dialog, false, false });
        FakeWebEngine* engine = &engine_;
        ++dialogsWaiting_;
        client_.pageDialog(dialog, [this, alive = alive_, engine, slot](bool accepted, const std::string&) {
            engine->dialogs_[slot].answered = true;
            engine->dialogs_[slot].accepted = accepted;
            // When the last open dialog is answered, the load that navigate deferred runs.
            // std::exchange clears it first, so it runs at most once.
            if (*alive && dialogsWaiting_ > 0 && --dialogsWaiting_ == 0)
                if (auto start = std::exchange(startAfterDialogs_, nullptr))
                    start();
        });
    }

    // The web process ended: the page fails, and runs nothing until its next load.
    void processEnded()
    {
        // A deferred load is dropped as well. The failure is posted with the URL taken now, before
        // any later load changes current_.
        dialogsWaiting_ = 0; // its documents wait on nothing any more
        startAfterDialogs_ = nullptr;
        if (timer_)
            timer_->invalidate();
        timer_.reset();
        loading_ = false;
        ended_ = true;
        focused_ = std::nullopt;
        std::string url = current_ ? current_->url().absoluteString() : std::string();
        auto alive = alive_;
        RunLoop::main().perform([this, alive, url] {
            if (*alive)
                client_.pageDidFail(webViewError(WebViewErrorCode::WebProcessTerminated, "the page's web process ended", url));
        });
    }

    void goBack() override { goTo(index_ - 1); }
    void goForward() override { goTo(index_ + 1); }
    bool canGoBack() const override { return index_ > 0; }
    bool canGoForward() const override { return index_ >= 0 && index_ + 1 < int(history_.size()); }
    bool isLoading() const override { return loading_; }
    std::optional<URLRequest> request() const override { return current_; }
    std::string title() const override { return title_; }

    std::string evaluateScript(const std::string& script) override
    {
        // Each waited evaluation is counted, even when it returns an empty string because the
        // process ended or the engine is held.
        ++engine_.waitedEvaluations_;
        if (ended_ || engine_.held_)
            return std::string();
        return runScript(script);
    }

    void evaluateScriptWithoutWaiting(const std::string& script) override
    {
        if (engine_.held_)
            return;
        // Runs after what is already queued, as the engine would.
        auto alive = alive_;
        RunLoop::main().perform([this, alive, script] {
            if (*alive && !ended_)
                runScript(script);
        });
    }

    void evaluateScriptThen(const std::string& script, std::function<void(std::optional<std::string>)> completion) override
    {
        auto alive = alive_;
        if (engine_.held_) {
            // While held, the completion waits in the engine's unanswered_ list. endWebProcess
            // later posts it, and it then gets no result.
            engine_.unanswered_.push_back([alive, completion] {
                if (*alive)
                    completion(std::nullopt);
            });
            return;
        }
        // Posted in every case, so the completion never runs inside this call.
        RunLoop::main().perform([this, alive, script, completion] {
            if (!*alive)
                return;
            if (ended_)
                completion(std::nullopt);
            else
                completion(runScript(script));
        });
    }

    void setSize(Size size) override
    {
        size_ = size;
        reportContentSize();
    }

    void setBridge(const std::vector<std::string>& schemes, const std::vector<WebOrigin>& trustedOrigins) override
    {
        bridgeSchemes_ = schemes;
        trustedOrigins_ = trustedOrigins;
    }

    void tap(Point point) override
    {
        if (!current_ || engine_.held_)
            return;
        // A copy of the page's script. Tapping inside textFields[1] focuses field 1; a tap
        // elsewhere gives the scripted focused field when the page refocuses, and no focus
        // otherwise.
        Page script = engine_.page(current_->url().absoluteString());
        auto field = std::find_if(script.textFields.begin(), script.textFields.end(), [&](const Rect& r) { return r.containsPoint(point); });
        bool onField = field != script.textFields.end();
        if (onField)
            focused_ = size_t(field - script.textFields.begin());
        else
            focused_ = script.refocuses ? script.focusedField : std::nullopt;
        if (script.tapTarget) {
            // A tapped link: the player's navigation.
            Navigation link = *script.tapTarget;
            // Only the tap target is marked as a user gesture; tapNavigations keep the gesture
            // flag their script gives them.
            link.userGesture = true;
            startNavigation(link);
        }
        for (const auto& navigation : script.tapNavigations)
            startNavigation(navigation);
        client_.pageDidUpdateEditing(onField);
    }

    void endEditing() override
    {
        if (!focused_)
            return;
        // Counted only when a field actually had the focus.
        ++engine_.focusTaken_;
        focused_ = std::nullopt;
        if (current_) {
            const Page& script = engine_.page(current_->url().absoluteString());
            if (script.refocuses)
                focused_ = script.focusedField;
        }
    }

    void insertText(const std::string& text) override
    {
        if (focused_)
            engine_.typed_.push_back(text);
    }

private:
    enum class History { Push, Stay, Move };

    // Runs a script in the page: its effects, then its scripted result. The effects can end the
    // page (a bridge call whose command closes the view's screen, which closes its page): nothing
    // of the page is used after them.
    std::string runScript(const std::string& script)
    {
        // The engine is reached through a local reference, so the result lookup after the effects
        // does not read the page's members.
        FakeWebEngine& engine = engine_;
        engine.scripts_.push_back(script);
        runScriptEffects(script);
        auto it = engine.scriptResults_.find(script);
        return it == engine.scriptResults_.end() ? std::string() : it->second;
    }

    void runScriptEffects(const std::string& script)
    {
        auto it = engine_.scriptNavigations_.find(script);
        if (it != engine_.scriptNavigations_.end()) {
            // A navigation scripted for this exact script wins, and the player is not asked.
            startNavigation(it->second);
            return;
        }
        if (engine_.player_)
            if (std::optional<Navigation> navigation = engine_.player_(script))
                startNavigation(*navigation);
    }

    void goTo(int index)
    {
        // Index out of range, the current index, or a held engine: nothing happens. pendingIndex_
        // becomes index_ only in commit, so a refused navigation leaves the position unchanged.
        if (index < 0 || index >= int(history_.size()) || index == index_ || engine_.held_)
            return;
        WebNavigationInfo info;
        info.type = WebViewNavigationType::BackForward;
        info.mainFrame = true;
        pendingIndex_ = index;
        navigate(history_[index], info, History::Move, std::string());
    }

    // A navigation the page starts by itself.
    void startNavigation(const Navigation& navigation)
    {
        auto url = parse(navigation.url);
        if (!url)
            return;
        URLRequest request(*url);
        bool bridge = isBridgeURL(bridgeSchemes_, *url);
        if (bridge && (navigation.newWindow || navigation.redirect))
            return; // dropped in the engine's policy decision
        // Images and fetches matter only for bridge URLs, where they build a request that answers
        // no navigation.
        if (navigation.kind != Navigation::Kind::Navigation && !bridge)
            return; // a sub-resource: not the fake's to play
        // A bridge call with no scripted referer gets the one WebKitGTK would send. Other
        // navigations use the scripted referer as given.
        std::string referer = bridge && navigation.referer.empty() ? refererForBridgeCall(navigation) : navigation.referer;
        if (!referer.empty())
            request.setValue_forHTTPHeaderField(referer, "Referer");
        WebNavigationInfo info;
        info.type = navigation.type;
        // frameUnknown leaves mainFrame empty, which navigate treats as the main frame.
        info.mainFrame = navigation.frameUnknown ? std::nullopt : std::optional<bool>(navigation.mainFrame);
        info.userGesture = navigation.userGesture;
        // originURL gives the origin with source Engine; failing that, the referer gives it with
        // source Referer.
        if (auto origin = parse(navigation.originURL)) {
            info.origin = WebOrigin::ofURL(*origin);
            info.originSource = WebNavigationInfo::OriginSource::Engine;
        } else if (auto referer = parse(navigation.referer)) {
            info.origin = WebOrigin::ofURL(*referer);
            info.originSource = WebNavigationInfo::OriginSource::Referer;
        }
        if (bridge) {
            if (current_)
                info.pageURL = current_->url();
            info.mainFrameOrigin = committedOrigin_;
            // Only a real navigation is admitted; images and fetches go straight to a request that
            // finds nothing waiting for them.
            if (navigation.kind == Navigation::Kind::Navigation)
                bridgeNavigations_.admit(url->absoluteString(), info.type, info.userGesture);
            // A frame removed after its decision leaves the admitted entry waiting with no
            // request, until it expires, is pushed out or a commit clears it.
            if (!navigation.frameRemoved)
                bridgeRequest(request, navigation.kind, navigation.method, parse(navigation.originURL), info);
            return;
        }
        navigate(request, info, History::Push, std::string(), true);
    }

    // byPage: the page's own navigation (its script, its link), not one the view asked for.
    void navigate(const URLRequest& request, WebNavigationInfo info, History history, std::string html, bool byPage = false)
    {
        // With no display, every load fails, posted to the run loop rather than reported inside
        // the call.
        if (!engine_.displayAvailable_) {
            // At once, but never inside the call that asked for the load.
            Error error = webViewError(WebViewErrorCode::NoDisplay, "no display: web pages cannot be shown", request.url().absoluteString());
            auto alive = alive_;
            RunLoop::main().perform([this, alive, error] {
                if (*alive)
                    client_.pageDidFail(error);
            });
            return;
        }
        if (current_)
            info.pageURL = current_->url();
        info.mainFrameOrigin = committedOrigin_;
        // The view's own bridge load skips pageShouldStart. Its GET has no Origin, so madeFor
        // classes it as a navigation and it answers the entry admitted just before it.
        if (isBridgeURL(bridgeSchemes_, request.url())) {
            // The view's own load of a bridge URL: decided, then requested.
            bridgeNavigations_.admit(request.url().absoluteString(), info.type, info.userGesture);
            bridgeRequest(request, Navigation::Kind::Navigation, "GET", std::nullopt, info);
            return;
        }
        auto alive = alive_;
        client_.pageShouldStart(request, info, [this, alive, request, info, history, byPage, html = std::move(html)](bool allowed) {
            if (!*alive || !allowed)
                return;
            // A subframe load is only recorded; it never commits and never touches history.
            if (!info.mainFrame.value_or(true)) {
                loadFrame(request);
                return;
            }
            // Only the view's loads wait on open dialogs, and a later one replaces an earlier one
            // still waiting. The page's own navigations go ahead.
            if (dialogsWaiting_ > 0 && !byPage) {
                // A document waiting on its dialog starts none of the view's loads until it is answered.
                startAfterDialogs_ = [this, request, history, html, byUser = info.userGesture] { commit(request, history, html, byUser); };
                return;
            }
            commit(request, history, html, info.userGesture);
        });
    }

    // What WebKitGTK sends as the Referer of a document's call to a custom scheme.
    std::string refererForBridgeCall(const Navigation& navigation) const
    {
        auto url = parse(navigation.originURL);
        // No parsable document URL, or a no-referrer policy: no Referer.
        if (!url || navigation.referrerPolicy == "no-referrer")
            return std::string();
        WebOrigin origin = WebOrigin::ofDocumentURL(*url);
        auto trusted = [&](const std::string& document) {
            auto documentURL = parse(document);
            return documentURL
                && std::find(trustedOrigins_.begin(), trustedOrigins_.end(), WebOrigin::ofDocumentURL(*documentURL)) != trustedOrigins_.end();
        };
        bool trustedAbove = trusted(navigation.originURL)
            || std::any_of(navigation.ancestorURLs.begin(), navigation.ancestorURLs.end(), trusted);
        // An http document always sends its origin followed by "/". An https document sends it
        // only when the document or one of its ancestors has a trusted origin. Any other scheme
        // sends nothing.
        if (origin.scheme == "http" || (origin.scheme == "https" && trustedAbove))
            return origin.toString() + "/";
        return std::string();
    }

    // The engine's request for a bridge URL, with the header fields WebKitGTK gives it, in its
    // order (a script's own fields come before those the engine adds): reported when it answers a
    // decided navigation, as that navigation.
    void bridgeRequest(const URLRequest& request, Navigation::Kind kind, const std::string& method, const std::optional<URL>& document,
                       WebNavigationInfo info)
    {
        const std::string documentTypes = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
        // Sent as "null" when there is no document or its origin is unknown.
        std::string origin = document && WebOrigin::ofDocumentURL(*document).isKnown() ? WebOrigin::ofDocumentURL(*document).toString() : "null";
        std::optional<std::string> referer = request.valueForHTTPHeaderField("Referer");
        bool body = method != "GET";
        URLRequest made(request.url());
        made.setHTTPMethod(method);
        auto add = [&](std::optional<std::string> value, const char* name) {
            if (value)
                made.setValue_forHTTPHeaderField(*value, name);
        };
        switch (kind) {
        case Navigation::Kind::Navigation:
            add(referer, "Referer");
            if (body) {
                add(origin, "Origin");
                add("application/x-www-form-urlencoded", "Content-Type");
            }
            add(documentTypes, "Accept");
            add("1", "Upgrade-Insecure-Requests");
            break;
        case Navigation::Kind::Image:
            add(referer, "Referer");
            add("image/webp,image/avif,video/*;q=0.8,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5", "Accept");
            break;
        case Navigation::Kind::Fetch:
            if (body)
                add("application/x-www-form-urlencoded", "Content-Type");
            add(origin, "Origin");
            add(referer, "Referer");
            add("*/*", "Accept");
            break;
        case Navigation::Kind::FetchAsNavigation:
            add(documentTypes, "Accept");
            add("1", "Upgrade-Insecure-Requests");
            if (body)
                add("application/x-www-form-urlencoded", "Content-Type");
            add(origin, "Origin");
            add(referer, "Referer");
            break;
        }
        auto navigation = bridgeNavigations_.answer(request.url().absoluteString(), made);
        if (!navigation)
            return;
        // The answered entry supplies the type and gesture reported, not the info built for this
        // request.
        info.type = navigation->type;
        info.userGesture = navigation->userGesture;
        bridgeCall(request, info);
    }

    // Asked once with the origin the Referer names; the answer does not matter: nothing loads.
    void bridgeCall(const URLRequest& request, WebNavigationInfo info)
    {
        // The frame is reported as unknown, and the origin comes only from the Referer, as a
        // Referer is all the engine's request gives.
        info.mainFrame = std::nullopt;
        info.origin = WebOrigin {};
        info.originSource = WebNavigationInfo::OriginSource::Unknown;
        if (auto referer = request.valueForHTTPHeaderField("Referer"))
            if (auto url = parse(*referer)) {
                info.origin = WebOrigin::ofDocumentURL(*url);
                info.originSource = info.origin.isKnown() ? WebNavigationInfo::OriginSource::Referer : WebNavigationInfo::OriginSource::Unknown;
            }
        client_.pageShouldStart(request, info, [](bool) { });
    }

    void loadFrame(const URLRequest& request)
    {
        // A frame may not show a local file inside a page from elsewhere.
        bool fileInForeignPage = request.url().isFileURL() && !(current_ && current_->url().isFileURL());
        if (loadableScheme(request.url().scheme()) && !fileInForeignPage)
            engine_.frameLoads_.push_back(request.url().absoluteString());
    }

    void commit(const URLRequest& request, History history, const std::string& html, bool byUser)
    {
        std::string url = request.url().absoluteString();
        // A load in progress is cancelled first, so the client hears its cancellation failure
        // before the new pageDidStart.
        if (loading_)
            cancelLoad();
        if (!loadableScheme(request.url().scheme())) {
            // Nothing starts: the engine cannot show the scheme.
            client_.pageDidFail(unsupportedURLError(url));
            return;
        }
        switch (history) {
        case History::Push:
            // Forward entries are dropped. With 3 entries at index 1, entry 2 is erased, the
            // request is appended and index_ becomes 2. At index -1 the whole history is erased.
            history_.erase(history_.begin() + (index_ + 1), history_.end());
            history_.push_back(request);
            index_ = int(history_.size()) - 1;
            break;
        case History::Move:
            index_ = pendingIndex_;
            break;
        case History::Stay:
            break;
        }
        current_ = request;
        focused_ = std::nullopt;
        ended_ = false;
        committedOrigin_ = WebOrigin::ofDocumentURL(request.url());
        // A new document clears every bridge navigation still waiting.
        bridgeNavigations_.mainFrameCommitted();
        loading_ = true;
        title_.clear();
        engine_.loads_.push_back(url);
        client_.pageDidStart(byUser);

        Page script = engine_.page(url);
        // The HTML's title is used only when the page script sets none.
        if (!html.empty() && script.title.empty())
            script.title = titleOfHTML(html);
        interceptRequests(script, url);
        auto alive = alive_;
        // A timeout of zero or less falls back to the default.
        double timeout = request.timeoutInterval() > 0 ? request.timeoutInterval() : URLRequest::kDefaultTimeoutInterval;
        // If loading would take longer than the timeout, only the timeout fires: the load fails as
        // timed out and finish never runs.
        if (script.loadSeconds > timeout) {
            // The page takes longer than the request may wait.
            timer_ = Timer::scheduledTimerWithTimeInterval(timeout, false, [this, alive, url](Timer&) {
                if (!*alive)
                    return;
                timer_.reset();
                loading_ = false;
                client_.pageDidFail(timedOutLoadError(url));
            });
            return;
        }
        timer_ = Timer::scheduledTimerWithTimeInterval(script.loadSeconds, false, [this, alive, script, url](Timer&) {
            if (*alive)
                finish(script, url);
        });
    }

    void finish(const Page& script, const std::string& url)
    {
        timer_.reset();
        loading_ = false;
        if (script.failure) {
            Error error = *script.failure;
            error.userInfo.mutableDictionary().set(kURLErrorFailingURLStringKey, Value(url));
            client_.pageDidFail(error);
            return;
        }
        title_ = script.title;
        contentHeight_ = script.contentHeight;
        // The scripted focus is applied only when it names an existing text field.
        if (script.focusedField && *script.focusedField < script.textFields.size())
            focused_ = script.focusedField;
        reportContentSize();
        client_.pageDidFinish();
        // Scripted navigations start after pageDidFinish, then dialogs are asked and pictures
        // drawn, in that order.
        for (const auto& navigation : script.navigations)
            startNavigation(navigation);
        for (const auto& dialog : script.dialogs)
            askDialog(dialog);
        draw(script.pictures, 0, script.pictureInterval);
    }

    // The page's pictures from the index on, one every interval.
    void draw(std::vector<Color> pictures, size_t index, double interval)
    {
        if (index >= pictures.size())
            return;
        const double scale = Screen::mainScreen().scale();
        // Pixel size is rounded and at least 1: a width of 100.4 at scale 2 gives lround(200.8) =
        // 201.
        const int width = std::max(1, int(std::lround(size_.width * scale))), height = std::max(1, int(std::lround(size_.height * scale)));
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(surface);
        const Color& colour = pictures[index];
        cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
        cairo_paint(cr);
        cairo_destroy(cr);
        client_.pageDidDraw(Image::imageWithSurface(surface, scale));
        auto alive = alive_;
        // Each picture schedules the next one, and the chain stops at the guard once the index
        // passes the last picture.
        pictureTimer_ = Timer::scheduledTimerWithTimeInterval(interval, false, [this, alive, pictures = std::move(pictures), index, interval](Timer&) {
            if (*alive)
                draw(pictures, index + 1, interval);
        });
    }

    void cancelLoad()
    {
        if (timer_)
            timer_->invalidate();
        timer_.reset();
        loading_ = false;
        // Reported with the current URL, or an empty one when nothing was committed.
        client_.pageDidFail(cancelledLoadError(current_ ? current_->url().absoluteString() : std::string()));
    }

    // The page's http requests pass the interceptors on a worker thread, as the engine's proxy
    // asks them; the rest would load unchanged.
    void interceptRequests(const Page& script, const std::string& pageURL)
    {
        for (const auto& sub : script.requests) {
            RequestRecord record { sub.url, sub.referer, false, std::string(), Data(), std::nullopt };
            auto url = parse(sub.url);
            bool http = url && (url->scheme() == "http");
            // A file sub-request is refused unless the page itself is a file.
            bool fileFromElsewhere = url && url->isFileURL() && !parse(pageURL).value_or(*parse("about:blank")).isFileURL();
            if (fileFromElsewhere) {
                record.error = webViewError(WebViewErrorCode::FileAccessRefused, "local files are not loaded into this page", sub.url);
            } else if (http) {
                WebInterceptedRequest request { *url, "GET", HttpHeaders() };
                if (!sub.referer.empty())
                    request.headers.set("Referer", sub.referer);
                std::optional<WebInterceptedResponse> answer;
                // The interceptor runs on its own thread, with a signal stack prepared first.
                // join() returns before answer is read, so capturing by reference is sound.
                std::thread([&] {
                    SignalStack::ensureForCurrentThread();
                    answer = WebRequestInterceptor::intercept(request);
                }).join();
                // With no answer, the record stays marked as not intercepted.
                if (answer) {
                    record.intercepted = true;
                    record.mimeType = answer->mimeType;
                    record.body = answer->body;
                    record.error = answer->error;
                }
            }
            engine_.requests_.push_back(std::move(record));
        }
    }

    void reportContentSize()
    {
        // The reported height is at least the view's height, even when the scripted content is
        // shorter.
        client_.pageDidChangeContentSize(Size { size_.width, std::max(size_.height, contentHeight_) });
    }

    FakeWebEngine& engine_;
    std::shared_ptr<FakeWebEngine> keep_;
    WebPageClient& client_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<Timer> timer_;
    std::shared_ptr<Timer> pictureTimer_;
    std::vector<URLRequest> history_;
    int index_ = -1;
    int pendingIndex_ = -1;
    std::optional<URLRequest> current_;
    WebOrigin committedOrigin_;
    BridgeNavigations bridgeNavigations_ { [] { return Clock::monotonic(); } };
    std::vector<std::string> bridgeSchemes_;
    std::vector<WebOrigin> trustedOrigins_;
    std::string title_;
    bool loading_ = false;
    bool ended_ = false; // its web process ended since its last load
    unsigned dialogsWaiting_ = 0; // unanswered: the document waits on them
    std::function<void()> startAfterDialogs_; // the main-frame load that waits for their answers
    std::optional<size_t> focused_; // the text field with the focus
    Size size_ {};
    double contentHeight_ = 0;
};

std::shared_ptr<FakeWebEngine> FakeWebEngine::install()
{
    auto engine = std::make_shared<FakeWebEngine>();
    WebView::setEngine(engine);
    return engine;
}

// operator[] gives an unscripted URL a default Page and keeps it.
FakeWebEngine::Page& FakeWebEngine::page(const std::string& url) { return pages_[url]; }

void FakeWebEngine::setScriptResult(const std::string& script, std::string result) { scriptResults_[script] = std::move(result); }

void FakeWebEngine::setScriptNavigation(const std::string& script, Navigation navigation)
{
    scriptNavigations_[script] = std::move(navigation);
}

void FakeWebEngine::askDialog(const WebPageDialog& dialog)
{
    // Loops over a copy, because pages added to or removed from live_ during the calls would
    // disturb iteration over the live vector.
    for (FakePage* page : std::vector<FakePage*>(live_))
        page->askDialog(dialog);
}

void FakeWebEngine::endWebProcess()
{
    // held_ is cleared first, so pages can load and run scripts again after they fail.
    held_ = false;
    for (FakePage* page : std::vector<FakePage*>(live_))
        page->processEnded();
    // The list is emptied before posting, so each held completion runs once, with no result.
    for (auto& noAnswer : std::exchange(unanswered_, {}))
        RunLoop::main().perform(std::move(noAnswer));
}

std::unique_ptr<WebPage> FakeWebEngine::makePage(WebPageClient& client)
{
    return std::make_unique<FakePage>(*this, std::static_pointer_cast<FakeWebEngine>(shared_from_this()), client);
}

} // namespace pf
