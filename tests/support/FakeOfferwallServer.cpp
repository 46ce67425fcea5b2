#include "tests/support/FakeOfferwallServer.h"

#include "tests/support/LocalFetch.h"
#include "tests/support/RunCommand.h"

#include <cstdlib>

namespace tk::test {

namespace {
std::string supportFolder()
{
    const char* source = std::getenv("TK_SOURCE_DIR");
    return source ? std::string(source) + "/tests/support/" : "";
}
} // namespace

bool FakeOfferwallServer::start()
{
    std::string python = ServerProcess::findProgram("python3");
    if (python.empty() || supportFolder().empty())
        return false;
    port_ = ServerProcess::freePort();
    return process_.start(python, { supportFolder() + "fake_offerwall_server.py", std::to_string(port_) }, { port_ });
}

std::string FakeOfferwallServer::control(const std::string& pathAndQuery) const { return fetchLocal(port_, pathAndQuery); }

void FakeOfferwallServer::addApp(const std::string& id, const std::string& secret) const
{
    control("/_app?id=" + escapeQueryValue(id) + "&secret=" + escapeQueryValue(secret));
}

void FakeOfferwallServer::set(const std::string& path, const std::map<std::string, std::string>& fields) const
{
    std::string query = "/_set?path=" + escapeQueryValue(path);
    for (const auto& [key, value] : fields)
        query += "&" + escapeQueryValue(key) + "=" + escapeQueryValue(value);
    control(query);
}

void FakeOfferwallServer::script(const std::string& path, const std::string& body, int status, int times) const
{
    control("/_script?path=" + escapeQueryValue(path) + "&body=" + escapeQueryValue(body) + "&status=" + std::to_string(status)
            + "&times=" + std::to_string(times));
}

void FakeOfferwallServer::dropNext(const std::string& path, int times) const
{
    control("/_script?path=" + escapeQueryValue(path) + "&drop=1&times=" + std::to_string(times));
}

void FakeOfferwallServer::scriptSlow(const std::string& path, const std::string& body, double seconds) const
{
    control("/_script?path=" + escapeQueryValue(path) + "&body=" + escapeQueryValue(body) + "&slow=" + std::to_string(seconds));
}

void FakeOfferwallServer::scriptStatus(const std::string& path, int status, int times) const
{
    control("/_script?path=" + escapeQueryValue(path) + "&status=" + std::to_string(status) + "&times=" + std::to_string(times));
}

void FakeOfferwallServer::award(const std::string& uid, const std::string& oid, int points, const std::string& name) const
{
    control("/_award?uid=" + escapeQueryValue(uid) + "&oid=" + escapeQueryValue(oid) + "&points=" + std::to_string(points)
            + "&name=" + escapeQueryValue(name));
}

std::string FakeOfferwallServer::pending(const std::string& uid) const { return control("/_pending?uid=" + escapeQueryValue(uid)); }
std::string FakeOfferwallServer::requests(const std::string& path) const { return control("/_requests?path=" + escapeQueryValue(path)); }
int FakeOfferwallServer::hits(const std::string& path) const { return std::atoi(control("/_hits?path=" + escapeQueryValue(path)).c_str()); }

std::string FakeOfferwallServer::selfCheck()
{
    std::string python = ServerProcess::findProgram("python3");
    const char* source = std::getenv("TK_SOURCE_DIR");
    if (python.empty() || !source)
        return "no python3";
    std::string output;
    runCommand(python + " " + supportFolder() + "fake_offerwall_server.py --self-check " + source + "/tools/make-codec-vectors.py", output);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

} // namespace tk::test
