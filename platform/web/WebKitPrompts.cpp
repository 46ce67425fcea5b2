#include "platform/web/WebKitPrompts.h"

#include "platform/foundation/Log.h"

// Last: the web engine's calls go through the library loaded on first use.
#include "platform/web/WebKitCalls.h"

namespace pf {

WebKitPrompts::WebKitPrompts(WebKitWebView* view, ShowMenu showMenu, CloseMenu closeMenu)
    : view_(view), showMenu_(std::move(showMenu)), closeMenu_(std::move(closeMenu))
{
    g_signal_connect(view_, "print", G_CALLBACK(onPrint), this);
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(onFileChooser), this);
    g_signal_connect(view_, "run-color-chooser", G_CALLBACK(onColourChooser), this);
    g_signal_connect(view_, "authenticate", G_CALLBACK(onAuthenticate), this);
    g_signal_connect(view_, "show-option-menu", G_CALLBACK(onShowOptionMenu), this);
}

WebKitPrompts::~WebKitPrompts()
{
    *alive_ = false;
    g_signal_handlers_disconnect_by_data(view_, this);
    releaseMenu(true);
}

void WebKitPrompts::refused(Refusal refusal, const char* what)
{
    if (logged_ & refusal)
        return;
    logged_ |= refusal;
    const char* uri = webkit_web_view_get_uri(view_);
    log("web view: %@ (%@)", what, uri ? uri : "");
}

gboolean WebKitPrompts::onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer data)
{
    // Handled: the engine runs no print dialog, and the page's print() returns at once.
    static_cast<WebKitPrompts*>(data)->refused(Print, "a page's print is ignored");
    return TRUE;
}

gboolean WebKitPrompts::onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data)
{
    webkit_file_chooser_request_cancel(request);
    static_cast<WebKitPrompts*>(data)->refused(FileChooser, "a page's file chooser is refused");
    return TRUE;
}

gboolean WebKitPrompts::onColourChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer data)
{
    webkit_color_chooser_request_cancel(request);
    static_cast<WebKitPrompts*>(data)->refused(ColourChooser, "a page's colour chooser is refused");
    return TRUE;
}

gboolean WebKitPrompts::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data)
{
    // Without a login: the page shows the server's own answer to that, as the phone's web view does.
    webkit_authentication_request_authenticate(request, nullptr);
    static_cast<WebKitPrompts*>(data)->refused(Login, "a server's login prompt is refused");
    return TRUE;
}

gboolean WebKitPrompts::onShowOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle*, gpointer data)
{
    auto* self = static_cast<WebKitPrompts*>(data);
    // One list at a time: a newer one replaces the list still open.
    self->releaseMenu(true);
    self->menu_ = static_cast<WebKitOptionMenu*>(g_object_ref(menu));
    g_signal_connect(menu, "close", G_CALLBACK(onOptionMenuClosed), self);
    // Every item: the list shows them all, its rows made as they scroll into view, each reading its
    // label from the engine's menu then. A menu closed or replaced has no labels left to read (its
    // list goes with it).
    unsigned id = ++self->menus_;
    auto alive = self->alive_;
    WebPageOptionMenu shown([self, alive, id](size_t index) -> std::string_view {
        if (!*alive || id != self->menus_ || !self->menu_ || index >= webkit_option_menu_get_n_items(self->menu_))
            return {};
        const char* label = webkit_option_menu_item_get_label(webkit_option_menu_get_item(self->menu_, guint(index)));
        return label ? label : "";
    });
    guint count = webkit_option_menu_get_n_items(menu);
    shown.reserve(count);
    for (guint i = 0; i < count; ++i) {
        WebKitOptionMenuItem* item = webkit_option_menu_get_item(menu, i);
        WebPageOptionMenu::Item entry;
        entry.groupLabel = item && webkit_option_menu_item_is_group_label(item);
        entry.inGroup = item && !entry.groupLabel && webkit_option_menu_item_is_group_child(item);
        entry.enabled = item && !entry.groupLabel && webkit_option_menu_item_is_enabled(item);
        entry.selected = item && webkit_option_menu_item_is_selected(item);
        shown.add(entry);
    }
    self->shown_ = shown;
    self->showMenu_(shown, [self, alive, id](std::optional<size_t> index) {
        if (*alive)
            self->choose(id, index);
    });
    return TRUE;
}

void WebKitPrompts::choose(unsigned menu, std::optional<size_t> index)
{
    if (menu != menus_ || !menu_)
        return; // replaced or closed meanwhile
    if (index && *index < shown_.size() && shown_.flagsAt(*index).enabled)
        webkit_option_menu_activate_item(menu_, guint(*index));
    releaseMenu(true);
}

void WebKitPrompts::onOptionMenuClosed(WebKitOptionMenu*, gpointer data) { static_cast<WebKitPrompts*>(data)->closeMenuWithPage(false); }

void WebKitPrompts::closeMenuWithPage(bool closeInEngine)
{
    if (!menu_)
        return;
    releaseMenu(closeInEngine);
    closeMenu_();
}

void WebKitPrompts::releaseMenu(bool closeInEngine)
{
    if (!menu_)
        return;
    WebKitOptionMenu* menu = std::exchange(menu_, nullptr);
    shown_ = {};
    g_signal_handlers_disconnect_by_data(menu, this);
    if (closeInEngine)
        webkit_option_menu_close(menu);
    g_object_unref(menu);
}

} // namespace pf
