// A server started as superuser serves as another user, and a test may drop to one: that user
// must pass every folder on the way to the files, wherever the temporary folder lies (inside a
// folder only its owner may enter, as `mktemp -d` makes them). Where no such place exists, the test
// says so at once, naming the folder that stops the user.

#include "tests/support/ReachableFolder.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/WithoutPermissionOverride.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using tk::test::makeFolderReachableBy;
using tk::test::OtherUser;
using tk::test::ReachableFolder;
using tk::test::whyUnreachable;

namespace {

// Users the system does not know (a name starting with "#" is looked up nowhere): neither owns
// the test's folders; the first is in their group (the test's own), the second is not.
OtherUser groupMember()
{
    const uid_t uid = ::geteuid() + 4242;
    return { "#" + std::to_string(uid), uid, ::getegid() };
}
OtherUser stranger()
{
    const uid_t uid = ::geteuid() + 4343;
    return { "#" + std::to_string(uid), uid, ::getegid() + 4343 };
}

std::string modeText(mode_t mode)
{
    const char digits[] = { char('0' + ((mode >> 9) & 7)), char('0' + ((mode >> 6) & 7)), char('0' + ((mode >> 3) & 7)),
                            char('0' + (mode & 7)), 0 };
    return digits;
}

// TMPDIR for as long as the object lives; then back as it was.
class TemporaryFolderSetting {
public:
    explicit TemporaryFolderSetting(const std::string& folder)
    {
        if (const char* now = std::getenv("TMPDIR"))
            saved_ = now;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderSetting()
    {
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> saved_;
};

class ReachableFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A scratch folder both users may reach, wherever the temporary folder lies.
        ReachableFolder made = makeFolderReachableBy(stranger(), "reach-test");
        ASSERT_FALSE(made.path.empty()) << made.failure;
        scratch_ = std::filesystem::canonical(made.path).string(); // as the messages name it
        ASSERT_EQ(whyUnreachable(scratch_, stranger()), "");
        ASSERT_EQ(whyUnreachable(scratch_, groupMember()), "");
    }
    void TearDown() override
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch_, ignored))
            if (entry.is_directory(ignored))
                ::chmod(entry.path().c_str(), 0755);
        std::filesystem::remove_all(scratch_, ignored);
    }

    // A folder below the scratch folder with the mode given.
    std::string folderWithMode(const std::string& name, mode_t mode)
    {
        const std::string path = scratch_ + "/" + name;
        std::filesystem::create_directories(path);
        ::chmod(path.c_str(), mode);
        return path;
    }

    std::string scratch_;
};

} // namespace

