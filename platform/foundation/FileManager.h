#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// What the file system says about one item.
struct FileAttributes {
    enum class Type { Regular, Directory, SymbolicLink, Other };
    Type type = Type::Other;
    std::uint64_t size = 0; // bytes
    Date modificationDate;
    // When the item was made (the file system's birth time where it keeps one, else the time of
    // the last status change).
    Date creationDate;
    unsigned permissions = 0; // the POSIX mode bits, e.g. 0644
};

// Files and folders. Every operation that can fail answers false or nullopt and, when given an
// error, fills it with domain kPOSIXErrorDomain, the errno code and a message naming the paths.
class FileManager {
public:
    static bool fileExists(const std::string& path);
    // Also tells whether the item is a folder (following symbolic links).
    static bool fileExists(const std::string& path, bool& isDirectory);
    static bool isDirectory(const std::string& path);

    // With intermediates, missing parents are made too and an existing folder is no error;
    // without, the parent must exist and the folder must not.
    static bool createDirectory(const std::string& path, bool withIntermediateDirectories, Error* error = nullptr);
    // Removes a file, or a folder with everything in it. A missing item is an error.
    static bool removeItem(const std::string& path, Error* error = nullptr);
    // Moves (renames) an item; the destination must not exist. Works across file systems.
    static bool moveItem(const std::string& from, const std::string& to, Error* error = nullptr);
    // Copies a file or a whole folder; the destination must not exist.
    static bool copyItem(const std::string& from, const std::string& to, Error* error = nullptr);

    static std::optional<FileAttributes> attributesOfItem(const std::string& path, Error* error = nullptr);
    // The names of the items in a folder (without "." and ".."), sorted.
    static std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path, Error* error = nullptr);

    // The whole file, or nullopt.
    static std::optional<Data> contentsAtPath(const std::string& path, Error* error = nullptr);
    // Writes the whole file, optionally so that a crash leaves the old file or the new one, never
    // a mix (see AtomicFile.h).
    static bool writeContents(const std::string& path, const Data& bytes, bool atomically, Error* error = nullptr);

    // A path that names nothing yet in the app's temporary folder (pf::temporaryDirectory()),
    // made of a prefix, a random UUID and a suffix.
    static std::string uniqueTemporaryPath(const std::string& prefix = "", const std::string& suffix = "");
    // A new, empty folder of its own in the app's temporary folder (mode 0700).
    static std::optional<std::string> createUniqueTemporaryDirectory(const std::string& prefix = "", Error* error = nullptr);

    // Sets a user extended attribute ("user.<name>") on the item itself, never on what a symbolic
    // link points at. False when it cannot be set; *unsupported (when given) tells whether the file
    // system does not hold such attributes at all, which callers may ignore.
    static bool setUserExtendedAttribute(const std::string& path, const std::string& name, const Data& value,
                                         bool* unsupported = nullptr);
    // The attribute's value, or nullopt when the item has none (or it cannot be read).
    static std::optional<Data> userExtendedAttribute(const std::string& path, const std::string& name);
};

} // namespace pf
