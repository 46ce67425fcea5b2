#include "platform/web/WebKitContext.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessEnvironment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/web/GLibPump.h"
#include "platform/web/WebInterceptionProxy.h"
#include "platform/web/WebKitCookies.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebKitPagePowers.h"
#include "platform/web/WebKitStorage.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

// Last: the web engine's calls go through the library loaded on first use.
#include "platform/web/WebKitCalls.h"

namespace pf {

namespace {

void acceptCertificate(WebKitWebContext* web, const std::string& pem, const std::string& host)
{
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_pem(pem.c_str(), gssize(pem.size()), &error);
    if (!certificate) {
        log("web view: a server certificate for %@ cannot be read: %@", host, error ? error->message : "");
        g_clear_error(&error);
        return;
    }
    webkit_web_context_allow_tls_certificate_for_host(web, certificate, host.c_str());
    g_object_unref(certificate);
}

// Whether GLib can reach a D-Bus session bus: one is named, or the user's runtime folder has one,
// or dbus-launch is there to start one for the display.
bool sessionBusReachable()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0)
        return true;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && ::access((folder + "/dbus-launch").c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The engine's settings that only the environment carries, read there by GTK, the engine and its
// child processes. A variable already set is kept.
void writeEngineEnvironment()
{
    // The web processes' sandbox (bubblewrap) cannot start as root in a container; our pages come
    // from the app's own servers, and the settings below already refuse plugins and file access.
    if (geteuid() == 0)
        setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
    // Off-screen windows are drawn in software; GPU compositing and DMA-BUF buffers have no
    // surface here to copy from.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    // GTK's own OpenGL is never used either: without it, opening the display does not load the
    // GL driver and ask the X server for GL visuals.
    setenv("GDK_GL", "disable", 0);
    // The engine's script heap frees what its old objects held only in a full collection, and
    // schedules one by the share of the heap the last freed: after a page that kept what it made
    // (the last full collection freed nothing) maybe never. A page that ended would leave its
    // memory in the shared process. So every collection is a full one (the pages here have small
    // heaps, which it marks in a few milliseconds), and the first after a page's end (asked for:
    // collectGarbageSoon) gives its memory back.
    setenv("JSC_useGenerationalGC", "false", 0);
    // With no session bus to reach, each WebKit process would fork to try starting one (GTK's
    // portals, the engine's own services) and fail: say at once that there is none.
    if (!sessionBusReachable())
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    // The desktop's cache folder, where the media framework keeps its registry of plugins, fonts
    // and GL drivers their caches, and GLib's settings their fallback: the engine's start moves
    // it into the program's caches (WebKitContext::startGtk), replacing its value in place, so it
    // must be in the environment by then. Unset, it means the home's .cache.
    if (const char* home = std::getenv("HOME"))
        setenv("XDG_CACHE_HOME", (std::string(home) + "/.cache").c_str(), 0);
    // The engine's processes get a temporary folder of their own when it starts (WebKitStorage),
    // which replaces TMPDIR's value in place: it must be in the environment by then. Unset, it
    // means /tmp.
    setenv("TMPDIR", "/tmp", 0);
}

// Written while the program is loaded, before main() and so before any thread of ours: setenv()
// that adds a variable moves the environment's array and frees the old one, under any getenv()
// another thread is doing at that moment (the kits' workers ask for the home folders, the
// resolver and the time zone read the environment too). When the engine starts, those workers
// are already running, so that is too late. Recorded as the program's own: the programs the game
// starts (the desktop's browser) get the environment without them.
[[maybe_unused]] const bool kEngineEnvironmentWritten = (pf::setOwnEnvironment(writeEngineEnvironment), true);

} // namespace

WebKitContext& WebKitContext::shared()
{
    static auto* context = new WebKitContext;
    return *context;
}

bool WebKitContext::start()
{
    std::lock_guard lock(mutex_);
    while (nextStep_ != Step::Done)
        if (!startNextStep())
            return false;
    return processAnchor_ != nullptr;
}

bool WebKitContext::startNextStep()
{
    switch (nextStep_) {
    case Step::Gtk:
        if (!startGtk()) {
            nextStep_ = Step::Done;
            return false;
        }
        nextStep_ = Step::Context;
        return true;
    case Step::Context:
        makeWebContext();
        nextStep_ = Step::ProcessAnchor;
        return true;
    case Step::ProcessAnchor:
        makeProcessAnchor();
        nextStep_ = Step::Done;
        return true;
    case Step::Done:
        break;
    }
    return processAnchor_ != nullptr;
}

bool WebKitContext::startGtk()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        unavailable_ = "no display: web pages cannot be shown (set DISPLAY, or run under xvfb-run)";
        return false;
    }
    // GTK's start would set the process locale from the environment: every number the program
    // writes with printf or reads with strtod would then take the player's decimal comma, and
    // <cctype> the player's case rules. The program keeps the locale it has; the engine's own
    // processes follow the environment.
    gtk_disable_setlocale();
    // What the engine, in this process and its own, keeps in the desktop's cache folder (the media
    // framework's registry of plugins at a page's first media or a response's type check, font
    // and shader caches) is kept in the program's caches instead: nothing of the engine's is
    // written outside the app's home. A program the game starts gets the folder it was started
    // with.
    const std::string desktopCaches = cachesFolder() + "/desktop";
    if (std::getenv("XDG_CACHE_HOME"))
        setOwnEnvironment([&desktopCaches] { ::setenv("XDG_CACHE_HOME", desktopCaches.c_str(), 1); });
    if (!gtk_init_check(nullptr, nullptr)) {
        unavailable_ = "no display: GTK cannot open the display";
        return false;
    }
    WebKitPagePowers::keepSelectionsOffTheDesktop();
    return true;
}

