/*
 * Tests proxy selection. ProxyAutoConfig runs a FindProxyForURL script for a URL and turns its
 * answer string into ProxyDescription entries. ProxySettings picks a proxy from settings named
 * after the usual proxy environment variables and can read them from the environment. The holds
 * helper wraps one expression in a script that answers DIRECT when it is true, so each helper
 * function of the script environment is checked as a boolean. Scripts that fail to load or run
 * come back as PACFileError, and a script fetched over http or from a file routes real streams
 * through a CONNECT proxy and a SOCKS5 proxy.
 */
#include "platform/foundation/Clock.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/NetErrors.h"
#include "platform/net/ProxyAutoConfig.h"
#include "platform/net/ProxySettings.h"
#include "tests/platform/net/StreamTestSupport.h"
#include "tests/support/ConnectProxy.h"
#include "tests/support/Socks5Proxy.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <fstream>

using namespace pf;
using namespace tk::test;

namespace {

// True when the expression holds in a script run for the URL.
bool holds(const std::string& expression, const std::string& url = "http://www.example.com/")
{
    PacResult result = ProxyAutoConfig::proxiesForURLWithScript(url,
        "function FindProxyForURL(url, host) { return (" + expression + ") ? 'DIRECT' : 'PROXY no:1'; }");
    EXPECT_TRUE(result.proxies) << expression << ": " << (result.error ? result.error->localizedDescription() : "");
    // True only for a non-empty list whose first entry is direct; a missing list also gives false,
    // after the EXPECT above has recorded it.
    return result.proxies && !result.proxies->empty() && result.proxies->front().isDirect();
}

} // namespace

