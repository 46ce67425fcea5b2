#pragma once

#include "platform/foundation/Value.h"

#include <string>

// One earned-points record of the wall server ("oid", "uid", "wadid", "name", "points", "chn",
// "time"); made from any dictionary, a missing or odd value leaving its field empty or 0.
struct OneAccountRecord {
    std::string orderID, userID, storeID, name;
    int points = 0;
    int channel = 0;
    double timeStamp = 0;

    static OneAccountRecord initWithDictionary(const pf::Value& dictionary);
    // The form handed to the host: "Order ID", "User ID", "Store ID", "Installed App Name",
    // "Earned Points", "From Channel", "Installed Time" (a GMT date text).
    pf::Value toOpenDictionary() const;
};
