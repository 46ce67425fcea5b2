#pragma once

#include <string>
#include <sys/types.h>

namespace tk::test {

// A display for programs that need one (the web engine): when DISPLAY is empty, starts Xvfb, which
// names its display on a pipe (-displayfd), and sets DISPLAY to it. The server ends with this
// object, or with the process however it ends.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Why there is no display ("" when there is one).
    const std::string& failure() const { return failure_; }

private:
    pid_t pid_ = -1;
    std::string failure_;
};

} // namespace tk::test
