// Requests against real server programs: nginx (keep-alive, gzip, TLS) and squid as a proxy.
// Each test is skipped, saying why, when its program is not installed.

#include "net/http/HttpRequest.h"
#include "tests/net/http/HttpTestSupport.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestCertificates.h"

#include "platform/foundation/FileManager.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/TlsContext.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tk::test;

namespace {

// About 4000 near-identical lines, large enough that gzip plainly shrinks it and the tests below
// can tell a compressed response from a plain one.
const std::string kText = [] {
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "line " + std::to_string(i) + " of a text that compresses well\n";
    return text;
}();

// nginx on two free loopback ports (plain and TLS) serving kText as /text.txt, with keep-alive
// and gzip on.
class Nginx {
public:
    // Returns false when nginx cannot be found. Otherwise it writes the document, plus a
    // certificate and key issued by this object's own authority, into the process folder. It then
    // lets the process pick two free ports and start nginx on them.
    bool start()
    {
        std::string program = ServerProcess::findProgram("nginx");
        if (program.empty())
            return false;
        const std::string& dir = process.folder();
        pf::FileManager::createDirectory(dir + "/www", true);
        pf::FileManager::writeContents(dir + "/www/text.txt", pf::dataFromString(kText), false);
        PemPair pair = certificates.serverCertificate({ "localhost" }, { "127.0.0.1" });
        pf::FileManager::writeContents(dir + "/cert.pem", pf::dataFromString(pair.certificate), false);
        pf::FileManager::writeContents(dir + "/key.pem", pf::dataFromString(pair.privateKey), false);
        // The callback gets the chosen ports, records them in port and tlsPort, writes a
        // configuration that uses them, and reports whether the process started.
        return process.startOnFreePorts(2, [&](const std::vector<int>& ports) {
            port = ports[0];
            tlsPort = ports[1];
            // "daemon off" and "master_process off" keep nginx as a single foreground process that
            // the test can own. Every temporary and log path lies inside the folder, so nginx
            // writes nowhere else. "gzip_min_length 1" compresses any text body, and the charset
            // lines add "charset=utf-8" to text/plain responses. "keepalive_requests 100" lets all
            // three requests per scheme share one connection, and /moved redirects with 302 to
            // /text.txt.
            std::string conf = "daemon off; master_process off; worker_processes 1; pid " + dir + "/nginx.pid;\n"
                "error_log " + dir + "/error.log;\n"
                "events { worker_connections 64; }\n"
                "http {\n"
                "  access_log off;\n"
                "  client_body_temp_path " + dir + "/body; proxy_temp_path " + dir + "/proxy; fastcgi_temp_path " + dir + "/fastcgi;\n"
                "  uwsgi_temp_path " + dir + "/uwsgi; scgi_temp_path " + dir + "/scgi;\n"
                "  types { text/plain txt; }\n"
                "  charset utf-8; charset_types text/plain;\n"
                "  keepalive_timeout 30; keepalive_requests 100;\n"
                "  gzip on; gzip_types text/plain; gzip_min_length 1;\n"
                "  server {\n"
                "    listen 127.0.0.1:" + std::to_string(port) + ";\n"
                "    listen 127.0.0.1:" + std::to_string(tlsPort) + " ssl;\n"
                "    ssl_certificate " + dir + "/cert.pem; ssl_certificate_key " + dir + "/key.pem;\n"
                "    root " + dir + "/www;\n"
                "    location = /moved { return 302 /text.txt; }\n"
                "  }\n"
                "}\n";
            pf::FileManager::writeContents(dir + "/nginx.conf", pf::dataFromString(conf), false);
            // "-p" sets the prefix and "-c" the configuration file. "-e" sends early errors to the
            // same error.log that the test prints when start fails.
            return process.start(program, { "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log" }, { port, tlsPort });
        });
    }
    std::string url(const std::string& path, bool secure = false) const
    {
        return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(secure ? tlsPort : port) + path;
    }

    // Holds the authority that issued the nginx certificate; the test must trust it before making
    // https requests.
    TestCertificates certificates;
    ServerProcess process;
    // Both ports stay 0 until start has chosen them.
    int port = 0;
    int tlsPort = 0;
};

// Trusts no certificate in SetUp, because the certificate each test needs comes from the server it
// starts.
class RealServers : public ::testing::Test {
protected:
    void SetUp() override { clearProxyEnvironment(); }
    void TearDown() override
    {
        pf::TlsContext::removeAllTrustedCertificates();
        pf::HttpConnection::closeAllIdleConnections();
    }
};

} // namespace

