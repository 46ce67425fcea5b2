/*
 * Condition's waits over its own mutex; waitUntilDate turns the date into a relative wait, so a
 * date already past times out at once and gives false.
 */
#include "platform/foundation/Lock.h"

#include <chrono>

namespace pf {

void Condition::wait() { condition_.wait(mutex_); }

bool Condition::waitUntilDate(Date limit)
{
    auto seconds = std::chrono::duration<double>(limit.timeIntervalSinceNow());
    return condition_.wait_for(mutex_, seconds) == std::cv_status::no_timeout;
}

} // namespace pf
