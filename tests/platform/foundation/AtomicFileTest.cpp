/*
 * Checks the atomic file helpers: whole-file replacement with read-back, creation that refuses to
 * overwrite an existing file, removal of stale temporary files, and how a failed folder flush is
 * reported. Each test works in its own temporary folder and removes it at the end. Temporary files
 * are named after the target path, the writer's process id and a number, which is what lets the
 * helpers tell a dead writer's leftovers from a live one.
 */
#include "platform/foundation/AtomicFile.h"
#include "tests/support/durable/FsyncCounter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::filesystem::path freshFolder()
{
    // The process id keeps runs apart; rand adds a number so that several folders made by one
    // process get different names.
    auto path = std::filesystem::temp_directory_path() / ("atomic-" + std::to_string(::getpid()) + "-" + std::to_string(::rand()));
    std::filesystem::create_directories(path);
    return path;
}

pid_t pidOfAnEndedProcess()
{
    // The child exits at once and the parent reaps it, so the returned pid belongs to a process
    // that is no longer running.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

TEST(AtomicFile, ReplacesTheWholeFileAndReadsItBack)
{
    auto folder = freshFolder();
    std::string path = (folder / "state.plist").string();
    ASSERT_TRUE(pf::writeFileAtomically(path, std::string("first version, longer than the second")));
    // The second text is shorter than the first, so reading back exactly "second" shows the old
    // file was replaced whole and no stale bytes remain at the end.
    ASSERT_TRUE(pf::writeFileAtomically(path, std::string("second")));
    auto bytes = pf::readFile(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(pf::stringFromData(*bytes), "second");
    EXPECT_FALSE(pf::readFile((folder / "missing").string()));
    // Writing into a folder that does not exist must fail rather than create the folder.
    EXPECT_FALSE(pf::writeFileAtomically((folder / "no-such-folder" / "x").string(), std::string("x")));
    std::filesystem::remove_all(folder);
}

TEST(AtomicFile, ANewFileKeepsTheOneAnotherWriterMadeFirst)
{
    auto folder = freshFolder();
    std::string path = (folder / "identifier").string();
    ASSERT_TRUE(pf::writeNewFileAtomically(path, pf::dataFromString("first")));
    errno = 0;
    // The second create must fail with EEXIST and leave the first writer's bytes in place.
    EXPECT_FALSE(pf::writeNewFileAtomically(path, pf::dataFromString("second")));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(pf::stringFromData(*pf::readFile(path)), "first");
    // Exactly one entry means the losing write removed its temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file is left";
    EXPECT_FALSE(pf::writeNewFileAtomically((folder / "no-such-folder" / "x").string(), pf::dataFromString("x")));
    std::filesystem::remove_all(folder);
}

TEST(AtomicFile, RemovesTemporaryFilesLeftByKilledWritersOnly)
{
    auto folder = freshFolder();
    std::string path = (folder / "state.plist").string();
    // These names follow the temporary-file pattern: target path, .tmp-, writer pid, number. The
    // first uses a dead pid; the second uses the parent test runner, which is alive.
    std::string deadWriters = path + ".tmp-" + std::to_string(pidOfAnEndedProcess()) + "-42";
    std::string liveWriters = path + ".tmp-" + std::to_string(::getppid()) + "-43";
    // A leftover of a different target, which a write to state.plist must not touch.
    std::string otherFiles = (folder / "other.plist.tmp-1-1").string();
    for (auto& leftover : { deadWriters, liveWriters, otherFiles })
        ASSERT_TRUE(pf::writeFileAtomically(leftover, std::string("half")));

    // Writing the target is what triggers the cleanup of its own dead writers' temporary files.
    ASSERT_TRUE(pf::writeFileAtomically(path, std::string("whole")));
    EXPECT_FALSE(std::filesystem::exists(deadWriters));
    EXPECT_TRUE(std::filesystem::exists(liveWriters)) << "a running writer's file is not ours to remove";
    EXPECT_TRUE(std::filesystem::exists(otherFiles)) << "another file's leftovers are left alone";
    std::filesystem::remove_all(folder);
}

// The rename is durable only once its folder is flushed: a folder that cannot be flushed fails the
// write with the flush's error (the new bytes may stand in place, not yet durable); a file system
// that cannot flush folders at all (EINVAL) has nothing to flush.
TEST(AtomicFile, AFolderThatCannotBeFlushedFailsTheWrite)
{
    struct Case {
        int failure;
        bool written;
    } cases[] = { { EIO, false }, { ENOSPC, false }, { EINVAL, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.failure));
        auto folder = freshFolder();
        std::string path = (folder / "state.plist").string();
        ASSERT_TRUE(pf::writeFileAtomically(path, std::string("old")));
        // Both the replacing write and the new-file write go through the same folder flush, so
        // each case checks both.
        for (bool fresh : { false, true }) {
            bool written = false;
            int error = 0;
            {
                // Scoped to this block so the injected flush failure ends before the next round;
                // errno is saved inside the block first, because the object's destructor may
                // change it.
                tk::test::FailingFolderFlushes failing(c.failure);
                errno = 0;
                written = fresh ? pf::writeNewFileAtomically((folder / "identifier").string(), pf::dataFromString("new"))
                                : pf::writeFileAtomically(path, std::string("new"));
                error = errno;
            }
            EXPECT_EQ(written, c.written) << (fresh ? "a new file" : "a replaced file");
            if (!c.written) {
                EXPECT_EQ(error, c.failure);
            }
        }
        std::filesystem::remove_all(folder);
    }
}
