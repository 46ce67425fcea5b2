/*
 * Opens libraries and looks up their functions for LazyLibrary::load. Any failure of dlopen or
 * dlsym prints the file name and the reason on standard error, then aborts, so callers never
 * receive a null handle or function.
 */
#include "platform/foundation/LazyLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace pf {

namespace {

[[noreturn]] void cannotLoad(const char* fileName, const char* why)
{
    std::fprintf(stderr, "Cannot load %s: %s\n", fileName, why);
    std::abort();
}

} // namespace

void* LazyLibrary::open(const char* fileName)
{
    void* library = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror may return null, and a fixed reason then takes its place so the message always
        // has text.
        const char* why = ::dlerror();
        cannotLoad(fileName, why ? why : "the loader cannot find it");
    }
    return library;
}

void* LazyLibrary::function(void* library, const char* fileName, const char* name)
{
    void* function = ::dlsym(library, name);
    if (!function)
        cannotLoad(fileName, (std::string("it has no ") + name).c_str());
    return function;
}

} // namespace pf
