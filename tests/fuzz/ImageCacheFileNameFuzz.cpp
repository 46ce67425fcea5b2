// Turns arbitrary bytes, taken as a picture's URL text, into the name of its file in the cached
// image view's folder, and checks that the name is always 32 lower-case hex digits, then at most a
// dot and 1 to 8 ASCII letters or digits: nothing that could leave the folder or hide a file.
#include "net/http/AsyncCacheImageView.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string name = AsyncCacheImageView::cacheFileNameForURLString(text);
    std::string ext = AsyncCacheImageView::pathExtensionForURLString(text);
    check(name.size() >= 32);
    for (size_t i = 0; i < 32; ++i)
        check(isHexDigit(name[i]));
    if (ext.empty()) {
        check(name.size() == 32);
    } else {
        check(ext.size() <= 8);
        check(name == name.substr(0, 32) + "." + ext);
        for (char c : ext)
            check(isAlnum(c));
    }
    check(AsyncCacheImageView::cacheFileNameForURLString(text) == name);
    return 0;
}
