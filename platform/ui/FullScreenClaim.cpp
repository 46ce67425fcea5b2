#include "platform/ui/FullScreenClaim.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <vector>

namespace pf {

namespace {

// Every claim object alive, oldest first (in force or not).
std::vector<const FullScreenClaim*>& claims()
{
    static std::vector<const FullScreenClaim*> all;
    return all;
}

// Blocks waiting for the screen to be free, and the timer that looks while any waits.
std::vector<std::function<void()>>& waitingForFreeScreen()
{
    static auto* blocks = new std::vector<std::function<void()>>;
    return *blocks;
}

std::shared_ptr<Timer>& freeScreenWatch()
{
    static auto* timer = new std::shared_ptr<Timer>;
    return *timer;
}

void runWhileScreenIsFree()
{
    auto& waiting = waitingForFreeScreen();
    // A block may put something full screen: the blocks after it wait for that to go.
    while (!waiting.empty() && !FullScreenClaim::isHeld()) {
        std::function<void()> block = std::move(waiting.front());
        waiting.erase(waiting.begin());
        block();
    }
    if (waiting.empty() && freeScreenWatch()) {
        freeScreenWatch()->invalidate();
        freeScreenWatch().reset();
    }
}

} // namespace

void FullScreenClaim::performWhenScreenIsFree(std::function<void()> block)
{
    if (!block)
        return;
    auto& waiting = waitingForFreeScreen();
    if (waiting.empty() && !isHeld()) {
        block();
        return;
    }
    waiting.push_back(std::move(block));
    if (!freeScreenWatch()) {
        freeScreenWatch() = Timer::timerWithTimeInterval(kFreeCheckInterval, true, [](Timer&) { runWhileScreenIsFree(); });
        RunLoop::main().addTimer(freeScreenWatch(), kRunLoopCommonModes);
    }
}

std::shared_ptr<FullScreenClaim> FullScreenClaim::claim(const std::string& owner, const std::shared_ptr<View>& shown)
{
    if (owner.empty() || !shown || isHeldByOtherThan(owner))
        return nullptr;
    // What is shown full screen comes up over the program's screens.
    Application::sharedApplication().screenDidComeUp(shown);
    return std::shared_ptr<FullScreenClaim>(new FullScreenClaim(owner, shown));
}

bool FullScreenClaim::isHeld() { return count() > 0; }

bool FullScreenClaim::isHeldByOtherThan(std::string_view owner)
{
    const auto& all = claims();
    return std::any_of(all.begin(), all.end(), [owner](const FullScreenClaim* claim) { return claim->owner() != owner && claim->isInForce(); });
}

int FullScreenClaim::count()
{
    const auto& all = claims();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [](const FullScreenClaim* claim) { return claim->isInForce(); }));
}

FullScreenClaim::FullScreenClaim(std::string owner, std::weak_ptr<View> shown) : owner_(std::move(owner)), shown_(std::move(shown))
{
    claims().push_back(this);
}

FullScreenClaim::~FullScreenClaim()
{
    auto& all = claims();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

bool FullScreenClaim::isInForce() const
{
    auto view = shown_.lock();
    return view && view->window() != nullptr;
}

} // namespace pf
