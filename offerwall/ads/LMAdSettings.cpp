#include "offerwall/ads/LMAdSettings.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"

#include <mutex>
#include <sys/stat.h>
#include <tuple>

namespace LMAdSettings {

namespace {

// The merged settings, read again only when one of the two files changed (their identity, size or
// time stamp): every URL the kit builds reads several settings, and parsing both files for each
// one cost more than the rest of the URL.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long modified = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return { info.st_dev, info.st_ino, info.st_size, (long long)info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec };
}

pf::Value settings()
{
    static std::mutex mutex;
    static std::string cachedResources, cachedHome;
    static FileStamp resourceStamp, homeStamp;
    static pf::Value cached;
    static bool filled = false;
    auto bundle = pf::Bundle::mainBundle();
    std::string resources = bundle->resourcePath() + "/settings.plist";
    std::string home = pf::appHomeDirectory() + "/settings.plist";
    FileStamp resourceNow = stampOf(resources), homeNow = stampOf(home);
    std::lock_guard lock(mutex);
    if (!filled || resources != cachedResources || home != cachedHome || !(resourceNow == resourceStamp) || !(homeNow == homeStamp)) {
        cached = bundle->settings();
        cachedResources = resources;
        cachedHome = home;
        resourceStamp = resourceNow;
        homeStamp = homeNow;
        filled = true;
    }
    return cached;
}

// An empty host is said once (the requests to it are not sent, see LMRequest).
std::string host(std::string_view key)
{
    pf::Value value = settings()[key];
    std::string text = value.isString() ? value.string() : std::string();
    if (text.empty())
        pf::Bundle::noteHostNotSet(key);
    else
        pf::Bundle::noteHostSet(key);
    return text;
}
std::string text(std::string_view key, const char* fallback)
{
    pf::Value value = settings()[key];
    return value.isString() && !value.string().empty() ? value.string() : std::string(fallback);
}
std::int32_t number(std::string_view key, std::int32_t fallback)
{
    pf::Value value = settings()[key];
    return value.isNumber() ? value.intValue() : fallback;
}
} // namespace

std::string statHost() { return host("offerwallStatHost"); }
std::string adHost() { return host("offerwallAdHost"); }
std::string wallHost() { return host("offerwallWallHost"); }
std::string imageHost() { return host("offerwallImageHost"); }

std::string bannerKitKey() { return text("offerwallBannerKitKey", "Yh6pDs2MvQ9eKt4C"); }
std::int32_t bannerPrime() { return number("offerwallBannerPrime", 104729); }
std::string wallKitKey() { return text("offerwallWallKitKey", "Wb8nFz3GjX7rPm5S"); }
std::int32_t wallPrime() { return number("offerwallWallPrime", 100019); }

} // namespace LMAdSettings
