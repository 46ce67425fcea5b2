#pragma once

#include "platform/foundation/RunLoop.h"

#include <glib.h>

#include <memory>
#include <utility>
#include <vector>

namespace pf {

class Timer;

// GLib's main context, run from the main pf::RunLoop (for the WebKitGTK engine).
//
// Each turn dispatches what GLib has ready, then asks GLib which descriptors and which time-out it
// waits for and registers those with the run loop in the common modes; when one fires, the next
// turn runs.
class GLibPump {
public:
    static GLibPump& shared();

    void start();
    // Dispatches what is ready without waiting, then re-arms.
    void turn();

private:
    GLibPump();
    void arm();

    GMainContext* context_;
    bool started_ = false;
    bool turning_ = false;
    std::vector<GPollFD> fds_ = std::vector<GPollFD>(16);
    std::vector<std::pair<int, short>> registered_;
    std::vector<RunLoop::SourceId> sources_;
    std::shared_ptr<Timer> timer_;
};

} // namespace pf
