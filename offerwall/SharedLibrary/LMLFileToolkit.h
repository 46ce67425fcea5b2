#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

// The offer-wall kit's file operations: its folders, keyed archives on disk, and the mark that keeps
// its files out of backups.
class LMLFileToolkit {
public:
    // The attribute that keeps a file out of the device's backups (stored as a user attribute).
    static constexpr const char* kSkipBackupAttribute = "com.apple.MobileBackup";

    // The app's Documents and Library folders.
    static std::string documentPath();
    static std::string libraryPath();
    // The kit's own folder, Library/.Lumo (made with its parents when missing): its key-value file,
    // its ad cache and the ad services' files.
    static std::string lumoFolderPath();

    // Writes the keyed archive of the object atomically. Null deletes the file first and then
    // writes an archive of null (reading it back gives null). False when the object cannot be
    // archived (nothing is written then) or the file cannot be written.
    static bool serializeObject_toPath(const pf::Value& object, const std::string& path);
    // The unarchived object; nullopt when there is no file, or (with *error set) when the file
    // cannot be read (then *readFailed is set too) or is not an archive of plain values and of the
    // record classes named.
    static std::optional<pf::Value> deserializeObjectAtPath(const std::string& path,
                                                            const std::set<std::string>& recordClasses = {},
                                                            pf::Error* error = nullptr, bool* readFailed = nullptr);

    static bool isFolderAtPath(const std::string& path);
    // True when something exists there already, else whether the folder and its parents were made.
    static bool createFolderAtPath(const std::string& path);

    // Marks one file (or folder) as kept out of backups; ignored where the file system keeps no
    // such marks. Links are never followed.
    static void addSkipBackupAttributeToFile(const std::string& path);
    static void addSkipBackupAttributeToFileUrl(const pf::URL& url);
    // Marks every file below the folder, descending into real sub-folders; links are skipped.
    static void addSkipBackupAttributeToFilesUnderFolder(const std::string& folder);

    // 0 when the size cannot be read.
    static std::uint64_t fileSizeAtPath(const std::string& path);
    static bool deleteFile(const std::string& path);
};