std::string WebKitContext::cachesFolder() const
{
    return dataFolder_.empty() ? appHomeDirectory() + "/Library/Caches/WebKit" : dataFolder_ + "/caches";
}

void WebKitContext::makeWebContext()
{
    WebKitStorage::useTemporaryFolder(dataFolder_.empty() ? temporaryDirectory() + "/WebKit" : dataFolder_ + "/tmp");
    WebKitWebsiteDataManager* data = nullptr;
    const std::string base = dataFolder_.empty() ? appHomeDirectory() + "/Library/WebKit" : dataFolder_ + "/data";
    if (ephemeral_)
        data = webkit_website_data_manager_new_ephemeral();
    else
        data = WebKitStorage::shared().makeDataManager(base, cachesFolder());
    // Every request of the pages passes the web layer's own loopback proxy, where interceptors see it.
    std::string proxy = WebInterceptionProxy::shared().proxyURL();
    if (!proxy.empty()) {
        WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
        webkit_network_proxy_settings_free(settings);
    }
    // The engine measures each web process's memory every kMemoryPollInterval and ends one that has
    // reached the limit, after a last collection of its garbage: its views hear of it as of any
    // end of their process. It frees caches and collects garbage on its own only near the limit,
    // so that a page that keeps its memory is not collected again at every measurement.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, memoryLimit_);
    webkit_memory_pressure_settings_set_strict_threshold(memory, 0.9); // first: each must lie below it
    webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.8);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(memory, WebKitEngine::kMemoryPollInterval);
    web_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    webkit_web_context_set_cache_model(web_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    for (const auto& [pem, host] : acceptedCertificates_)
        acceptCertificate(web_, pem, host);
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(web_));
    if (!ephemeral_) {
        // Within their bounds before the engine's network process opens the store.
        std::string file = base + "/cookies.sqlite";
        WebKitCookies::shared().trimStore(file);
        webkit_cookie_manager_set_persistent_storage(cookies, file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    WebKitCookies::shared().watch(cookies);
    WebKitPagePowers::refuseDownloads(web_);
    settings_ = webkit_settings_new();
    g_object_set(settings_, "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
                 "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
                 "enable-write-console-messages-to-stdout", FALSE, "hardware-acceleration-policy",
                 WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    WebKitPagePowers::limitSettings(settings_);
}

WebKitSettings* WebKitContext::makePageSettings() const
{
    WebKitSettings* settings = webkit_settings_new();
    // Only what differs from a new object's is set. A property the engine has deprecated (its
    // getter complains, its value is fixed) is its default in both.
    guint count = 0;
    GParamSpec** properties = g_object_class_list_properties(G_OBJECT_GET_CLASS(settings_), &count);
    for (guint i = 0; i < count; ++i) {
        GParamSpec* property = properties[i];
        if ((property->flags & G_PARAM_READWRITE) != G_PARAM_READWRITE || (property->flags & (G_PARAM_CONSTRUCT_ONLY | G_PARAM_DEPRECATED)))
            continue;
        GValue wanted = G_VALUE_INIT, given = G_VALUE_INIT;
        g_value_init(&wanted, property->value_type);
        g_value_init(&given, property->value_type);
        g_object_get_property(G_OBJECT(settings_), property->name, &wanted);
        g_object_get_property(G_OBJECT(settings), property->name, &given);
        if (g_param_values_cmp(property, &wanted, &given) != 0)
            g_object_set_property(G_OBJECT(settings), property->name, &wanted);
        g_value_unset(&wanted);
        g_value_unset(&given);
    }
    g_free(properties);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0, length = webkit_feature_list_get_length(features); i < length; ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        gboolean enabled = webkit_settings_get_feature_enabled(settings_, feature);
        if (enabled != webkit_settings_get_feature_enabled(settings, feature))
            webkit_settings_set_feature_enabled(settings, feature, enabled);
    }
    webkit_feature_list_unref(features);
    return settings;
}

void WebKitContext::makeProcessAnchor()
{
    processAnchor_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_, "settings", settings_, nullptr)));
    GLibPump::shared().start();
}

