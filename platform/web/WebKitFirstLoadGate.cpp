/*
 * Lets pages' loads go in order so that only one first load of a host new to the shared web
 * process is in flight at a time. admit queues a load, and next() lets queued loads go: those of
 * known hosts at once, and the first of an unknown host becomes the load ahead, which blocks the
 * rest. The hold ends when that load starts, fails, is withdrawn or its process ends, or when
 * alarm_ fires after bound_.
 */
#include "platform/web/WebKitFirstLoadGate.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/web/WebKitEngine.h"

#include <algorithm>

namespace pf {

FirstLoadGate& FirstLoadGate::shared()
{
    static auto* gate = new FirstLoadGate; // lives as long as the shared process it tracks
    return *gate;
}

FirstLoadGate::FirstLoadGate() : bound_(WebKitEngine::kFirstLoadWait), alarm_([this] { woken(); }) { }

void FirstLoadGate::admit(const void* page, const std::string& host, const std::string& url, std::function<void(bool)> decide)
{
    // Clears any earlier entry of the same page first (decide(false)), keeping at most one entry
    // per page.
    withdraw(page);
    if (known_.count(host)) {
        decide(true);
        return;
    }
    waiting_.push_back({ page, host, url, std::move(decide) });
    next();
}

void FirstLoadGate::started(const void* page, const std::string& host)
{
    if (!host.empty())
        known_.insert(host);
    if (ahead_ && ahead_->page == page)
        ahead_.reset();
    // The page's waiting entry was dropped by the engine; it is let go without becoming the load
    // ahead.
    if (auto entry = take(page))
        entry->decide(true);
    next();
}

void FirstLoadGate::failed(const void* page, const std::string& url)
{
    // Matching the url as well keeps a late failure of the page's earlier load from releasing its
    // current load ahead.
    if (ahead_ && ahead_->page == page && ahead_->url == url) {
        ahead_.reset();
        next();
    }
}

bool FirstLoadGate::withdraw(const void* page)
{
    auto entry = take(page);
    if (entry)
        entry->decide(false);
    bool wasAhead = ahead_ && ahead_->page == page;
    if (wasAhead)
        ahead_.reset();
    next();
    // True also when the page held the ahead slot without a queued entry.
    return entry || wasAhead;
}

void FirstLoadGate::processEnded()
{
    known_.clear();
    ahead_.reset();
    next();
}

void FirstLoadGate::setBound(double seconds) { bound_ = std::max(0.0, seconds); }

std::optional<FirstLoadGate::Entry> FirstLoadGate::take(const void* page)
{
    auto found = std::find_if(waiting_.begin(), waiting_.end(), [&](const Entry& entry) { return entry.page == page; });
    if (found == waiting_.end())
        return std::nullopt;
    Entry entry = std::move(*found);
    waiting_.erase(found);
    return entry;
}

void FirstLoadGate::next()
{
    while (!ahead_ && !waiting_.empty()) {
        Entry entry = std::move(waiting_.front());
        waiting_.pop_front();
        if (!known_.count(entry.host)) {
            // With bound_ 5.0 the load ahead holds the others until now plus five seconds of
            // steady time.
            auto bound = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(bound_));
            ahead_ = Ahead { entry.page, entry.url, std::chrono::steady_clock::now() + bound };
            alarm_.wakeAt(ahead_->until);
        }
        entry.decide(true); // may come back here: the entry is out of the queue already
    }
}

// The bound's wake-up (in real time whatever pf::Clock's mode) finds the load ahead it was set for
// gone or still within its time, or ends its hold.
void FirstLoadGate::woken()
{
    if (!ahead_)
        return;
    if (std::chrono::steady_clock::now() < ahead_->until) {
        alarm_.wakeAt(ahead_->until); // an earlier load's wake-up
        return;
    }
    log("web view: a first load of a new host has not started within %@ s; the next goes", bound_);
    ahead_.reset();
    next();
}

} // namespace pf
