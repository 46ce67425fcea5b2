#include "tests/support/FakeAdServer.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tk::test {

bool FakeAdServer::start()
{
    std::string python = ServerProcess::findProgram("python3");
    const char* source = std::getenv("TK_SOURCE_DIR");
    if (python.empty() || !source)
        return false;
    port_ = ServerProcess::freePort();
    std::string support = std::string(source) + "/tests/support/";
    return process_.start(python, { support + "fake_ad_server.py", std::to_string(port_), support + "ad-script-v40.js" }, { port_ });
}

// A plain blocking GET of a control path, apart from the code under test (and with a time cap).
std::string FakeAdServer::fetch(const std::string& pathAndQuery) const
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return "";
    timeval cap { 10, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &cap, sizeof cap);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string request = "GET " + pathAndQuery + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                response.append(buffer, size_t(n));
        }
    }
    ::close(fd);
    size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? "" : response.substr(body + 4);
}

int FakeAdServer::hits(const std::string& path) const { return std::atoi(fetch("/_hits?path=" + path).c_str()); }
std::string FakeAdServer::last(const std::string& path) const { return fetch("/_last?path=" + path); }
std::string FakeAdServer::lastSignal(const std::string& path) const { return fetch("/_ms?path=" + path); }
void FakeAdServer::set(const std::string& name, const std::string& value) const { fetch("/_set?" + name + "=" + value); }

} // namespace tk::test
