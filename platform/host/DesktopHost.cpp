#include "platform/host/DesktopHost.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/host/DesktopMailOutbox.h"
#include "platform/host/DesktopTextInput.h"
#include "platform/host/DesktopURLOpener.h"
#include "platform/host/DisplayWait.h"
#include "platform/host/QuitWatchdog.h"
#include "platform/host/ScreenRenderer.h"
#include "platform/host/WindowActivity.h"
#include "platform/media/SDLLibrary.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageMemory.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenUpdates.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLayout.h"

#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pf {

bool DesktopHost::showDetachedMessageBox(const std::string& title, const std::string& message)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    // Loaded before the fork: the box's process only calls into it.
    const SDLLibrary* sdl = SDLLibrary::get();
    if (!sdl)
        return false;
    std::fflush(nullptr); // nothing buffered here is written again by the child
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // A session of its own, and a second fork: the box's process belongs to no one the caller
        // waits for, and a signal to the caller's terminal or process group does not reach it.
        ::setsid();
        const pid_t box = ::fork();
        if (box != 0)
            ::_exit(box < 0 ? 1 : 0);
        // Streams of its own: a caller reading this process's output (a pipe, "$(...)") sees its
        // end when this process ends, not when the box closes.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int stream = 0; null >= 0 && stream <= 2; ++stream)
            ::dup2(null, stream);
        ::close_range(3, ~0U, 0);
        sdl->ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), message.c_str(), nullptr);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// SDL, once DesktopHost::run has found it loaded.
const SDLLibrary& sdl() { return *SDLLibrary::get(); }

struct Options {
    std::string screenshot;
    double screenshotAfter = 1;
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--screenshot=", 0) == 0) {
            options.screenshot = arg.substr(13);
        } else if (arg.rfind("--screenshot-after=", 0) == 0) {
            size_t used = 0;
            options.screenshotAfter = readDouble(arg.substr(19), &used);
            if (used != arg.size() - 19 || options.screenshotAfter < 0)
                return false;
        }
    }
    return true;
}

// The window's pixels as they are now, read back from its surface.
std::shared_ptr<Image> readWindow(SDL_Window* window, double scale)
{
    SDL_Surface* shown = sdl().ConvertSurfaceFormat(sdl().GetWindowSurface(window), SDL_PIXELFORMAT_ARGB8888, 0);
    if (!shown)
        return nullptr;
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_RGB24, shown->w, shown->h);
    cairo_surface_flush(copy);
    unsigned char* to = cairo_image_surface_get_data(copy);
    int stride = cairo_image_surface_get_stride(copy);
    sdl().LockSurface(shown);
    for (int y = 0; y < shown->h; ++y)
        std::memcpy(to + y * stride, static_cast<unsigned char*>(shown->pixels) + y * shown->pitch, size_t(shown->w) * 4);
    sdl().UnlockSurface(shown);
    sdl().FreeSurface(shown);
    cairo_surface_mark_dirty(copy);
    return Image::imageWithSurface(copy, scale);
}

