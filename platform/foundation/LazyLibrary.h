#pragma once
// Libraries the program needs only for some of its work (reading a JPEG or GIF, TLS, the offer
// wall's cache database, the keychain, MP3 streams, proxy scripts) are opened on first use rather
// than linked, so the loader maps none of them at the program's start. Each such library has a
// header naming its functions in a list, PF_<NAME>_FUNCTIONS(X), and a struct with one member per
// function, filled when the first call needs it:
//
//     #define PF_GIF_FUNCTIONS(X) X(DGifOpen) X(DGifCloseFile)
//     struct GifLibrary {
//         PF_LAZY_LIBRARY_MEMBERS(PF_GIF_FUNCTIONS)
//         PF_LAZY_LIBRARY_FUNCTIONS(GifLibrary, "libgif.so.7", PF_GIF_FUNCTIONS)
//     };
//
// and a "calls" header, included last by the sources that call the library, that makes each name
// stand for the member of the loaded library's struct.

namespace pf {

class LazyLibrary {
public:
    // The library, opened on the first call (RTLD_NOW | RTLD_LOCAL) and never closed. A library
    // that cannot be opened ends the program with the reason: it is one of the program's
    // dependencies, so its package is broken.
    static void* open(const char* fileName);
    // A function of the opened library; one it lacks ends the program with the reason.
    static void* function(void* library, const char* fileName, const char* name);

    // The struct of a library's functions, loaded once (safe from any thread): `bind(functions,
    // library, fileName)` fills it.
    template <typename Functions, typename Bind>
    static const Functions& load(const char* fileName, Bind bind)
    {
        static const Functions loaded = [&] {
            Functions functions {};
            bind(functions, open(fileName), fileName);
            return functions;
        }();
        return loaded;
    }
};

} // namespace pf

// One member per function of the list, of the function's own type.
#define PF_LAZY_LIBRARY_MEMBER(name) decltype(&::name) name;
#define PF_LAZY_LIBRARY_MEMBERS(list) list(PF_LAZY_LIBRARY_MEMBER)
// Inside a `bind(functions, library, fileName)` function: finds the function of the name.
#define PF_LAZY_LIBRARY_BIND(name) \
    functions.name = reinterpret_cast<decltype(functions.name)>(::pf::LazyLibrary::function(library, fileName, #name));
// The struct's `static const Struct& functions()`: the functions of the library of the file name,
// loaded at the first call.
#define PF_LAZY_LIBRARY_FUNCTIONS(Struct, file, list) \
    static const Struct& functions() \
    { \
        return ::pf::LazyLibrary::load<Struct>(file, [](Struct& functions, void* library, const char* fileName) { list(PF_LAZY_LIBRARY_BIND) }); \
    }
