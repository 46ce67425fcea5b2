#include "platform/web/WebKitStorage.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/web/WebKitCookies.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <sys/statvfs.h>
#include <unistd.h>

// Last: the web engine's calls go through the library loaded on first use.
#include "platform/web/WebKitCalls.h"

namespace pf {

namespace {

namespace fs = std::filesystem;

// The share of the volume holding the folder that the bytes are: the engine takes its quotas so.
// -1 (the engine's own default) when the volume cannot be measured.
double shareOfVolume(const std::string& folder, std::uint64_t bytes)
{
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0 || volume.f_blocks == 0 || volume.f_frsize == 0) {
        log("web view: the volume of %@ cannot be measured: the pages' storage keeps the engine's own quota", folder);
        return -1;
    }
    double capacity = double(volume.f_blocks) * double(volume.f_frsize);
    return std::min(1.0, double(bytes) / capacity);
}

// The bytes of the files under a folder, the cookies' database aside (0 for none). A folder that
// cannot be read (the engine removed it while it was walked, it is not ours to read) counts
// nothing, and the walk goes on with the others.
std::uint64_t bytesUnder(const std::string& folder)
{
    std::uint64_t total = 0;
    std::vector<fs::path> folders { fs::path(folder) };
    while (!folders.empty()) {
        fs::path at = std::move(folders.back());
        folders.pop_back();
        std::error_code failed;
        for (fs::directory_iterator it(at, fs::directory_options::skip_permission_denied, failed), end; !failed && it != end;
             it.increment(failed)) {
            std::error_code ignored;
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                folders.push_back(it->path());
            else if (it->is_regular_file(ignored) && it->path().filename().string().rfind("cookies.sqlite", 0) != 0) {
                std::uintmax_t size = it->file_size(ignored);
                total += size == std::uintmax_t(-1) ? 0 : size;
            }
        }
    }
    return total;
}

// The host an origin file of the engine's storage names (its client origin: the origin whose data
// the folder holds), "" when it cannot be read. The file holds two origins (the top one, then the
// client), each a scheme, a host and an optional port, each text a 32-bit length, a byte telling
// Latin-1 from UTF-16, and the characters.
std::string hostOfOriginFile(const fs::path& file)
{
    std::error_code failed;
    auto size = fs::file_size(file, failed);
    if (failed || size > 4096)
        return std::string();
    auto text = readFileText(file.string());
    if (!text)
        return std::string();
    std::string_view bytes(*text);
    size_t at = 0;
    auto readText = [&](std::string& into) {
        if (bytes.size() - at < 5)
            return false;
        std::uint32_t length = 0;
        for (int i = 3; i >= 0; --i)
            length = (length << 8) | std::uint8_t(bytes[at + size_t(i)]);
        bool latin1 = bytes[at + 4] != 0;
        at += 5;
        if (!latin1 || length > bytes.size() - at)
            return false; // hosts are ASCII, which the engine keeps as Latin-1
        into.assign(bytes.substr(at, length));
        at += length;
        return true;
    };
    auto readPort = [&] {
        if (at >= bytes.size())
            return false;
        bool present = bytes[at++] != 0;
        if (present && bytes.size() - at < 2)
            return false;
        at += present ? 2 : 0;
        return true;
    };
    std::string scheme, host;
    for (int origin = 0; origin < 2; ++origin)
        if (!readText(scheme) || !readText(host) || !readPort())
            return std::string();
    return lowercaseASCII(host);
}

// The host of a file or folder the engine names by its origin ("http_127.0.0.1_8080",
// "https_example.com_0.localstorage"), "" for others.
std::string hostOfOriginName(const std::string& name)
{
    size_t scheme = name.find('_');
    if (scheme == std::string::npos || (name.compare(0, scheme, "http") != 0 && name.compare(0, scheme, "https") != 0))
        return std::string();
    std::string rest = name.substr(scheme + 1);
    size_t suffix = rest.find(".localstorage");
    if (suffix != std::string::npos)
        rest.erase(suffix);
    size_t port = rest.rfind('_');
    if (port == std::string::npos || port == 0 || port + 1 == rest.size()
        || rest.find_first_not_of("0123456789", port + 1) != std::string::npos)
        return std::string();
    return lowercaseASCII(rest.substr(0, port));
}

// Adds the bytes of the files under a folder to the hosts whose data they are (the cookies'
// database aside): a folder with an origin file (the engine's storage of an origin), or one or a
// file named by its origin (local storage, IndexedDB), is that origin's host's with all it holds.
// The engine's own files are nobody's.
void addBytesByHost(const std::string& folder, std::map<std::string, std::uint64_t>& hosts)
{
    std::vector<std::pair<fs::path, std::string>> folders { { fs::path(folder), std::string() } };
    while (!folders.empty()) {
        auto [at, host] = std::move(folders.back());
        folders.pop_back();
        std::error_code ignored;
        if (host.empty() && fs::is_regular_file(at / "origin", ignored))
            host = hostOfOriginFile(at / "origin");
        std::error_code failed;
        for (fs::directory_iterator it(at, fs::directory_options::skip_permission_denied, failed), end; !failed && it != end;
             it.increment(failed)) {
            std::string name = it->path().filename().string();
            std::string owner = host.empty() ? hostOfOriginName(name) : host;
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                folders.emplace_back(it->path(), owner);
            else if (!owner.empty() && it->is_regular_file(ignored) && name.rfind("cookies.sqlite", 0) != 0) {
                std::uintmax_t size = it->file_size(ignored);
                hosts[owner] += size == std::uintmax_t(-1) ? 0 : size;
            }
        }
    }
}

std::mutex& temporaryMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::string& temporaryFolderPath()
{
    static auto* path = new std::string;
    return *path;
}

// Empties the process's temporary folder, or removes it: the engine's processes end with the program.
void clearTemporaryFolder(bool remove)
{
    std::string folder;
    {
        std::lock_guard lock(temporaryMutex());
        folder = temporaryFolderPath();
    }
    if (folder.empty())
        return;
    std::error_code ignored;
    if (remove) {
        fs::remove_all(folder, ignored);
        return;
    }
    for (fs::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored)) {
        std::error_code each;
        fs::remove_all(it->path(), each);
    }
}

} // namespace

