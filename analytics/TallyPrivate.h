#pragma once

// Shared by Tally's files only (Tally.cpp, TallyEvents.cpp, TallyOnlineConfig.cpp, TallyCrash.cpp).

#include "analytics/Tally.h"
#include "analytics/TallyInternal.h"

namespace tally_detail {

// The kit's state (made on first use, never freed: queues may still run while the process exits).
TallyInternal& internal();
// The kit's delegate, when it is still alive.
std::shared_ptr<TallyDelegate> delegate();
// The caller's policy mapped to the commit rule's.
int internalPolicyFor(int policy);
// Called with the state's mutex held when the session id or version changes, so that a crash record
// names the session it ended and the version it belongs to.
void sessionIdChangedLocked(const TallyInternal& state);
// Turns a crash record left by the last run into an error record in the cache file.
void collectPendingCrashRecord();

} // namespace tally_detail
