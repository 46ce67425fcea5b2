/*
 * Answers the game's statistics GETs: each connection is served in a loop, non-GET requests get
 * 405 and are not recorded, and answer() records requests to kPath, picks the reply scripted for
 * their t and calls the observer. The reply map, the request list and the observer share one
 * mutex, so setReply() and requests() can run from the test thread while connections are served.
 */
#include "tests/support/StatisticsServer.h"

namespace tk::test {

namespace {

std::string response(int status, const std::string& reason, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: text/html; charset=utf-8\r\n"
        + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The value of a field of a query as it was sent (the game does not escape its queries).
std::string queryField(const std::string& query, const std::string& name)
{
    // Splits on '&' and returns the first field that starts with name and '='; in "t=r&u=5&tt=x",
    // name "t" gives "r" and "tt=x" never matches. An absent field or an empty query gives an
    // empty string.
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        std::string field = query.substr(start, end - start);
        if (field.compare(0, name.size() + 1, name + "=") == 0)
            return field.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

} // namespace

StatisticsServer::StatisticsServer(int port)
    : server_(
        [this](TestPeer& peer) {
            while (auto request = peer.readRequest()) {
                std::string reply = request->method == "GET" ? answer(request->target) : response(405, "Method Not Allowed", "");
                if (!peer.send(reply))
                    return;
            }
        },
        nullptr, port)
{
}

std::string StatisticsServer::host() const
{
    return "127.0.0.1:" + std::to_string(server_.port());
}

void StatisticsServer::setReply(const std::string& t, const std::string& body)
{
    std::lock_guard lock(mutex_);
    replies_[t] = body;
}

std::vector<StatisticsRequest> StatisticsServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void StatisticsServer::setRequestObserver(std::function<void(const StatisticsRequest&)> observer)
{
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

size_t StatisticsServer::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::string StatisticsServer::answer(const std::string& target)
{
    size_t mark = target.find('?');
    std::string path = target.substr(0, mark);
    // The path before any '?' must equal kPath exactly; other paths get 404 and are not recorded.
    if (path != kPath)
        return response(404, "Not Found", "");
    std::string query = mark == std::string::npos ? std::string() : target.substr(mark + 1);
    // Absent query fields become empty strings, and target keeps the whole request target with its
    // query.
    StatisticsRequest request { queryField(query, "t"), queryField(query, "u"), queryField(query, "a"), target };
    // The observer is copied under the lock and called after it is released, so it can call
    // requests() or setReply() without deadlocking on the non-recursive mutex.
    std::function<void(const StatisticsRequest&)> observer;
    std::string body = "{}";
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        // Requests whose t has no scripted reply, an absent t included, get "{}".
        if (auto reply = replies_.find(request.t); reply != replies_.end())
            body = reply->second;
        observer = observer_;
    }
    if (observer)
        observer(request);
    return response(200, "OK", body);
}

} // namespace tk::test
