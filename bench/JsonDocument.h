#pragma once

#include <cstddef>
#include <string>

// A JSON document for reader and writer benchmarks, the same bytes for every run with the same
// arguments: an object holding an array of records (objects in objects, arrays of strings, numbers
// and booleans, strings with escapes and Chinese text, integers, decimals, and nulls as object
// members only, never inside arrays). It grows record by record until it reaches `targetSize`
// bytes, and it is valid JSON whatever the size.
std::string benchJsonDocument(size_t targetSize = 5u << 20, unsigned seed = 1);
