#include "platform/web/WebInterceptionProxy.h"
#include "platform/foundation/CLocale.h"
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
#include <deque>
#include <mutex>
#include <thread>

namespace pf {

namespace {

// How long a connection may stay silent before it is dropped.
constexpr int kIdleMilliseconds = 60 * 1000;

// The latest forwarded requests that failed, for the engine to name the reason of its failed load.
// Requests of a page's parts fail here too and are never asked for: only the newest few are kept.
constexpr size_t kFailuresKept = 16;

struct Failures {
    std::mutex mutex;
    std::deque<std::pair<std::string, Error>> list; // (URL without fragment, error), newest last
};

Failures& failures()
{
    static auto* kept = new Failures; // never freed: the proxy's threads may use it until the process ends
    return *kept;
}

std::string withoutFragment(const std::string& url)
{
    return url.substr(0, url.find('#'));
}

void noteFailure(const URL& url, Error error)
{
    std::string key = withoutFragment(url.absoluteString());
    error.userInfo.mutableDictionary().set(kURLErrorFailingURLStringKey, Value(key));
    Failures& kept = failures();
    std::lock_guard lock(kept.mutex);
    kept.list.emplace_back(std::move(key), std::move(error));
    if (kept.list.size() > kFailuresKept)
        kept.list.pop_front();
}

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
        failure = error;
        done = true;
    }
    bool done = false;
    std::optional<Error> failure;

private:
    int fd_;
    bool ok_ = true;
};

// Loads a request the interceptors left alone; its error when the server could not be reached or
// its answer did not arrive whole.
std::optional<Error> forward(int client, const WebInterceptedRequest& intercepted, const std::string& body)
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
    return forwarder->failure;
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

enum class Ending { Close, Reset };

Ending serve(int client)
{
    std::string bytes;
    WebProxyRequestHead head;
    WebProxyRequestHead::Parse state = WebProxyRequestHead::Parse::Incomplete;
    while ((state = WebProxyRequestHead::parse(bytes, head)) == WebProxyRequestHead::Parse::Incomplete)
        if (!readSome(client, bytes))
            return Ending::Close;
    if (state == WebProxyRequestHead::Parse::Malformed) {
        sendAll(client, simpleAnswer(400, "Bad Request", "malformed request"));
        return Ending::Close;
    }
    if (head.method == "CONNECT") {
        tunnel(client, head.target);
        return Ending::Close;
    }
    auto url = URL::URLWithString(head.target);
    if (!url || url->scheme() != "http" || !url->host()) {
        sendAll(client, simpleAnswer(400, "Bad Request", "only absolute http URLs"));
        return Ending::Close;
    }
    while (bytes.size() < head.headLength + head.contentLength)
        if (!readSome(client, bytes))
            return Ending::Close;
    std::string body = bytes.substr(head.headLength, head.contentLength);
    WebInterceptedRequest request { *url, head.method, head.headers };
    if (auto answer = WebRequestInterceptor::intercept(request)) {
        answerIntercepted(client, *answer);
        return Ending::Close;
    }
    // A server that cannot be reached, or whose answer breaks off, gets no made-up answer of ours:
    // the connection is reset, so that the engine fails the load itself (an error page in its
    // place would be a finished load), and the reason is kept for the engine to report. A reset
    // rather than an answer the engine recognises: an answer cut in its body has sent its head
    // already, and a reset fails the load alike before or after it.
    auto failure = forward(client, request, body);
    if (!failure)
        return Ending::Close;
    noteFailure(request.url, *failure);
    return Ending::Reset;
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
        log("web view: the loopback proxy cannot listen (%@); pages load without interception", systemErrorText(errno));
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

std::optional<Error> WebInterceptionProxy::takeFailure(const std::string& url)
{
    auto parsed = URL::URLWithString(withoutFragment(url));
    if (!parsed)
        return std::nullopt;
    std::string key = withoutFragment(parsed->absoluteString());
    Failures& kept = failures();
    std::lock_guard lock(kept.mutex);
    for (auto it = kept.list.rbegin(); it != kept.list.rend(); ++it)
        if (it->first == key) {
            Error error = std::move(it->second);
            kept.list.erase(std::next(it).base());
            return error;
        }
    return std::nullopt;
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
            if (serve(client) == Ending::Reset) {
                linger reset { 1, 0 }; // closing sends a reset: what was not yet delivered is dropped
                ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            } else {
                ::shutdown(client, SHUT_RDWR);
            }
            ::close(client);
        }).detach();
    }
}

} // namespace pf
