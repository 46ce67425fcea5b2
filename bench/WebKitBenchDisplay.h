#pragma once

// The display a benchmark program's WebKitGTK rows need. main makes one before the benchmarks run:
// it starts Xvfb when DISPLAY is empty and checks that a local X display answers. Without a
// display each WebKitGTK benchmark reports "skipped: <why>" and the program still ends well, its
// other rows measured:
//
//   void BM_RealEngine(benchmark::State& state) { if (WebKitBenchDisplay::skip(state)) return; ... }
//   int main(int argc, char** argv) { WebKitBenchDisplay display; ... }

#include "platform/web/WebKitEngine.h"
#include "tests/support/VirtualDisplay.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class WebKitBenchDisplay {
public:
    WebKitBenchDisplay() { reason() = display_.failure().empty() ? unreachableDisplay() : display_.failure(); }
    ~WebKitBenchDisplay() { reason().clear(); }
    WebKitBenchDisplay(const WebKitBenchDisplay&) = delete;
    WebKitBenchDisplay& operator=(const WebKitBenchDisplay&) = delete;

    // Why WebKitGTK cannot run here ("" while it can): no display, or the engine found it could
    // not start.
    static std::string unavailable()
    {
        return reason().empty() ? pf::WebKitEngine::unavailableReason() : reason();
    }
    // In a WebKitGTK benchmark: true, the benchmark marked "skipped: <why>", when it cannot run.
    static bool skip(benchmark::State& state)
    {
        std::string why = unavailable();
        if (why.empty())
            return false;
        state.SkipWithError(("skipped: " + why).c_str());
        return true;
    }

private:
    static std::string& reason()
    {
        static std::string why;
        return why;
    }

    // Why the local X display DISPLAY names does not answer ("" when it does, or when it is not a
    // local one, left to GTK to open).
    static std::string unreachableDisplay()
    {
        const char* variable = std::getenv("DISPLAY");
        std::string display = variable ? variable : "";
        size_t colon = display.rfind(':');
        if (colon == std::string::npos)
            return "";
        std::string host = display.substr(0, colon);
        if (!host.empty() && host != "unix")
            return "";
        std::string number = display.substr(colon + 1);
        number = number.substr(0, number.find('.'));
        std::string path = "/tmp/.X11-unix/X" + number;
        // The server's abstract socket first, then its file.
        for (bool abstract : { true, false }) {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            size_t at = abstract ? 1 : 0;
            if (at + path.size() >= sizeof address.sun_path)
                return "";
            std::memcpy(address.sun_path + at, path.data(), path.size());
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return "";
            socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
            bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
            ::close(fd);
            if (answered)
                return "";
        }
        return "no X server answers on display " + display;
    }

    tk::test::VirtualDisplay display_;
};
