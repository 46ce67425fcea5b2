#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

// One offer app as the wall server describes it (one element of a reply's "d"), archived with the
// keys below. Absent strings stay empty, except the defaults the table of each field names.
class LumoWallAppModelInternal {
public:
    static constexpr const char* kClassName = "LumoWallAppModelInternal";

    // Nothing for anything but a dictionary.
    static std::shared_ptr<LumoWallAppModelInternal> initWithDictionary(const pf::Value& dictionary);
    // The archive form (the coder keys "kWallAppModel...Key") and back; nothing for another record.
    pf::Value encode() const;
    static std::shared_ptr<LumoWallAppModelInternal> decode(const pf::Value& value);

    std::string storeID;       // "wadid" as "%@" gives it: a number as its decimal text, absent "(null)"
    std::string identifier;    // "appid"
    std::string name;          // "name"
    std::string desc;          // "desc"
    std::string price;         // "price"
    std::int32_t points = 0;   // "points"
    std::string size;          // "size"
    std::string category;      // "cat"
    std::string author;        // "author"
    std::string smallIconURL;  // "siu"
    std::string largeIconURL;  // "liu"
    std::string linkURL;       // "url"
    std::optional<double> expiredDate; // "exp" seconds from when the record was made; seconds since 1970
    std::string adKey;         // "k"
    std::string URI;           // "uri"
    std::string actionMode;    // "am"
    std::int32_t appStoreID = 0; // "asid"
    std::string spot;          // "spot", else the large icon
    std::string installIntroduction; // "gpm"
    std::string unit;          // "unit", else "points"
    std::string adText;        // "adtext"

    bool operator==(const LumoWallAppModelInternal&) const = default;
};
