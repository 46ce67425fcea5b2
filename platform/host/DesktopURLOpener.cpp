#include "platform/host/DesktopURLOpener.h"

#include "platform/host/ChildProcessWatch.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessEnvironment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/URLInbox.h"

#include <limits>
#include <sys/wait.h>

namespace pf {

namespace {

enum class Failure { NotStarted, NoBrowser, NotOpened, TooMany, Count };

// xdg-open's status when it found no way to open the URL: no desktop opener, no browser.
constexpr int kNoMethodStatus = 3;

// What the player is told, under DesktopURLOpener::kMessageTitle; nothing for a refusal of ours.
const char* messageFor(Failure failure)
{
    switch (failure) {
    case Failure::NotStarted:
        return "这台电脑上没有打开网页的程序（xdg-open）。";
    case Failure::NoBrowser:
        return "没有找到浏览器。";
    case Failure::NotOpened:
        return "浏览器没有打开这个网页。";
    default:
        return nullptr;
    }
}

std::string shortened(const std::string& url) { return url.size() > 200 ? url.substr(0, 200) + "..." : url; }

} // namespace

// What the opener shares with the watches of its xdg-open processes, which may outlive it.
// Main thread only.
struct DesktopURLOpener::State : AlertViewDelegate, std::enable_shared_from_this<DesktopURLOpener::State> {
    bool alive = true;
    int running = 0;
    bool logged[int(Failure::Count)] = {};
    std::weak_ptr<AlertView> message;
    double quietUntil = -std::numeric_limits<double>::infinity();

    // Logs the failure the first time this kind happens, and tells the player.
    void fail(Failure failure, const std::string& what)
    {
        if (!alive)
            return;
        if (!logged[int(failure)]) {
            logged[int(failure)] = true;
            logMessage(what + " (said once)");
        }
        const char* text = messageFor(failure);
        if (!text || Application::sharedApplication().isTerminated())
            return;
        if (auto shown = message.lock(); shown && shown->isVisible())
            return;
        if (Clock::now() < quietUntil)
            return;
        auto alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(kMessageTitle, text, weak_from_this(),
                                                                                                     std::string("好的"), {});
        message = alert;
        alert->show();
    }

    // xdg-open for the URL has ended with the status and been reaped.
    void ended(int status, const std::string& url)
    {
        --running;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return;
        if (WIFEXITED(status) && WEXITSTATUS(status) == kNoMethodStatus) {
            fail(Failure::NoBrowser, "Web pages cannot be opened: xdg-open found no browser (status 3); not opened: " + shortened(url));
            return;
        }
        std::string how = WIFEXITED(status) ? "with status " + std::to_string(WEXITSTATUS(status))
                                            : "by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        fail(Failure::NotOpened, "A web page was not opened: xdg-open ended " + how + ": " + shortened(url));
    }

    void alertView_didDismissWithButtonIndex(AlertView& /*alertView*/, int /*buttonIndex*/) override
    {
        quietUntil = Clock::now() + kMessageQuietTime;
    }
};

DesktopURLOpener::DesktopURLOpener() : state_(std::make_shared<State>()) { }

DesktopURLOpener::~DesktopURLOpener() { state_->alive = false; }

int DesktopURLOpener::runningOpeners() const { return state_->running; }

bool DesktopURLOpener::openURL(const URL& url, const std::string& app)
{
    if (!app.empty())
        return URLInbox::append(app, Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier").stringValue(), url);
    const std::string text = url.absoluteString();
    if (state_->running >= kMaxRunning) {
        state_->fail(Failure::TooMany, "A web page was not opened: " + std::to_string(kMaxRunning)
                                           + " openers of earlier pages still run: " + shortened(text));
        return false;
    }
    pid_t pid = 0;
    if (int error = startChildProcess({ "xdg-open", text }, &pid); error != 0) {
        std::string why = error == ENOENT ? "xdg-open is not installed" : "xdg-open cannot be started (error " + std::to_string(error) + ")";
        // Told on the next pass, as a failure found later is: the caller goes on first.
        RunLoop::main().perform([state = state_, why, text] { state->fail(Failure::NotStarted, "Web pages cannot be opened: " + why + "; not opened: " + shortened(text)); });
        return false;
    }
    ++state_->running;
    watchChildProcess(pid, [state = state_, text](int status) { state->ended(status, text); });
    return true;
}

} // namespace pf
