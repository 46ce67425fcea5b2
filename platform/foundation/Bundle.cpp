#include "platform/foundation/Bundle.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/foundation/PropertyList.h"


#include <algorithm>
#include <climits>
#include <ctime>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <set>
#include <unistd.h>

#ifndef TK_DEFAULT_RESOURCES_DIR
#define TK_DEFAULT_RESOURCES_DIR ""
#endif

namespace pf {

namespace {

// A property list file as a value. A missing file gives nullopt quietly; an unreadable one gives
// nullopt and a log line naming it.
std::optional<Value> readPropertyListFile(const std::string& path)
{
    if (!FileManager::fileExists(path))
        return std::nullopt;
    auto bytes = readFile(path);
    Error error;
    Value value = bytes ? PropertyList::propertyListWithData(*bytes, &error) : Value();
    if (value.isNull()) {
        log("Cannot read the property list at '%@': %@", path, bytes ? error.localizedDescription() : std::string("unreadable"));
        return std::nullopt;
    }
    return value;
}

// A dictionary read from a property list file: empty when the file is missing, and empty with a
// log line when it is not a dictionary.
Value dictionaryFromFile(const std::string& path)
{
    auto value = readPropertyListFile(path);
    if (!value)
        return Value(Dictionary());
    if (!value->isDictionary()) {
        log("The property list at '%@' is not a dictionary", path);
        return Value(Dictionary());
    }
    return *value;
}

// `over` laid on `base`: dictionaries merge key by key, anything else replaces.
Value merged(const Value& base, const Value& over)
{
    if (!base.isDictionary() || !over.isDictionary())
        return over;
    Value result = base;
    Dictionary& target = result.mutableDictionary();
    for (const auto& [key, value] : over.dictionary())
        target.set(key, merged(target.get(key), value));
    return result;
}

std::string executableDirectory()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, size_t(n));
    return path.substr(0, path.rfind('/'));
}

std::string fileName(std::string_view name, std::string_view type)
{
    std::string file(name);
    if (!type.empty()) {
        if (!type.starts_with('.'))
            file += '.';
        file += type;
    }
    return file;
}

} // namespace

Bundle::Bundle(std::string resourcePath) : resourcePath_(std::move(resourcePath)) { }

std::string Bundle::defaultResourcePath()
{
    if (const char* dir = std::getenv("TK_RESOURCES_DIR"); dir && *dir)
        return dir;
    // The source tree's folder when it is there (a build run in place), else the one next to the
    // program (an installed copy). Neither moves while the process runs, so the look is made once
    // (and kept to the end, as the main bundle is).
    static const std::string* fallback = new std::string([] {
        std::string builtIn = TK_DEFAULT_RESOURCES_DIR;
        if (!builtIn.empty() && FileManager::isDirectory(builtIn))
            return builtIn;
        return executableDirectory() + "/resources";
    }());
    return *fallback;
}

std::shared_ptr<Bundle> Bundle::mainBundle()
{
    // Never destroyed: the kits' threads read the main bundle (the app's name and version, its
    // settings) while the process ends.
    struct Main {
        std::mutex mutex;
        std::shared_ptr<Bundle> bundle;
    };
    Main& main = processWide<Main>();
    std::string path = defaultResourcePath();
    std::lock_guard lock(main.mutex);
    if (!main.bundle || main.bundle->resourcePath() != path)
        main.bundle = std::make_shared<Bundle>(path);
    return main.bundle;
}

std::optional<std::string> Bundle::pathForResource_ofType(std::string_view name, std::string_view type) const
{
    return pathForResource_ofType_inDirectory(name, type, {});
}

std::optional<std::string> Bundle::pathForResource_ofType_inDirectory(std::string_view name, std::string_view type,
                                                                      std::string_view subdirectory) const
{
    if (name.empty())
        return std::nullopt;
    std::string path = resourcePath_;
    if (!subdirectory.empty())
        path.append("/").append(subdirectory);
    path.append("/").append(fileName(name, type));
    bool directory = false;
    if (!FileManager::fileExists(path, directory) || directory)
        return std::nullopt;
    return path;
}

