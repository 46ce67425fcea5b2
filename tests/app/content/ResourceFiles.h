#pragma once
// Reading the committed resources/ folder from the content tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace content_test {

// The project's resources/ folder (the test runner passes the source tree in TK_SOURCE_DIR).
inline std::filesystem::path resourcesDir() {
    const char* source = std::getenv("TK_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "resources";
}

// The whole file as bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace content_test
