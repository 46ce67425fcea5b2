#pragma once

#include "platform/web/RealTimeAlarm.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace pf {

// First loads of a host, in the web process every page shares.
//
// The engine's network process loads for a web process only the sites it was told the process
// shows. The engine tells it at a page's first navigation to a site and holds that navigation until
// the network process has taken it in; a second page's navigation to the same site meanwhile goes
// on at once, and when its load reaches the network process first (a busy machine), the network
// process ends the web process that every page shares: the engine starts the pages again in
// processes of their own, and a load that had started is lost. So a page's own load of a host new
// to the shared process waits while another page's first load of a new host has not started yet;
// hosts whose loads have started pass at once. A finer key than the engine's site (its
// registrable domain) only makes more loads wait. The hosts are forgotten when a web process
// ends or starts (the pages may go on in a new one, which knows none).
//
// The load ahead holds the others for a bounded time (WebKitEngine::kFirstLoadWait), in real time
// as the network process and the engine's hold run, also in tests on pf::Clock's virtual time: a
// first load that neither starts nor fails (a network process that does not answer) would
// otherwise hold back every other view's first load of a new host. A failure ends only the failing
// load's own wait, and a request's time-out fails a load that waits here or ahead. Main thread.
class FirstLoadGate {
public:
    static FirstLoadGate& shared();

    // Lets the page's load of `url` go with `decide(true)`: now, or once the load ahead has started
    // or held the others for the bound. `decide(false)` gives it up (withdraw). A page has at most
    // one load here: the engine drops a page's navigation still being decided when a newer one
    // begins, so the newer one replaces it.
    void admit(const void* page, const std::string& host, const std::string& url, std::function<void(bool)> decide);
    // A load of the page started: its host is known to the process, and the next load may go. A
    // load of the page still waiting here was dropped by the engine (a page's navigation starts
    // only once decided, and the engine drops a navigation still being decided when another begins):
    // it goes now, holding nobody, so that it never waits for a turn it cannot use.
    void started(const void* page, const std::string& host);
    // The page's load of `url` failed. Only that load's own wait ends: when it is the load ahead,
    // the next may go. A load still waiting here has not been decided, so has neither started nor
    // failed: the failure is an earlier load's, and the waiting one stays.
    void failed(const void* page, const std::string& url);
    // The page's load was stopped or timed out, or the page went: a load of it waiting here is
    // given up (decide(false)), and one ahead holds the others no longer. True when the page had a
    // load here that had not started (waiting, or ahead).
    bool withdraw(const void* page);
    // A web process starts: the pages may go on in it, and it knows no host yet.
    void processStarts() { known_.clear(); }
    // A web process ended, with the load ahead if it was there.
    void processEnded();
    size_t waitingCount() const { return waiting_.size(); }
    void setBound(double seconds); // NaN and below zero: none

private:
    FirstLoadGate();

    struct Entry {
        const void* page;
        std::string host;
        std::string url;
        std::function<void(bool)> decide;
    };
    struct Ahead {
        const void* page;
        std::string url;
        std::chrono::steady_clock::time_point until; // when it stops holding the others
    };

    std::optional<Entry> take(const void* page);
    void next();
    void woken();

    std::set<std::string> known_;
    std::optional<Ahead> ahead_; // a first load of a new host, let go, that has not started yet
    std::deque<Entry> waiting_;
    double bound_;
    RealTimeAlarm alarm_;
};

} // namespace pf
