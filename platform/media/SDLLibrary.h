#pragma once

#include <SDL.h>

#include <string>

struct SDL_SysWMinfo; // SDL_syswm.h

namespace pf {

// SDL2, loaded when a program first needs it (the desktop window, the sound output, reading a WAV
// file) rather than linked: the library and the thirty-odd libraries it brings (X11, Wayland, the
// sound servers' clients and codecs) then cost nothing to a program that never opens a window or
// plays a sound, such as the headless start. Each member points at the SDL function of the same
// name without its "SDL_" prefix; SDL's macros over them (SDL_LoadWAV, SDL_BlitSurface) are
// spelled out at the call sites.
struct SDLLibrary {
    // The loaded library, or null when it (or one of the functions) cannot be found; the reason is
    // in *error. Loaded once per process and never unloaded; safe to call from any thread.
    static const SDLLibrary* get(std::string* error = nullptr);

    decltype(&::SDL_Init) Init;
    decltype(&::SDL_InitSubSystem) InitSubSystem;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem;
    decltype(&::SDL_Quit) Quit;
    decltype(&::SDL_GetError) GetError;
    decltype(&::SDL_SetHint) SetHint;
    decltype(&::SDL_free) free;
    decltype(&::SDL_ShowSimpleMessageBox) ShowSimpleMessageBox;
    // The window.
    decltype(&::SDL_CreateWindow) CreateWindow;
    decltype(&::SDL_DestroyWindow) DestroyWindow;
    decltype(&::SDL_GetWindowSurface) GetWindowSurface;
    decltype(&::SDL_UpdateWindowSurfaceRects) UpdateWindowSurfaceRects;
    decltype(&::SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
    // Declared by SDL_syswm.h, which brings the window systems' headers: included where used.
    SDL_bool (*GetWindowWMInfo)(SDL_Window*, ::SDL_SysWMinfo*);
    decltype(&::SDL_EnableScreenSaver) EnableScreenSaver;
    decltype(&::SDL_DisableScreenSaver) DisableScreenSaver;
    decltype(&::SDL_CreateRGBSurfaceWithFormatFrom) CreateRGBSurfaceWithFormatFrom;
    decltype(&::SDL_ConvertSurfaceFormat) ConvertSurfaceFormat;
    decltype(&::SDL_FreeSurface) FreeSurface;
    decltype(&::SDL_LockSurface) LockSurface;
    decltype(&::SDL_UnlockSurface) UnlockSurface;
    decltype(&::SDL_UpperBlit) UpperBlit;
    // Events, the keyboard's text input, the mouse and the clipboard.
    decltype(&::SDL_PollEvent) PollEvent;
    decltype(&::SDL_PumpEvents) PumpEvents;
    decltype(&::SDL_PeepEvents) PeepEvents;
    decltype(&::SDL_WaitEventTimeout) WaitEventTimeout;
    decltype(&::SDL_GetMouseState) GetMouseState;
    decltype(&::SDL_GetModState) GetModState;
    decltype(&::SDL_StartTextInput) StartTextInput;
    decltype(&::SDL_StopTextInput) StopTextInput;
    decltype(&::SDL_SetTextInputRect) SetTextInputRect;
    decltype(&::SDL_HasClipboardText) HasClipboardText;
    decltype(&::SDL_GetClipboardText) GetClipboardText;
    decltype(&::SDL_SetClipboardText) SetClipboardText;
    // Sound: the output device, format conversion and WAV files.
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&::SDL_GetNumAudioDevices) GetNumAudioDevices;
    decltype(&::SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&::SDL_QueueAudio) QueueAudio;
    decltype(&::SDL_GetQueuedAudioSize) GetQueuedAudioSize;
    decltype(&::SDL_ClearQueuedAudio) ClearQueuedAudio;
    decltype(&::SDL_NewAudioStream) NewAudioStream;
    decltype(&::SDL_AudioStreamPut) AudioStreamPut;
    decltype(&::SDL_AudioStreamFlush) AudioStreamFlush;
    decltype(&::SDL_AudioStreamAvailable) AudioStreamAvailable;
    decltype(&::SDL_AudioStreamGet) AudioStreamGet;
    decltype(&::SDL_FreeAudioStream) FreeAudioStream;
    decltype(&::SDL_RWFromFile) RWFromFile;
    decltype(&::SDL_LoadWAV_RW) LoadWAV_RW;
    decltype(&::SDL_FreeWAV) FreeWAV;
};

} // namespace pf
