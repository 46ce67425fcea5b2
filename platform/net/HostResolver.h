#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace pf {

// A resolved socket address.
struct SocketAddress {
    sockaddr_storage storage {};
    socklen_t length = 0;
    std::string description() const; // "127.0.0.1:80", "[::1]:80"
};

// Resolves host names off the run loop's thread: getaddrinfo runs on a worker thread and the answer
// comes back to the run loop as a performed block. Address literals answer at once, synchronously.
class HostResolver {
public:
    using Completion = std::function<void(std::vector<SocketAddress> addresses, std::optional<Error> error)>;

    // Starts resolving; the completion runs on `loop` in `mode` unless cancel() came first.
    static std::shared_ptr<HostResolver> resolve(const std::string& host, int port, RunLoop& loop, const std::string& mode, Completion completion);
    // Resolves on the calling thread (for callers that are themselves off the main thread).
    static std::vector<SocketAddress> resolveNow(const std::string& host, int port, std::optional<Error>& error);

    // The completion will not run (from the loop's thread).
    void cancel();

    struct State;
    explicit HostResolver(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> state_;
};

} // namespace pf
