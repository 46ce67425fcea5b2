#pragma once

#include "bench/WebKitBenchDisplay.h"
#include "tests/platform/web/WebViewTestSupport.h"

#include <filesystem>
#include <string>
#include <unistd.h>

// The frame of a bench program on the real web engine: the engine's files in a folder of the
// program's own under the temporary one ("<name>-<process id>"), a display (Xvfb when there is
// none) while `run(folder)` runs; without a display the WebKitGTK rows report "skipped: <why>"
// (`WebKitBenchDisplay::skip`) and the others still measure. `run`'s status; the folder is removed
// at the end.
template <typename Run>
int runOnWebEngine(const std::string& name, Run&& run)
{
    auto home = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    pf::test::prepareWebEngineForTests(home);
    int status = 0;
    {
        WebKitBenchDisplay display;
        status = run(home);
    }
    std::filesystem::remove_all(home);
    return status;
}
