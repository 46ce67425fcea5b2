#pragma once

// A fresh installation for store tests: temporary app and device homes, the "storeHost" setting
// pointed at a local StoreServer, the payment queue read anew, and a way to run the main loop
// until a condition holds (real time capped; a watchdog stops the loop's wait, which on virtual
// time would otherwise last until the next event).

#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/PaymentQueue.h"
#include "tests/support/StoreServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace tk::test {

inline bool runMainLoopWithWatchdog(const std::function<bool()>& condition, double capSeconds = 10.0)
{
    auto& loop = pf::RunLoop::main();
    auto keepAlive = loop.addKeepAliveSource(pf::kRunLoopCommonModes);
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> expired { false };
    // The watchdog also wakes the loop now and then: a condition may hang on a server's state,
    // which no event of the loop announces.
    std::thread watchdog([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(capSeconds);
        std::unique_lock lock(mutex);
        while (!finished) {
            if (std::chrono::steady_clock::now() >= deadline) {
                expired = true;
                loop.stop();
                return;
            }
            done.wait_for(lock, std::chrono::milliseconds(20));
            loop.perform([] { });
        }
    });
    while (!condition() && !expired)
        loop.runInMode(pf::kDefaultRunLoopMode, 1.0, true);
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
    watchdog.join();
    loop.removeKeepAliveSource(keepAlive);
    return condition();
}

// Runs what the main loop has ready now (reports already queued), without waiting.
inline void drainMainLoop()
{
    for (int i = 0; i < 8; ++i)
        pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false);
}

class StoreTestHome {
public:
    StoreTestHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tiskaverun-store-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            root_ = pattern;
        std::filesystem::create_directories(root_ + "/app");
        pf::setAppHomeDirectoryOverride(root_ + "/app");
        pf::setDeviceHomeDirectoryOverride(root_ + "/device");
        setStoreHost(server_.host());
        pf::PaymentQueue::resetDefaultQueue();
    }
    ~StoreTestHome()
    {
        pf::PaymentQueue::resetDefaultQueue();
        drainMainLoop();
        pf::setAppHomeDirectoryOverride("");
        pf::setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(root_);
    }

    // The home folder's settings: the store host ("" for none) and whether payments are allowed.
    void setStoreHost(const std::string& host, bool paymentsAllowed = true)
    {
        std::ofstream(root_ + "/app/settings.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << "<key>storeHost</key><string>" << host << "</string>"
            << "<key>storePaymentsAllowed</key><" << (paymentsAllowed ? "true" : "false") << "/>"
            << "</dict></plist>\n";
    }

    // As a new launch: the queue forgets its state and reads its file again.
    void restart() { pf::PaymentQueue::resetDefaultQueue(); }

    StoreServer& server() { return server_; }
    const std::string& root() const { return root_; }

private:
    std::string root_;
    StoreServer server_;
};

} // namespace tk::test
