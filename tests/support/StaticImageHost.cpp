/*
 * Serves scripted HTTP replies from a path-keyed table: the handler reads requests on one
 * connection in a loop and sends answer() for each until reading or sending fails. Tables, hold
 * set and request log share one mutex, and changed_ wakes both waitForRequests() and held
 * requests; a hold is lifted by releaseAll(), which the destructor also calls, or after 10
 * seconds.
 */
#include "tests/support/StaticImageHost.h"

#include <chrono>

namespace tk::test {

namespace {

// Every status goes out with the reason text "Status"; headers must be whole header lines, each
// ending in CRLF.
std::string reply(int status, const std::string& body, const std::string& headers = "")
{
    return "HTTP/1.1 " + std::to_string(status) + " Status\r\n" + headers + "Content-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

} // namespace

StaticImageHost::StaticImageHost()
    : server_([this](TestPeer& peer) {
        while (auto request = peer.readRequest())
            if (!peer.send(answer(*request)))
                return;
    })
{
}

StaticImageHost::~StaticImageHost() { releaseAll(); }

void StaticImageHost::put(const std::string& path, const std::string& body, const std::string& lastModified)
{
    std::lock_guard lock(mutex_);
    resources_[path] = Resource { body, lastModified, 200 };
}

void StaticImageHost::script(const std::string& path, int status, const std::string& body)
{
    std::lock_guard lock(mutex_);
    resources_[path] = Resource { body, "", status };
}

void StaticImageHost::hold(const std::string& path)
{
    std::lock_guard lock(mutex_);
    held_[path] = true;
}

void StaticImageHost::releaseAll()
{
    std::lock_guard lock(mutex_);
    held_.clear();
    changed_.notify_all();
}

std::vector<StaticImageHost::Logged> StaticImageHost::requests() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

size_t StaticImageHost::requestCount(const std::string& target) const
{
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const auto& logged : log_)
        count += logged.target == target;
    return count;
}

bool StaticImageHost::waitForRequests(size_t n)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return log_.size() >= n; });
}

std::string StaticImageHost::answer(const ReceivedRequest& request)
{
    std::unique_lock lock(mutex_);
    // The request is logged and announced before any hold wait, so waitForRequests() counts a held
    // request; the log keeps the full target with its query, while lookups use only the part
    // before '?'.
    log_.push_back({ request.method, request.target, request.headers.value("If-Modified-Since") });
    changed_.notify_all();
    const std::string path = request.target.substr(0, request.target.find('?'));
    // Waits with the mutex released until the path is no longer held, for at most 10 seconds, then
    // answers normally either way.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !held_.count(path); });
    auto found = resources_.find(path);
    if (found == resources_.end())
        return reply(404, "<html>not found</html>");
    const Resource& resource = found->second;
    // A scripted status other than 200 is sent with its body and no Last-Modified.
    if (resource.status != 200)
        return reply(resource.status, resource.body);
    const std::optional<std::string> since = request.headers.value("If-Modified-Since");
    // 304 needs a non-empty Last-Modified and an exact text match with the request's header; an
    // absent header never matches.
    if (!resource.lastModified.empty() && since == resource.lastModified)
        return reply(304, "");
    const std::string headers = resource.lastModified.empty() ? "" : "Last-Modified: " + resource.lastModified + "\r\n";
    return reply(200, resource.body, headers);
}

} // namespace tk::test
