#pragma once

#include "tests/support/ReachableFolder.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <linux/capability.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tk::test {

// Runs the work on a thread of its own that file permissions bind as they bind a player's process:
// without the capabilities that let a superuser read and search past them (capabilities belong to
// a thread, so the rest of the process keeps its own).
inline void withoutPermissionOverride(const std::function<void()>& work)
{
    std::thread([&] {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
        if (::syscall(SYS_capget, &header, data) == 0) {
            data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            ::syscall(SYS_capset, &header, data);
        }
        work();
    }).join();
}

// Runs the work with every thread of the process bound by file permissions, for work whose files
// are written on threads the test does not make (a kit's queues). A superuser process hands the
// folder `tree` (the test's own home) to the unprivileged user (unprivilegedUser(), "nobody") and
// takes that user as its effective one for the work: the C library changes it on every thread, and
// leaving the superuser id drops the capabilities, which the way back restores. The user must
// reach the tree: a test makes it with makeFolderReachableBy(), and a tree the user cannot reach
// fails at once, saying which folder on the way stops it (a std::runtime_error). A process that is
// no superuser is bound already.
inline void withoutPermissionOverrideInEveryThread(const std::string& tree, const std::function<void()>& work)
{
    if (::geteuid() != 0) {
        work();
        return;
    }
    const OtherUser user = unprivilegedUser();
    if (const std::string why = whyUnreachable(tree, user); !why.empty())
        throw std::runtime_error(why);
    std::error_code error;
    ::lchown(tree.c_str(), user.uid, user.gid);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree, error))
        ::lchown(entry.path().c_str(), user.uid, user.gid);
    struct Back {
        ~Back()
        {
            if (::seteuid(0) == 0)
                ::prctl(PR_SET_DUMPABLE, 1); // the change of user made the process undumpable
        }
    };
    if (::seteuid(user.uid) != 0)
        throw std::system_error(errno, std::generic_category(), "seteuid");
    Back back;
    work();
}

} // namespace tk::test
