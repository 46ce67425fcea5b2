/*
 * Loads SDL2 with dlopen the first time get() is called and fills an SDLLibrary with one pointer
 * per function the program uses, each looked up by its SDL_ name. get() keeps the result in a
 * function-local static, so the load happens once and every later call, from any thread, returns
 * the same table, or null with the same reason. One missing function makes the whole table
 * unusable: get() returns null and reports the first missing name.
 */
#include "platform/media/SDLLibrary.h"

#include <dlfcn.h>

namespace pf {

namespace {

// The library's file name as its runtime package installs it (the name programs linked against
// SDL2 ask the loader for).
constexpr const char* kLibraryName = "libSDL2-2.0.so.0";

struct Loaded {
    SDLLibrary functions {};
    bool ok = false;
    std::string error;
};

template <typename Function>
bool bind(void* library, Function& to, const char* name, std::string& error)
{
    // dlsym returns null for a missing symbol; only the first missing name is kept as the error,
    // and later ones leave it unchanged.
    to = reinterpret_cast<Function>(::dlsym(library, name));
    if (!to && error.empty())
        error = std::string(kLibraryName) + " has no " + name;
    return to != nullptr;
}

Loaded load()
{
    Loaded loaded;
    // RTLD_NOW resolves the library's symbols before dlopen returns, so a broken install fails
    // here rather than at some later call; RTLD_LOCAL keeps its symbols out of the process's
    // global lookup.
    void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror can return null; then a generic message names the library instead.
        const char* why = ::dlerror();
        loaded.error = why ? why : std::string("cannot load ") + kLibraryName;
        return loaded;
    }
    SDLLibrary& f = loaded.functions;
    std::string& e = loaded.error;
    bool ok = true;
// bind is called before && ok, so every function is still looked up after one is missing, and ok
// stays false once any lookup fails.
#define PF_SDL_BIND(name) ok = bind(library, f.name, "SDL_" #name, e) && ok
    PF_SDL_BIND(Init);
    PF_SDL_BIND(InitSubSystem);
    PF_SDL_BIND(QuitSubSystem);
    PF_SDL_BIND(Quit);
    PF_SDL_BIND(GetError);
    PF_SDL_BIND(SetHint);
    PF_SDL_BIND(free);
    PF_SDL_BIND(ShowSimpleMessageBox);
    PF_SDL_BIND(CreateWindow);
    PF_SDL_BIND(DestroyWindow);
    PF_SDL_BIND(GetWindowSurface);
    PF_SDL_BIND(UpdateWindowSurfaceRects);
    PF_SDL_BIND(GetDisplayUsableBounds);
    PF_SDL_BIND(GetWindowWMInfo);
    PF_SDL_BIND(EnableScreenSaver);
    PF_SDL_BIND(DisableScreenSaver);
    PF_SDL_BIND(CreateRGBSurfaceWithFormatFrom);
    PF_SDL_BIND(ConvertSurfaceFormat);
    PF_SDL_BIND(FreeSurface);
    PF_SDL_BIND(LockSurface);
    PF_SDL_BIND(UnlockSurface);
    PF_SDL_BIND(UpperBlit);
    PF_SDL_BIND(PollEvent);
    PF_SDL_BIND(PumpEvents);
    PF_SDL_BIND(PeepEvents);
    PF_SDL_BIND(WaitEventTimeout);
    PF_SDL_BIND(GetMouseState);
    PF_SDL_BIND(GetModState);
    PF_SDL_BIND(StartTextInput);
    PF_SDL_BIND(StopTextInput);
    PF_SDL_BIND(SetTextInputRect);
    PF_SDL_BIND(HasClipboardText);
    PF_SDL_BIND(GetClipboardText);
    PF_SDL_BIND(SetClipboardText);
    PF_SDL_BIND(OpenAudioDevice);
    PF_SDL_BIND(GetNumAudioDevices);
    PF_SDL_BIND(GetCurrentAudioDriver);
    PF_SDL_BIND(CloseAudioDevice);
    PF_SDL_BIND(PauseAudioDevice);
    PF_SDL_BIND(QueueAudio);
    PF_SDL_BIND(GetQueuedAudioSize);
    PF_SDL_BIND(ClearQueuedAudio);
    PF_SDL_BIND(NewAudioStream);
    PF_SDL_BIND(AudioStreamPut);
    PF_SDL_BIND(AudioStreamFlush);
    PF_SDL_BIND(AudioStreamAvailable);
    PF_SDL_BIND(AudioStreamGet);
    PF_SDL_BIND(FreeAudioStream);
    PF_SDL_BIND(RWFromFile);
    PF_SDL_BIND(LoadWAV_RW);
    PF_SDL_BIND(FreeWAV);
#undef PF_SDL_BIND
    // The library stays loaded for the process's life: SDL's own threads (sound) may still run
    // in it while the program ends.
    loaded.ok = ok;
    return loaded;
}

} // namespace

const SDLLibrary* SDLLibrary::get(std::string* error)
{
    // The static is initialized once even with concurrent callers; a failed load is kept too, so
    // it is never retried.
    static const Loaded loaded = load();
    if (!loaded.ok && error)
        *error = loaded.error;
    return loaded.ok ? &loaded.functions : nullptr;
}

} // namespace pf
