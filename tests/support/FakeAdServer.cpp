#include "tests/support/FakeAdServer.h"

#include "tests/support/LocalFetch.h"

#include <cstdlib>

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

std::string FakeAdServer::fetch(const std::string& pathAndQuery) const { return fetchLocal(port_, pathAndQuery); }

int FakeAdServer::hits(const std::string& path) const { return std::atoi(fetch("/_hits?path=" + path).c_str()); }
std::string FakeAdServer::last(const std::string& path) const { return fetch("/_last?path=" + path); }
std::string FakeAdServer::lastSignal(const std::string& path) const { return fetch("/_ms?path=" + path); }
void FakeAdServer::set(const std::string& name, const std::string& value) const { fetch("/_set?" + name + "=" + value); }

} // namespace tk::test
