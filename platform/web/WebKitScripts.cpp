#include "platform/web/WebKitScripts.h"

#include "platform/foundation/Log.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebKitProcessWatch.h"

#include <chrono>

// Last: the web engine's calls go through the library loaded on first use.
#include "platform/web/WebKitCalls.h"

namespace pf {

namespace {

// A synchronous evaluation's result; shared with the engine's callback, which may come after the
// wait gave up.
struct EvaluationWait {
    bool done = false;
    std::string result;
};

void onEvaluated(GObject* object, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::shared_ptr<EvaluationWait>> hold(static_cast<std::shared_ptr<EvaluationWait>*>(data));
    EvaluationWait& wait = **hold;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
    wait.done = true;
    if (!value) {
        g_clear_error(&error);
        return;
    }
    wait.result = scriptValueText(value);
    g_object_unref(value);
}

} // namespace

std::string evaluateScriptWithinBound(WebKitWebView* view, const std::string& script)
{
    // A process known not to answer would keep the program waiting the whole bound at every call.
    // The script still goes: a process that was only slow runs it (a reply to a page's call among
    // them), one that is held loses it with its pages.
    WebKitProcessWatch& watch = WebKitProcessWatch::shared();
    if (!watch.answersEvaluations()) {
        evaluateScriptWithoutWaiting(view, script);
        return std::string();
    }
    auto wait = std::make_shared<EvaluationWait>();
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        onEvaluated, new std::shared_ptr<EvaluationWait>(wait));
    // Only GLib's context runs meanwhile: the run loop's own work, reports included, waits.
    GMainContext* glib = g_main_context_default();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(WebKitEngine::kEvaluationTimeout);
    // The wait's own wake at the deadline; destroyed whether or not it has fired (the answer may come
    // in the iteration that fires it).
    GSource* wake = g_timeout_source_new(guint(WebKitEngine::kEvaluationTimeout * 1000) + 1);
    g_source_set_callback(wake, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(wake, glib);
    while (!wait->done && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(glib, TRUE);
    g_source_destroy(wake);
    g_source_unref(wake);
    if (!wait->done) {
        log("web view: a script did not answer within %@ s", WebKitEngine::kEvaluationTimeout);
        watch.evaluationUnanswered();
        return std::string();
    }
    watch.evaluationAnswered();
    return wait->result;
}

void evaluateScriptWithoutWaiting(WebKitWebView* view, const std::string& script)
{
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void evaluateScriptThen(WebKitWebView* view, const std::string& script, std::shared_ptr<bool> alive,
                        std::function<void(JSCValue*)> done)
{
    struct Pending {
        std::shared_ptr<bool> alive;
        std::function<void(JSCValue*)> done;
    };
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
            if (*pending->alive)
                pending->done(value);
            if (value)
                g_object_unref(value);
        },
        new Pending { std::move(alive), std::move(done) });
}

std::string scriptValueText(JSCValue* value)
{
    if (!value || (!jsc_value_is_string(value) && !jsc_value_is_number(value) && !jsc_value_is_boolean(value)))
        return std::string();
    char* text = jsc_value_to_string(value);
    std::string result = text ? std::string(text) : std::string();
    g_free(text);
    return result;
}

double scriptValueNumber(JSCValue* value) { return value && jsc_value_is_number(value) ? jsc_value_to_double(value) : 0; }

} // namespace pf
