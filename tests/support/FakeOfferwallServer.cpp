/*
 * Drives the Python fake offer-wall server. start() runs fake_offerwall_server.py under python3
 * from the folder named by TK_SOURCE_DIR and keeps the first port it reports. Every other method
 * turns its arguments into a GET of a control path ("/_app", "/_set", "/_script", "/_award" and
 * others) on that port through fetchLocal, with each value percent-escaped. So start() must
 * succeed first; until then port_ is 0. The banner helpers build a FakeBannerAd whose URLs point
 * back at this server and script it as the next reply at "/br/v3/req".
 */
#include "tests/support/FakeOfferwallServer.h"

#include "platform/foundation/Strings.h"
#include "tests/support/LocalFetch.h"
#include "tests/support/RunCommand.h"

#include <cstdlib>
#include <fstream>

namespace tk::test {

namespace {
std::string supportFolder()
{
    const char* source = std::getenv("TK_SOURCE_DIR");
    // Empty when TK_SOURCE_DIR is unset; start() tests for that and fails.
    return source ? std::string(source) + "/tests/support/" : "";
}
} // namespace

bool FakeOfferwallServer::start()
{
    std::string python = ServerProcess::findProgram("python3");
    if (python.empty() || supportFolder().empty())
        return false;
    // The server binds ports of the kernel's choice and names them: its own, then the second origin's.
    std::vector<int> ports = process_.startReportingPorts(python, { supportFolder() + "fake_offerwall_server.py", "0" }, 2);
    // Only the server's own port is kept; the second origin's port is asked for later through
    // "/_second".
    port_ = ports.empty() ? 0 : ports[0];
    return !ports.empty();
}

bool FakeOfferwallServer::writeKitSettings(const std::string& homeFolder) const
{
    // Overwrites any existing settings.plist, and all four host keys get the same host:port.
    std::ofstream out(homeFolder + "/settings.plist");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (const char* key : { "offerwallStatHost", "offerwallAdHost", "offerwallWallHost", "offerwallImageHost" })
        out << "<key>" << key << "</key><string>" << host() << "</string>";
    out << "</dict></plist>\n";
    // Flushing turns a failure to open or write the file into false.
    return bool(out.flush());
}

// Gives the answer's body, or "" on any failure; most callers ignore it.
std::string FakeOfferwallServer::control(const std::string& pathAndQuery) const { return fetchLocal(port_, pathAndQuery); }

void FakeOfferwallServer::addApp(const std::string& id, const std::string& secret) const
{
    control("/_app?id=" + escapeQueryValue(id) + "&secret=" + escapeQueryValue(secret));
}

void FakeOfferwallServer::set(const std::string& path, const std::map<std::string, std::string>& fields) const
{
    std::string query = "/_set?path=" + escapeQueryValue(path);
    // A std::map yields its keys in sorted order, so the query lists the fields sorted, not in the
    // caller's order.
    for (const auto& [key, value] : fields)
        query.append("&").append(escapeQueryValue(key)).append("=").append(escapeQueryValue(value));
    control(query);
}

void FakeOfferwallServer::script(const std::string& path, const std::string& body, int status, int times) const
{
    // script, dropNext, scriptSlow, scriptStatus, delay and cutNext all post to "/_script"; they
    // differ only in which of body, status, drop, slow, cut and times they pass. scriptSlow passes
    // no times.
    control("/_script?path=" + escapeQueryValue(path) + "&body=" + escapeQueryValue(body) + "&status=" + std::to_string(status)
            + "&times=" + std::to_string(times));
}

void FakeOfferwallServer::dropNext(const std::string& path, int times) const
{
    control("/_script?path=" + escapeQueryValue(path) + "&drop=1&times=" + std::to_string(times));
}

void FakeOfferwallServer::scriptSlow(const std::string& path, const std::string& body, double seconds) const
{
    // %g writes 0.25 as "0.25" and 2 as "2".
    control("/_script?path=" + escapeQueryValue(path) + "&body=" + escapeQueryValue(body) + "&slow=" + pf::format("%g", seconds));
}

void FakeOfferwallServer::scriptStatus(const std::string& path, int status, int times) const
{
    control("/_script?path=" + escapeQueryValue(path) + "&status=" + std::to_string(status) + "&times=" + std::to_string(times));
}

void FakeOfferwallServer::delay(const std::string& path, double seconds, int times) const
{
    control("/_script?path=" + escapeQueryValue(path) + "&slow=" + pf::format("%g", seconds) + "&times=" + std::to_string(times));
}

void FakeOfferwallServer::cutNext(const std::string& path, int times) const
{
    control("/_script?path=" + escapeQueryValue(path) + "&cut=1&times=" + std::to_string(times));
}

void FakeOfferwallServer::scriptAd(const FakeBannerAd& ad, int times) const { script("/br/v3/req", ad.json(), 200, times); }

FakeBannerAd FakeOfferwallServer::adOpening(int openType, const std::string& target, int adType) const
{
    FakeBannerAd ad;
    ad.seed = FakeBannerAd::freshSeed();
    ad.encrypted = FakeBannerAd::freshEncrypted();
    // The id carries the open type and the fresh "e", so open type 11 with "AE0002" gives
    // "ad-11-AE0002".
    ad.id = "ad-" + std::to_string(openType) + "-" + ad.encrypted;
    ad.adType = adType;
    ad.openType = openType;
    ad.icon = imageURL("icon", 72, 72, "cc3333");
    ad.mark = imageURL("mark", 48, 48, "33cc33");
    // Ad types 1 to 3 get a 640 × 100 content image; any other type gets the
    // "/landing/content.html" page with an empty request URL and mode "ok".
    ad.content = adType >= 1 && adType <= 3 ? imageURL("content", 640, 100, "3333cc") : landingURL("", "ok", "/landing/content.html");
    ad.title = "路摩标题";
    ad.subtitle = "副标题";
    // The script's request() returns this server's "/clicked" URL carrying the ad's id.
    ad.javaScript = clickScriptURL(url("/clicked?ad=" + ad.id));
    ad.target = target;
    ad.images = { imageURL("photo1", 320, 480, "aa8844"), imageURL("photo2", 320, 480, "4488aa") };
    return ad;
}

FakeBannerAd FakeOfferwallServer::scriptAdOpening(int openType, const std::string& target, int adType) const
{
    FakeBannerAd ad = adOpening(openType, target, adType);
    scriptAd(ad);
    return ad;
}

std::string FakeOfferwallServer::imageURL(const std::string& name, int width, int height, const std::string& rgb) const
{
    // The name is escaped, but rgb goes into the query as given.
    return url("/img/" + escapeQueryValue(name) + ".png?w=" + std::to_string(width) + "&h=" + std::to_string(height) + "&rgb=" + rgb);
}

std::string FakeOfferwallServer::landingURL(const std::string& requestURL, const std::string& mode, const std::string& path) const
{
    return url(path + "?req=" + escapeQueryValue(requestURL) + "&mode=" + escapeQueryValue(mode));
}

std::string FakeOfferwallServer::clickScriptURL(const std::string& requestURL) const
{
    return url("/click.js?req=" + escapeQueryValue(requestURL));
}

void FakeOfferwallServer::award(const std::string& uid, const std::string& oid, int points, const std::string& name) const
{
    control("/_award?uid=" + escapeQueryValue(uid) + "&oid=" + escapeQueryValue(oid) + "&points=" + std::to_string(points)
            + "&name=" + escapeQueryValue(name));
}

std::string FakeOfferwallServer::pending(const std::string& uid) const { return control("/_pending?uid=" + escapeQueryValue(uid)); }
std::string FakeOfferwallServer::requests(const std::string& path) const { return control("/_requests?path=" + escapeQueryValue(path)); }
// atoi yields 0 for an empty or non-numeric answer, so a server that does not answer reads as zero
// hits.
int FakeOfferwallServer::hits(const std::string& path) const { return std::atoi(control("/_hits?path=" + escapeQueryValue(path)).c_str()); }

// Gives 0 the same way when the control answer is empty.
int FakeOfferwallServer::secondPort() const { return std::atoi(control("/_second").c_str()); }

std::string FakeOfferwallServer::selfCheck()
{
    std::string python = ServerProcess::findProgram("python3");
    // Reads TK_SOURCE_DIR itself, because the command also needs the tools path; a missing python3
    // or source folder both give "no python3".
    const char* source = std::getenv("TK_SOURCE_DIR");
    if (python.empty() || !source)
        return "no python3";
    std::string output;
    runCommand(python + " " + supportFolder() + "fake_offerwall_server.py --self-check " + source + "/tools/make-codec-vectors.py", output);
    // Trailing line ends are trimmed so the output can be compared with "ok" directly.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

void FakeOfferwallServer::setOpenDataAppCount(int count) const { control("/_opendata?count=" + std::to_string(count)); }

} // namespace tk::test
