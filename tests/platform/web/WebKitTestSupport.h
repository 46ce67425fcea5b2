#pragma once

#include "tests/platform/web/WebProcesses.h"
#include "tests/platform/web/WebViewTestSupport.h"
#include "tests/support/ClosedLoopbackPort.h"
#include "tests/support/VirtualDisplay.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebKitProcessWatch.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <glib-object.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pf::test {

// A page's script that holds 96 MB (touched) and runs two Web Workers that loop for ever; the
// document's title is "busy" once both run.
inline constexpr const char* kHoldingBusyPageScript =
    "<script>var keep = [], workers = 0;"
    "for (var m = 0; m < 6; ++m) { var a = new Uint8Array(16 * 1048576); for (var i = 0; i < a.length; i += 4096) a[i] = 1; keep.push(a); }"
    "for (var w = 0; w < 2; ++w) new Worker(URL.createObjectURL(new Blob(['postMessage(1); for (;;) {}'], { type: 'text/javascript' })))"
    ".onmessage = function () { if (++workers == 2) document.title = 'busy'; };</script>";

// How long a test waits at most for the real engine's work, in seconds: on a starved machine it
// takes minutes, not seconds. The engine's processes run 10 below the program, and beside two busy
// loops and eight test programs on two processors their main threads had a twentieth of one: a new
// web process's start costs its main thread about a second, and so does a page that holds 96 MB.
// A request's own time-out (60 s by default) would stop such a load: the tests' loads take this.
inline constexpr double kStarvedEngineCap = 180;

// Other bounds for the web process's watch, for one test.
class WatchBounds {
public:
    explicit WatchBounds(const WebKitProcessWatch::Bounds& bounds) { WebKitProcessWatch::shared().setBounds(bounds); }
    ~WatchBounds()
    {
        WebKitProcessWatch::shared().setBounds(WebKitProcessWatch::Bounds {});
        WebKitProcessWatch::shared().setProcFolder("/proc");
    }
    WatchBounds(const WatchBounds&) = delete;
    WatchBounds& operator=(const WatchBounds&) = delete;
};

// The toolkit's own windows that show while it lives: every visible window GTK lists but the
// pages' off-screen ones (a print dialog, a file or colour chooser, a menu popped up). Each is
// recorded by its type's name and destroyed at once, which also ends a dialog's nested main loop,
// so that a test that finds one fails instead of waiting for ever. Checked from a GLib time-out,
// which runs inside such a loop too (GLib's loop runs it from the first page on).
class ToolkitWindowGuard {
public:
    ToolkitWindowGuard() { source_ = g_timeout_add(20, check, this); }
    ~ToolkitWindowGuard() { g_source_remove(source_); }
    ToolkitWindowGuard(const ToolkitWindowGuard&) = delete;
    ToolkitWindowGuard& operator=(const ToolkitWindowGuard&) = delete;

    const std::vector<std::string>& seen() const { return seen_; }

private:
    // GTK's functions, found in the engine's libraries the program loaded.
    template <typename Function>
    static Function find(const char* name)
    {
        return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
    }

    static gboolean check(gpointer data)
    {
        auto* self = static_cast<ToolkitWindowGuard*>(data);
        // Null until the engine has loaded GTK.
        auto list = find<GList* (*)()>("gtk_window_list_toplevels");
        auto offscreenType = find<GType (*)()>("gtk_offscreen_window_get_type");
        auto visible = find<gboolean (*)(gpointer)>("gtk_widget_get_visible");
        auto destroy = find<void (*)(gpointer)>("gtk_widget_destroy");
        if (!list || !offscreenType || !visible || !destroy)
            return G_SOURCE_CONTINUE;
        // Held while they go: destroying one may destroy others of the list.
        std::vector<gpointer> found;
        GList* windows = list();
        for (GList* entry = windows; entry; entry = entry->next) {
            auto* window = reinterpret_cast<GTypeInstance*>(entry->data);
            if (!g_type_check_instance_is_a(window, offscreenType()) && visible(window))
                found.push_back(g_object_ref(window));
        }
        g_list_free(windows);
        for (gpointer window : found) {
            self->seen_.push_back(g_type_name(G_TYPE_FROM_INSTANCE(window)));
            destroy(window);
            g_object_unref(window);
        }
        return G_SOURCE_CONTINUE;
    }

    guint source_ = 0;
    std::vector<std::string> seen_;
};

// The alert view a page's dialog shows (none while none is up).
inline std::shared_ptr<AlertView> pageAlert()
{
    for (const auto& window : Window::allWindows())
        for (const auto& view : window->subviews())
            if (auto alert = std::dynamic_pointer_cast<AlertView>(view); alert && alert->isVisible())
                return alert;
    return nullptr;
}

// A suite on the real engine: starts Xvfb when no display is set, keeps the engine's files inside
// a folder of the test program's, and makes WebKitGTK the engine of new web views in each test.
// The display and the folder are the program's, made for its first such suite and kept until it
// ends: GTK stays connected to its display once started, so every suite of a program run
// directly shares them.
class WebKitTest : public ::testing::Test {
public:
    // For fixtures on another base: makes the program's display and folder (once) and tells why
    // the display could not start, "" when it is up. The fixture then sets the engine itself.
    static std::string programEnvironmentFailure() { return environment().display.failure(); }
    // The program's folder of the engine's files; the pages' cookies and storage are in its
    // "website" folder.
    static const std::filesystem::path& programFolder() { return environment().home; }

protected:
    static void SetUpTestSuite() { environment(); }

    void SetUp() override
    {
        ASSERT_TRUE(environment().display.failure().empty()) << environment().display.failure();
        WebView::setEngine(WebKitEngine::shared());
    }

    void TearDown() override { WebView::setEngine(nullptr); }

private:
    struct Environment {
        Environment() : home(prepared()) { }
        // The engine's processes may still write there while the program ends: a file made during
        // the removal leaves the folder not empty, so it is tried again (and never throws).
        ~Environment()
        {
            std::error_code failed;
            for (int attempt = 0; attempt < 3; ++attempt) {
                failed.clear();
                std::filesystem::remove_all(home, failed);
                if (!failed)
                    break;
            }
        }
        static std::filesystem::path prepared()
        {
            auto folder = std::filesystem::path(::testing::TempDir()) / ("pf-webkit-" + std::to_string(::getpid()));
            prepareWebEngineForTests(folder);
            return folder;
        }
        std::filesystem::path home;
        tk::test::VirtualDisplay display;
    };

    static Environment& environment()
    {
        static Environment program;
        return program;
    }
};

// A web view of the screen's width and its recording delegate: ended() once its page's web process
// has ended.
struct WebKitViewer {
    WebKitViewer() { view->setDelegate(delegate); }
    bool ended() const
    {
        return std::any_of(delegate->errors.begin(), delegate->errors.end(), [](const Error& error) {
            return error.domain == kWebViewErrorDomain && error.code == WebViewErrorCode::WebProcessTerminated;
        });
    }
    std::string title() const { return view->title(); }
    std::shared_ptr<RecordingWebDelegate> delegate = std::make_shared<RecordingWebDelegate>();
    std::shared_ptr<WebView> view = std::make_shared<WebView>(Rect { 0, 0, 320, 480 });
};

} // namespace pf::test
