#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// The way one app opens a URL in another on this device. The opener appends a line to the
// receiving app's inbox file, "<device>/url-inbox/<app id>" (the app id made safe with
// deviceFileName), under the device lock "url-inbox"; the receiving app, while it runs, watches
// its inbox with inotify on the main run loop and takes each line to deliver it as an opened URL.
// Lines left while the app was closed are taken at its launch.
//
// A line is "<sender>\t<URL>\n" (format in docs/url-inbox.md). Other programs write the file, so
// everything read from it is untrusted: a line longer than kMaximumLine bytes, without a tab, with
// an empty sender or a URL that does not parse is skipped with a log line; the file is read only up
// to kMaximumFileSize bytes (the rest is dropped with a log line).
class URLInbox {
public:
    static constexpr std::size_t kMaximumURLLength = 64 * 1024;
    static constexpr std::size_t kMaximumLine = kMaximumURLLength + 1024;
    static constexpr std::size_t kMaximumFileSize = 4u << 20;
    static constexpr const char* kLockName = "url-inbox";

    struct Entry {
        std::string sender;
        URL url;
    };

    static std::string directory();
    static std::string pathForApp(const std::string& app);

    // Appends a URL for the app. False for an empty app id or sender, a sender holding a tab or a
    // line break, a URL longer than kMaximumURLLength or holding a line break, or a write failure.
    static bool append(const std::string& app, const std::string& sender, const URL& url);
    // Takes (reads and empties) every entry waiting for the app, in the order they were appended.
    static std::vector<Entry> take(const std::string& app);

    // Watches the app's inbox on the main run loop; each new entry goes to the handler. Entries
    // already waiting are left for take() (the launch takes them). Null when inotify is not there.
    static std::unique_ptr<URLInbox> watch(const std::string& app, std::function<void(const Entry&)> handler);
    ~URLInbox();
    URLInbox(const URLInbox&) = delete;
    URLInbox& operator=(const URLInbox&) = delete;

    // Takes and hands on whatever is waiting (also what the watch calls on a change).
    void drain();

private:
    URLInbox(std::string app, std::function<void(const Entry&)> handler, int fd);
    std::string app_;
    std::function<void(const Entry&)> handler_;
    int fd_ = -1;
    RunLoop::SourceId source_ = 0;
};

} // namespace pf