void WebKitContext::collectGarbageSoon()
{
    // The engine has no call that collects the script heap: it collects after allocations. So the
    // anchor's page, in a script world no page sees, makes 16 MB of garbage (an array buffer's
    // memory, never touched, which costs the process nothing), and the engine collects within a
    // second or so: every collection is a full one here (writeEngineEnvironment), which frees
    // what the page that went held.
    if (processAnchor_)
        webkit_web_view_evaluate_javascript(processAnchor_, "void new ArrayBuffer(16777216)", -1, "pf-collect", nullptr, nullptr, nullptr, nullptr);
}

void WebKitContext::warmUp() { scheduleWarmUpStep(); }

void WebKitContext::scheduleWarmUpStep()
{
    // Default mode: the warm-up waits while the program tracks a touch or scrolls.
    RunLoop::main().addTimer(Timer::timerWithTimeInterval(0, false, [this](Timer&) { warmUpStep(); }), kDefaultRunLoopMode);
}

void WebKitContext::warmUpStep()
{
    std::lock_guard lock(mutex_);
    if (nextStep_ != Step::Done) {
        if (startNextStep())
            scheduleWarmUpStep();
        return;
    }
    if (!processAnchor_ || std::exchange(warmUpLoaded_, true))
        return;
    g_signal_connect(processAnchor_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             static_cast<WebKitContext*>(self)->warmedUp_ = true;
                     }),
                     this);
    webkit_web_view_load_html(processAnchor_, "<html><body><p>Tiskaverun 汉字</p></body></html>", "about:blank");
}

void WebKitContext::setEphemeral(bool ephemeral)
{
    std::lock_guard lock(mutex_);
    ephemeral_ = ephemeral;
}

void WebKitContext::setMemoryLimit(unsigned megabytes)
{
    std::lock_guard lock(mutex_);
    memoryLimit_ = megabytes;
}

unsigned WebKitContext::memoryLimit() const
{
    std::lock_guard lock(mutex_);
    return memoryLimit_;
}

void WebKitContext::setDataFolder(const std::string& folder)
{
    std::lock_guard lock(mutex_);
    dataFolder_ = folder;
}

void WebKitContext::acceptServerCertificate(const std::string& certificatePEM, const std::string& host)
{
    std::lock_guard lock(mutex_);
    acceptedCertificates_.emplace_back(certificatePEM, host);
    if (web_)
        acceptCertificate(web_, certificatePEM, host);
}

void WebKitContext::acceptServerCertificatesAgain()
{
    std::lock_guard lock(mutex_);
    if (web_)
        for (const auto& [pem, host] : acceptedCertificates_)
            acceptCertificate(web_, pem, host);
}

std::string WebKitContext::unavailableReason() const
{
    std::lock_guard lock(mutex_);
    return unavailable_;
}

} // namespace pf
