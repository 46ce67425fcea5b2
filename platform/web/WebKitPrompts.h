#pragma once

#include "platform/web/WebPage.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>

namespace pf {

// What a WebKit view's page asks of the desktop beyond its own pixels, answered inside the program.
//
// Left to WebKitGTK, a page's print() runs GTK's print dialog in a nested main loop, a file or
// colour field opens GTK's chooser as a window of its own outside the game, a login asked for by a
// server opens a GTK dialog over the page, and a <select> pops a GTK menu up beside the game. The
// phone's web view these pages were made for has no print and no desktop chooser. So print is
// ignored, the file and colour choosers are refused (the page sees a cancel) and a login prompt too
// (the load goes on without a login: the page shows the server's answer to that), each logged once
// per page (document); a <select>'s options go to the view, which shows them as the
// platform's own list, and the player's choice comes back to the page. No signal of the engine's
// that opens a window or runs a loop of the toolkit is left to its default (the others: new
// windows are never made, permission requests are denied, the context menu is never shown, page
// dialogs become the platform's alert views).
//
// Main thread; the callbacks are called inside GLib's dispatch.
class WebKitPrompts {
public:
    using ShowMenu = std::function<void(const WebPageOptionMenu& menu, std::function<void(std::optional<size_t>)> choose)>;
    using CloseMenu = std::function<void()>;

    WebKitPrompts(WebKitWebView* view, ShowMenu showMenu, CloseMenu closeMenu);
    ~WebKitPrompts();
    WebKitPrompts(const WebKitPrompts&) = delete;
    WebKitPrompts& operator=(const WebKitPrompts&) = delete;

    // A new document committed: its refusals are logged anew, and the last one's list goes with it
    // (the engine does not close it then, nor when its element goes).
    void documentCommitted()
    {
        logged_ = 0;
        closeMenuWithPage(true);
    }
    // The page's web process ended: an open list goes with its page.
    void processEnded() { closeMenuWithPage(false); }

private:
    enum Refusal : unsigned { Print = 1, FileChooser = 2, ColourChooser = 4, Login = 8 };

    static gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer data);
    static gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data);
    static gboolean onColourChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer data);
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data);
    static gboolean onShowOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle*, gpointer data);
    static void onOptionMenuClosed(WebKitOptionMenu*, gpointer data);

    void refused(Refusal refusal, const char* what);
    void choose(unsigned menu, std::optional<size_t> index);
    // Lets go of the open list; closes it in the engine unless the engine closed it.
    void releaseMenu(bool closeInEngine);
    // The list goes with its page or element: the view is told.
    void closeMenuWithPage(bool closeInEngine);

    WebKitWebView* view_; // the page's, which outlives every call but the destructor
    ShowMenu showMenu_;
    CloseMenu closeMenu_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    unsigned logged_ = 0;         // the refusals logged for the document shown
    WebKitOptionMenu* menu_ = nullptr; // the list shown, held until it is answered or closed
    WebPageOptionMenu shown_;     // its items as shown (shared with the view's list)
    unsigned menus_ = 0;          // lists shown so far: an answer names its own
};

} // namespace pf
