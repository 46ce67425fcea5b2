/*
 * Starts the python fake ad server through ServerProcess and reads back the ports it reports. It
 * answers every query by fetching the server's own control paths (/_hits, /_last, /_set and so on)
 * over plain HTTP on port_, so start or startWithTLS must have set port_ first.
 */
#include "tests/support/FakeAdServer.h"

#include "tests/support/LocalFetch.h"
#include "tests/support/TestCertificates.h"

#include <cstdlib>
#include <fstream>

namespace tk::test {

bool FakeAdServer::start() { return launch({}); }

bool FakeAdServer::startWithTLS(const TestCertificates& certificates)
{
    // The certificate and key go to files in the process folder, and the PEM is kept for
    // certificatePEM().
    PemPair pair = certificates.serverCertificate({ "localhost" }, { "127.0.0.1" });
    std::string certificate = process_.folder() + "/server.crt", key = process_.folder() + "/server.key";
    std::ofstream(certificate) << pair.certificate;
    certificatePEM_ = pair.certificate;
    std::ofstream(key) << pair.privateKey;
    // "0" lets the kernel choose the TLS port too.
    return launch({ "0", certificate, key });
}

bool FakeAdServer::launch(const std::vector<std::string>& tlsArguments)
{
    std::string python = ServerProcess::findProgram("python3");
    const char* source = std::getenv("TK_SOURCE_DIR");
    if (python.empty() || !source)
        return false;
    std::string support = std::string(source) + "/tests/support/";
    std::vector<std::string> arguments { support + "fake_ad_server.py", "0", support + "ad-script-v40.js" };
    arguments.insert(arguments.end(), tlsArguments.begin(), tlsArguments.end());
    // The server binds ports of the kernel's choice and names them: the plain one, then the TLS one.
    std::vector<int> ports = process_.startReportingPorts(python, arguments, tlsArguments.empty() ? 1 : 2);
    // When no port is reported, both ports stay 0 and the start returns false.
    port_ = ports.empty() ? 0 : ports[0];
    securePort_ = ports.size() > 1 ? ports[1] : 0;
    return !ports.empty();
}

// std::atoi gives 0 for a reply without a leading number.
int FakeAdServer::downloads() const { return std::atoi(fetch("/_downloads").c_str()); }

std::string FakeAdServer::fetch(const std::string& pathAndQuery) const { return fetchLocal(port_, pathAndQuery); }

int FakeAdServer::hits(const std::string& path) const { return std::atoi(fetch("/_hits?path=" + path).c_str()); }
std::string FakeAdServer::last(const std::string& path) const { return fetch("/_last?path=" + path); }
std::string FakeAdServer::lastSignal(const std::string& path) const { return fetch("/_ms?path=" + path); }
std::string FakeAdServer::lastReport() const { return fetch("/_report"); }
void FakeAdServer::set(const std::string& name, const std::string& value) const { fetch("/_set?" + name + "=" + value); }

} // namespace tk::test
