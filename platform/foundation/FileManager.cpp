/*
 * Gives the FileManager operations on top of POSIX calls and std::filesystem. Every failure goes
 * through fail, which fills the caller's optional Error in the POSIX domain and answers false, so
 * methods can end with `return fail(...)`. Operations that return a value call fail and then
 * answer nullopt. Copying and moving refuse an existing destination before they touch anything,
 * and moveItem falls back on copyItem followed by removeItem when the rename cannot cross file
 * systems. Whole-file reads and atomic writes go to readFile and writeFileAtomically, and
 * temporary names join temporaryDirectory() with uuidString().
 */
#include "platform/foundation/FileManager.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/CLocale.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pf {

namespace {

// The message is `what`, a colon and the text systemErrorText gives for `code`. The answer is
// always false, whether or not an error was given.
bool fail(Error* error, int code, const std::string& what)
{
    if (error)
        *error = Error::make(kPOSIXErrorDomain, code, what + ": " + systemErrorText(code));
    return false;
}

// lstat does not follow symbolic links, so a link whose target is gone still counts as present
// here, while the public fileExists (stat) answers false for it.
bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Seconds plus nanoseconds as a fraction: tv_sec 10 and tv_nsec 500000000 give 10.5.
Date dateOf(const struct statx_timestamp& t) { return Date(double(t.tv_sec) + double(t.tv_nsec) / 1e9); }

} // namespace

bool FileManager::fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool FileManager::fileExists(const std::string& path, bool& isDirectory)
{
    struct stat st;
    // The flag is reset on failure, so a caller never reads a value left over from before the
    // call.
    if (::stat(path.c_str(), &st) != 0) {
        isDirectory = false;
        return false;
    }
    isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool FileManager::isDirectory(const std::string& path)
{
    bool directory = false;
    return fileExists(path, directory) && directory;
}

bool FileManager::createDirectory(const std::string& path, bool withIntermediateDirectories, Error* error)
{
    // Plain mkdir fails with EEXIST when anything is already there and with ENOENT when the parent
    // is missing.
    if (!withIntermediateDirectories) {
        if (::mkdir(path.c_str(), 0755) != 0)
            return fail(error, errno, "Cannot create the folder '" + path + "'");
        return true;
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec)
        return fail(error, ec.value(), "Cannot create the folder '" + path + "'");
    // create_directories can report no error and still leave the path naming something that is not
    // a folder; this check turns that case into ENOTDIR.
    if (!isDirectory(path))
        return fail(error, ENOTDIR, "Cannot create the folder '" + path + "'");
    return true;
}

bool FileManager::removeItem(const std::string& path, Error* error)
{
    // This check uses lstat, so a dangling link is removed rather than reported missing;
    // remove_all removes a link itself, not its target.
    if (!exists(path))
        return fail(error, ENOENT, "Cannot remove '" + path + "'");
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec)
        return fail(error, ec.value(), "Cannot remove '" + path + "'");
    return true;
}

bool FileManager::moveItem(const std::string& from, const std::string& to, Error* error)
{
    const std::string what = "Cannot move '" + from + "' to '" + to + "'";
    if (!exists(from))
        return fail(error, ENOENT, what);
    // Renaming without replacing is one step, so nothing that appears at the destination
    // meanwhile is overwritten; file systems that cannot do it get a check, then a rename.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL) {
        if (exists(to))
            return fail(error, EEXIST, what);
        if (::rename(from.c_str(), to.c_str()) == 0)
            return true;
    }
    // EXDEV alone leads to copying; any other errno from the rename calls is the answer.
    if (errno != EXDEV)
        return fail(error, errno, what);
    if (exists(to))
        return fail(error, EEXIST, what);
    // Another file system: copy, then remove the original only once the copy is complete.
    Error copyError;
    if (!copyItem(from, to, &copyError)) {
        if (error)
            *error = copyError;
        return false;
    }
    // If the removal fails, both the copy and the original remain, and the answer is false.
    return removeItem(from, error);
}

bool FileManager::copyItem(const std::string& from, const std::string& to, Error* error)
{
    const std::string what = "Cannot copy '" + from + "' to '" + to + "'";
    if (!exists(from))
        return fail(error, ENOENT, what);
    if (exists(to))
        return fail(error, EEXIST, what);
    std::error_code ec;
    // copy_symlinks copies links as links instead of their targets, and recursive takes a folder's
    // whole tree.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(to, ignored); // no half copy is left behind
        return fail(error, ec.value(), what);
    }
    return true;
}