TEST_F(RealServers, NginxKeepAliveGzipAndTls)
{
    Nginx nginx;
    // Checks before starting, so a missing program skips the test instead of failing it.
    if (ServerProcess::findProgram("nginx").empty())
        GTEST_SKIP() << "nginx is not installed (Debian package nginx-light)";
    // On failure, prints nginx's own error log next to the assertion.
    ASSERT_TRUE(nginx.start()) << nginx.process.readFile("error.log");
    pf::TlsContext::addTrustedCertificate(pf::TlsIdentity::certificateWithPEM(nginx.certificates.authority().certificate));

    // Holds the connection ID of the first request of each scheme; it is set again when the loop
    // reaches https.
    std::int64_t connection = 0;
    for (bool secure : { false, true }) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(secure ? "https " : "http ") + std::to_string(i));
            auto delegate = std::make_shared<RecordingDelegate>();
            // The third request goes to /moved, so it also covers a followed 302 that must still
            // end with the full text on the same connection.
            auto request = HttpRequest::requestWithURL(pf::URL::URLWithString(nginx.url(i == 2 ? "/moved" : "/text.txt", secure)));
            // Request 1 inflates the body as it arrives; requests 0 and 2 inflate it once the body
            // is complete. Either way the response string must equal kText.
            request->setShouldWaitToInflateCompressedResponses(i != 1);
            runRequest(request, delegate);
            ASSERT_EQ(delegate->events.back(), "finished");
            // Compressed for every request, because nginx gzips text/plain of any length with this
            // configuration.
            EXPECT_TRUE(request->isResponseCompressed());
            EXPECT_EQ(request->responseString(), kText);
            // Follows from the "charset=utf-8" that nginx adds to the Content-Type.
            EXPECT_EQ(request->responseEncoding(), pf::Encoding::UTF8);
            EXPECT_TRUE(request->connectionCanBeReused());
            if (i == 0)
                connection = request->connectionID();
            EXPECT_EQ(request->connectionID(), connection); // one kept-alive connection per scheme
        }
    }
}

TEST_F(RealServers, RequestThroughSquid)
{
    std::string squid = ServerProcess::findProgram("squid");
    if (squid.empty() || ServerProcess::findProgram("nginx").empty())
        GTEST_SKIP() << "squid or nginx is not installed (Debian packages squid, nginx-light)";
    Nginx nginx;
    ASSERT_TRUE(nginx.start()) << nginx.process.readFile("error.log");

    // Started as superuser, squid serves as the user its configuration names, which must reach
    // its folder (or it logs to standard error instead, and its log tells a failing test nothing).
    ServerProcess proxy;
    int port = 0;
    const OtherUser user = unprivilegedUser();
    const std::string& dir = proxy.folderReachableBy(user);
    ASSERT_FALSE(dir.empty()) << proxy.folderFailure();
    // The user line is added only when running as superuser; otherwise squid keeps the current
    // user and the line is left out.
    const std::string userLine = ::geteuid() == 0 ? "cache_effective_user " + user.name + "\n" : "";
    const bool started = proxy.startOnFreePorts(1, [&](const std::vector<int>& ports) {
        port = ports[0];
        // "cache deny all" makes every request reach nginx. "http_access allow all" admits the
        // loopback client, and "shutdown_lifetime 0 seconds" lets squid stop without waiting. The
        // pid file, the log and the core dumps all stay in the folder the unprivileged user can
        // reach.
        std::string conf = userLine + "http_port 127.0.0.1:" + std::to_string(port) + "\n"
            "pid_filename " + dir + "/squid.pid\n"
            "cache_log " + dir + "/cache.log\n"
            "access_log none\n"
            "cache deny all\n"
            "http_access allow all\n"
            "coredump_dir " + dir + "\n"
            "shutdown_lifetime 0 seconds\n"
            "workers 1\n";
        pf::FileManager::writeContents(dir + "/squid.conf", pf::dataFromString(conf), false);
        // "-N" keeps squid in the foreground, so the process stays under the test's control.
        return proxy.start(squid, { "-N", "-f", dir + "/squid.conf" }, { port });
    });
    // Some hosts cannot run squid at all; that counts as a skip, with squid's log as the reason,
    // not as a failure of HttpRequest.
    if (!started)
        GTEST_SKIP() << "squid did not start here: " << proxy.readFile("cache.log");

    auto delegate = std::make_shared<RecordingDelegate>();
    auto request = HttpRequest::requestWithURL(pf::URL::URLWithString(nginx.url("/text.txt")));
    // A plain http URL with a proxy host and port set sends the request to squid, which forwards
    // it to nginx.
    request->setProxyHost("127.0.0.1");
    request->setProxyPort(port);
    runRequest(request, delegate);
    ASSERT_EQ(delegate->events.back(), "finished") << proxy.readFile("cache.log");
    EXPECT_EQ(request->responseString(), kText);
    // squid adds a Via header naming itself, which proves the response passed through the proxy.
    EXPECT_NE(request->responseHeaders()["Via"].stringValue().find("squid"), std::string::npos);
}
