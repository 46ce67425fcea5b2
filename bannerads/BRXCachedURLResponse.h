#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLResponse.h"

#include <optional>

// A response kept in the class-wide response cache of BRXURLConnection, with its expiry and the URL
// it came from. Archivable: an object of class "BRXCachedURLResponse" holding the body first, as
// its first unkeyed value ("$0"), then "response" (the response's own archived object),
// "destinationURL" (its absolute text) and "expireDate" (a date, left out without one).
struct BRXCachedURLResponse {
    static constexpr const char* kClassName = "BRXCachedURLResponse";

    pf::URLResponse response;
    pf::Data data;
    std::optional<pf::Date> expireDate;
    pf::URL destinationURL;

    pf::ArchivedObject archivedObject() const;
    // None when the object is not one of this class or a field is missing or of the wrong kind.
    static std::optional<BRXCachedURLResponse> fromArchivedObject(const pf::ArchivedObject& object);
    // The entry as a keyed archive, and back (none for an archive that is damaged or holds
    // anything but an entry).
    std::optional<pf::Data> archivedData() const;
    static std::optional<BRXCachedURLResponse> unarchivedFromData(const pf::Data& archive);
};