std::optional<FileAttributes> FileManager::attributesOfItem(const std::string& path, Error* error)
{
    struct statx st;
    // AT_SYMLINK_NOFOLLOW describes a link itself. Devices, pipes and sockets keep the type Other.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        fail(error, errno, "Cannot read the attributes of '" + path + "'");
        return std::nullopt;
    }
    FileAttributes a;
    if (S_ISREG(st.stx_mode))
        a.type = FileAttributes::Type::Regular;
    else if (S_ISDIR(st.stx_mode))
        a.type = FileAttributes::Type::Directory;
    else if (S_ISLNK(st.stx_mode))
        a.type = FileAttributes::Type::SymbolicLink;
    a.size = st.stx_size;
    a.modificationDate = dateOf(st.stx_mtime);
    // stx_mask tells whether the file system filled in the birth time; when it did not, the
    // status-change time stands in.
    a.creationDate = (st.stx_mask & STATX_BTIME) ? dateOf(st.stx_btime) : dateOf(st.stx_ctime);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the type bits: a mode
    // of 0100644 gives 0644.
    a.permissions = st.stx_mode & 07777;
    return a;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(const std::string& path, Error* error)
{
    std::error_code ec;
    std::vector<std::string> names;
    // The loop stops at the first error, and the names gathered up to then are dropped.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) {
        fail(error, ec.value(), "Cannot list the folder '" + path + "'");
        return std::nullopt;
    }
    // Directory order is unspecified, so names are sorted to give a stable answer.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<Data> FileManager::contentsAtPath(const std::string& path, Error* error)
{
    // errno is cleared first so that a failure that leaves it untouched reports EIO and not a code
    // left over from earlier.
    errno = 0;
    auto bytes = readFile(path);
    if (!bytes)
        fail(error, errno ? errno : EIO, "Cannot read '" + path + "'");
    return bytes;
}

bool FileManager::writeContents(const std::string& path, const Data& bytes, bool atomically, Error* error)
{
    const std::string what = "Cannot write '" + path + "'";
    if (atomically) {
        if (!writeFileAtomically(path, bytes))
            return fail(error, errno, what);
        return true;
    }
    // "w" creates or truncates, "b" is binary, and "e" asks glibc for close-on-exec.
    std::FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file)
        return fail(error, errno, what);
    // An empty buffer may have no storage behind it: write nothing rather than hand fwrite a null pointer.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // errno is captured before fclose can change it.
    int code = errno;
    // fclose flushes buffered bytes, so a write error may appear only here. It replaces the code
    // only when the write itself succeeded, so the first failure is the one reported.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        code = errno;
    }
    return ok || fail(error, code ? code : EIO, what);
}

std::string FileManager::uniqueTemporaryPath(const std::string& prefix, const std::string& suffix)
{
    // Nothing is checked against the file system; the UUID alone keeps the name apart from others.
    return temporaryDirectory() + "/" + prefix + uuidString() + suffix;
}

std::optional<std::string> FileManager::createUniqueTemporaryDirectory(const std::string& prefix, Error* error)
{
    std::string path = uniqueTemporaryPath(prefix);
    // mkdir fails with EEXIST instead of reusing a folder that is already there, and 0700 leaves
    // the folder to its owner alone.
    if (::mkdir(path.c_str(), 0700) != 0) {
        fail(error, errno, "Cannot create the folder '" + path + "'");
        return std::nullopt;
    }
    return path;
}

bool FileManager::setUserExtendedAttribute(const std::string& path, const std::string& name, const Data& value,
                                           bool* unsupported)
{
    const std::string attribute = "user." + name;
    // Flags of 0 create the attribute or replace its value.
    const int result = ::lsetxattr(path.c_str(), attribute.c_str(), value.data(), value.size(), 0);
    if (unsupported)
        *unsupported = result != 0 && (errno == ENOTSUP || errno == EPERM);
    return result == 0;
}

std::optional<Data> FileManager::userExtendedAttribute(const std::string& path, const std::string& name)
{
    const std::string attribute = "user." + name;
    // A null buffer of size 0 asks only for the value's size.
    const ssize_t size = ::lgetxattr(path.c_str(), attribute.c_str(), nullptr, 0);
    if (size < 0)
        return std::nullopt;
    Data bytes(static_cast<size_t>(size));
    // The value can change between the two calls. If it grew, this read fails and the answer is
    // nullopt; if it shrank, the resize below trims the buffer.
    const ssize_t read = ::lgetxattr(path.c_str(), attribute.c_str(), bytes.data(), bytes.size());
    if (read < 0)
        return std::nullopt;
    bytes.resize(static_cast<size_t>(read));
    return bytes;
}

} // namespace pf