// The mode bits of the class the user falls in decide, for every folder from the root to the
// folder itself; the first that stops the user is named with its mode.
TEST_F(ReachableFolderTest, TheFirstFolderThatStopsTheUserIsNamedWithItsMode)
{
    struct Case {
        const char* what;
        mode_t outer, inner;
        bool member; // the user is in the folders' group
        const char* stoppedAt; // "outer", "inner" or nullptr: reached
    };
    const Case cases[] = {
        { "open to everybody", 0755, 0755, false, nullptr },
        { "only its owner may enter the outer folder", 0700, 0755, false, "outer" },
        { "... nor may a member of its group", 0700, 0755, true, "outer" },
        { "the group may pass", 0710, 0755, true, nullptr },
        { "the group bits, not the others', bind a member", 0701, 0755, true, "outer" },
        { "the others may pass", 0701, 0755, false, nullptr },
        { "the others' bits bind a stranger", 0710, 0755, false, "outer" },
        { "the folder itself is closed", 0755, 0700, false, "inner" },
        { "closed on both levels: the outer one stops the user first", 0700, 0700, false, "outer" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string inner = folderWithMode("outer/inner", c.inner);
        const std::string outer = folderWithMode("outer", c.outer);
        const OtherUser user = c.member ? groupMember() : stranger();
        const std::string why = whyUnreachable(inner, user);
        if (!c.stoppedAt) {
            EXPECT_EQ(why, "");
            continue;
        }
        const std::string stopper = std::string(c.stoppedAt) == "outer" ? outer : inner;
        const mode_t mode = std::string(c.stoppedAt) == "outer" ? c.outer : c.inner;
        EXPECT_EQ(why.rfind(user.name + " cannot reach " + inner + ": " + stopper + " is " + modeText(mode) + " (owner ", 0), 0u) << why;
    }
}

// A symbolic link on the way leads through its target's folders, and a folder that is not there
// is named as missing.
TEST_F(ReachableFolderTest, LinksAreFollowedAndAMissingFolderIsNamed)
{
    const std::string closed = folderWithMode("closed", 0700);
    folderWithMode("closed/inside", 0755);
    std::filesystem::create_directory_symlink(closed + "/inside", scratch_ + "/link");
    EXPECT_EQ(whyUnreachable(scratch_ + "/link", stranger()).rfind(stranger().name + " cannot reach " + scratch_ + "/link: " + closed + " is 0700", 0), 0u)
        << whyUnreachable(scratch_ + "/link", stranger());
    EXPECT_EQ(whyUnreachable(scratch_ + "/missing", stranger()), stranger().name + " cannot reach " + scratch_ + "/missing: No such file or directory");
}

// A temporary folder inside one only its owner may enter (mktemp -d's): the folder for a server
// run as another user is made where that user can pass, and a temporary folder the user can pass
// is used as it is.
TEST_F(ReachableFolderTest, AServersFolderIsMadeWhereItsUserCanPass)
{
    const std::string closed = folderWithMode("private", 0700);
    const std::string open = folderWithMode("open", 0755);
    const std::string closedTemporary = folderWithMode("private/tmp", 0755);
    struct Case {
        std::string temporary;
        bool inside; // the folder is made in the temporary folder
    };
    for (const Case& c : { Case { closedTemporary, false }, Case { open, true } }) {
        SCOPED_TRACE(c.temporary);
        TemporaryFolderSetting setting(c.temporary);
        tk::test::ServerProcess server;
        const std::string folder = server.folderReachableBy(stranger());
        ASSERT_FALSE(folder.empty()) << server.folderFailure();
        EXPECT_EQ(whyUnreachable(folder, stranger()), "");
        EXPECT_EQ(folder.rfind(c.temporary + "/", 0) == 0, c.inside) << folder;
        EXPECT_NE(folder.rfind(closed + "/", 0), 0u) << folder;
    }
}

// With no base the user can pass, no folder is made, and the failure names each base's stopper.
TEST_F(ReachableFolderTest, WithNoPlaceTheUserCanReachTheFailureSaysWhy)
{
    folderWithMode("first/tmp", 0755);
    const std::string first = folderWithMode("first", 0700);
    const std::string second = folderWithMode("second", 0750);
    const ReachableFolder made = makeFolderReachableBy(stranger(), "server", { first + "/tmp", second });
    EXPECT_EQ(made.path, "");
    EXPECT_NE(made.failure.find(first + " is 0700"), std::string::npos) << made.failure;
    EXPECT_NE(made.failure.find(second + " is 0750"), std::string::npos) << made.failure;
    EXPECT_EQ(std::filesystem::directory_iterator(scratch_ + "/second"), std::filesystem::directory_iterator()) << "nothing made";
}

// A superuser test that drops to the unprivileged user for a tree that user cannot reach fails at
// once, naming the folder, before the work runs (not with "permission denied" deep inside it).
TEST_F(ReachableFolderTest, ADropToAUserWhoCannotReachTheTreeFailsAtOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a superuser drops to another user";
    const std::string closed = folderWithMode("closed", 0700);
    const std::string tree = folderWithMode("closed/home", 0755);
    bool ran = false;
    try {
        tk::test::withoutPermissionOverrideInEveryThread(tree, [&] { ran = true; });
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind(tk::test::unprivilegedUser().name + " cannot reach " + tree + ": " + closed + " is 0700", 0), 0u)
            << error.what();
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(::geteuid(), 0u);
}
