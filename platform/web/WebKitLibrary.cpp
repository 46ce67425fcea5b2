#include "platform/web/WebKitLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace pf {

namespace {

// The library's file name as its runtime package installs it; GTK, GDK, libsoup and JavaScriptCore
// come with it, and their functions are found through it.
constexpr const char* kLibraryName = "libwebkit2gtk-4.1.so.0";

[[noreturn]] void cannotLoad(const std::string& why)
{
    std::fprintf(stderr, "Cannot start the web engine: %s\n", why.c_str());
    std::abort();
}

WebKitLibrary load()
{
    void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        const char* why = ::dlerror();
        cannotLoad(why ? why : std::string("cannot load ") + kLibraryName);
    }
    WebKitLibrary f {};
#define PF_WEBKIT_BIND(name) \
    f.name = reinterpret_cast<decltype(f.name)>(::dlsym(library, #name)); \
    if (!f.name) \
        cannotLoad(std::string(kLibraryName) + " has no " + #name);
    PF_WEBKIT_FUNCTIONS(PF_WEBKIT_BIND)
#undef PF_WEBKIT_BIND
    return f;
}

} // namespace

const WebKitLibrary& WebKitLibrary::functions()
{
    static const WebKitLibrary loaded = load();
    return loaded;
}

} // namespace pf
