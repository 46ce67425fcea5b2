#pragma once

#include "platform/web/WebPage.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace pf {

class AlertView;
class Timer;

// The page dialogs (alert, confirm, prompt) of one web view, shown as alert views one at a time.
// A page's dialogs go with it and never hold the player:
// - They close, the page answered "cancel" (an alert dismissed, confirm false, prompt null), when
//   the view navigates away (a load of its own, a main-frame load starting), leaves its window or
//   goes. A dialog of a page whose view is in no window is refused at once: nobody would see it,
//   and the page waits on its answer. So is one the page asks for once the view has asked for a
//   load of its own, until that load starts or ends: the page is being left, and a page waiting
//   on a dialog starts no load.
// - After a dialog has gone, the page's next one waits kPause: the player reaches the screen's way
//   out (Done, 关闭, the round button) with at most one answered dialog in between.
// - From a document's second dialog on, the alert offers to stop the page's dialogs (kStopTitle,
//   answered "cancel"); once stopped, the document's later dialogs are refused at once, until the
//   next main-frame load starts.
// Main thread.
class WebViewDialogs {
public:
    using Answer = std::function<void(bool accepted, const std::string& text)>;
    static constexpr double kPause = 1.0;
    static constexpr const char* kStopTitle = "禁止此页弹窗";
    // Dialogs waiting for their turn at most; a page asking for more gets "cancel".
    static constexpr size_t kWaitingLimit = 8;

    WebViewDialogs();
    ~WebViewDialogs();
    WebViewDialogs(const WebViewDialogs&) = delete;
    WebViewDialogs& operator=(const WebViewDialogs&) = delete;

    // A dialog of the page, titled (the page's host): shown at its turn, or refused at once when
    // the view cannot show it (`inWindow` false) or the page's dialogs were stopped.
    void present(const WebPageDialog& dialog, const std::string& title, bool inWindow, Answer answer);
    // The open dialog and those waiting close; the page gets "cancel" for each.
    void closeAll();
    // The view asked for a load of its own: closeAll, and the page's dialogs are refused at once
    // until the next document starts or the page stays (the load failed, ended or was refused).
    void leave();
    void stay() { leaving_ = false; }
    // A new document starts: closeAll, and its dialogs are counted and may be stopped anew.
    void newDocument();

private:
    class Shown;
    struct Waiting {
        WebPageDialog dialog;
        std::string title;
        Answer answer;
    };
    void showNext();
    void answerShown(int buttonIndex);
    void shownDidDismiss(int buttonIndex);

    std::shared_ptr<Shown> shown_;
    std::deque<Waiting> waiting_;
    std::shared_ptr<Timer> pause_;
    int count_ = 0; // the document's dialogs shown
    bool stopped_ = false;
    bool leaving_ = false;
};

} // namespace pf
