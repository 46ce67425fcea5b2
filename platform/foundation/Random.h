#pragma once

#include <cstdint>
#include <vector>

namespace pf {

// The random draws of the interface and the kits (which transition, which ad, a dialog's code):
// uniform 32-bit values from the system's generator, and values uniform below a bound without the
// bias of a plain modulo. Not for keys or secrets (those come from the crypto library). Any thread.
//
// Tests script the draws: the values given are answered, in order, by the next draws (next() as
// they stand, uniform(bound) modulo the bound, so a value below the bound is answered as it
// stands); when the script runs out the system's generator answers again.
class Random {
public:
    // A uniform value of 0 ... 2^32 - 1.
    static std::uint32_t next();
    // A uniform value of 0 ... bound - 1; 0 when the bound is 0.
    static std::uint32_t uniform(std::uint32_t bound);

    // For tests: the next draws answer these values (replacing what is left of an earlier
    // script); an empty list ends the script.
    static void script(std::vector<std::uint32_t> values);
    // How many scripted values are still to be drawn.
    static std::size_t scriptedValuesLeft();
};

} // namespace pf
