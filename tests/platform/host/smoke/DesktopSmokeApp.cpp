// A window with a red square, a label and a button: what the desktop-host test looks for on the
// screenshot it asks for. With --compose, a text field leads and the app pushes the events an
// input method sends (composing "zhongwen", then committing "中文"), then ends, printing the
// field's text. With --clipboard, the app copies through the general pasteboard, then reads what
// the desktop's clipboard holds, and the other way round, printing both, then ends. With --still,
// the app prints the frames the window drew over a second with nothing changing, then taps the
// button (mouse events on the window) and prints the frames drawn in the half second after, the
// label's text and whether the window's pixels are those of a fresh drawing of the screen, then
// ends.
#include "platform/foundation/Timer.h"
#include "platform/host/DesktopHost.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Button.h"
#include "platform/host/ScreenRenderer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenUpdates.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <SDL.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

bool composing = false;
bool clipboard = false;
bool still = false;

SDL_Window* appWindow()
{
    SDL_Window* window = nullptr;
    for (Uint32 id = 1; id < 16 && !window; ++id)
        window = SDL_GetWindowFromID(id);
    return window;
}

// Whether the window's pixels are those of a fresh drawing of the screen at its scale.
bool windowIsCurrent()
{
    SDL_Window* window = appWindow();
    SDL_Surface* shown = window ? SDL_ConvertSurfaceFormat(SDL_GetWindowSurface(window), SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    if (!shown)
        return false;
    auto fresh = pf::ScreenRenderer::snapshot(shown->w / pf::Screen::mainScreen().bounds().width());
    cairo_surface_t* surface = fresh->surface();
    cairo_surface_flush(surface);
    bool same = fresh->pixelWidth() == shown->w && fresh->pixelHeight() == shown->h;
    const unsigned char* drawn = cairo_image_surface_get_data(surface);
    for (int y = 0; same && y < shown->h; ++y) {
        const auto* a = reinterpret_cast<const Uint32*>(static_cast<const unsigned char*>(shown->pixels) + y * shown->pitch);
        const auto* b = reinterpret_cast<const Uint32*>(drawn + y * cairo_image_surface_get_stride(surface));
        for (int x = 0; same && x < shown->w; ++x)
            same = (a[x] & 0xffffff) == (b[x] & 0xffffff);
    }
    SDL_FreeSurface(shown);
    return same;
}

// A press or release of the left button at a point of the screen, on the app's window.
void pushClick(Uint32 type, pf::Point point)
{
    SDL_Window* window = appWindow();
    if (!window)
        return;
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    const double scale = width / pf::Screen::mainScreen().bounds().width();
    SDL_Event event {};
    event.type = type;
    event.button.windowID = SDL_GetWindowID(window);
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = int(point.x * scale);
    event.button.y = int(point.y * scale);
    SDL_PushEvent(&event);
}

void pushText(Uint32 type, const char* text)
{
    SDL_Event event {};
    event.type = type;
    if (type == SDL_TEXTEDITING) {
        std::strncpy(event.edit.text, text, sizeof event.edit.text - 1);
        event.edit.length = int(std::strlen(text));
    } else {
        std::strncpy(event.text.text, text, sizeof event.text.text - 1);
    }
    SDL_PushEvent(&event);
}

class SmokeDelegate : public pf::ApplicationDelegate {
public:
    void applicationWillTerminate(pf::Application&) override
    {
        if (field_)
            std::printf("field: %s\n", field_->text().c_str());
    }

    bool application_didFinishLaunchingWithOptions(pf::Application&, const pf::Value&) override
    {
        window_ = std::make_shared<pf::Window>();
        auto controller = std::make_shared<pf::ViewController>();
        const auto& root = controller->view();
        root->setBackgroundColor(pf::Color::white());
        auto square = std::make_shared<pf::View>(pf::Rect(20, 40, 100, 100));
        square->setBackgroundColor(pf::Color::red());
        root->addSubview(square);
        auto label = std::make_shared<pf::Label>(pf::Rect(20, 160, 280, 40));
        label->setText("墨韵乐园");
        root->addSubview(label);
        auto button = pf::Button::buttonWithType(pf::ButtonType::RoundedRect);
        button->setFrame(pf::Rect(20, 220, 280, 44));
        button->setTitle_forState("Play", pf::ControlStateNormal);
        root->addSubview(button);
        button->addAction([label](pf::Control&) { label->setText("tapped"); }, pf::ControlEventTouchUpInside);
        window_->setRootViewController(controller);
        window_->makeKeyAndVisible();
        if (composing) {
            field_ = std::make_shared<pf::TextField>(pf::Rect(20, 100, 280, 31));
            field_->setBorderStyle(pf::TextBorderStyle::RoundedRect);
            root->addSubview(field_);
            field_->becomeFirstResponder();
            // Each step waits for the events of the one before to have been handled.
            timer_ = pf::Timer::scheduledTimerWithTimeInterval(0.1, false, [this](pf::Timer&) {
                pushText(SDL_TEXTEDITING, "zhongwen");
                commit_ = pf::Timer::scheduledTimerWithTimeInterval(0.2, false, [this](pf::Timer&) {
                    std::printf("marked: %s\n", field_->markedText().c_str());
                    pushText(SDL_TEXTINPUT, "中文");
                    end_ = pf::Timer::scheduledTimerWithTimeInterval(0.2, false,
                                                                     [](pf::Timer&) { pf::Application::sharedApplication().terminate(); });
                });
            });
        }
        if (still) {
            timer_ = pf::Timer::scheduledTimerWithTimeInterval(1, false, [this, label](pf::Timer&) {
                frames_ = pf::ScreenUpdates::framesDrawn();
                commit_ = pf::Timer::scheduledTimerWithTimeInterval(1, false, [this, label](pf::Timer&) {
                    std::printf("still: %llu\n", static_cast<unsigned long long>(pf::ScreenUpdates::framesDrawn() - frames_));
                    frames_ = pf::ScreenUpdates::framesDrawn();
                    pushClick(SDL_MOUSEBUTTONDOWN, { 160, 242 }); // the button's middle
                    pushClick(SDL_MOUSEBUTTONUP, { 160, 242 });
                    end_ = pf::Timer::scheduledTimerWithTimeInterval(0.5, false, [this, label](pf::Timer&) {
                        std::printf("after a tap: %llu\n", static_cast<unsigned long long>(pf::ScreenUpdates::framesDrawn() - frames_));
                        std::printf("label: %s\n", label->text().c_str());
                        std::printf("window current: %s\n", windowIsCurrent() ? "yes" : "no");
                        pf::Application::sharedApplication().terminate();
                    });
                });
            });
        }
        if (clipboard) {
            timer_ = pf::Timer::scheduledTimerWithTimeInterval(0.1, false, [](pf::Timer&) {
                auto general = pf::Pasteboard::generalPasteboard();
                general->setString("墨韵 copied");
                char* desktop = SDL_GetClipboardText();
                std::printf("desktop: %s\n", desktop ? desktop : "");
                SDL_free(desktop);
                SDL_SetClipboardText("从桌面 pasted");
                std::printf("general: %s\n", general->string().value_or("").c_str());
                pf::Application::sharedApplication().terminate();
            });
        }
        return true;
    }

private:
    std::shared_ptr<pf::Window> window_;
    std::shared_ptr<pf::TextField> field_;
    std::shared_ptr<pf::Timer> timer_, commit_, end_;
    std::uint64_t frames_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        composing = composing || std::strcmp(argv[i], "--compose") == 0;
    for (int i = 1; i < argc; ++i)
        clipboard = clipboard || std::strcmp(argv[i], "--clipboard") == 0;
    for (int i = 1; i < argc; ++i)
        still = still || std::strcmp(argv[i], "--still") == 0;
    pf::DesktopHost host;
    return pf::ApplicationMain(argc, argv, std::make_shared<SmokeDelegate>(), host);
}
