// Writes PNG pictures of the login sheet, as the headless host draws it over a request to a
// loopback authentication server, into the folder given as the only argument
// (tools/make-login-snapshots.sh runs it):
//   login-dialog-server.png     a server asking for Basic over http: user and password typed (the
//                               password as dots), the footer saying it travels in the clear;
//   login-dialog-proxy-ntlm.png a proxy asking for NTLM: the domain row, user, password and domain
//                               typed.

#include "net/http/HttpAuthenticationDialog.h"
#include "net/http/HttpRequest.h"
#include "net/http/HttpRequestDelegate.h"
#include "platform/host/HeadlessHost.h"
#include "platform/net/HttpConnection.h"
#include "platform/security/Keychain.h"
#include "platform/security/MemoryKeychainBackend.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/net/http/HttpTestSupport.h"
#include "tests/support/AuthServer.h"
#include "tests/support/ScreenHeight.h"
#include "tests/support/SnapshotFile.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using tk::test::AuthServer;

// Draws the sheet of one request to the server (through it as a proxy when `proxy`), with the
// fields typed in, then cancels it.
bool drawSheet(const std::filesystem::path& folder, const std::string& name, AuthServer::Scheme scheme, bool proxy,
               const std::string& domain)
{
    AuthServer server(scheme, "ada", "s3cret-Pa55", proxy);
    pf::HeadlessHost host;
    host.launch(std::make_shared<pf::ApplicationDelegate>());
    auto window = std::make_shared<pf::Window>();
    window->makeKeyAndVisible();

    auto request = HttpRequest::requestWithURL(*pf::URL::URLWithString(proxy ? "http://intranet.example/report" : server.url("/report")));
    if (proxy) {
        request->setProxyHost("127.0.0.1");
        request->setProxyPort(server.port());
    }
    request->setShouldPresentAuthenticationDialog(true);
    request->setDelegate(std::make_shared<tk::test::RecordingDelegate>());
    request->startAsynchronous();

    std::shared_ptr<HttpAuthenticationDialog> dialog;
    bool shown = tk::test::pollMainLoopUntil([&] {
        host.runPending();
        dialog = HttpAuthenticationDialog::currentDialog();
        return dialog != nullptr;
    });
    if (!shown) {
        std::fprintf(stderr, "%s: no sheet came up\n", name.c_str());
        return false;
    }
    host.advance(pf::ViewController::kModalTransitionDuration + 0.1);
    bool typed = host.typeText("ada") && dialog->passwordField()->becomeFirstResponder() && host.typeText("s3cret-Pa55");
    if (!domain.empty())
        typed = typed && dialog->domainField() && dialog->domainField()->becomeFirstResponder() && host.typeText(domain);
    if (!typed) {
        std::fprintf(stderr, "%s: cannot type into the sheet\n", name.c_str());
        return false;
    }
    host.advance(0.5);
    bool ok = tk::test::writeSnapshotFile(host, folder, name);
    dialog->cancelAuthenticationFromDialog();
    host.advance(pf::ViewController::kModalTransitionDuration + 0.1);
    tk::test::pollMainLoopUntil([&] { return request->isFinished(); });
    pf::HttpConnection::closeAllIdleConnections();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    auto folder = tk::test::snapshotFolder(argc, argv);
    if (!folder)
        return 2;
    const tk::test::ScreenHeight phone(480); // the pictures of docs/images show the 480-point phone
    tk::test::ScratchAppHome home("login-snapshots");
    if (home.path().empty())
        return 1;
    pf::Keychain::setBackend(std::make_shared<pf::MemoryKeychainBackend>());
    tk::test::clearProxyEnvironment();

    bool ok = drawSheet(*folder, "login-dialog-server.png", AuthServer::Scheme::Basic, false, "");
    ok = drawSheet(*folder, "login-dialog-proxy-ntlm.png", AuthServer::Scheme::NTLM, true, "LAB") && ok;
    return ok ? 0 : 1;
}
