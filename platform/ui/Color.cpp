/*
 * Looks up the predefined colours by exact, case-sensitive name through a fixed table, reporting
 * through an optional flag whether the name was known.
 */
#include "platform/ui/Color.h"

#include <utility>

namespace pf {

Color Color::named(const std::string& name, bool* found)
{
    // Built once, on the first call.
    static const std::pair<const char*, Color> table[] = {
        { "clear", clear() }, { "black", black() }, { "white", white() }, { "darkGray", darkGray() },
        { "gray", gray() }, { "lightGray", lightGray() }, { "red", red() }, { "green", green() },
        { "blue", blue() }, { "cyan", cyan() }, { "yellow", yellow() }, { "magenta", magenta() },
        { "orange", orange() }, { "purple", purple() }, { "brown", brown() },
    };
    for (const auto& [n, c] : table) {
        if (name == n) {
            if (found)
                *found = true;
            return c;
        }
    }
    if (found)
        *found = false;
    return clear();
}

} // namespace pf
