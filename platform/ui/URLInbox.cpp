/*
 * Keeps a per-app inbox file of URLs in the device's url-inbox directory. append adds a "sender,
 * tab, URL, newline" line while holding a device-wide file lock. take holds the same lock while it
 * reads the file up to a size cap and empties it, then parses the complete lines into entries.
 * watch follows the directory with inotify on the main run loop, and drains the app's file when a
 * write to it is closed or a file is moved in under its name.
 */
#include "platform/ui/URLInbox.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/pasteboard/DeviceFileName.h"
#include "platform/pasteboard/FileLock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

// Reads at most limit bytes of an open file; sets *cut when there was more.
std::string readCapped(int fd, size_t limit, bool* cut)
{
    std::string text;
    char buffer[65536];
    *cut = false;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // For example, with limit 100, a first read of 80 and then a full buffer, 20 more bytes
        // are appended and *cut is set. A read error other than EINTR ends the loop just like end
        // of file.
        if (text.size() + size_t(n) > limit) {
            text.append(buffer, limit - text.size());
            *cut = true;
            break;
        }
        text.append(buffer, size_t(n));
    }
    return text;
}

} // namespace

std::string URLInbox::directory() { return deviceHomeDirectory() + "/url-inbox"; }

std::string URLInbox::pathForApp(const std::string& app) { return directory() + "/" + deviceFileName(app); }

bool URLInbox::append(const std::string& app, const std::string& sender, const URL& url)
{
    std::string text = url.absoluteString();
    // A tab or line break in the sender, or a line break in the URL, would break take's split at
    // the first tab and at newlines. A tab inside the URL is kept, because only the first tab
    // splits the line.
    if (app.empty() || sender.empty() || sender.find_first_of("\t\r\n") != std::string::npos || text.size() > kMaximumURLLength
        || text.find_first_of("\r\n") != std::string::npos || !createDirectoryWithParents(directory()))
        return false;
    FileLock lock = FileLock::deviceLock(kLockName);
    if (!lock.isLocked())
        return false;
    // O_APPEND puts each line at the end of the file. The file is created on the first append and
    // only its owner can read or write it.
    int fd = ::open(pathForApp(app).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = writeAll(fd, sender + "\t" + text + "\n");
    // Success needs both the write and the fsync to succeed. The close result is not counted.
    written = ::fsync(fd) == 0 && written;
    ::close(fd);
    return written;
}

std::vector<URLInbox::Entry> URLInbox::take(const std::string& app)
{
    std::vector<Entry> entries;
    if (app.empty())
        return entries;
    std::string text;
    bool cut = false;
    {
        FileLock lock = FileLock::deviceLock(kLockName);
        if (!lock.isLocked())
            return entries;
        // A symbolic link at the path makes open fail, and the fstat check refuses a non-regular
        // file. Either one gives no entries.
        int fd = ::open(pathForApp(app).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return entries;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return entries;
        }
        text = readCapped(fd, kMaximumFileSize, &cut);
        // The file is emptied even when the read was cut, so the overflow is lost. If emptying
        // fails, the entries are still returned and can be read again next time.
        if (::ftruncate(fd, 0) != 0)
            log("URL inbox of %@: cannot empty it", app);
        ::close(fd);
    }
    if (cut)
        log("URL inbox of %@: more than %zu bytes waiting, the rest dropped", app, kMaximumFileSize);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A trailing fragment without a newline is dropped, since the file has already been
        // emptied.
        if (end == std::string::npos) {
            log("URL inbox of %@: an unfinished line dropped", app);
            break;
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t tab = line.find('\t');
        // Rejects lines that are too long, that have no tab, that have an empty sender (tab at 0)
        // or whose URL part is too long. For example, "a\tb" gives tab = 1, the sender "a" and the
        // URL text "b".
        if (line.size() > kMaximumLine || tab == std::string::npos || tab == 0 || line.size() - tab - 1 > kMaximumURLLength) {
            log("URL inbox of %@: a malformed line dropped", app);
            continue;
        }
        auto url = URL::URLWithString(line.substr(tab + 1));
        // Text that does not parse as a URL, or parses without a scheme, is dropped.
        if (!url || url->scheme().empty()) {
            log("URL inbox of %@: a line without a valid URL dropped", app);
            continue;
        }
        entries.push_back({ line.substr(0, tab), *url });
    }
    return entries;
}

URLInbox::URLInbox(std::string app, std::function<void(const Entry&)> handler, int fd)
    : app_(std::move(app)), handler_(std::move(handler)), fd_(fd)
{
}

std::unique_ptr<URLInbox> URLInbox::watch(const std::string& app, std::function<void(const Entry&)> handler)
{
    if (app.empty() || !createDirectoryWithParents(directory()))
        return nullptr;
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Watches the directory rather than the file, so it also covers a file that does not exist yet
    // or is replaced by a rename. IN_CLOSE_WRITE fires when append closes its descriptor.
    if (::inotify_add_watch(fd, directory().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<URLInbox> inbox(new URLInbox(app, std::move(handler), fd));
    URLInbox* self = inbox.get();
    std::string file = deviceFileName(app);
    // The callback holds a raw self pointer. The destructor removes this source before the object
    // goes away.
    inbox->source_ = RunLoop::main().addFileDescriptor(fd, POLLIN, [self, file](short) {
        alignas(inotify_event) char buffer[4096];
        bool ours = false;
        for (;;) {
            // The descriptor is non-blocking, so reading stops once no events are left, and a
            // burst of events leads to one drain.
            ssize_t n = ::read(self->fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if (event->len > 0 && file == event->name)
                    ours = true;
                // Each record is the header plus len name bytes. The name is compared only when
                // len is positive.
                p += sizeof(inotify_event) + event->len;
            }
        }
        if (ours)
            self->drain();
    });
    return inbox;
}

void URLInbox::drain()
{
    // A handler may end the watch (the app terminates): nothing of this object is used after the
    // entries are taken.
    auto handler = handler_;
    // take empties the file before any handler runs, so each entry is handed out once.
    for (const Entry& entry : take(app_))
        if (handler)
            handler(entry);
}

URLInbox::~URLInbox()
{
    // Removes the run-loop source before closing the descriptor it watches.
    if (source_)
        RunLoop::main().removeFileDescriptor(source_);
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace pf
