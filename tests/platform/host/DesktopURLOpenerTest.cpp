#include "tests/platform/host/OpenerTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunUntil.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StandardErrorRelay.h"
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

class DesktopURLOpenerTest : public test::OpenerTest { };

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

// What xdg-open and the browser it starts are given: the program's standard input and output, the
// standard error it was started with (not the relay's pipe that standard error is meanwhile), and
// no other descriptor, also where one lacks close-on-exec (as a library's may).
TEST_F(DesktopURLOpenerTest, AChildGetsTheStandardStreamsOnlyAndStandardErrorAsTheProgramWasStarted)
{
    auto named = [](int fd) { return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string(); };
    const std::string startedError = named(2);
    const std::string expected = "0 " + named(0) + "\n1 " + named(1) + "\n2 " + startedError + "\n";
    const int leaked = ::open("/dev/null", O_RDONLY);
    int ends[2] = { -1, -1 };
    ASSERT_GE(leaked, 0);
    ASSERT_EQ(::pipe(ends), 0);
    std::optional<std::string> descriptors;
    {
        StandardErrorRelay relay(STDERR_FILENO);
        ASSERT_TRUE(relay.active());
        ASSERT_NE(named(2), startedError) << "standard error is the relay's pipe meanwhile";
        useRecordingBrowser();
        EXPECT_TRUE(open("http://127.0.0.1:9/page"));
        descriptors = given("descriptors");
        EXPECT_TRUE(allReaped());
    }
    for (int fd : { leaked, ends[0], ends[1] })
        ::close(fd);
    ASSERT_TRUE(descriptors) << "the browser did not start";
    EXPECT_EQ(*descriptors, expected);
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
