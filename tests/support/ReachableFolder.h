#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tk::test {

// A user other than the test's own that opens a test's files: the one a server started as
// superuser serves as (Apache httpd's workers, squid), or the one a test takes as its effective
// user so that file permissions bind it. Such a user must pass every folder on the way to the
// files: a temporary folder inside one that only its owner may enter (`mktemp -d` makes those, mode
// 0700) would turn its reads into "permission denied" deep inside a test.
struct OtherUser {
    std::string name; // for messages; "#<uid>" when the system has no name for it
    uid_t uid = 0;
    gid_t gid = 0;
};

// The user a test run as superuser hands its files to: "nobody" (65534 when the system does not
// know that name). A test that is not run as superuser has no other user to hand them to: then
// it is the test's own user.
OtherUser unprivilegedUser();

// Why the user cannot reach the folder, naming the first folder on the way (the folder itself
// included) that it may not pass and that folder's mode: "nobody cannot reach /a/b/c: /a is 0700
// (owner root)". Empty when the user may search every folder from the root to it. The modes'
// owner, group and other bits decide, with the user's groups as the system lists them.
std::string whyUnreachable(const std::string& folder, const OtherUser& user);

// The bases a folder for another user is made in, in order: the system's temporary folder
// (TMPDIR), then /tmp, which every user may pass on a system set up as usual.
std::vector<std::string> reachableFolderBases();

struct ReachableFolder {
    std::string path;    // empty when no folder could be made
    std::string failure; // why not, for the failing test's message
};

// A fresh folder "<prefix>-XXXXXX" the user can reach (mode 0755, the test's own), in the first of
// `bases` whose every folder on the way the user may pass; when none is such, no folder, and a
// failure that names for each base the folder that stops the user. The caller removes the folder.
ReachableFolder makeFolderReachableBy(const OtherUser& user, const std::string& prefix,
                                      const std::vector<std::string>& bases = reachableFolderBases());

} // namespace tk::test