std::optional<std::string> Bundle::pathForImageResource(std::string_view name, double scale) const
{
    std::string_view stem = name, extension = "png";
    if (size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    if (scale >= 2 && !stem.ends_with("@2x"))
        if (auto path = pathForResource_ofType(std::string(stem) + "@2x", extension))
            return path;
    return pathForResource_ofType(stem, extension);
}

const Value& Bundle::infoDictionary() const
{
    std::call_once(infoOnce_, [this] { info_ = dictionaryFromFile(resourcePath_ + "/Info.plist"); });
    return info_;
}

const Value& Bundle::objectForInfoDictionaryKey(std::string_view key) const { return infoDictionary()[key]; }

std::vector<std::string> Bundle::localizations() const
{
    std::vector<std::string> found;
    static const std::string kSuffix = ".lproj";
    for (const std::string& name : FileManager::contentsOfDirectory(resourcePath_).value_or(std::vector<std::string> {}))
        if (name.size() > kSuffix.size() && name.ends_with(kSuffix) && FileManager::isDirectory(resourcePath_ + "/" + name))
            found.push_back(name.substr(0, name.size() - kSuffix.size()));
    std::sort(found.begin(), found.end());
    return found;
}

std::string Bundle::developmentLocalization() const
{
    const Value& region = objectForInfoDictionaryKey("CFBundleDevelopmentRegion");
    return region.isString() && !region.string().empty() ? region.string() : "en";
}

std::vector<std::string> Bundle::preferredLocalizations() const
{
    const std::vector<std::string> available = localizations();
    std::vector<std::string> chosen;
    auto choose = [&chosen](const std::string& localization) {
        if (std::find(chosen.begin(), chosen.end(), localization) == chosen.end())
            chosen.push_back(localization);
    };
    for (const std::string& language : DeviceInfo::preferredLanguages()) {
        // The folder of that very name, else one of the same language ("zh_CN" for "zh-Hans").
        auto exact = std::find(available.begin(), available.end(), language);
        if (exact != available.end()) {
            choose(*exact);
            continue;
        }
        for (const std::string& localization : available)
            if (DeviceInfo::languageForLocale(localization) == language) {
                choose(localization);
                break;
            }
    }
    for (const std::string& fallback : { developmentLocalization(), std::string("Base") })
        if (std::find(available.begin(), available.end(), fallback) != available.end())
            choose(fallback);
    return chosen;
}

const Dictionary& Bundle::stringsTable(const std::string& path) const
{
    std::lock_guard lock(tablesMutex_);
    auto found = tables_.find(path);
    if (found == tables_.end())
        found = tables_.emplace(path, dictionaryFromFile(path).dictionary()).first;
    return found->second;
}

std::string Bundle::localizedStringForKey_value_table(std::string_view key, std::string_view value, std::string_view table) const
{
    const std::string tableName = table.empty() ? std::string("Localizable") : std::string(table);
    for (const std::string& localization : preferredLocalizations()) {
        const Value& text = stringsTable(resourcePath_ + "/" + localization + ".lproj/" + tableName + ".strings").get(key);
        if (text.isString())
            return text.string();
    }
    return std::string(value.empty() ? key : value);
}

Value Bundle::settings() const
{
    const std::string resourcesFile = resourcePath_ + "/settings.plist";
    const std::string homeFile = appHomeDirectory() + "/settings.plist";
    // Stamped before reading: a change while the files are read shows at the next call.
    const std::optional<FileStamp> resourcesStamp = FileStamp::of(resourcesFile);
    const std::optional<FileStamp> homeStamp = FileStamp::of(homeFile);
    std::lock_guard lock(settingsMutex_);
    if (settings_ && settings_->homeFile == homeFile && settings_->resourcesStamp == resourcesStamp && settings_->homeStamp == homeStamp)
        return settings_->value;
    Value value = merged(dictionaryFromFile(resourcesFile), dictionaryFromFile(homeFile));
    const std::time_t now = std::time(nullptr);
    auto settled = [now](const std::optional<FileStamp>& stamp) { return !stamp || stamp->settledAt(now); };
    if (settled(resourcesStamp) && settled(homeStamp))
        settings_ = KeptSettings { homeFile, resourcesStamp, homeStamp, value };
    else
        settings_.reset(); // a file written just now may change again without its stamp showing it
    return value;
}

Value Bundle::settingForKey(std::string_view key) const { return settings()[key]; }

std::string Bundle::stringSetting(std::string_view key) const
{
    Value v = settingForKey(key);
    return v.isString() ? v.string() : std::string();
}

namespace {

// Never destroyed: a kit's request still being made while the process ends asks for its host.
struct HostNotices {
    std::mutex mutex;
    std::set<std::string, std::less<>> notSet;
};
std::mutex& hostNoticesMutex() { return processWide<HostNotices>().mutex; }
std::set<std::string, std::less<>>& hostsNotedAsNotSet() { return processWide<HostNotices>().notSet; }

} // namespace

bool Bundle::hostIsSet(std::string_view key) const
{
    if (stringSetting(key).empty()) {
        noteHostNotSet(key);
        return false;
    }
    noteHostSet(key);
    return true;
}

void Bundle::noteHostNotSet(std::string_view key)
{
    {
        std::lock_guard lock(hostNoticesMutex());
        if (!hostsNotedAsNotSet().emplace(key).second)
            return;
    }
    log("\"%@\" is not set: nothing is sent to that host (settings.plist, see docs/settings.md)", std::string(key));
}

void Bundle::noteHostSet(std::string_view key)
{
    std::lock_guard lock(hostNoticesMutex());
    if (auto found = hostsNotedAsNotSet().find(key); found != hostsNotedAsNotSet().end())
        hostsNotedAsNotSet().erase(found);
}

} // namespace pf
