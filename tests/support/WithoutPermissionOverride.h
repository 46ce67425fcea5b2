#pragma once

#include <functional>
#include <linux/capability.h>
#include <sys/syscall.h>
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

} // namespace tk::test
