#include "HostTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunUntil.h"

#include "platform/foundation/RunLoop.h"
#include "platform/host/DesktopMailOutbox.h"
#include "platform/host/DesktopURLOpener.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationDelegate.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {

// The opener's xdg-open on a desktop it does not know: no desktop named, no display, and the
// browser named by $BROWSER, a script of the test's own. The environment is the test's for its
// length and comes back as it was.
class DesktopURLOpenerTest : public test::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        host->launch(std::make_shared<ApplicationDelegate>());
        folder_ = std::filesystem::path(::testing::TempDir()) / ("pf-opener-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        for (const char* name : { "BROWSER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                  "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "DESKTOP",
                                  "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR" }) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            if (std::string(name) != "BROWSER")
                ::unsetenv(name);
        }
    }
    void TearDown() override
    {
        opener.reset();
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::filesystem::remove_all(folder_);
        HostTest::TearDown();
    }

    // $BROWSER: a script that notes its start in "started.<its pid>" ("<its pid> <its parent's
    // pid>"), then stays until it reads a line from the test's pipe (at most 5 s, so that an opener
    // that waits for it ends), notes its end in "ended.<its pid>" and exits 0. Each browser holds
    // the pipe open before it notes its start, so a line written then reaches one of them.
    void useForegroundBrowser()
    {
        ASSERT_EQ(::mkfifo(path("release").c_str(), 0600), 0);
        const std::string script = path("browser");
        std::ofstream(script) << "#!/bin/sh\n"
                              << "exec 3<>'" << path("release") << "'\n"
                              << "echo \"$$ $PPID\" >'" << path("started") << ".tmp.'$$ && mv '" << path("started") << ".tmp.'$$ '"
                              << path("started") << ".'$$\n"
                              << "timeout 5 sh -c 'read line <&3'\n"
                              << "touch '" << path("ended") << ".'$$\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        ::setenv("BROWSER", script.c_str(), 1);
    }
    // The browsers started and ended: the "<prefix>.<pid>" notes.
    std::vector<std::string> notes(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (entry.path().filename().string().rfind(prefix + ".", 0) == 0 && entry.path().filename().string().find(".tmp.") == std::string::npos)
                found.push_back(entry.path().string());
        return found;
    }
    // Closes that many browsers: a line each into the pipe they read.
    void closeBrowsers(int count)
    {
        int release = ::open(path("release").c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(release, 0) << errno;
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(::write(release, "close\n", 6), 6);
        ::close(release);
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    bool open(const std::string& address)
    {
        auto url = URL::URLWithString(address);
        return url && opener->openURL(*url, "");
    }
    // Runs the main run loop until the condition holds (at most 20 s of real time).
    bool runUntil(const std::function<bool()>& condition)
    {
        return tk::test::runUntil([this] { host->runPending(); }, condition);
    }
    bool allReaped()
    {
        return runUntil([this] { return opener->runningOpeners() == 0; });
    }

    // The failure messages on the screen: the alerts titled as the opener titles them.
    std::vector<std::shared_ptr<AlertView>> messages() const
    {
        std::vector<std::shared_ptr<AlertView>> found;
        std::function<void(const std::shared_ptr<View>&)> search = [&](const std::shared_ptr<View>& view) {
            if (auto alert = std::dynamic_pointer_cast<AlertView>(view); alert && alert->title() == DesktopURLOpener::kMessageTitle)
                found.push_back(alert);
            for (const auto& subview : view->subviews())
                search(subview);
        };
        for (const auto& window : host->application().windows())
            search(window);
        return found;
    }

    std::unique_ptr<DesktopURLOpener> opener = std::make_unique<DesktopURLOpener>();

private:
    std::filesystem::path folder_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The pid's process state letter from /proc, 0 when there is no such process.
char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(')');
    return end == std::string::npos || end + 2 >= text.size() ? 0 : text[end + 2];
}

} // namespace

// The browser stays in the foreground until it is closed, and xdg-open with it: openURL hands the
// page over and returns while both still run; once the browser is closed, xdg-open is reaped from
// the run loop, and nothing is said.
TEST_F(DesktopURLOpenerTest, ABrowserInTheForegroundHoldsNothingAndItsOpenerIsReaped)
{
    useForegroundBrowser();
    LogCapture log;
    EXPECT_TRUE(open("http://127.0.0.1:9/page?a=1"));
    EXPECT_TRUE(notes("ended").empty()) << "openURL waited for the browser";
    EXPECT_EQ(opener->runningOpeners(), 1);
    ASSERT_TRUE(runUntil([this] { return notes("started").size() == 1; })) << "the browser did not start";
    pid_t browser = 0, xdgOpen = 0;
    std::ifstream(notes("started")[0]) >> browser >> xdgOpen;
    ASSERT_GT(xdgOpen, 0);
    EXPECT_NE(processState(xdgOpen), 0) << "xdg-open runs while the browser is open";
    EXPECT_NE(processState(xdgOpen), 'Z');

    closeBrowsers(1);
    ASSERT_TRUE(allReaped());
    EXPECT_EQ(notes("ended").size(), 1u);
    EXPECT_EQ(processState(xdgOpen), 0) << "xdg-open is reaped, no zombie is left";
    host->advance(1);
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(log.messages().empty());
}

