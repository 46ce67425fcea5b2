#pragma once

#include "platform/foundation/StampedFileCache.h"
#include "platform/foundation/Value.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

// The app's bundle: its resource folder, its information dictionary and its settings.
//
// The resource folder of the main bundle is, in this order:
//   1. $TK_RESOURCES_DIR when set (tests point it at a temporary folder);
//   2. the project's resources/ folder, whose path is built into the program when the build is
//      configured (so a program runs from its build tree without further set-up), when it exists;
//   3. "resources" beside the program's executable (an installed copy).
//
// The information dictionary is resources/Info.plist (an XML or binary property list) with the
// keys "CFBundleIdentifier", "CFBundleName", "CFBundleDisplayName", "CFBundleShortVersionString"
// and "CFBundleVersion".
//
// Localized strings are tables "<table>.strings" (default "Localizable") in the folders
// "<language>.lproj" of the resource folder, one per language; each table is a property list (XML
// or binary) holding a dictionary from key to text. The languages are tried in the user's order
// (pf::DeviceInfo::preferredLanguages), then the bundle's development language
// ("CFBundleDevelopmentRegion", else "en"), then "Base". docs/resources.md lists the tables.
//
// Settings (host names, app keys, secrets) are resources/settings.plist merged with the optional
// <app home>/settings.plist; the home folder's values win, dictionaries are merged key by key.
// docs/settings.md lists the keys.
class Bundle {
public:
    explicit Bundle(std::string resourcePath);

    // The bundle of the running app, for the resource folder chosen as described above. It is made
    // again when that folder changes (tests switch $TK_RESOURCES_DIR).
    static std::shared_ptr<Bundle> mainBundle();
    static std::string defaultResourcePath();

    const std::string& resourcePath() const { return resourcePath_; }

    // The path of an existing file "<name>.<type>" in the resource folder (or a sub-folder of it);
    // with an empty type the name is taken whole. nullopt when there is no such file.
    std::optional<std::string> pathForResource_ofType(std::string_view name, std::string_view type) const;
    std::optional<std::string> pathForResource_ofType_inDirectory(std::string_view name, std::string_view type,
                                                                  std::string_view subdirectory) const;
    // An image for a screen scale: at scale 2 or more "<stem>@2x.<ext>" when it exists, else the
    // plain name. A name without extension means ".png".
    std::optional<std::string> pathForImageResource(std::string_view name, double scale) const;

    // The information dictionary (empty when Info.plist is missing or unreadable, which is logged).
    const Value& infoDictionary() const;
    // The value under a key of the information dictionary; null when absent.
    const Value& objectForInfoDictionaryKey(std::string_view key) const;

    // The text for a key in a strings table; when no language has it, the value given, or the key
    // itself when that is empty. An empty table name means "Localizable".
    std::string localizedStringForKey_value_table(std::string_view key, std::string_view value = {},
                                                  std::string_view table = {}) const;
    // The languages the bundle has a folder for, sorted; those to use, most wanted first.
    std::vector<std::string> localizations() const;
    std::vector<std::string> preferredLocalizations() const;
    std::string developmentLocalization() const;

    // The merged settings (a dictionary). The parsed settings are kept while both files keep their
    // stamps (pf::FileStamp), so a changed settings file in the home folder counts at once and an
    // unchanged one costs two stat() calls.
    Value settings() const;
    // One setting; null when absent.
    Value settingForKey(std::string_view key) const;
    // A setting as text; "" when absent or not a string.
    std::string stringSetting(std::string_view key) const;
    // For a host setting ("statisticsHost", ...): whether it names a host. Code that finds it empty
    // sends nothing; noteHostNotSet says so once per key, and again only after a host was set for
    // that key in between (hostIsSet tells it).
    bool hostIsSet(std::string_view key) const;
    static void noteHostNotSet(std::string_view key);
    static void noteHostSet(std::string_view key);

private:
    std::string resourcePath_;
    struct KeptSettings {
        std::string homeFile;
        std::optional<FileStamp> resourcesStamp, homeStamp;
        Value value;
    };
    mutable std::mutex settingsMutex_;
    mutable std::optional<KeptSettings> settings_;
    mutable std::once_flag infoOnce_;
    mutable Value info_;
    mutable std::mutex tablesMutex_;
    mutable std::map<std::string, Dictionary> tables_; // by path: the resources do not change
    const Dictionary& stringsTable(const std::string& path) const;
};

} // namespace pf
