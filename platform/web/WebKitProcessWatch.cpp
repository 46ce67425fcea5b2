#include "platform/web/WebKitProcessWatch.h"

#include "platform/foundation/Log.h"
#include "platform/web/GLibPump.h"
#include "platform/web/WebKitContext.h"
#include "platform/web/WebKitEngine.h"

// Last: the web engine's calls go through the library loaded on first use.
#include "platform/web/WebKitCalls.h"

namespace pf {

namespace {

// The watch's script world: no page's script sees it or its questions.
constexpr const char* kWatchWorld = "pf-process-watch";

double secondsSince(std::chrono::steady_clock::time_point moment)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - moment).count();
}

} // namespace

WebKitProcessWatch& WebKitProcessWatch::shared()
{
    static auto* watch = new WebKitProcessWatch; // lives as long as the process anchor it asks
    return *watch;
}

WebKitProcessWatch::WebKitProcessWatch() : alarm_([this] { tick(); }) { }

void WebKitProcessWatch::watch(WebKitWebView* view)
{
    if (!anchorWatched_) {
        anchorWatched_ = true;
        WebKitWebView* anchor = WebKitContext::shared().processAnchor();
        g_signal_connect(anchor, "notify::is-web-process-responsive", G_CALLBACK(onResponsiveness), this);
        g_signal_connect(anchor, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                             static_cast<WebKitProcessWatch*>(self)->processEnded();
                         }),
                         this);
    }
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(onResponsiveness), this);
}

void WebKitProcessWatch::unwatch(WebKitWebView* view) { g_signal_handlers_disconnect_by_data(view, this); }

void WebKitProcessWatch::processRuns()
{
    if (running_)
        return;
    running_ = true;
    alarm_.wakeAfter(kProbeInterval);
}

void WebKitProcessWatch::processEnded()
{
    running_ = false;
    ++generation_;
    asked_.reset();
    evaluationUnanswered_ = false;
    refusalLogged_ = false;
}

bool WebKitProcessWatch::answersEvaluations()
{
    bool unanswering = evaluationUnanswered_ || (asked_ && secondsSince(*asked_) >= WebKitEngine::kEvaluationTimeout);
    if (!unanswering)
        return true;
    if (!std::exchange(refusalLogged_, true))
        log("web view: the web process does not answer: scripts return at once until it does or is ended");
    return false;
}

void WebKitProcessWatch::evaluationAnswered()
{
    evaluationUnanswered_ = false;
    refusalLogged_ = false;
}

void WebKitProcessWatch::evaluationUnanswered() { evaluationUnanswered_ = true; }

void WebKitProcessWatch::tick()
{
    if (!running_)
        return;
    if (asked_) {
        // An answer the main thread has not read yet (it was busy) still counts.
        GLibPump::shared().turn();
        if (!running_)
            return; // the process ended meanwhile
        if (asked_ && secondsSince(*asked_) >= kUnanswered) {
            end("its question has waited 3 s");
            return;
        }
    }
    if (!asked_)
        ask();
    alarm_.wakeAfter(kProbeInterval);
}

void WebKitProcessWatch::ask()
{
    asked_ = std::chrono::steady_clock::now();
    webkit_web_view_evaluate_javascript(
        WebKitContext::shared().processAnchor(), "0", -1, kWatchWorld, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer generation) {
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
            if (value)
                g_object_unref(value);
            shared().answered(GPOINTER_TO_UINT(generation));
        },
        GUINT_TO_POINTER(generation_));
}

void WebKitProcessWatch::answered(unsigned generation)
{
    if (generation != generation_)
        return;
    asked_.reset();
    evaluationAnswered();
}

void WebKitProcessWatch::end(const char* why)
{
    log("web view: the web process does not answer: it is ended, and the pages in it fail (%@)", why);
    ++endings_;
    processEnded();
    webkit_web_view_terminate_web_process(WebKitContext::shared().processAnchor());
}

void WebKitProcessWatch::onResponsiveness(GObject* object, GParamSpec*, gpointer data)
{
    auto* view = WEBKIT_WEB_VIEW(object);
    if (webkit_web_view_get_is_web_process_responsive(view))
        return;
    auto* self = static_cast<WebKitProcessWatch*>(data);
    log("web view: the web process does not answer: it is ended, and the pages in it fail (the engine's own finding)");
    ++self->endings_;
    self->processEnded();
    webkit_web_view_terminate_web_process(view);
}

} // namespace pf