WebKitStorage& WebKitStorage::shared()
{
    static auto* storage = new WebKitStorage;
    return *storage;
}

WebKitWebsiteDataManager* WebKitStorage::makeDataManager(const std::string& dataFolder, const std::string& cacheFolder)
{
    createDirectoryWithParents(dataFolder);
    createDirectoryWithParents(cacheFolder);
    dataFolder_ = dataFolder;
    cacheFolder_ = cacheFolder;
    // The engine's total leaves room under kTotalQuota for its own files (databases' journals, its
    // records of the origins) and for what the origins write before it has evicted the oldest, so
    // that what it counts never has the folders cleared.
    manager_ = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", dataFolder.c_str(),
                                                        "base-cache-directory", cacheFolder.c_str(), "origin-storage-ratio",
                                                        shareOfVolume(dataFolder, kOriginQuota), "total-storage-ratio",
                                                        shareOfVolume(dataFolder, kEngineTotalQuota), nullptr));
    std::thread([this] { watch(); }).detach();
    return manager_;
}

std::uint64_t WebKitStorage::measure() const
{
    if (dataFolder_.empty())
        return 0;
    return bytesUnder(dataFolder_) + bytesUnder(cacheFolder_);
}

void WebKitStorage::pageOpened()
{
    std::lock_guard lock(mutex_);
    ++pagesOpen_;
}

void WebKitStorage::pageClosed()
{
    std::lock_guard lock(mutex_);
    if (pagesOpen_ > 0)
        --pagesOpen_;
}

void WebKitStorage::pageCommitted()
{
    {
        std::lock_guard lock(mutex_);
        measuring_ = true;
    }
    wake_.notify_all();
}

bool WebKitStorage::isMeasuring() const
{
    std::lock_guard lock(mutex_);
    return measuring_;
}

void WebKitStorage::watch()
{
    // The previous measure while no page is open (none: kNone).
    constexpr std::uint64_t kNone = std::uint64_t(-1);
    std::uint64_t last = kNone;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (!measuring_)
                last = kNone;
            wake_.wait(lock, [this] { return measuring_; });
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureInterval));
        // A clearing the engine never ends (its network process gone meanwhile) holds the next for
        // a while only.
        if (clearing_ && std::chrono::steady_clock::now() - clearingSince_.load() < std::chrono::seconds(10))
            continue;
        std::uint64_t held = measure();
        if (held <= kTotalQuota) {
            // No page open, and nothing written since the last measure: the folders rest until a
            // page commits.
            std::lock_guard lock(mutex_);
            if (pagesOpen_ > 0 || clearing_)
                last = kNone;
            else if (last == held)
                measuring_ = false;
            else
                last = held;
            continue;
        }
        last = kNone;
        clearing_ = true;
        clearingSince_ = std::chrono::steady_clock::now();
        struct Clearing {
            WebKitStorage* storage;
            std::uint64_t held;
            std::map<std::string, std::uint64_t> hosts;
        };
        auto* clearing = new Clearing { this, held, {} };
        addBytesByHost(dataFolder_, clearing->hosts);
        addBytesByHost(cacheFolder_, clearing->hosts);
        // An idle source of the default context: dispatched by its owner, the main thread (an
        // invocation would run here whenever this thread could acquire the context).
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) {
                auto* clearing = static_cast<Clearing*>(data);
                clearing->storage->clear(clearing->held, std::move(clearing->hosts));
                return G_SOURCE_REMOVE;
            },
            clearing, [](gpointer data) { delete static_cast<Clearing*>(data); });
    }
}

