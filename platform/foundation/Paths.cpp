/*
 * Resolves the app and device home folders from a test override, then an environment variable,
 * then the user's data folder, and creates each folder before returning it. The overrides live in
 * one process-wide record guarded by its own mutex.
 */
#include "platform/foundation/Paths.h"

#include "platform/foundation/ProcessWide.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

namespace pf {

namespace {
// Never destroyed: threads still working while the process ends ask for the home folders.
struct Overrides {
    std::mutex mutex;
    std::string appHome, deviceHome;
};
std::mutex& overrideMutex() { return processWide<Overrides>().mutex; }
std::string& appHomeOverride() { return processWide<Overrides>().appHome; }
std::string& deviceHomeOverride() { return processWide<Overrides>().deviceHome; }

std::string dataHome()
{
    // An empty variable counts as unset, as in the HOME check below; with HOME=/home/u and no
    // XDG_DATA_HOME the result is /home/u/.local/share.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share";
}

std::string ensured(std::string path)
{
    // The result of creating is not looked at: the path is returned either way.
    createDirectoryWithParents(path);
    return path;
}
} // namespace

bool createDirectoryWithParents(const std::string& path)
{
    // The folder usually exists: one stat() answers that without walking the parents.
    struct stat st;
    // A plain file at the path fails S_ISDIR and falls through; create_directories then fails and
    // is_directory answers false.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing.
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

std::string appHomeDirectory()
{
    {
        std::lock_guard lock(overrideMutex());
        // The override is copied while the lock is held, so a concurrent setter cannot change it
        // midway.
        if (!appHomeOverride().empty())
            return ensured(appHomeOverride());
    }
    if (const char* home = std::getenv("TISKAVERUN_HOME"); home && *home)
        return ensured(home);
    return ensured(dataHome() + "/tiskaverun");
}

std::string libraryDirectory() { return ensured(appHomeDirectory() + "/Library"); }
std::string preferencesDirectory() { return ensured(appHomeDirectory() + "/Library/Preferences"); }
std::string cachesDirectory() { return ensured(appHomeDirectory() + "/Library/Caches"); }
std::string documentsDirectory() { return ensured(appHomeDirectory() + "/Documents"); }
std::string temporaryDirectory() { return ensured(appHomeDirectory() + "/tmp"); }

std::string deviceHomeDirectory()
{
    {
        std::lock_guard lock(overrideMutex());
        if (!deviceHomeOverride().empty())
            return ensured(deviceHomeOverride());
    }
    if (const char* home = std::getenv("PF_DEVICE_HOME"); home && *home)
        return ensured(home);
    return ensured(dataHome() + "/pf-device");
}

void setAppHomeDirectoryOverride(const std::string& path)
{
    std::lock_guard lock(overrideMutex());
    appHomeOverride() = path;
}

void setDeviceHomeDirectoryOverride(const std::string& path)
{
    std::lock_guard lock(overrideMutex());
    deviceHomeOverride() = path;
}

} // namespace pf
