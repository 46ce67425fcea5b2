#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>

// The analytics kit's records. Each turns into a dictionary ("attributes") when it goes into a
// buffer (events: when the buffers are taken, see TallyInternal::pendingEvents); the buffers, the
// upload and the cache file hold those dictionaries only.
//
// The base: ts (its making, seconds since 1970 on pf::Clock), the session it belongs to, and date and
// time: those of ts in the default time zone unless set.
class TLANBaseEvent {
public:
    TLANBaseEvent();
    virtual ~TLANBaseEvent() = default;
    std::string type;
    std::string date;
    std::string time;
    std::string session_id;
    double ts = 0;
    // "date", "time", and "session_id" when set.
    virtual pf::Dictionary attributes() const;
};

class TLANLaunch : public TLANBaseEvent {
public:
    TLANLaunch() { type = "launch"; }
};

// The end of a session: its length, the pages viewed, and a location when one was set.
class TLANTerminate : public TLANBaseEvent {
public:
    explicit TLANTerminate(double duration = 0) : duration(duration) { type = "terminate"; }
    double duration = 0;
    pf::Array pageViews;
    double latitude = 0, longitude = 0;
    std::int64_t gps_time = 0;
    pf::Dictionary attributes() const override;
};

// A crash: "message_type" "error", the context text and the session it ended.
class TLANError : public TLANBaseEvent {
public:
    TLANError() { type = "error"; }
    std::string context;
    pf::Dictionary attributes() const override;
};

// An event: its id (sent as "tag"), label, count (acc) and duration in ms (du).
class TLANEvent : public TLANBaseEvent {
public:
    TLANEvent() { type = "event"; }
    std::string event_id;
    std::string label;
    std::int64_t acc = 0;
    std::int64_t du = 0;
    pf::Dictionary values;
    // du = now minus ts, in ms.
    void updateDu();
    pf::Dictionary attributes() const override;
};

// A key/value event: its id, the primary key of a timed one (not sent), up to ten pairs, ts and du.
class TLANEkv {
public:
    static constexpr size_t kMaxPairs = 10;
    static constexpr size_t kMaxKeyBytes = 128;
    static constexpr size_t kMaxValueBytes = 256;
    TLANEkv(std::string id, std::string key, pf::Dictionary values);
    std::string id;
    std::string key;
    pf::Dictionary values;
    double ts = 0;
    std::int64_t du = 0;
    void updateDu();
    pf::Dictionary attributes() const;
};
