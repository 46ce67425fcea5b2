/*
 * Turns host names into socket addresses with getaddrinfo. resolveNow() does it on the caller's
 * thread. resolve() first tries the host as a numeric literal; otherwise it runs the lookup on a
 * detached worker thread and posts the answer to a run loop. The handle and the pending work share
 * a State whose flag lets cancel() suppress the completion.
 */
#include "platform/net/HostResolver.h"
#include "platform/foundation/CLocale.h"
#include "platform/foundation/SignalStack.h"

#include "platform/net/NetErrors.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netdb.h>
#include <thread>

namespace pf {

struct HostResolver::State {
    // Written by cancel() on the loop's thread and read on the worker thread and in the performed
    // block, so it is atomic.
    std::atomic<bool> cancelled { false };
};

std::string SocketAddress::description() const
{
    // The buffer fits the longest IPv6 text. Any family other than AF_INET is read as IPv6.
    char text[INET6_ADDRSTRLEN] = "";
    if (storage.ss_family == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(a->sin_port));
    }
    auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    return std::string("[").append(text).append("]:").append(std::to_string(ntohs(a->sin6_port)));
}

namespace {

std::vector<SocketAddress> lookUp(const std::string& host, int port, bool numericOnly, std::optional<Error>& error)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is always digits, hence AI_NUMERICSERV. In numeric-only mode AI_NUMERICHOST forbids
    // a DNS query, so names fail. Otherwise AI_ADDRCONFIG limits answers to the address families
    // this host has configured.
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : AI_ADDRCONFIG);
    addrinfo* list = nullptr;
    std::vector<SocketAddress> out;
    int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (status != 0) {
        // A numeric-only miss just means the host is a name, so no error is recorded.
        if (!numericOnly) {
            // "No such name" and "no data" map to HostNotFound; any other resolver failure maps to
            // HostUnknown.
            long code = status == EAI_NONAME || status == EAI_NODATA ? NetErrorCode::HostNotFound : NetErrorCode::HostUnknown;
            CLocaleScope english; // the resolver's reason in the C library's own words, as every error text
            error = makeNetError(kCFNetworkErrorDomain, code, "The host \"" + host + "\" could not be resolved: " + gai_strerror(status));
        }
        return out;
    }
    for (addrinfo* a = list; a; a = a->ai_next) {
        SocketAddress address;
        // getaddrinfo's ai_addrlen fits in sockaddr_storage, which holds any socket address.
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        out.push_back(address);
    }
    freeaddrinfo(list);
    return out;
}

} // namespace

HostResolver::HostResolver(std::shared_ptr<State> state)
    : state_(std::move(state))
{
}

std::vector<SocketAddress> HostResolver::resolveNow(const std::string& host, int port, std::optional<Error>& error)
{
    return lookUp(host, port, false, error);
}

std::shared_ptr<HostResolver> HostResolver::resolve(const std::string& host, int port, RunLoop& loop, const std::string& mode, Completion completion)
{
    auto state = std::make_shared<State>();
    auto resolver = std::make_shared<HostResolver>(state);
    std::optional<Error> error;
    std::vector<SocketAddress> literal = lookUp(host, port, true, error);
    if (!literal.empty()) {
        // Even a literal's answer goes through the loop. The completion therefore never runs
        // inside resolve(), and a cancel() made before the loop runs the block still suppresses
        // it.
        loop.perform([state, literal, completion] {
            if (!state->cancelled)
                completion(literal, std::nullopt);
        }, { mode });
        return resolver;
    }
    // A shared handle keeps the answer from reaching a loop whose thread has ended.
    std::shared_ptr<RunLoop> shared = loop.isCurrent() ? RunLoop::currentShared() : nullptr;
    // The raw pointer is used only when resolve() is called from a thread other than the loop's;
    // that loop must then outlive the worker.
    RunLoop* raw = shared ? nullptr : &loop;
    std::thread([state, host, port, shared, raw, mode, completion] {
        SignalStack::ensureForCurrentThread();
        std::optional<Error> error;
        std::vector<SocketAddress> addresses = lookUp(host, port, false, error);
        // Checked before posting and again inside the block, because cancel() can land between the
        // two.
        if (state->cancelled)
            return;
        RunLoop* target = shared ? shared.get() : raw;
        target->perform([state, addresses, error, completion] {
            if (!state->cancelled)
                completion(addresses, error);
        }, { mode });
    }).detach();
    return resolver;
}

void HostResolver::cancel()
{
    state_->cancelled = true;
}

} // namespace pf
