// The game's program. By default it opens the game's window on the desktop.
//
//   tiskaverun [--screen-height=480|568]             the game in a desktop window
//   tiskaverun --headless [--run-for=s] [--snapshot=file.png] [--screen-height=...]
//                                                    runs without a display, on virtual time
//   tiskaverun --headless-first-frame                starts, draws the home screen once, prints
//                                                    "first frame" and exits (start-up timing)
#include "app/AppDelegate.h"
#include "platform/host/DesktopHost.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Application.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Removes the argument from argv when it is there; says whether it was.
bool takeOption(int& argc, char** argv, const char* option)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) {
            for (int j = i; j < argc - 1; ++j)
                argv[j] = argv[j + 1];
            --argc;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    auto delegate = std::make_shared<AppDelegate>();
    if (takeOption(argc, argv, "--headless-first-frame")) {
        pf::HeadlessHost host;
        host.launch(delegate);
        host.renderFrame();
        std::fputs("first frame\n", stdout);
        std::fflush(stdout);
        return 0;
    }
    if (takeOption(argc, argv, "--headless")) {
        pf::HeadlessHost host;
        return pf::ApplicationMain(argc, argv, delegate, host);
    }
    pf::DesktopHost host;
    int status = pf::ApplicationMain(argc, argv, delegate, host);
    // The app has ended: let go of it, its windows and screens now, while the platform's own
    // records of windows still exist (they end with the process's static data).
    delegate.reset();
    pf::Application::start(nullptr, nullptr);
    return status;
}
