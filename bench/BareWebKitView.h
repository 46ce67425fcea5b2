#pragma once

#include "tests/platform/foundation/RunLoopTestSupport.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

// A WebKit view of the bench's own, outside pf's web view: in an ephemeral context of its own,
// shown in an offscreen GTK window (GTK must be started). Its owner connects its handlers to
// `view` and `manager` with itself as their data (`owner`); they are disconnected before the view
// goes.
struct BareWebKitView {
    explicit BareWebKitView(gpointer owner) : owner(owner)
    {
        context = webkit_web_context_new_ephemeral();
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
        window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        manager = webkit_web_view_get_user_content_manager(view);
    }
    ~BareWebKitView()
    {
        g_signal_handlers_disconnect_by_data(manager, owner);
        g_signal_handlers_disconnect_by_data(view, owner);
        g_signal_handlers_disconnect_by_data(view, this);
        gtk_widget_destroy(window);
        g_object_unref(context);
    }
    BareWebKitView(const BareWebKitView&) = delete;
    BareWebKitView& operator=(const BareWebKitView&) = delete;

    // The page's `window.webkit.messageHandlers.<name>.postMessage(...)` calls go to `handler`.
    void handleScriptMessages(const std::string& name, GCallback handler)
    {
        g_signal_connect(manager, ("script-message-received::" + name).c_str(), handler, owner);
        webkit_user_content_manager_register_script_message_handler(manager, name.c_str());
    }
    // Loads the page and runs the main loop until it has loaded (30 s at most): whether it did.
    bool load(const std::string& url)
    {
        g_signal_connect(view, "load-changed", G_CALLBACK(onLoad), this);
        webkit_web_view_load_uri(view, url.c_str());
        pf::test::runMainLoopUntil([&] { return loaded; }, 30);
        return loaded;
    }

    gpointer owner;
    WebKitWebContext* context = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* window = nullptr;
    WebKitUserContentManager* manager = nullptr;
    bool loaded = false;

private:
    static void onLoad(WebKitWebView*, WebKitLoadEvent event, gpointer self) { static_cast<BareWebKitView*>(self)->loaded |= event == WEBKIT_LOAD_FINISHED; }
};
