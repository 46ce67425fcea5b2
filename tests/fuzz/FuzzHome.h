// The app home of one fuzz run: a folder of its own in the working folder (tools/run-fuzzers.sh
// runs each target in its work folder inside the build folder), removed when the run ends.
#pragma once

#include "platform/foundation/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline void useFuzzAppHome(const std::string& name)
{
    static std::filesystem::path home;
    home = std::filesystem::current_path() / (name + "-home-" + std::to_string(::getpid()));
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    });
    pf::setAppHomeDirectoryOverride(home.string());
}