TEST(ProxyAutoConfig, HelperFunctions)
{
    // Thursday 2026-01-01, 14:30:00 GMT.
    const double moment = 1767225600.0 + 14 * 3600 + 30 * 60;
    Clock::useVirtualTime(moment);
    // The first call sets virtual time; now() then reads moment plus the clock's offset, and
    // setting moment minus that offset makes now() read exactly moment.
    Clock::useVirtualTime(moment - (Clock::now() - moment)); // whatever offset the clock starts at
    struct Case {
        const char* expression;
        bool expected;
    };
    // These cases rest on that moment: SAT to THU wraps past the week's end and takes in Thursday
    // while FRI to MON does not; DEC to FEB wraps the year; timeRange(22, 15) wraps midnight and
    // takes in hour 14; a range ending 14:29 misses 14:30 while the one ending 14:30:00 holds;
    // shExpMatch treats '.' literally and '?' as one character.
    const std::vector<Case> cases = {
        { "isPlainHostName('www')", true },
        { "isPlainHostName('www.example.com')", false },
        { "dnsDomainIs('www.example.com', '.example.com')", true },
        { "dnsDomainIs('www', '.example.com')", false },
        { "localHostOrDomainIs('www.example.com', 'www.example.com')", true },
        { "localHostOrDomainIs('www', 'www.example.com')", true },
        { "localHostOrDomainIs('www.other.com', 'www.example.com')", false },
        { "localHostOrDomainIs('home', 'www.example.com')", false },
        { "dnsDomainLevels('www') === 0 && dnsDomainLevels('www.example.com') === 2", true },
        { "shExpMatch('http://home.example.com/a/b.html', '*/a/*')", true },
        { "shExpMatch('www.example.com', '*.example.?om')", true },
        { "shExpMatch('www.example.com', '*.example.org')", false },
        { "shExpMatch('a.b', 'a?b') && !shExpMatch('axxb', 'a.b')", true },
        { "isInNet('10.1.2.3', '10.0.0.0', '255.0.0.0')", true },
        { "isInNet('11.1.2.3', '10.0.0.0', '255.0.0.0')", false },
        { "isInNet('192.168.1.200', '192.168.1.128', '255.255.255.128')", true },
        { "isInNet('localhost', '127.0.0.0', '255.0.0.0')", true },
        { "dnsResolve('127.0.0.1') === '127.0.0.1'", true },
        { "isResolvable('localhost')", true },
        { "typeof myIpAddress() === 'string' && myIpAddress().split('.').length === 4", true },
        { "weekdayRange('THU', 'GMT')", true },
        { "weekdayRange('MON', 'FRI', 'GMT')", true },
        { "weekdayRange('FRI', 'MON', 'GMT')", false },
        { "weekdayRange('SAT', 'THU', 'GMT')", true },
        { "dateRange(1, 'GMT')", true },
        { "dateRange(2, 'GMT')", false },
        { "dateRange('JAN', 'GMT')", true },
        { "dateRange(2026, 'GMT')", true },
        { "dateRange('DEC', 'FEB', 'GMT')", true },
        { "dateRange('FEB', 'NOV', 'GMT')", false },
        { "dateRange(1, 'DEC', 2025, 1, 'FEB', 2026, 'GMT')", true },
        { "dateRange(2027, 2030, 'GMT')", false },
        { "timeRange(14, 'GMT')", true },
        { "timeRange(9, 17, 'GMT')", true },
        { "timeRange(15, 17, 'GMT')", false },
        { "timeRange(22, 15, 'GMT')", true },
        { "timeRange(14, 0, 14, 29, 'GMT')", false },
        { "timeRange(14, 0, 0, 14, 30, 0, 'GMT')", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(holds(c.expression), c.expected) << c.expression;
    // Later tests get the real clock back.
    Clock::useRealTime();
}

TEST(ProxyAutoConfig, AnswersBecomeProxyDescriptions)
{
    // Entries are split on ';' with spaces trimmed; one with an unknown keyword or with no port is
    // dropped, so six entries give four, and SOCKS5 becomes kProxyTypeSOCKS.
    auto proxies = ProxyAutoConfig::parseAnswer("PROXY a.example:3128; SOCKS5 127.0.0.1:1080 ;HTTPS s:443; bogus x:1; PROXY nop; DIRECT");
    ASSERT_EQ(proxies.size(), 4u);
    EXPECT_EQ(proxies[0], (ProxyDescription { kProxyTypeHTTP, "a.example", 3128, "" }));
    EXPECT_EQ(proxies[1], (ProxyDescription { kProxyTypeSOCKS, "127.0.0.1", 1080, "" }));
    EXPECT_EQ(proxies[2], (ProxyDescription { kProxyTypeHTTPS, "s", 443, "" }));
    EXPECT_TRUE(proxies[3].isDirect());
    // The dictionary form exposes the port under the key kCFProxyPortNumberKey.
    EXPECT_EQ(proxies[1].dictionary()["kCFProxyPortNumberKey"].intValue(), 1080);
}

TEST(ProxyAutoConfig, ScriptsThatCannotBeReadOrRunAreReported)
{
    struct Case {
        const char* name;
        std::string script;
    };
    // A parse error, a thrown exception, no FindProxyForURL, a non-string answer, and memory
    // growth that must end in an error.
    const std::vector<Case> cases = {
        { "syntax error", "function FindProxyForURL(url, host) { return 'DIRECT' " },
        { "throws", "function FindProxyForURL(url, host) { throw new Error('no'); }" },
        { "no function", "var x = 1;" },
        { "not a string", "function FindProxyForURL(url, host) { return 42; }" },
        { "endless memory", "function FindProxyForURL(url, host) { var a = [], s = 'x'; for (;;) { s = s + s; a.push(s); } }" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacResult result = ProxyAutoConfig::proxiesForURLWithScript("http://a.example/", c.script);
        // A script that fails gives no list at all, unlike an unreadable script below, which gives
        // an empty list.
        EXPECT_FALSE(result.proxies);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->domain, kCFNetworkErrorDomain);
        EXPECT_EQ(result.error->code, NetErrorCode::PACFileError);
    }
    // Unreadable: no proxy (an empty list), with the reason.
    TestServer missing([](TestPeer& peer) {
        if (peer.readRequest())
            peer.send("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    });
    // A missing file, an unsupported scheme, and an http 404.
    for (const std::string& url : { std::string("file:///nonexistent/proxy.pac"), std::string("ftp://x/proxy.pac"), missing.url("/proxy.pac") }) {
        SCOPED_TRACE(url);
        PacResult result = ProxyAutoConfig::proxiesForURL("http://a.example/", url);
        ASSERT_TRUE(result.proxies);
        EXPECT_TRUE(result.proxies->empty());
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, NetErrorCode::PACFileError);
    }
}

TEST(ProxyAutoConfig, ScriptChoosesBetweenAConnectAndASocksProxy)
{
    TestCertificates certificates;
    // The test authority is trusted process-wide until removeAllTrustedCertificates at the end.
    TlsContext::addTrustedCertificate(TlsIdentity::certificateWithPEM(certificates.authority().certificate));
    SSL_CTX* context = certificates.serverContext(certificates.serverCertificate({ "localhost" }, {}));
    // Echoes the request target as the body, so each stream shows the path the origin server saw.
    auto answer = [](TestPeer& peer) {
        while (auto request = peer.readRequest())
            peer.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(request->target.size()) + "\r\n\r\n" + request->target);
    };
    TestServer secure(answer, context);
    SSL_CTX_free(context);
    TestServer plain(answer);
    ConnectProxy connectProxy;
    Socks5Proxy socksProxy;
    // https URLs go to the CONNECT proxy, localhost goes to SOCKS5 with DIRECT as fallback, and
    // everything else goes direct.
    const std::string script = "function FindProxyForURL(url, host) {\n"
                               "  if (url.substring(0, 6) == 'https:') return 'PROXY 127.0.0.1:" + std::to_string(connectProxy.port()) + "';\n"
                               "  if (dnsDomainIs(host, 'localhost')) return 'SOCKS5 127.0.0.1:" + std::to_string(socksProxy.port()) + "; DIRECT';\n"
                               "  return 'DIRECT';\n}\n";
    // The script is fetched over http from a local server, and from a file.
    TestServer scriptServer([&](TestPeer& peer) {
        if (peer.readRequest())
            peer.send("HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " + std::to_string(script.size()) + "\r\n\r\n" + script);
    });
    std::string path = ::testing::TempDir() + "/netlayer-proxy.pac";
    std::ofstream(path) << script;

    // Two script sources times two URLs make four streams: the https one goes through CONNECT
    // twice and the http one through SOCKS5 twice, which the counts below check.
    for (const std::string& scriptURL : { scriptServer.url("/proxy.pac"), "file://" + path }) {
        SCOPED_TRACE(scriptURL);
        for (const std::string& url : { "https://localhost:" + std::to_string(secure.port()) + "/s", "http://localhost:" + std::to_string(plain.port()) + "/p" }) {
            PacResult result = ProxyAutoConfig::proxiesForURL(url, scriptURL);
            ASSERT_TRUE(result.proxies && !result.proxies->empty()) << (result.error ? result.error->localizedDescription() : "");
            auto stream = getStream(url);
            // Only the first proxy of the answer is used.
            stream->setProxy(result.proxies->front());
            StreamRun run;
            runStream(run, stream);
            ASSERT_TRUE(run.ended) << (run.stream->streamError() ? run.stream->streamError()->localizedDescription() : "");
            // Through either proxy the server sees only the path, so the body equals the URL's
            // last segment.
            EXPECT_EQ(run.body, url.substr(url.rfind('/')));
        }
    }
    EXPECT_EQ(connectProxy.requestLines().size(), 2u);
    EXPECT_EQ(socksProxy.destinations().size(), 2u);
    std::remove(path.c_str());
    TlsContext::removeAllTrustedCertificates();
    // Removes the file, the trusted authority and the pooled sockets, so nothing carries into
    // later tests.
    HttpConnection::closeAllIdleConnections();
}

TEST(ProxySettings, EnvironmentVariablesChooseTheProxy)
{
    ProxySettings settings;
    settings.httpProxy = "http://proxy.example:3128";
    settings.httpsProxy = "secure.example:8443";
    settings.allProxy = "socks5h://socks.example";
    settings.noProxy = "localhost, .internal.example, 10.0.0.1:8080";
    struct Case {
        const char* url;
        ProxyDescription expected;
    };
    // noProxy matches a plain name exactly, a leading-dot entry matches the domain and its
    // subdomains but not a name that only ends in the same letters, and a host:port entry matches
    // only that port; an https proxy given without a scheme still parses.
    const std::vector<Case> cases = {
        { "http://www.example.com/", { kProxyTypeHTTP, "proxy.example", 3128, "" } },
        { "https://www.example.com/", { kProxyTypeHTTPS, "secure.example", 8443, "" } },
        { "http://localhost:8000/", {} },
        { "http://a.internal.example/", {} },
        { "http://internal.example/", {} },
        { "http://notinternal.example/", { kProxyTypeHTTP, "proxy.example", 3128, "" } },
        { "http://10.0.0.1:8080/", {} },
        { "http://10.0.0.1:8081/", { kProxyTypeHTTP, "proxy.example", 3128, "" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto proxies = settings.proxiesForURL(c.url);
        ASSERT_EQ(proxies.size(), 1u);
        EXPECT_EQ(proxies[0], c.expected);
    }
    settings.httpProxy.clear();
    // With no http proxy, allProxy is used; its socks5h scheme gives a SOCKS entry, with port 1080
    // when none is given.
    EXPECT_EQ(settings.proxiesForURL("http://www.example.com/")[0], (ProxyDescription { kProxyTypeSOCKS, "socks.example", 1080, "" }));
    // "*" sends every URL direct.
    settings.noProxy = "*";
    EXPECT_TRUE(settings.proxiesForURL("http://www.example.com/")[0].isDirect());
    settings.autoConfigurationURL = "http://wpad.example/wpad.dat";
    // An auto-configuration URL is returned as its own entry even while noProxy is "*".
    EXPECT_EQ(settings.proxiesForURL("http://www.example.com/")[0].type, kProxyTypeAutoConfigurationURL);

    // Variables are read when systemProxySettings is called, not before.
    setenv("http_proxy", "http://from.env:1", 1);
    setenv("NO_PROXY", "skip.example", 1);
    ProxySettings system = ProxySettings::systemProxySettings();
    EXPECT_EQ(system.httpProxy, "http://from.env:1");
    EXPECT_EQ(system.noProxy, "skip.example");
    // The lower-case name wins unless it is empty; every call reads the environment as it is now.
    setenv("https_proxy", "", 1);
    setenv("HTTPS_PROXY", "upper.example:2", 1);
    setenv("all_proxy", "lower.example:3", 1);
    setenv("ALL_PROXY", "upper.example:3", 1);
    system = ProxySettings::systemProxySettings();
    EXPECT_EQ(system.httpsProxy, "upper.example:2");
    // all_proxy is non-empty, so it wins over ALL_PROXY.
    EXPECT_EQ(system.allProxy, "lower.example:3");
    for (const char* name : { "http_proxy", "NO_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        unsetenv(name);
    system = ProxySettings::systemProxySettings();
    EXPECT_EQ(system.httpProxy, "");
    EXPECT_EQ(system.allProxy, "");
    // With every variable unset, the settings name no proxy and URLs go direct.
    EXPECT_TRUE(system.proxiesForURL("http://www.example.com/")[0].isDirect()) << "no proxy named: direct";
}
