#pragma once

#include "tests/platform/host/HostTestSupport.h"
#include "tests/support/RunUntil.h"

#include "platform/host/DesktopURLOpener.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationDelegate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pf::test {

// The opener's xdg-open on a desktop it does not know: no desktop named, no display, and the
// browser named by $BROWSER, a script of the test's own. The environment is the test's for its
// length and comes back as it was.
class OpenerTest : public HostTest {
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
    // $BROWSER: a program that writes down what it was given and ends: its open descriptors in
    // "descriptors" ("<number> <what it is>" lines, as /proc names them) and its environment in
    // "environment" (NAME=value entries, each ended by a NUL); both are there once "given" is.
    void useRecordingBrowser()
    {
        const std::string script = path("browser");
        std::ofstream(script)
            << "#!/bin/sh\n"
            << "exec python3 -c '\n"
            << "import os, sys\n"
            << "given = []\n"
            << "for number in sorted(os.listdir(\"/proc/self/fd\"), key=int):\n"
            << "    try:\n"
            << "        given.append(number + \" \" + os.readlink(\"/proc/self/fd/\" + number))\n"
            << "    except OSError:\n"
            << "        pass  # the listing itself, closed by now\n"
            << "open(sys.argv[1] + \"/descriptors\", \"w\").write(\"\".join(line + \"\\n\" for line in given))\n"
            << "open(sys.argv[1] + \"/environment\", \"wb\").write(b\"\".join(k + b\"=\" + v + b\"\\0\" for k, v in os.environb.items()))\n"
            << "open(sys.argv[1] + \"/given\", \"w\").close()\n"
            << "' '" << folder_.string() << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        ::setenv("BROWSER", script.c_str(), 1);
    }
    // The recording browser's file, once it has written them all (nullopt when it has not).
    std::optional<std::string> given(const std::string& name)
    {
        if (!runUntil([this] { return std::filesystem::exists(path("given")); }))
            return std::nullopt;
        std::ifstream file(path(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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

} // namespace pf::test
