#pragma once

#include <string>

namespace tk::test {

// A blocking connection to 127.0.0.1 (the only host the test proxies reach); -1 when refused.
int connectToLoopback(int port);
// Copies bytes both ways between two sockets until either side closes or a real-time cap passes.
void relayUntilClosed(int a, int b);

} // namespace tk::test
