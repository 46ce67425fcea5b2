#pragma once

#include "platform/foundation/Value.h"

#include <string>
#include <utility>
#include <vector>

// A generic description of a record's fields, for the kit's data records: each record lists its
// own fields (name and value) in declaration order; nothing is found by reflection.
class LMLObjcClassToolkit {
public:
    using Fields = std::vector<std::pair<std::string, pf::Value>>;
    // A line feed, then "\t<name>\t: <value>\n" for each field ("(null)" for a null value).
    static std::string iVarDescriptionOfFields(const Fields& fields);
};
