#include "platform/host/DesktopURLOpener.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/URLInbox.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace pf {

bool DesktopURLOpener::openURL(const URL& url, const std::string& app)
{
    std::string text = url.absoluteString();
    if (app.empty()) {
        // The browser opener forks and returns; its exit status says whether it found a browser.
        const char* argv[] = { "xdg-open", text.c_str(), nullptr };
        pid_t pid = 0;
        if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            logMessage("Cannot open " + text + ": xdg-open is not installed");
            return false;
        }
        int status = 0;
        return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return URLInbox::append(app, Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier").stringValue(), url);
}

} // namespace pf
