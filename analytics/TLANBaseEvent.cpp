/*
 * Builds the attribute dictionaries that the analytics records turn into. A base record
 * contributes "date", "time" and "session_id". The terminate, error and event records each add
 * their own keys on top of that base. The key/value record builds its dictionary from scratch and
 * caps its pairs, keys and values. Date and time text for a moment comes from a shared cache
 * guarded by a mutex, so records made in the same second reuse one pair of values.
 */
#include "analytics/TLANBaseEvent.h"

#include "analytics/TLANUtil.h"
#include "analytics/Tally.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"

#include <cmath>
#include <limits>
#include <ctime>
#include <mutex>

namespace {

std::int64_t millisecondsSince(double ts) { return std::int64_t(std::int32_t(std::int64_t(pf::Clock::now() * 1000.0) - std::int64_t(ts * 1000.0))); }

} // namespace

namespace {

// "date" and "time" of a moment in the default time zone, as values. Records are made by the
// thousand, mostly many in one second: the last second's values are kept (their text is shared),
// and the zone's offset is looked up again (it reads the system's zone files) only for a moment
// a minute or more away from the last lookup.
std::pair<pf::Value, pf::Value> dateAndTimeValues(double moment)
{
    static std::mutex mutex;
    static double lookedUp = -1e300;
    static long offset = 0;
    static std::time_t second = std::numeric_limits<std::time_t>::min();
    static pf::Value date, time;
    std::lock_guard lock(mutex);
    // A moment earlier than the last lookup also forces a new lookup. Resetting second makes the
    // next step rebuild both texts, because the new offset may change them even within the same
    // second.
    if (moment < lookedUp || moment - lookedUp >= 60) {
        offset = pf::Date(moment).defaultTimeZoneOffset();
        lookedUp = moment;
        second = std::numeric_limits<std::time_t>::min();
    }
    // Local wall-clock seconds come from adding the offset and then formatting as UTC. With moment
    // 3600.7 and offset 7200, t is 10800, which gives "1970-01-01" and "03:00:00".
    std::time_t t = std::time_t(std::floor(moment)) + offset;
    if (t != second) {
        std::tm tm {};
        gmtime_r(&t, &tm);
        char buffer[32];
        date = pf::Value(std::string_view(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm)));
        time = pf::Value(std::string_view(buffer, std::strftime(buffer, sizeof buffer, "%H:%M:%S", &tm)));
        second = t;
    }
    return { date, time };
}

} // namespace

TLANBaseEvent::TLANBaseEvent() : ts(pf::Clock::now()) { }

pf::Dictionary TLANBaseEvent::attributes() const
{
    pf::Dictionary attributes;
    attributes.reserve(8);
    // The shared cache is consulted only when at least one field is unset. Otherwise an empty pair
    // is made and never used.
    auto [dateValue, timeValue] = date.empty() || time.empty() ? dateAndTimeValues(ts) : std::pair<pf::Value, pf::Value>();
    attributes.set("date", date.empty() ? std::move(dateValue) : pf::Value(date));
    attributes.set("time", time.empty() ? std::move(timeValue) : pf::Value(time));
    if (!session_id.empty())
        attributes.set("session_id", pf::Value(session_id));
    return attributes;
}

pf::Dictionary TLANTerminate::attributes() const
{
    pf::Dictionary attributes = TLANBaseEvent::attributes();
    // "duration" is always sent, even when it is 0. "lat" and "lng" are sent only when both are
    // non-zero, together with the location's time when it is positive.
    attributes.set("duration", pf::Value(duration));
    if (!pageViews.empty())
        attributes.set("activities", pf::Value(pageViews));
    if (latitude != 0 && longitude != 0) {
        attributes.set("lat", pf::Value(latitude));
        attributes.set("lng", pf::Value(longitude));
    }
    if (gps_time > 0)
        attributes.set("gps_time", pf::Value((long long)gps_time));
    return attributes;
}

pf::Dictionary TLANError::attributes() const
{
    pf::Dictionary attributes = TLANBaseEvent::attributes();
    attributes.set("message_type", pf::Value("error"));
    attributes.set("context", pf::Value(context));
    if (!session_id.empty())
        attributes.set("session_id", pf::Value(session_id));
    return attributes;
}

void TLANEvent::updateDu() { du = millisecondsSince(ts); }

pf::Dictionary TLANEvent::attributes() const
{
    pf::Dictionary attributes = TLANBaseEvent::attributes();
    if (!label.empty())
        attributes.set("label", pf::Value(TLANUtil::getString_bytesLength(label, Tally::kMaxLabelBytes)));
    if (!values.empty())
        attributes.set("values", pf::Value(values));
    if (ts != 0)
        attributes.set("ts", pf::Value(ts));
    // "tag" is sent even when event_id is empty. acc and du are sent only from 1 upward.
    attributes.set("tag", pf::Value(event_id));
    if (acc >= 1)
        attributes.set("acc", pf::Value((long long)acc));
    if (du >= 1)
        attributes.set("du", pf::Value((long long)du));
    if (session_id.empty()) // else already there, after "time"
        attributes.set("session_id", pf::Value(""));
    return attributes;
}

// ts is taken at construction, so a later updateDu measures from the moment the record was made.
TLANEkv::TLANEkv(std::string id, std::string key, pf::Dictionary values) : id(std::move(id)), key(std::move(key)), values(std::move(values)), ts(pf::Clock::now()) { }

void TLANEkv::updateDu() { du = millisecondsSince(ts); }

pf::Dictionary TLANEkv::attributes() const
{
    // No date, time or session keys: only "id", "ts", the pairs and du.
    pf::Dictionary attributes { { "id", pf::Value(id) }, { "ts", pf::Value(ts) } };
    size_t taken = 0;
    for (const auto& [key, value] : values) {
        // taken is compared before it is incremented, so pairs 1 to 10 are kept and the 11th ends
        // the loop.
        if (taken++ == kMaxPairs)
            break;
        // A pair whose value is not a string is logged as a warning and kept as is, with its key
        // not shortened.
        if (!value.isString()) {
            Tally::log("(Warning) Tally event's keys and values must be string ,key's max length 64 and value's max length 256");
            attributes.set(key, value);
            continue;
        }
        // Key and value are each cut to whole UTF-8 characters, at 128 and 256 bytes.
        attributes.set(TLANUtil::getString_bytesLength(key, kMaxKeyBytes), pf::Value(TLANUtil::getString_bytesLength(value.string(), kMaxValueBytes)));
    }
    if (du >= 1)
        attributes.set("du", pf::Value((long long)du));
    return attributes;
}
