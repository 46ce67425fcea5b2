/*
 * Answers draws from a test-supplied queue first and falls back to arc4random once it is empty;
 * one mutex guards the queue so scripting and drawing may happen on different threads.
 */
#include "platform/foundation/Random.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

namespace pf {

namespace {

std::mutex scriptMutex;
std::deque<std::uint32_t> scripted; // guarded by scriptMutex

std::optional<std::uint32_t> nextScripted()
{
    std::lock_guard lock(scriptMutex);
    if (scripted.empty())
        return std::nullopt;
    std::uint32_t value = scripted.front();
    scripted.pop_front();
    return value;
}

} // namespace

std::uint32_t Random::next()
{
    if (auto value = nextScripted())
        return *value;
    return ::arc4random();
}

std::uint32_t Random::uniform(std::uint32_t bound)
{
    if (auto value = nextScripted())
        return bound ? *value % bound : 0;
    return bound ? ::arc4random_uniform(bound) : 0;
}

void Random::script(std::vector<std::uint32_t> values)
{
    std::lock_guard lock(scriptMutex);
    // Replaces any leftover values instead of appending to them.
    scripted.assign(values.begin(), values.end());
}

std::size_t Random::scriptedValuesLeft()
{
    std::lock_guard lock(scriptMutex);
    return scripted.size();
}

} // namespace pf
