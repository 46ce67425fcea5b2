/*
 * Serves canned HTTP replies through a TestServer. Its handler reads requests from a connection in
 * a loop and sends answer() for each path, with the query cut off. Routes, hit counts, the waiting
 * count and the stopping flag all sit under one mutex. A held request waits on the condition
 * variable until release(), the destructor or the 30-second cap. server_ is declared last, so it
 * is destroyed first, after the destructor body has set stopping_ and woken held requests, and
 * before the mutex and maps it uses.
 */
#include "tests/support/ImageServer.h"

#include <chrono>

namespace tk::test {

namespace {
// A held request gives up after this long, so a test that forgets to release fails, not hangs.
constexpr auto kHoldCap = std::chrono::seconds(30);
} // namespace

ImageServer::ImageServer()
    : server_([this](TestPeer& peer) {
        while (auto request = peer.readRequest()) {
            // "/a.png?v=2" is answered as "/a.png"; a target without '?' gives npos, and substr
            // keeps the whole target.
            if (!peer.send(answer(request->target.substr(0, request->target.find('?')))))
                return;
        }
    })
{
}

ImageServer::~ImageServer()
{
    std::lock_guard lock(mutex_);
    stopping_ = true;
    released_.notify_all();
}

void ImageServer::setBody(const std::string& path, const std::string& contentType, std::string bytes)
{
    std::lock_guard lock(mutex_);
    // operator[] creates the route if needed; the held flag is left as it was.
    Route& route = routes_[path];
    route.status = 200;
    route.contentType = contentType;
    route.body = std::move(bytes);
}

void ImageServer::setStatus(const std::string& path, int status)
{
    std::lock_guard lock(mutex_);
    Route& route = routes_[path];
    route.status = status;
    route.contentType = "text/plain";
    route.body = "status " + std::to_string(status);
}

void ImageServer::hold(const std::string& path)
{
    std::lock_guard lock(mutex_);
    // Holding an unknown path creates a 404 route, so after release it answers 404.
    routes_[path].held = true;
}

void ImageServer::release(const std::string& path)
{
    std::lock_guard lock(mutex_);
    routes_[path].held = false;
    released_.notify_all();
}

int ImageServer::hits(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    auto found = hits_.find(path);
    return found == hits_.end() ? 0 : found->second;
}

int ImageServer::waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::string ImageServer::answer(const std::string& path)
{
    std::unique_lock lock(mutex_);
    // The hit is counted before any wait, so hits() sees a held request at once.
    ++hits_[path];
    // Looks the route up again on each check; once stopping_ is set, no path counts as held.
    auto held = [&] { auto found = routes_.find(path); return !stopping_ && found != routes_.end() && found->second.held; };
    if (held()) {
        ++waiting_;
        // The wait unlocks the mutex meanwhile; after 30 s it returns even if the path is still
        // held, and the reply is sent anyway.
        released_.wait_for(lock, kHoldCap, [&] { return !held(); });
        --waiting_;
    }
    // An unknown path gets the default route: 404, "not here".
    Route route = routes_.count(path) ? routes_[path] : Route();
    static const std::map<int, std::string> reasons = { { 200, "OK" }, { 403, "Forbidden" }, { 404, "Not Found" }, { 500, "Internal Server Error" } };
    // Statuses missing from the table get the reason "Status", so 418 gives "HTTP/1.1 418 Status".
    auto reason = reasons.find(route.status);
    return "HTTP/1.1 " + std::to_string(route.status) + " " + (reason == reasons.end() ? "Status" : reason->second)
        + "\r\nContent-Type: " + route.contentType + "\r\nContent-Length: " + std::to_string(route.body.size())
        + "\r\nCache-Control: no-store\r\n\r\n" + route.body;
}

} // namespace tk::test
