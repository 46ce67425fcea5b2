#pragma once

#include <string>
#include <string_view>

namespace pf {

// The file name (without extension) under which something named by another program is kept in the
// device folder. Names are untrusted: they may hold "/", "..", control bytes or anything else, so
// every byte outside [A-Za-z0-9._-], and a leading ".", is written as "%XX" (upper-case hex). The
// result is never empty, ".", "..", hidden or holding a "/", and different names give different file
// names. A name whose encoding would pass 200 bytes is kept as "%%" followed by the SHA-256 of the
// name in hex, which stays well inside the file system's limit and cannot meet an encoded name
// (an encoding never holds "%%").
// An empty name gives an empty result: callers refuse it.
std::string deviceFileName(std::string_view name);

} // namespace pf
