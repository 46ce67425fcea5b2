#pragma once

#include <cstddef>
#include <string>

// A deterministic JSON document of about `bytes` bytes for the kit JSON benchmarks: an object holding
// an array of records mixing objects, arrays, strings with escapes and Chinese text, integers and
// decimals. Arrays never hold null (one of the readers cannot); objects sometimes do.
std::string makeKitJsonDocument(size_t bytes);
