/*
 * Gives the kit its storage helpers: folder paths under the app's Library, whole objects archived
 * to and read back from disk, and a backup-exclusion attribute set on one file or on every file
 * under a folder. Raw lstat and stat calls decide existence, link skipping and sizes; everything
 * else goes through the platform file manager and keyed archiver.
 */
#include "offerwall/SharedLibrary/LMLFileToolkit.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <sys/stat.h>

std::string LMLFileToolkit::documentPath() { return pf::documentsDirectory(); }

std::string LMLFileToolkit::libraryPath() { return pf::libraryDirectory(); }

std::string LMLFileToolkit::lumoFolderPath()
{
    const std::string folder = libraryPath() + "/.Lumo";
    // The result of createFolderAtPath is ignored, so the path is returned even when the folder
    // could not be made.
    createFolderAtPath(folder);
    return folder;
}

bool LMLFileToolkit::serializeObject_toPath(const pf::Value& object, const std::string& path)
{
    // The object is archived first, so an object that cannot be archived leaves any existing file
    // untouched, even for null.
    std::optional<pf::Data> archive = pf::KeyedArchiver::archivedDataWithRootObject(object);
    if (!archive)
        return false;
    if (object.isNull())
        pf::FileManager::removeItem(path);
    return pf::FileManager::writeContents(path, *archive, true);
}

std::optional<pf::Value> LMLFileToolkit::deserializeObjectAtPath(const std::string& path,
                                                                 const std::set<std::string>& recordClasses,
                                                                 pf::Error* error, bool* readFailed)
{
    // A missing file returns nullopt without touching *error or *readFailed, so a caller can tell
    // "no file" from "unreadable file".
    if (!pf::FileManager::fileExists(path))
        return std::nullopt;
    pf::Error readError;
    std::optional<pf::Data> bytes = pf::FileManager::contentsAtPath(path, &readError);
    if (!bytes) {
        if (error)
            *error = readError;
        if (readFailed)
            *readFailed = true;
        return std::nullopt;
    }
    // The allowed classes are the plain property-list types plus the caller's record names;
    // passing {"LMLTrackingData"} lets a tracking record decode, while an archive of any other
    // custom class fails.
    std::set<std::string> allowed = pf::KeyedUnarchiver::propertyListClasses();
    allowed.insert(recordClasses.begin(), recordClasses.end());
    return pf::KeyedUnarchiver::unarchiveObjectWithData(*bytes, allowed, error);
}

bool LMLFileToolkit::isFolderAtPath(const std::string& path) { return pf::FileManager::isDirectory(path); }

bool LMLFileToolkit::createFolderAtPath(const std::string& path)
{
    struct stat info;
    // lstat does not follow links, so a file or even a dangling link at the path counts as
    // existing, and true comes back with no folder made.
    if (::lstat(path.c_str(), &info) == 0)
        return true;
    return pf::FileManager::createDirectory(path, true);
}

void LMLFileToolkit::addSkipBackupAttributeToFile(const std::string& path)
{
    // The outcome of setting the attribute is not checked, so a failure passes silently.
    pf::FileManager::setUserExtendedAttribute(path, kSkipBackupAttribute, pf::Data { 1 });
}

void LMLFileToolkit::addSkipBackupAttributeToFileUrl(const pf::URL& url)
{
    // Non-file URLs, such as http ones, are ignored.
    if (url.isFileURL())
        addSkipBackupAttributeToFile(url.path());
}

void LMLFileToolkit::addSkipBackupAttributeToFilesUnderFolder(const std::string& folder)
{
    std::optional<std::vector<std::string>> names = pf::FileManager::contentsOfDirectory(folder);
    // A missing or unreadable folder ends the walk quietly.
    if (!names)
        return;
    for (const std::string& name : *names) {
        pf::log("%@", name);
        const std::string path = folder + "/" + name;
        struct stat info;
        // lstat keeps links from being followed, so a link to a folder cannot lead the recursion
        // into a cycle or out of the tree; entries that fail lstat are skipped.
        if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
            continue;
        // Sub-folders are only descended into, never marked themselves, and neither is the
        // starting folder; only the non-folder entries beneath get the attribute.
        if (S_ISDIR(info.st_mode))
            addSkipBackupAttributeToFilesUnderFolder(path);
        else
            addSkipBackupAttributeToFile(path);
    }
}

std::uint64_t LMLFileToolkit::fileSizeAtPath(const std::string& path)
{
    struct stat info;
    // stat follows links, so a link reports its target's size; a failure gives 0, the same as an
    // empty file.
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

bool LMLFileToolkit::deleteFile(const std::string& path) { return pf::FileManager::removeItem(path); }
