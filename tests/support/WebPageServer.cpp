#include "tests/support/WebPageServer.h"

namespace tk::test {

WebPageServer::WebPageServer()
    : server_([this](TestPeer& peer) {
        while (auto request = peer.readRequest())
            if (!peer.send(answer(*request)))
                return;
    })
{
}

void WebPageServer::put(const std::string& path, const std::string& mimeType, const std::string& body)
{
    std::lock_guard lock(mutex_);
    pages_[path] = { mimeType, body };
}

std::vector<WebPageServer::Logged> WebPageServer::requests() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

std::string WebPageServer::answer(const ReceivedRequest& request)
{
    std::lock_guard lock(mutex_);
    log_.push_back({ request.target, request.headers.value("Referer").value_or("") });
    const std::string path = request.target.substr(0, request.target.find('?'));
    auto it = pages_.find(path);
    int status = it == pages_.end() ? 404 : 200;
    std::string type = it == pages_.end() ? "text/plain" : it->second.first;
    std::string body = it == pages_.end() ? "not found" : it->second.second;
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") + "\r\nContent-Type: " + type
        + "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace tk::test
