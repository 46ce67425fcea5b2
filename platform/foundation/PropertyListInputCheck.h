#pragma once

#include "platform/foundation/Data.h"

#include <optional>
#include <string>

namespace pf {

// Looks over property-list bytes before libplist parses them, so that a damaged or hostile file
// gets a clear error instead of crashing or exhausting the process (libplist recurses once per
// nesting level and copies an object each time it is referenced). The limits are PropertyList's.
class PropertyListInputCheck {
public:
    // The binary form: header, trailer, offset table, every reachable object's extent, its
    // references, dictionary keys being strings, strings free of NUL characters, no reference
    // cycles, nesting depth and the number of objects once shared references are expanded.
    // nullopt when sound, else the fault.
    static std::optional<std::string> problemWithBinary(const Data& bytes);
    // The XML form: no NUL bytes, and element nesting depth (the text has no references to expand).
    static std::optional<std::string> problemWithXML(const Data& bytes);
};

} // namespace pf
