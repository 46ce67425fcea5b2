/*
 * Records counted, timed and key/value events, the location and page views into the kit's shared
 * state under its mutex. Plain events become TLANEvent objects queued on pendingEvents with the
 * current session id, while key/value events become attribute dictionaries in currentEkvArray,
 * grouped by session. Timed begin/end pairs wait in stacks keyed by the event id joined with the
 * label or primary key. After queueing, a save is scheduled when noteChangeLocked asks for one,
 * and preparePerformJob(2) applies the event trigger of the commit rule unless a job runs.
 */
#include "analytics/Tally.h"

#include "analytics/TLANUtil.h"
#include "analytics/TallyPrivate.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

#include <cmath>

using tally_detail::internal;

namespace {

// The current key/value list goes under the current session id; a new session starts a new group.
void keepEkvListUnderSessionLocked(TallyInternal& state, const std::string& sessionId)
{
    // A different session id first flushes the list gathered so far through flushEkvGroupLocked,
    // then the new id is kept.
    if (state.ekvSessionId != sessionId)
        state.flushEkvGroupLocked();
    state.ekvSessionId = sessionId;
}

} // namespace

bool Tally::validEventID(const std::string& eventId)
{
    // An id of only whitespace, or longer than 128 bytes, is refused with the same warning; a
    // 129-byte id is never recorded.
    if (!pf::trimmed(eventId).empty() && eventId.size() <= kMaxEventIdBytes)
        return true;
    pf::log("(Warning) Tally event_id (%@) max bytes length > %d", eventId, int(kMaxEventIdBytes));
    return false;
}

// The one-argument forms use the id as label; event_acc passes an empty label.
void Tally::event(const std::string& eventId) { eventJob_label_acc_du(eventId, eventId, 1, 0); }

void Tally::event_label(const std::string& eventId, const std::string& label) { eventJob_label_acc_du(eventId, label, 1, 0); }

void Tally::event_acc(const std::string& eventId, int acc) { eventJob_label_acc_du(eventId, "", acc, 0); }

void Tally::event_label_acc(const std::string& eventId, const std::string& label, int acc) { eventJob_label_acc_du(eventId, label, acc, 0); }

void Tally::event_durations(const std::string& eventId, int millisecond) { eventJob_label_acc_du(eventId, eventId, 1, millisecond); }

void Tally::event_label_durations(const std::string& eventId, const std::string& label, int millisecond)
{
    eventJob_label_acc_du(eventId, label, 1, millisecond);
}

void Tally::eventJob_label_acc_du(const std::string& eventId, const std::string& label, int acc, std::int64_t du)
{
    if (!validEventID(eventId))
        return;
    auto event = std::make_shared<TLANEvent>();
    event->event_id = eventId;
    event->label = label;
    event->acc = acc;
    event->du = du;
    eventJob(event);
}

void Tally::eventJob(const std::shared_ptr<TLANEvent>& event)
{
    // A label over 256 bytes only draws a warning; the event is still recorded.
    if (event->label.size() > kMaxLabelBytes)
        pf::log("(Warning) Tally event label (%@) max bytes length > %d", event->label, int(kMaxLabelBytes));
    // The session id is fetched before state.mutex is taken.
    std::string sessionId = sessionID();
    TallyInternal& state = internal();
    bool jobRunning, save;
    {
        std::lock_guard lock(state.mutex);
        event->session_id = std::move(sessionId);
        state.pendingEvents.push_back(event);
        jobRunning = state.jobRunning;
        // noteChangeLocked's answer decides whether a save is scheduled, which happens after the
        // lock is released.
        save = state.noteChangeLocked();
    }
    if (save)
        state.scheduleSave();
    // 2 is the event trigger of the commit rule; skipped while a job already runs.
    if (!jobRunning)
        preparePerformJob(2);
}

void Tally::beginEvent(const std::string& eventId) { beginEvent_label(eventId, eventId); }

void Tally::endEvent(const std::string& eventId) { endEvent_label(eventId, eventId); }

void Tally::beginEvent_label(const std::string& eventId, const std::string& label)
{
    if (!validEventID(eventId))
        return;
    auto event = std::make_shared<TLANEvent>();
    event->event_id = eventId;
    // An empty label falls back to the id for the record, but the stack key still uses the label
    // as given.
    event->label = label.empty() ? eventId : label;
    event->session_id = sessionID();
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    // Begins go to the front and endEvent_label takes the front, so nested begins of one id and
    // label are ended latest first; the key joins id and label, so begin and end must pass the
    // same label.
    auto& stack = state.eventBeginTimes[eventId + label];
    stack.insert(stack.begin(), event);
}

void Tally::endEvent_label(const std::string& eventId, const std::string& label)
{
    if (!validEventID(eventId))
        return;
    std::shared_ptr<TLANEvent> event;
    {
        TallyInternal& state = internal();
        std::lock_guard lock(state.mutex);
        auto found = state.eventBeginTimes.find(eventId + label);
        if (found == state.eventBeginTimes.end() || found->second.empty())
            return;
        event = found->second.front();
        found->second.erase(found->second.begin());
    }
    event->updateDu();
    // An end without a begin does nothing; a duration of 6 hours (21600000 ms) or more is dropped
    // without a warning.
    if (event->du < kMaxTimedEventMs)
        eventJob(event);
}

