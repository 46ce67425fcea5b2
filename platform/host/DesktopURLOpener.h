#pragma once

#include "platform/ui/URLOpener.h"

#include <memory>

namespace pf {

// Opens web pages in the desktop's browser (xdg-open) and leaves URLs for other apps of this
// device in their inbox: a line appended to <device home>/url-inbox/<app identifier>.
//
// A web page is handed to xdg-open, started on its own (pf::startChildProcess: the game's standard
// streams and no other descriptor, the environment the game was started with, without the web
// engine's settings), and openURL returns at once: the main thread never waits for it. On a
// desktop xdg-open does not know (a plain window manager, or $BROWSER set) it runs the browser
// itself and ends only when the browser is closed. Its end is watched from the main run loop (a
// process descriptor, pidfd, as a file-descriptor source), which reaps it; no SIGCHLD handler is
// installed, so no other child's status is taken.
//
// When xdg-open ends with a failure (no browser found, the browser did not start), the player is
// told in the platform's own alert ("无法打开网页" with the reason), unless one such message is
// showing or the last one was closed less than kMessageQuietTime ago: a page that opens pages
// over and over cannot cover the game with messages. Each kind of failure is logged once per
// process: it depends on the desktop, not on the page, so later ones would say the same.
class DesktopURLOpener : public URLOpener {
public:
    // xdg-open processes that may run at once; a web page asked for while that many run is not
    // handed over (NO), so that a page opening pages in a loop cannot start processes without end.
    static constexpr int kMaxRunning = 4;
    // Seconds (pf::Clock) after the player closed a failure message during which further
    // failures show none.
    static constexpr double kMessageQuietTime = 10;
    static constexpr const char* kMessageTitle = "无法打开网页";

    DesktopURLOpener();
    // xdg-open processes still running are watched and reaped on; their failures are no longer told.
    ~DesktopURLOpener() override;
    DesktopURLOpener(const DesktopURLOpener&) = delete;
    DesktopURLOpener& operator=(const DesktopURLOpener&) = delete;

    bool opensWebPages() const override { return true; }
    // For a web page: YES once xdg-open has started with the URL (its later failure is told as
    // above); NO when it cannot be started or kMaxRunning run already.
    bool openURL(const URL& url, const std::string& app) override;

    // xdg-open processes started and not yet ended and reaped.
    int runningOpeners() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace pf
