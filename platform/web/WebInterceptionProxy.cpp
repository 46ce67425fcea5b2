#include "platform/web/WebInterceptionProxy.h"
#include "platform/foundation/SignalStack.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLResponse.h"
#include "platform/web/WebProxyRequest.h"
#include "platform/web/WebRequestInterceptor.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace pf {

namespace {

// How long a connection may stay silent before it is dropped.
constexpr int kIdleMilliseconds = 60 * 1000;

bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// Reads what is there (waiting up to the idle limit); false at the end or on silence.
bool readSome(int fd, std::string& into)
{
    pollfd p { fd, POLLIN, 0 };
    if (::poll(&p, 1, kIdleMilliseconds) <= 0)
        return false;
    char buffer[16 * 1024];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    into.append(buffer, size_t(n));
    return true;
}

std::string simpleAnswer(int status, const std::string& reason, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

bool hopByHop(std::string_view name)
{
    for (const char* field : { "Connection", "Keep-Alive", "Proxy-Connection", "Proxy-Authorization", "Proxy-Authenticate", "TE",
                               "Trailer", "Transfer-Encoding", "Upgrade", "Host", "Content-Length" })
        if (HttpHeaders::namesEqual(name, field))
            return true;
    return false;
}

// Copies bytes both ways until either side closes.
void relay(int a, int b)
{
    pollfd fds[2] = { { a, POLLIN, 0 }, { b, POLLIN, 0 } };
    char buffer[32 * 1024];
    for (;;) {
        int ready = ::poll(fds, 2, kIdleMilliseconds);
        if (ready <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !sendAll(fds[1 - i].fd, std::string_view(buffer, size_t(n))))
                return;
        }
    }
}

// A tunnel to "host:port" for https.
void tunnel(int client, const std::string& target)
{
    std::size_t colon = target.rfind(':');
    std::string host = colon == std::string::npos ? target : target.substr(0, colon);
    std::string port = colon == std::string::npos ? "443" : target.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
        sendAll(client, simpleAnswer(502, "Bad Gateway", "unknown host"));
        return;
    }
    int server = -1;
    for (addrinfo* a = found; a && server < 0; a = a->ai_next) {
        server = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (server >= 0 && ::connect(server, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(server);
            server = -1;
        }
    }
    freeaddrinfo(found);
    if (server < 0) {
        sendAll(client, simpleAnswer(502, "Bad Gateway", "cannot connect"));
        return;
    }
    if (sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n"))
        relay(client, server);
    ::close(server);
}

// Passes a URL connection's answer to the engine as it arrives; redirects come back as answers.
class Forwarder : public URLConnectionDelegate {
public:
    explicit Forwarder(int fd) : fd_(fd) { }
    std::optional<URLRequest> connection_willSendRequest_redirectResponse(URLConnection&, const URLRequest& request,
                                                                          const URLResponse& redirectResponse) override
    {
        if (redirectResponse.statusCode() == 0)
            return request; // the first request, not a redirect
        return std::nullopt;
    }
    void connection_didReceiveResponse(URLConnection&, const URLResponse& response) override
    {
        std::string head = "HTTP/1.1 " + std::to_string(response.statusCode()) + " "
            + URLResponse::localizedStringForStatusCode(response.statusCode()) + "\r\n";
        bool chunked = response.headers().contains("Transfer-Encoding");
        for (const auto& [name, value] : response.headers().fields())
            if (!hopByHop(name) || (HttpHeaders::namesEqual(name, "Content-Length") && !chunked))
                head += name + ": " + value + "\r\n";
        head += "Connection: close\r\n\r\n";
        headSent_ = true;
        ok_ = sendAll(fd_, head);
    }
    void connection_didReceiveData(URLConnection& connection, const Data& data) override
    {
        if (ok_ && !sendAll(fd_, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))) {
            ok_ = false;
            connection.cancel();
            done = true;
        }
    }
    std::optional<CachedURLResponse> connection_willCacheResponse(URLConnection&, const CachedURLResponse&) override
    {
        return std::nullopt; // the engine keeps its own cache
    }
    void connectionDidFinishLoading(URLConnection&) override { done = true; }
    void connection_didFailWithError(URLConnection&, const Error& error) override
    {
        if (!headSent_)
            sendAll(fd_, simpleAnswer(502, "Bad Gateway", error.localizedDescription()));
        done = true;
    }
    bool done = false;

private:
    int fd_;
    bool headSent_ = false;
    bool ok_ = true;
};

void forward(int client, const WebInterceptedRequest& intercepted, const std::string& body)
{
    URLRequest request(intercepted.url, URLRequest::ReloadIgnoringLocalCacheData);
    request.setHTTPMethod(intercepted.method);
    request.setHTTPShouldHandleCookies(false); // the engine sends and keeps its own
    for (const auto& [name, value] : intercepted.headers.fields())
        if (!hopByHop(name))
            request.addValue_forHTTPHeaderField(value, name);
    request.setHTTPBody(Data(body.begin(), body.end()));
    auto forwarder = std::make_shared<Forwarder>(client);
    auto connection = URLConnection::initWithRequest_delegate_startImmediately(request, forwarder, false);
    RunLoop& loop = RunLoop::current();
    connection->scheduleInRunLoop_forMode(loop, kDefaultRunLoopMode);
    connection->start();
    while (!forwarder->done)
        loop.runInMode(kDefaultRunLoopMode, 1.0, true);
}

void answerIntercepted(int client, const WebInterceptedResponse& answer)
{
    if (answer.error) {
        sendAll(client, simpleAnswer(502, "Bad Gateway", answer.error->localizedDescription()));
        return;
    }
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + answer.mimeType + "\r\nContent-Length: " + std::to_string(answer.expectedLength())
        + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (sendAll(client, head))
        sendAll(client, std::string_view(reinterpret_cast<const char*>(answer.body.data()), answer.body.size()));
}

void serve(int client)
{
    std::string bytes;
    WebProxyRequestHead head;
    WebProxyRequestHead::Parse state = WebProxyRequestHead::Parse::Incomplete;
    while ((state = WebProxyRequestHead::parse(bytes, head)) == WebProxyRequestHead::Parse::Incomplete)
        if (!readSome(client, bytes))
            return;
    if (state == WebProxyRequestHead::Parse::Malformed) {
        sendAll(client, simpleAnswer(400, "Bad Request", "malformed request"));
        return;
    }
    if (head.method == "CONNECT") {
        tunnel(client, head.target);
        return;
    }
    auto url = URL::URLWithString(head.target);
    if (!url || url->scheme() != "http" || !url->host()) {
        sendAll(client, simpleAnswer(400, "Bad Request", "only absolute http URLs"));
        return;
    }
    while (bytes.size() < head.headLength + head.contentLength)
        if (!readSome(client, bytes))
            return;
    std::string body = bytes.substr(head.headLength, head.contentLength);
    WebInterceptedRequest request { *url, head.method, head.headers };
    if (auto answer = WebRequestInterceptor::intercept(request))
        answerIntercepted(client, *answer);
    else
        forward(client, request, body);
}

} // namespace

WebInterceptionProxy& WebInterceptionProxy::shared()
{
    static auto* proxy = new WebInterceptionProxy; // never freed: its threads run until the process ends
    return *proxy;
}

WebInterceptionProxy::WebInterceptionProxy()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listenFd_, 64) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        log("web view: the loopback proxy cannot listen (%@); pages load without interception", std::string(strerror(errno)));
        if (listenFd_ >= 0)
            ::close(listenFd_);
        listenFd_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
    std::thread([this] {
        SignalStack::ensureForCurrentThread();
        acceptLoop();
    }).detach();
}

std::string WebInterceptionProxy::proxyURL() const
{
    return port_ ? "http://127.0.0.1:" + std::to_string(port_) : std::string();
}

void WebInterceptionProxy::acceptLoop()
{
    for (;;) {
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE)
                continue;
            return;
        }
        std::thread([client] {
            SignalStack::ensureForCurrentThread();
            serve(client);
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
        }).detach();
    }
}

} // namespace pf
