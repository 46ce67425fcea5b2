#pragma once

#include "tests/platform/web/WebViewTestSupport.h"
#include "tests/support/VirtualDisplay.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

// The frame of a bench program on the real web engine: the engine's files in a folder of the
// program's own under the temporary one ("<name>-<process id>"), a display (Xvfb when there is
// none) while `run(folder)` runs. `run`'s status, or 1 when no display could start; the folder is
// removed at the end.
template <typename Run>
int runOnWebEngine(const std::string& name, Run&& run)
{
    auto home = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    pf::test::prepareWebEngineForTests(home);
    int status = 1;
    {
        tk::test::VirtualDisplay display;
        if (display.failure().empty())
            status = run(home);
        else
            fprintf(stderr, "%s\n", display.failure().c_str());
    }
    std::filesystem::remove_all(home);
    return status;
}
