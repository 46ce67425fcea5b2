// Linked into every benchmark program (cmake/Targets.cmake, tk_bench): the program runs in a scratch
// home of its own, a fresh folder "tk-bench-<program>-XXXXXX" in the system's temporary folder,
// removed when the program ends. Before main, HOME, the XDG data, config, cache and state folders,
// the app home (TISKAVERUN_HOME), the device folder (PF_DEVICE_HOME) and the temporary folder
// (TMPDIR) all point into it, whatever they said before: a benchmark run by hand leaves the player's
// home, the game's own folders and the system's temporary folder as it found them, and child
// programs it starts (the game, the web engine's processes) inherit the same homes.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Plain storage: set before the program's other static objects are constructed.
char scratchRoot[4096];
pid_t scratchOwner = 0;

void removeScratchHome()
{
    // A forked child that exits through exit() runs this too: only the program that made the
    // folder removes it.
    if (::getpid() != scratchOwner)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(scratchRoot, ignored);
}

__attribute__((constructor(101))) void useScratchHome()
{
    std::error_code error;
    std::filesystem::path system = std::filesystem::temp_directory_path(error);
    if (error)
        system = "/tmp";
    std::string pattern = (system / (std::string("tk-bench-") + program_invocation_short_name + "-XXXXXX")).string();
    if (pattern.size() >= sizeof scratchRoot || !::mkdtemp(pattern.data()))
        std::abort(); // no scratch home: better no run than one in the player's folders
    pattern.copy(scratchRoot, pattern.size());
    scratchOwner = ::getpid();
    std::atexit(removeScratchHome);
    const struct {
        const char* variable;
        const char* folder;
    } homes[] = {
        { "HOME", "home" },
        { "XDG_DATA_HOME", "home/.local/share" },
        { "XDG_CONFIG_HOME", "home/.config" },
        { "XDG_CACHE_HOME", "home/.cache" },
        { "XDG_STATE_HOME", "home/.local/state" },
        { "TISKAVERUN_HOME", "home/.local/share/tiskaverun" },
        { "PF_DEVICE_HOME", "home/.local/share/pf-device" },
        { "TMPDIR", "tmp" },
    };
    for (const auto& home : homes) {
        const std::string path = std::string(scratchRoot) + "/" + home.folder;
        std::filesystem::create_directories(path, error);
        ::setenv(home.variable, path.c_str(), 1);
    }
}

} // namespace