// Where xdg-open finds no browser it ends with a failure: the player is told in one message, which
// a second failure while it shows does not repeat, nor one soon after it was closed; the log says
// it once.
TEST_F(DesktopURLOpenerTest, NoBrowserFoundIsToldOnceAndLoggedOnce)
{
    ::setenv("BROWSER", path("no-such-browser").c_str(), 1);
    LogCapture log;
    EXPECT_TRUE(open("http://127.0.0.1:9/first"));
    EXPECT_TRUE(open("http://127.0.0.1:9/second"));
    ASSERT_TRUE(allReaped());
    host->advance(AlertView::kTransitionDuration + 0.05);
    auto shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->message(), "没有找到浏览器。");
    EXPECT_TRUE(shown[0]->isVisible());
    auto logged = log.messages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("xdg-open found no browser (status 3)"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("not opened: http://127.0.0.1:9/"), std::string::npos) << logged[0]; // whichever ended first

    // Closed, then another failure soon after: nothing shows; later: the message again, not the log.
    shown[0]->dismissWithClickedButtonIndex_animated(shown[0]->cancelButtonIndex(), false);
    host->advance(AlertView::kTransitionDuration + 0.05);
    ASSERT_TRUE(messages().empty());
    EXPECT_TRUE(open("http://127.0.0.1:9/third"));
    ASSERT_TRUE(allReaped());
    host->advance(AlertView::kTransitionDuration + 0.05);
    EXPECT_TRUE(messages().empty());
    host->advance(DesktopURLOpener::kMessageQuietTime);
    EXPECT_TRUE(open("http://127.0.0.1:9/fourth"));
    ASSERT_TRUE(allReaped());
    host->advance(AlertView::kTransitionDuration + 0.05);
    shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(log.messages().size(), 1u);
    shown[0]->dismissWithClickedButtonIndex_animated(shown[0]->cancelButtonIndex(), false);
}

// Pages asked for while kMaxRunning openers run are not handed over (said once in the log); once
// those end, one is.
TEST_F(DesktopURLOpenerTest, OnlyAFewOpenersRunAtOnce)
{
    useForegroundBrowser();
    LogCapture log;
    for (int i = 0; i < DesktopURLOpener::kMaxRunning; ++i)
        EXPECT_TRUE(open("http://127.0.0.1:9/page" + std::to_string(i)));
    EXPECT_FALSE(open("http://127.0.0.1:9/one-more"));
    EXPECT_FALSE(open("http://127.0.0.1:9/and-another"));
    EXPECT_EQ(opener->runningOpeners(), DesktopURLOpener::kMaxRunning);
    auto logged = log.messages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("openers of earlier pages still run"), std::string::npos) << logged[0];
    ASSERT_TRUE(runUntil([this] { return notes("started").size() == size_t(DesktopURLOpener::kMaxRunning); }));
    closeBrowsers(DesktopURLOpener::kMaxRunning);
    ASSERT_TRUE(allReaped());
    EXPECT_TRUE(open("http://127.0.0.1:9/now"));
    ASSERT_TRUE(runUntil([this] { return notes("started").size() == size_t(DesktopURLOpener::kMaxRunning) + 1; }));
    closeBrowsers(1);
    EXPECT_TRUE(allReaped());
    EXPECT_EQ(notes("ended").size(), size_t(DesktopURLOpener::kMaxRunning) + 1);
    host->advance(1);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(log.messages().size(), 1u);
}

// Mail goes to the desktop's mail program the same way: sendMail returns once xdg-email has
// started, and it is reaped as soon as it ends, not left a zombie until the next mail; a failure it
// ends with is logged.
TEST_F(DesktopURLOpenerTest, TheMailProgramIsReapedAsSoonAsItEnds)
{
    struct Case {
        const char* name;
        int status;
    } cases[] = { { "sent", 0 }, { "failed", 1 } };
    const std::string bin = path("bin");
    std::filesystem::create_directories(bin);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path("mailer"));
        // A mail program that notes its pid and ends at once.
        std::ofstream(bin + "/xdg-email") << "#!/bin/sh\necho $$ >'" << path("mailer") << ".tmp' && mv '" << path("mailer") << ".tmp' '"
                                          << path("mailer") << "'\nexit " << c.status << "\n";
        std::filesystem::permissions(bin + "/xdg-email", std::filesystem::perms::owner_all);
        LogCapture log;
        DesktopMailOutbox outbox;
        MailMessage mail;
        mail.to = { "player@example.com" };
        mail.subject = "Hello";
        ASSERT_TRUE(outbox.sendMail(mail));
        ASSERT_TRUE(runUntil([this] { return std::filesystem::exists(path("mailer")); })) << "the mail program did not start";
        pid_t mailer = 0;
        std::ifstream(path("mailer")) >> mailer;
        ASSERT_GT(mailer, 0);
        EXPECT_TRUE(runUntil([&] { return processState(mailer) == 0; })) << "xdg-email is left as a zombie: " << processState(mailer);
        EXPECT_EQ(log.messages().size(), c.status == 0 ? 0u : 1u);
    }
    ::setenv("PATH", savedPath.c_str(), 1);
}
