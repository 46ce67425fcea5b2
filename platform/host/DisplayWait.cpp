#include "platform/host/DisplayWait.h"

#include "platform/media/SDLLibrary.h"

#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <limits>
#include <poll.h>

// Last: it brings the window systems' headers and their macros.
#include <SDL_syswm.h>

namespace pf {

namespace {

const SDLLibrary& sdl() { return *SDLLibrary::get(); }

// The descriptor of the window's X11 connection, or -1. The X library is the one SDL loaded.
int displayDescriptor(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl().GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return -1;
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!x11)
        return -1;
    auto connectionNumber = reinterpret_cast<int (*)(Display*)>(::dlsym(x11, "XConnectionNumber"));
    int fd = connectionNumber ? connectionNumber(info.info.x11.display) : -1;
    ::dlclose(x11); // SDL holds it still
    return fd;
}

} // namespace

DisplayWait::DisplayWait(SDL_Window* window)
{
    int fd = displayDescriptor(window);
    if (fd >= 0)
        // The callback only ends the wait: the main loop reads the display's events itself.
        source_ = RunLoop::main().addFileDescriptor(fd, POLLIN, [](short) { }, kDefaultRunLoopMode);
}

DisplayWait::~DisplayWait()
{
    if (source_)
        RunLoop::main().removeFileDescriptor(*source_);
}

void DisplayWait::wait(double seconds)
{
    // Events the display library has read already leave nothing on the descriptor.
    sdl().PumpEvents();
    if (sdl().PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        return;
    if (seconds <= 0)
        return;
    const double look = source_ ? seconds : std::min(seconds, kDisplayLookInterval);
    if (RunLoop::main().runInMode(kDefaultRunLoopMode, look, true) != RunLoop::RunResult::Finished)
        return;
    // The run loop has nothing to wait for (it returned at once): the display's events alone end
    // the wait, rather than the loop turning until the frame is due.
    const bool unbounded = seconds * 1000 >= double(std::numeric_limits<int>::max());
    sdl().WaitEventTimeout(nullptr, unbounded ? -1 : std::max(1, int(std::ceil(seconds * 1000)))); // -1: no bound
}

} // namespace pf