void WebKitStorage::clear(std::uint64_t held, std::map<std::string, std::uint64_t> hosts)
{
    // The engine tells the pages' data apart by site (an origin's registrable domain): the bytes
    // of each site, its hosts' together.
    std::map<std::string, std::uint64_t> sites;
    for (const auto& [host, bytes] : hosts)
        sites[WebKitCookies::siteOf(host)] += bytes;
    struct Clearing {
        WebKitStorage* storage;
        std::uint64_t held;
        std::map<std::string, std::uint64_t> sites;
    };
    webkit_website_data_manager_fetch(
        manager_, kClearedTypes, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Clearing> clearing(static_cast<Clearing*>(data));
            GList* records = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
            clearing->storage->removeLargest(records, clearing->held, clearing->sites);
            g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        },
        new Clearing { this, held, std::move(sites) });
}

void WebKitStorage::removeLargest(GList* records, std::uint64_t held, const std::map<std::string, std::uint64_t>& sites)
{
    // The sites' records, the largest first (their files on disk, and the engine's cache of their
    // loads).
    std::vector<std::pair<std::uint64_t, WebKitWebsiteData*>> sized;
    for (GList* entry = records; entry; entry = entry->next) {
        auto* record = static_cast<WebKitWebsiteData*>(entry->data);
        const char* name = webkit_website_data_get_name(record);
        auto found = name ? sites.find(lowercaseASCII(name)) : sites.end();
        std::uint64_t bytes = (found != sites.end() ? found->second : 0) + webkit_website_data_get_size(record, WEBKIT_WEBSITE_DATA_DISK_CACHE);
        if (bytes > 0)
            sized.emplace_back(bytes, record);
    }
    std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Those that took the most, until what is left is within the bound.
    GList* removed = nullptr;
    std::string names;
    std::uint64_t left = held;
    for (const auto& [bytes, record] : sized) {
        if (left <= kTotalQuota)
            break;
        removed = g_list_prepend(removed, record);
        names += (names.empty() ? "" : ", ") + std::string(webkit_website_data_get_name(record)) + format(" (%@ bytes)", bytes);
        left -= std::min(left, bytes);
    }
    if (!removed) {
        // Asked again once the clearing's wait has passed (watch()), not at every measure.
        log("web view: the pages' website data holds %@ bytes, over its bound of %@, but no site's share is known: it is kept", held, kTotalQuota);
        return;
    }
    log("web view: the pages' website data holds %@ bytes, over its bound of %@: the data of the sites that took the most is cleared: %@", held,
        kTotalQuota, names);
    webkit_website_data_manager_remove(
        manager_, kClearedTypes, removed, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
            static_cast<WebKitStorage*>(data)->clearing_ = false;
        },
        this);
    g_list_free(removed);
}

void WebKitStorage::clearWebsiteData(std::function<void()> done)
{
    webkit_website_data_manager_clear(
        manager_, kClearedTypes, 0, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
            webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
            (*done)();
        },
        new std::function<void()>(std::move(done)));
}

void WebKitStorage::useTemporaryFolder(const std::string& parent)
{
    // Those of processes that have ended (a process id in use by another program keeps its folder
    // until a later start), removed on a thread of their own: they may hold hundreds of megabytes,
    // which the main thread does not wait for. A program that ends first leaves the rest to the next.
    std::vector<fs::path> ended;
    std::error_code failed;
    for (fs::directory_iterator it(parent, failed), end; !failed && it != end; it.increment(failed)) {
        std::string name = it->path().filename().string();
        char* rest = nullptr;
        long pid = std::strtol(name.c_str(), &rest, 10);
        if (pid > 0 && rest && *rest == '\0' && pid != long(::getpid()) && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            ended.push_back(it->path());
    }
    if (!ended.empty())
        std::thread([ended = std::move(ended)] {
            for (const fs::path& folder : ended) {
                std::error_code ignored;
                fs::remove_all(folder, ignored);
            }
        }).detach();
    const std::string folder = parent + "/" + std::to_string(::getpid());
    if (!createDirectoryWithParents(folder)) {
        log("web view: the engine's temporary folder %@ cannot be made: its processes keep TMPDIR", folder);
        return;
    }
    {
        std::lock_guard lock(temporaryMutex());
        temporaryFolderPath() = folder;
    }
    // TMPDIR is in the environment from the program's load on (WebKitContext), so this replaces
    // its value in place: the environment's array does not move under another thread's getenv().
    // The program's own setting: a program the game starts gets TMPDIR as the game was started.
    setOwnEnvironment([&folder] { ::setenv("TMPDIR", folder.c_str(), 1); });
    // The game ends with _exit() once it has told its end: the folder is emptied then (pages may
    // still run until the process ends, and a program may end an app and go on). A program that
    // returns from main() removes it with its exit handlers.
    std::atexit([] { clearTemporaryFolder(true); });
    for (const char* end : { kApplicationWillTerminateNotification, kApplicationWillEndAbruptlyNotification })
        NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(end, nullptr, nullptr,
                                                                                       [](const Notification&) { clearTemporaryFolder(false); });
}

std::string WebKitStorage::temporaryFolder()
{
    std::lock_guard lock(temporaryMutex());
    return temporaryFolderPath();
}

} // namespace pf
