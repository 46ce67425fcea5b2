#include "platform/foundation/Bundle.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <plist/plist.h>

#include <climits>
#include <cstdlib>
#include <limits>
#include <unistd.h>

#ifndef TK_DEFAULT_RESOURCES_DIR
#define TK_DEFAULT_RESOURCES_DIR ""
#endif

namespace pf {

namespace {

// A small reader of property lists through libplist, kept private here until the shared
// pf::PropertyList reader is available to take its place.
Value valueFromPlist(plist_t node, int depth)
{
    if (!node || depth > 64)
        return Value();
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // The library keeps negative integers as their 64-bit two's complement.
        return Value(static_cast<long long>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        Value v(std::string(s ? s : ""));
        std::free(s);
        return v;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        Data d(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
        std::free(bytes);
        return Value(std::move(d));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return Value(Date::fromReferenceDate(double(sec) + double(usec) / 1e6));
    }
    case PLIST_ARRAY: {
        Array a;
        uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            a.push_back(valueFromPlist(plist_array_get_item(node, i), depth + 1));
        return Value(std::move(a));
    }
    case PLIST_DICT: {
        Dictionary d;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (it) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key)
                break;
            d.set(key, valueFromPlist(value, depth + 1));
            std::free(key);
        }
        std::free(it);
        return Value(std::move(d));
    }
    default: return Value();
    }
}

// A property list file as a value. A missing file gives nullopt quietly; an unreadable one gives
// nullopt and a log line naming it.
std::optional<Value> readPropertyListFile(const std::string& path)
{
    if (!FileManager::fileExists(path))
        return std::nullopt;
    auto bytes = readFile(path);
    plist_t root = nullptr;
    if (bytes && !bytes->empty() && bytes->size() < std::numeric_limits<uint32_t>::max())
        plist_from_memory(reinterpret_cast<const char*>(bytes->data()), uint32_t(bytes->size()), &root);
    if (!root) {
        log("Cannot read the property list at '%@'", path);
        return std::nullopt;
    }
    Value value = valueFromPlist(root, 0);
    plist_free(root);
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
    std::string builtIn = TK_DEFAULT_RESOURCES_DIR;
    if (!builtIn.empty() && FileManager::isDirectory(builtIn))
        return builtIn;
    return executableDirectory() + "/resources";
}

std::shared_ptr<Bundle> Bundle::mainBundle()
{
    static std::mutex mutex;
    static std::shared_ptr<Bundle> bundle;
    std::string path = defaultResourcePath();
    std::lock_guard lock(mutex);
    if (!bundle || bundle->resourcePath() != path)
        bundle = std::make_shared<Bundle>(path);
    return bundle;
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
        path += "/" + std::string(subdirectory);
    path += "/" + fileName(name, type);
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

Value Bundle::settings() const
{
    return merged(dictionaryFromFile(resourcePath_ + "/settings.plist"),
                  dictionaryFromFile(appHomeDirectory() + "/settings.plist"));
}

Value Bundle::settingForKey(std::string_view key) const { return settings()[key]; }

std::string Bundle::stringSetting(std::string_view key) const
{
    Value v = settingForKey(key);
    return v.isString() ? v.string() : std::string();
}

} // namespace pf
