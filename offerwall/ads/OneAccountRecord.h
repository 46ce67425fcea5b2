#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>

// One earned-points record of the wall server ("oid", "uid", "wadid", "name", "points", "chn",
// "time"); made from any dictionary, a missing or odd value leaving its field empty or 0.
//
// Whatever JSON type the server gives: the order id is the text of a string or a number (9001 and
// "9001" are one order; a number in all the digits the reply gives, when the reply is read with
// exact numbers; none for a boolean, null, a container or a missing key), and points given as text
// ("5") are read as a number. Points are kept whole (64 bits), never cut to fit: the balance
// refuses a record beyond its range.
struct OneAccountRecord {
    std::string orderID, userID, storeID, name;
    // For an order id that only an exact decimal holds: the text an earlier version of the kit
    // made of it through a double ("1.2345678901234568e+29", "inf"), which ids counted by that
    // version are stored as. Empty for every other id.
    std::string formerOrderID;
    std::int64_t points = 0;
    int channel = 0;
    double timeStamp = 0;

    static OneAccountRecord initWithDictionary(const pf::Value& dictionary);
    // "{<listing>}": a line feed, then "\t<field>\t: <value>\n" for each of the seven fields.
    std::string iVarDescription() const;
    std::string description() const { return std::string("{").append(iVarDescription()).append("}"); }
    // The form handed to the host: "Order ID", "User ID", "Store ID", "Installed App Name",
    // "Earned Points", "From Channel", "Installed Time" (a GMT date text).
    pf::Value toOpenDictionary() const;
};
