#pragma once

#include "bench/WebKitBenchDisplay.h"
#include "tests/platform/web/WebViewTestSupport.h"

#include "platform/foundation/Strings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// The frame of a bench program on the real web engine: the engine's files in a folder of the
// program's own under the temporary one ("<name>-<process id>"), a display (Xvfb when there is
// none) while `run(folder)` runs; without a display the WebKitGTK rows report "skipped: <why>"
// (`WebKitBenchDisplay::skip`) and the others still measure. The web process has the program's own
// memory limit, not the tests' lower one. `run`'s status; the folder is removed at the end.
template <typename Run>
int runOnWebEngine(const std::string& name, Run&& run)
{
    auto home = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    pf::test::prepareWebEngineForTests(home);
    pf::WebKitEngine::setMemoryLimit(pf::WebKitEngine::kMemoryLimit);
    int status = 0;
    {
        WebKitBenchDisplay display;
        status = run(home);
    }
    std::filesystem::remove_all(home);
    return status;
}

// A figure measured in a fresh process: runs this program again with `assignment` ("NAME=value") in
// its environment and reads the number the child prints on its first line (`printFigure`); -1 when
// the child cannot run, prints nothing or fails.
inline double figureFromChild(const std::string& assignment)
{
    std::string command = assignment + " '" + std::filesystem::read_symlink("/proc/self/exe").string() + "'";
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return -1;
    char line[64] = {};
    bool read = fgets(line, sizeof line, child) != nullptr;
    int status = pclose(child);
    return read && status == 0 ? pf::readDouble(line) : -1;
}

// The child's side: the figure on a line of its own, with a decimal point in any locale.
inline void printFigure(double figure)
{
    std::fputs(pf::format("%.3f\n", figure).c_str(), stdout);
}