void Tally::event_attributes(const std::string& eventId, const pf::Dictionary& attributes) { event_attributes_durations(eventId, attributes, 0); }

void Tally::event_attributes_durations(const std::string& eventId, const pf::Dictionary& attributes, int millisecond)
{
    // Key/value events need a valid id and at least one attribute.
    if (!validEventID(eventId) || attributes.empty())
        return;
    TLANEkv record(eventId, "", attributes);
    // Only a positive duration is stored.
    if (millisecond >= 1)
        record.du = millisecond;
    pf::Dictionary recordAttributes = record.attributes();
    std::string sessionId = sessionID();
    TallyInternal& state = internal();
    bool save;
    {
        std::lock_guard lock(state.mutex);
        keepEkvListUnderSessionLocked(state, sessionId);
        state.currentEkvArray.push_back(pf::Value(std::move(recordAttributes)));
        save = state.noteChangeLocked();
    }
    if (save)
        state.scheduleSave();
    // The commit check runs even when no save was scheduled.
    ekvPerformJob();
}

void Tally::beginEvent_primarykey_attributes(const std::string& eventId, const std::string& key, const pf::Dictionary& attributes)
{
    if (!validEventID(eventId) || key.empty() || attributes.empty())
        return;
    auto record = std::make_shared<TLANEkv>(eventId, key, attributes);
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    // The same latest-first stack as beginEvent_label, keyed by id and primary key; the session id
    // is taken when the event ends, not here.
    auto& stack = state.ekvBeginTimes[eventId + key];
    stack.insert(stack.begin(), record);
}

void Tally::endEvent_primarykey(const std::string& eventId, const std::string& key)
{
    if (!validEventID(eventId) || key.empty())
        return;
    std::string sessionId = sessionID();
    std::shared_ptr<TLANEkv> record;
    {
        TallyInternal& state = internal();
        std::lock_guard lock(state.mutex);
        auto found = state.ekvBeginTimes.find(eventId + key);
        if (found == state.ekvBeginTimes.end() || found->second.empty())
            return;
        record = found->second.front();
        found->second.erase(found->second.begin());
    }
    record->updateDu();
    // A pair 6 hours or more apart is dropped, yet ekvPerformJob still runs.
    if (record->du < kMaxTimedEventMs) {
        pf::Dictionary attributes = record->attributes();
        TallyInternal& state = internal();
        bool save;
        {
            std::lock_guard lock(state.mutex);
            keepEkvListUnderSessionLocked(state, sessionId);
            state.currentEkvArray.push_back(pf::Value(std::move(attributes)));
            save = state.noteChangeLocked();
        }
        if (save)
            state.scheduleSave();
    }
    ekvPerformJob();
}

void Tally::ekvPerformJob()
{
    if (!hasTallyJobRunning())
        preparePerformJob(2);
}

// ---- Location and pages

void Tally::setLatitude_longitude(double latitude, double longitude)
{
    // Either coordinate exactly 0 is refused, so setLocation without a fix only logs the warning.
    if (latitude == 0 || longitude == 0) {
        log("Latitude or longitude may be wrong.");
        return;
    }
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    state.latitude = latitude;
    state.longitude = longitude;
    // The clock value times 1000, kept as an integer.
    state.gps_time = std::int64_t(pf::Clock::now() * 1000.0);
}

void Tally::setLocation(const std::optional<pf::Location>& location)
{
    setLatitude_longitude(location ? location->latitude : 0, location ? location->longitude : 0);
}

void Tally::logPageView(const std::string& name)
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    double now = pf::Clock::now();
    // Example: a first call at time 10.0 stores 10.0; a second at 13.5 appends [name, 3.5, 10.0]
    // and clears the entry, so a third call starts a new pair.
    if (pf::Value* start = state.pageViewHash.find(name)) {
        double began = start->doubleValue();
        state.pageViewArray.push_back(pf::Value::makeArray({ pf::Value(name), pf::Value(now - began), pf::Value(began) }));
        state.pageViewHash.erase(name);
    } else {
        state.pageViewHash.set(name, pf::Value(now));
    }
}

void Tally::logPageView_seconds(const std::string& name, int seconds)
{
    log("(logPageView) %@ %d seconds", name, seconds);
    // Views under one second are logged but not kept.
    if (seconds < 1)
        return;
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    state.pageViews.push_back(pf::Value::makeArray({ pf::Value(name), pf::Value(seconds) }));
}

void Tally::beginLogPageView(const std::string& name)
{
    if (name.empty())
        return;
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    // A second begin for the same name replaces the earlier start time.
    state.pageStartTimes[name] = pf::Clock::now();
}

void Tally::endLogPageView(const std::string& name)
{
    double start;
    {
        TallyInternal& state = internal();
        std::lock_guard lock(state.mutex);
        auto found = state.pageStartTimes.find(name);
        if (found == state.pageStartTimes.end())
            return;
        start = found->second;
        state.pageStartTimes.erase(found);
    }
    // Whole seconds are compared: a start at 10.9 and end at 11.1 count as 1 second, while 10.1 to
    // 10.9 counts as 0 and is not kept.
    logPageView_seconds(name, int(std::floor(pf::Clock::now()) - std::floor(start)));
}

pf::Array Tally::tallyPageViews()
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    return state.pageViews;
}
