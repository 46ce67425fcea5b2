/*
 * Checks whether another user can search every directory down to a folder, and makes a fresh
 * directory in the first base that passes. User lookups use the reentrant passwd calls.
 * whyUnreachable resolves the path with realpath, then stats each prefix from "/" and tests it
 * with maySearch against the groups that groupsOf lists. makeFolderReachableBy tries the bases in
 * order, collects each base's reason, and returns the first directory it makes there with mode
 * 0755.
 */
#include "tests/support/ReachableFolder.h"

#include "platform/foundation/CLocale.h"
#include "platform/foundation/Strings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tk::test {

namespace {

// The user's entry in the system's user list, if it has one.
bool lookUpUser(const char* name, uid_t uid, OtherUser& user)
{
    passwd entry {};
    passwd* found = nullptr;
    // An entry too large for 16 KiB makes the call fail, and the user then counts as not found.
    std::vector<char> buffer(16384);
    // A null name means the lookup is by uid.
    const int error = name ? ::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)
                           : ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || !found)
        return false;
    user = { entry.pw_name, entry.pw_uid, entry.pw_gid };
    return true;
}

std::string ownerName(uid_t uid)
{
    OtherUser owner;
    // A uid the system cannot name shows as "#" plus its number, e.g. "#1234".
    return lookUpUser(nullptr, uid, owner) ? owner.name : pf::format("#%u", unsigned(uid));
}

// The groups the user belongs to: its own, and those the system lists it in.
std::vector<gid_t> groupsOf(const OtherUser& user)
{
    // A "#" name has no entry to look up, so only its primary group counts.
    if (user.name.empty() || user.name[0] == '#')
        return { user.gid };
    std::vector<gid_t> groups(64);
    int count = int(groups.size());
    // getgrouplist returns -1 when the list is too small and sets count to the number it needs.
    if (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
        // Too many for the list: count says how many there are.
        if (count <= int(groups.size()) || count > NGROUPS_MAX)
            return { user.gid };
        // The second call gets a list exactly as long as the count reported.
        groups.resize(size_t(count));
        if (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0)
            return { user.gid };
    }
    // Shrinks the list to the groups actually found.
    groups.resize(size_t(count));
    return groups;
}

// Whether the user may search the folder with this status, by its mode bits.
bool maySearch(const struct stat& status, const OtherUser& user, const std::vector<gid_t>& groups)
{
    // The superuser passes any folder whatever its bits.
    if (user.uid == 0)
        return true;
    // For the owner only the owner bit decides: a folder with mode 0077 stops its own owner.
    if (status.st_uid == user.uid)
        return (status.st_mode & S_IXUSR) != 0;
    // The first group that matches the folder's group decides by the group bit alone.
    for (gid_t group : groups)
        if (status.st_gid == group)
            return (status.st_mode & S_IXGRP) != 0;
    return (status.st_mode & S_IXOTH) != 0;
}

} // namespace

OtherUser unprivilegedUser()
{
    OtherUser user;
    // A test run as a normal user keeps its own user, named "#uid" if the system has no entry for
    // it.
    if (::geteuid() != 0) {
        if (!lookUpUser(nullptr, ::geteuid(), user))
            user = { pf::format("#%u", unsigned(::geteuid())), ::geteuid(), ::getegid() };
        return user;
    }
    if (!lookUpUser("nobody", 0, user))
        user = { "nobody", 65534, 65534 };
    return user;
}

std::string whyUnreachable(const std::string& folder, const OtherUser& user)
{
    // The folders the path really passes: a symbolic link on the way leads through its target's.
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved))
        return user.name + " cannot reach " + folder + ": " + pf::systemErrorText(errno);
    const std::vector<gid_t> groups = groupsOf(user);
    std::filesystem::path passed = "/";
    const std::filesystem::path path = resolved;
    // The first turn checks "/" itself, then each part adds one folder: /tmp/a checks "/", "/tmp"
    // and "/tmp/a".
    for (auto part = path.begin();; ++part) {
        if (part != path.begin()) {
            // Every folder passed, so the empty string says the folder is reachable.
            if (part == path.end())
                return {};
            passed /= *part;
        }
        struct stat status {};
        if (::stat(passed.c_str(), &status) != 0)
            return user.name + " cannot reach " + folder + ": " + passed.string() + ": " + pf::systemErrorText(errno);
        // The mode is printed in octal with its special bits, e.g. "0700".
        if (!maySearch(status, user, groups))
            return user.name + " cannot reach " + folder + ": " + passed.string() + " is "
                + pf::format("%04o", unsigned(status.st_mode & 07777)) + " (owner " + ownerName(status.st_uid) + ")";
    }
}

std::vector<std::string> reachableFolderBases()
{
    std::vector<std::string> bases;
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (!error)
        bases.push_back(temporary.string());
    // /tmp is skipped only when the temporary folder is /tmp itself. If that check fails, /tmp is
    // added anyway.
    if (bases.empty() || !std::filesystem::equivalent(bases[0], "/tmp", error))
        bases.push_back("/tmp");
    return bases;
}

ReachableFolder makeFolderReachableBy(const OtherUser& user, const std::string& prefix, const std::vector<std::string>& bases)
{
    ReachableFolder made;
    for (const std::string& base : bases) {
        const std::string why = whyUnreachable(base, user);
        if (!why.empty()) {
            // The reasons from each base are joined with "; ".
            made.failure += (made.failure.empty() ? "" : "; ") + why;
            continue;
        }
        std::string pattern = base + "/" + prefix + "-XXXXXX";
        const bool madeHere = ::mkdtemp(pattern.data()) != nullptr;
        // mkdtemp makes the folder 0700, which only its owner may enter, so it is opened to 0755.
        if (!madeHere || ::chmod(pattern.c_str(), 0755) != 0) {
            made.failure += (made.failure.empty() ? "" : "; ") + ("cannot make " + pattern + ": " + pf::systemErrorText(errno));
            // Removes the folder made here when chmod failed, so nothing is left behind.
            if (madeHere)
                ::rmdir(pattern.c_str());
            continue;
        }
        made.path = pattern;
        // The reasons from earlier bases are dropped once a base succeeds.
        made.failure.clear();
        return made;
    }
    made.failure = "no folder for " + user.name + " to reach: " + made.failure;
    return made;
}

} // namespace tk::test
