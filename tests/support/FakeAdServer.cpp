#include "tests/support/FakeAdServer.h"

#include "tests/support/LocalFetch.h"
#include "tests/support/TestCertificates.h"

#include <cstdlib>
#include <fstream>

namespace tk::test {

bool FakeAdServer::start() { return launch({}, {}); }

bool FakeAdServer::startWithTLS(const TestCertificates& certificates)
{
    PemPair pair = certificates.serverCertificate({ "localhost" }, { "127.0.0.1" });
    std::string certificate = process_.folder() + "/server.crt", key = process_.folder() + "/server.key";
    std::ofstream(certificate) << pair.certificate;
    certificatePEM_ = pair.certificate;
    std::ofstream(key) << pair.privateKey;
    do
        securePort_ = ServerProcess::freePort();
    while (securePort_ == port_ || securePort_ == 0);
    return launch({ std::to_string(securePort_), certificate, key }, { securePort_ });
}

bool FakeAdServer::launch(const std::vector<std::string>& extraArguments, const std::vector<int>& extraPorts)
{
    std::string python = ServerProcess::findProgram("python3");
    const char* source = std::getenv("TK_SOURCE_DIR");
    if (python.empty() || !source)
        return false;
    do
        port_ = ServerProcess::freePort();
    while (port_ == securePort_);
    std::string support = std::string(source) + "/tests/support/";
    std::vector<std::string> arguments { support + "fake_ad_server.py", std::to_string(port_), support + "ad-script-v40.js" };
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<int> ports { port_ };
    ports.insert(ports.end(), extraPorts.begin(), extraPorts.end());
    return process_.start(python, arguments, ports);
}

int FakeAdServer::downloads() const { return std::atoi(fetch("/_downloads").c_str()); }

std::string FakeAdServer::fetch(const std::string& pathAndQuery) const { return fetchLocal(port_, pathAndQuery); }

int FakeAdServer::hits(const std::string& path) const { return std::atoi(fetch("/_hits?path=" + path).c_str()); }
std::string FakeAdServer::last(const std::string& path) const { return fetch("/_last?path=" + path); }
std::string FakeAdServer::lastSignal(const std::string& path) const { return fetch("/_ms?path=" + path); }
std::string FakeAdServer::lastReport() const { return fetch("/_report"); }
void FakeAdServer::set(const std::string& name, const std::string& value) const { fetch("/_set?" + name + "=" + value); }

} // namespace tk::test