// Draws the screen into a bitmap and gives the window the rows that changed.
class Frame {
public:
    Frame(int width, int height)
        : surface_(ImageMemory::createSurface(CAIRO_FORMAT_ARGB32, width, height))
    {
    }
    ~Frame() { cairo_surface_destroy(surface_); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // The next frame gives the window all its pixels (it was exposed, or resized).
    void showWhole() { whole_ = true; }

    void present(SDL_Window* window, double scale)
    {
        cairo_t* cr = cairo_create(surface_);
        ScreenRenderer::renderFrameInto(cr, scale);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
        const std::vector<SDL_Rect> changed = changedRows();
        if (changed.empty())
            return; // the window shows it already
        SDL_Surface* source = sdl().CreateRGBSurfaceWithFormatFrom(
            cairo_image_surface_get_data(surface_), cairo_image_surface_get_width(surface_),
            cairo_image_surface_get_height(surface_), 32, cairo_image_surface_get_stride(surface_), SDL_PIXELFORMAT_ARGB8888);
        if (SDL_Surface* target = sdl().GetWindowSurface(window); source && target) {
            for (SDL_Rect band : changed) {
                SDL_Rect to = band;
                sdl().UpperBlit(source, &band, target, &to);
            }
            sdl().UpdateWindowSurfaceRects(window, changed.data(), int(changed.size()));
        } else {
            whole_ = true; // nothing reached the window
        }
        sdl().FreeSurface(source);
    }

private:
    // Bands of changed rows closer than this are given as one.
    static constexpr int kBandGap = 8;

    // The bands of rows whose pixels differ from the last frame's (all after showWhole), which
    // become the last frame's. A small change (a key lit, a label's text) sends the display a few
    // rows rather than the whole window.
    std::vector<SDL_Rect> changedRows()
    {
        const int width = cairo_image_surface_get_width(surface_), height = cairo_image_surface_get_height(surface_);
        const size_t stride = size_t(cairo_image_surface_get_stride(surface_)), row = size_t(width) * 4;
        const unsigned char* now = cairo_image_surface_get_data(surface_);
        if (shown_.size() != stride * size_t(height)) {
            shown_.assign(stride * size_t(height), 0);
            whole_ = true;
        }
        std::vector<SDL_Rect> bands;
        for (int y = 0; y < height; ++y) {
            const size_t at = size_t(y) * stride;
            if (!whole_ && std::memcmp(now + at, shown_.data() + at, row) == 0)
                continue;
            std::memcpy(shown_.data() + at, now + at, row);
            if (!bands.empty() && y - (bands.back().y + bands.back().h) <= kBandGap)
                bands.back().h = y + 1 - bands.back().y;
            else
                bands.push_back(SDL_Rect { 0, y, width, 1 });
        }
        whole_ = false;
        return bands;
    }

    cairo_surface_t* surface_;
    std::vector<unsigned char> shown_; // the pixels the window was given last
    bool whole_ = true;
};

// Points a notch of the wheel scrolls, and the zoom factor of a notch with Ctrl.
constexpr double kWheelStep = 40;
constexpr double kWheelZoomStep = 1.1;

// Pixels per point of the window: the screen's own scale, or less when the display's usable area
// (the desktop without its panels) is smaller than the screen drawn at that scale. The window then
// shows the whole screen smaller, in the same proportions.
double windowScale(Rect screen, double scale)
{
    SDL_Rect usable {};
    if (sdl().GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        return scale;
    return std::min({ scale, usable.w / screen.width(), usable.h / screen.height() });
}

void handle(const SDL_Event& event, Application& app, double scale, WindowActivity& activity)
{
    auto at = [scale](int x, int y) { return Point { x / scale, y / scale }; };
    switch (event.type) {
    case SDL_QUIT:
        // The window was closed: from now on the process ends within the quit's bound.
        QuitWatchdog::arm();
        app.terminate();
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT)
            app.handleTouch(1, TouchPhase::Began, at(event.button.x, event.button.y));
        break;
    case SDL_MOUSEMOTION:
        if (event.motion.state & SDL_BUTTON_LMASK)
            app.handleTouch(1, TouchPhase::Moved, at(event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT)
            app.handleTouch(1, TouchPhase::Ended, at(event.button.x, event.button.y));
        break;
    case SDL_MOUSEWHEEL: {
        // The wheel scrolls the scroll view under the mouse; with Ctrl it zooms it.
        int x = 0, y = 0;
        sdl().GetMouseState(&x, &y);
        auto view = app.hitTest(at(x, y));
        for (; view; view = view->superview()) {
            auto* scroll = dynamic_cast<ScrollView*>(view.get());
            if (!scroll)
                continue;
            double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            if (sdl().GetModState() & KMOD_CTRL) {
                Point anchor = scroll->convertPoint_fromView(at(x, y), nullptr);
                scroll->zoomWithWheel(std::pow(kWheelZoomStep, flip * event.wheel.y), anchor);
            } else {
                scroll->scrollWithWheel(-flip * event.wheel.x * kWheelStep, -flip * event.wheel.y * kWheelStep);
            }
            break;
        }
        break;
    }
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            activity.focusLost(app);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            activity.minimized(app);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            activity.focusGained(app);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            activity.restored(app);
            break;
        case SDL_WINDOWEVENT_LEAVE:
            app.cancelAllTouches();
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

// While the main thread waits in a loop of GLib's own (the web engine waiting for a page's answer),
// the host's loop does not run, and the window's close would wait for it. This GLib source, which
// such a loop runs too, looks for the close (SDL_QUIT, left queued for the host's loop) every
// 100 ms, so that the quit's bound starts when the player closes the window.
gboolean lookForClose(gpointer /*data*/)
{
    sdl().PumpEvents();
    SDL_Event quit;
    if (sdl().PeepEvents(&quit, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0)
        QuitWatchdog::arm();
    return G_SOURCE_CONTINUE;
}

} // namespace

int DesktopHost::run(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "There is no display (DISPLAY is not set), so the game's window cannot open.\n"
                             "Run it under a virtual X server instead:  xvfb-run ./run.sh\n");
        return 2;
    }
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "Bad --screenshot-after: give the seconds to wait, such as --screenshot-after=1.5\n");
        return 1;
    }
    if (!Screen::mainScreen().configure(argc, argv))
        logMessage(format("The screen height must be 480 or 568; using %g", Screen::kDefaultHeight));
    std::string missing;
    if (!SDLLibrary::get(&missing)) {
        std::fprintf(stderr, "Cannot open the game's window: the SDL library cannot be loaded (%s)\n", missing.c_str());
        return 1;
    }
    // The window's pixels are copied in from the screen's bitmap. Left to itself, the first copy
    // would switch the window to a GPU texture, and on X11 that closes the window and opens another
    // one (a flash on the desktop, and a dead window for tools that found the first). Plain copies
    // keep the one window from start to end.
    sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SIGINT and SIGTERM quit as closing the window does, within a bound whatever the main thread
    // is doing: the watchdog's handlers, not SDL's (which would only queue an event that a busy
    // main thread reaches late).
    sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuitWatchdog::install();
    TextLayout::prepareFonts(); // the fonts load while the window opens and the app launches
    if (sdl().Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "Cannot open the game's window: %s\n", sdl().GetError());
        return 1;
    }
    Rect screen = Screen::mainScreen().bounds();
    double scale = windowScale(screen, Screen::mainScreen().scale());
    int width = int(std::lround(screen.width() * scale));
    int height = int(std::lround(screen.height() * scale));
    std::string title = Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleDisplayName").stringValue();
    SDL_Window* window = sdl().CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
    if (!window) {
        std::fprintf(stderr, "Cannot open the game's window: %s\n", sdl().GetError());
        sdl().Quit();
        return 1;
    }

    Outbox::setShared(std::make_shared<DesktopMailOutbox>());
    // Copy and paste reach the desktop's clipboard while the window is open.
    Pasteboard::setSystemClipboard(Pasteboard::SystemClipboard {
        [] {
            std::optional<std::string> text;
            if (sdl().HasClipboardText()) {
                char* bytes = sdl().GetClipboardText();
                if (bytes)
                    text = bytes;
                sdl().free(bytes);
            }
            return text;
        },
        [](const std::string& text) { sdl().SetClipboardText(text.c_str()); },
    });
    Application& app = Application::start(std::move(delegate), std::make_shared<DesktopURLOpener>());
    // The player sees what the window's frames show: a screen drawn in none is not there yet.
    app.setScreensAppearWithFrames(true);
    // The window's focus and minimising drive the app's state; the launch activates it first. The
    // loop below ends only once the app has ended, which runs the work waiting for the first frame.
    WindowActivity activity;
    app.launch();
    activity.launched(app);
    int status = 0;
    const guint closeWatch = g_timeout_add_full(G_PRIORITY_HIGH, 100, lookForClose, nullptr, nullptr);
    {
        Frame frame(width, height);
        DesktopTextInput text;
        DisplayWait between(window);
        bool idleTimerDisabled = false;
        using SteadyClock = std::chrono::steady_clock;
        // Frames come only when the screen needs one (ScreenUpdates), and then at most every
        // kFrameInterval, however often the loop turns for events and the run loop's work between
        // them. With nothing to draw, the loop sleeps until an event, a run-loop source or timer,
        // a delayed animation's start (or the screenshot's time).
        auto nextFrame = SteadyClock::now();
        const auto frameInterval = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(kFrameInterval));
        const auto screenshotAt = options.screenshot.empty()
            ? SteadyClock::time_point::max()
            : SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(options.screenshotAfter));
        auto secondsUntil = [](SteadyClock::time_point at) {
            return at == SteadyClock::time_point::max() ? HUGE_VAL : std::chrono::duration<double>(at - SteadyClock::now()).count();
        };
        while (!app.isTerminated()) {
            SDL_Event event;
            while (sdl().PollEvent(&event)) {
                if (event.type == SDL_WINDOWEVENT
                    && (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
                    // The window lost its pixels: the next frame gives it all of them.
                    frame.showWhole();
                    ScreenUpdates::setNeedsFrame();
                }
                if (!text.handle(event))
                    handle(event, app, scale, activity);
            }
            if (QuitWatchdog::quitRequested())
                app.terminate();
            if (app.isTerminated())
                break;
            RunLoop::main().runInMode(kDefaultRunLoopMode, 0, false);
            text.sync(scale);
            if (app.isIdleTimerDisabled() != idleTimerDisabled) {
                // The app keeps the screen awake while it asks to.
                idleTimerDisabled = app.isIdleTimerDisabled();
                if (idleTimerDisabled)
                    sdl().DisableScreenSaver();
                else
                    sdl().EnableScreenSaver();
            }
            if (app.isTerminated())
                break;
            if (ScreenUpdates::needsFrame()) {
                if (SteadyClock::now() < nextFrame) {
                    between.wait(secondsUntil(nextFrame));
                    continue;
                }
                // Frames keep their cadence while they come on time (a wait that ends a little late
                // does not delay the ones after it); after a pause the cadence starts anew.
                const auto now = SteadyClock::now();
                nextFrame = now - nextFrame < frameInterval ? nextFrame + frameInterval : now + frameInterval;
                frame.present(window, scale);
                app.didDrawFrame();
            } else if (SteadyClock::now() < screenshotAt) {
                // A delayed animation's start, should nothing come before.
                double seconds = secondsUntil(screenshotAt);
                if (std::optional<double> next = ScreenUpdates::nextFrameTime())
                    seconds = std::min(seconds, *next - Clock::monotonic());
                between.wait(seconds);
                continue;
            }
            if (SteadyClock::now() >= screenshotAt) {
                Error error;
                auto shot = readWindow(window, scale);
                if (!shot || !shot->writePNG(options.screenshot, &error)) {
                    std::fprintf(stderr, "Cannot write the screenshot %s: %s\n", options.screenshot.c_str(),
                                 shot ? error.localizedDescription().c_str() : sdl().GetError());
                    status = 1;
                }
                app.terminate();
                break;
            }
        }
    }
    g_source_remove(closeWatch);
    Outbox::setShared(nullptr);
    Pasteboard::setSystemClipboard(std::nullopt);
    sdl().DestroyWindow(window);
    sdl().Quit();
    return status;
}

} // namespace pf
