#pragma once

#include "platform/foundation/Strings.h"

#include <functional>
#include <string>
#include <string_view>

namespace pf {

// The console log. Each message becomes one line on standard error in the console's style:
//   "2026-12-12 18:00:00.123 tiskaverun[4242:4243] message"
// with the local time of pf::Clock (virtual in tests), the program's name, and the process and
// thread ids. A line is one write(2) to the descriptor, outside the C library's stream lock. In the
// game, standard error is relayed (StandardErrorRelay): a line never waits on an output that does
// not take it, and a full output loses lines, counted, rather than time.
void logMessage(std::string_view message);

// pf::log("lev:%d,%@", level, character): the message made by pf::format.
template <typename... Args>
void log(std::string_view fmt, const Args&... args)
{
    logMessage(format(fmt, args...));
}

// The line logMessage writes for a message at a moment (seconds since 1970), without the newline.
std::string logLine(std::string_view message, double secondsSince1970);

// For tests: while a capture is set, every line goes to it instead of standard error (whole lines,
// without the newline). An empty function restores standard error.
void setLogCapture(std::function<void(const std::string& line)> capture);

} // namespace pf
