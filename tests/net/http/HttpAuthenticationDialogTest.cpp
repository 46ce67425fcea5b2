// The login sheet on the headless host, against the local authentication server: what it shows,
// and what Login and Cancel do to the requests that wait for it.

#include "net/http/HttpAuthenticationDialog.h"
#include "net/http/HttpRequest.h"
#include "tests/net/http/HttpTestSupport.h"
#include "tests/platform/security/SecretServiceSession.h"
#include "tests/support/ApacheServer.h"
#include "tests/support/AuthServer.h"
#include "tests/support/LogCapture.h"

#include "platform/host/HeadlessHost.h"
#include "platform/net/HttpConnection.h"
#include "platform/security/Keychain.h"
#include "platform/security/MemoryKeychainBackend.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

using namespace tk::test;
using Scheme = AuthServer::Scheme;

namespace {

constexpr const char* kUser = "ada";
constexpr const char* kPassword = "s3cret-Pa55";
constexpr const char* kDomain = "LAB";

class HttpAuthenticationDialogTest : public ::testing::Test {
protected:
    // The fixture gives each test a keychain backend held in memory, an empty session credential
    // store and a headless host with one visible key window. The window matters: once it is
    // hidden, the no-window test shows the login failing at once with no sheet.
    void SetUp() override
    {
        // Keeps requests going straight to the local servers, not through a proxy taken from the
        // environment.
        clearProxyEnvironment();
        // A fresh memory backend per test keeps credentials kept by one test from answering
        // another test's challenge; the keyring test replaces it with its own backend.
        pf::Keychain::setBackend(std::make_shared<pf::MemoryKeychainBackend>());
        HttpRequest::clearSession();
        // Proxy entries are removed one by one from their own session store, so a proxy login from
        // an earlier test cannot answer a proxy challenge without a sheet.
        for (const auto& entry : HttpRequest::sessionProxyCredentialsStore())
            HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(entry.credentials);
        host = std::make_unique<pf::HeadlessHost>();
        host->launch(std::make_shared<pf::ApplicationDelegate>());
        window = std::make_shared<pf::Window>();
        window->makeKeyAndVisible();
    }
    // Runs at most eight rounds. Each round cancels the current sheet, which may bring up the next
    // waiting request's sheet, and settle lets that slide finish. The cap keeps a sheet that keeps
    // coming back from hanging teardown.
    void TearDown() override
    {
        // Sheets left open by a failed test are let go with their requests.
        for (int i = 0; i < 8 && (HttpAuthenticationDialog::currentDialog() || !HttpAuthenticationDialog::waitingRequests().empty()); ++i) {
            if (auto dialog = HttpAuthenticationDialog::currentDialog())
                dialog->cancelAuthenticationFromDialog();
            settle();
        }
        // The window goes before the host that shows it, and idle connections are closed last so
        // none outlives this test's servers.
        window.reset();
        host.reset();
        pf::HttpConnection::closeAllIdleConnections();
    }

    // Runs the main loop and the animations until the condition holds (real-time cap).
    bool until(const std::function<bool()>& condition)
    {
        // pollMainLoopUntil gives the real-time cap. runPending in each poll delivers work queued
        // for the main thread, such as request callbacks and sheet presentation, before the
        // condition is read.
        return pollMainLoopUntil([&] {
            host->runPending();
            return condition();
        });
    }
    // Lets the sheet's slide in or out end.
    void settle() { host->advance(pf::ViewController::kModalTransitionDuration + 0.1); }

    std::shared_ptr<HttpRequest> start(const AuthServer& server, bool proxy, const std::shared_ptr<RecordingDelegate>& delegate,
                                       const std::string& path = "/sheet", const std::function<void(HttpRequest&)>& configure = {})
    {
        if (!proxy)
            return start(server.url(path), delegate, configure);
        // The lambda captures server and configure by reference. That holds because the inner
        // start calls it before returning, so both are still alive.
        return start("http://origin.invalid" + path, delegate, [&](HttpRequest& request) {
            request.setProxyHost("127.0.0.1");
            request.setProxyPort(server.port());
            if (configure)
                configure(request);
        });
    }
    std::shared_ptr<HttpRequest> start(const std::string& url, const std::shared_ptr<RecordingDelegate>& delegate,
                                       const std::function<void(HttpRequest&)>& configure = {})
    {
        // The sheet flag and the delegate are set, and configure is run, before startAsynchronous.
        // Settings such as keychain persistence are therefore in place when the first challenge
        // arrives.
        auto request = HttpRequest::requestWithURL(*pf::URL::URLWithString(url));
        request->setShouldPresentAuthenticationDialog(true);
        request->setDelegate(delegate);
        if (configure)
            configure(*request);
        request->startAsynchronous();
        return request;
    }

    // Settles first because a sheet that is still sliding away may still be currentDialog. It then
    // polls until the current sheet belongs to this request, and the second settle lets the
    // presentation end so its fields can take focus. If the cap runs out it returns null after a
    // failed EXPECT, which is why callers ASSERT on the result.
    std::shared_ptr<HttpAuthenticationDialog> waitForSheet(const std::shared_ptr<HttpRequest>& request)
    {
        settle(); // a sheet going away first
        std::shared_ptr<HttpAuthenticationDialog> dialog;
        EXPECT_TRUE(until([&] {
            dialog = HttpAuthenticationDialog::currentDialog();
            // Matches on the request, not just on any sheet: in the queued tests another request's
            // sheet may still be current.
            return dialog && dialog->request() == request;
        })) << "no sheet for the request";
        settle();
        return dialog;
    }

    // Types into the sheet's fields as the user would, then taps Login.
    void typeAndLogin(HttpAuthenticationDialog& dialog, const std::string& user, const std::string& password,
                      const std::string& domain = "")
    {
        // The username field must already have focus when the sheet is up. Text goes to whichever
        // field is first responder, so each field is focused before its text is typed.
        ASSERT_TRUE(dialog.usernameField()->isFirstResponder());
        ASSERT_TRUE(host->typeText(user));
        ASSERT_TRUE(dialog.passwordField()->becomeFirstResponder());
        ASSERT_TRUE(host->typeText(password));
        // Only the two-section sheets (the NTLM cases) are given a domain.
        if (!domain.empty()) {
            ASSERT_TRUE(dialog.domainField()->becomeFirstResponder());
            ASSERT_TRUE(host->typeText(domain));
        }
        // Login is tapped by performing the right bar button's action directly.
        dialog.navigationBar()->topItem()->rightBarButtonItem()->performAction();
    }

    std::unique_ptr<pf::HeadlessHost> host;
    std::shared_ptr<pf::Window> window;
};

} // namespace

TEST_F(HttpAuthenticationDialogTest, TheSheetShowsTheServerItsRealmAndHowThePasswordTravels)
{
    AuthServer server(Scheme::Basic, kUser, kPassword);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto request = start(server, false, delegate);
    auto dialog = waitForSheet(request);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->type(), HttpAuthenticationDialog::ServerLogin);
    auto item = dialog->navigationBar()->topItem();
    // The title is the host alone, without the server's port.
    EXPECT_EQ(item->title(), "127.0.0.1");
    EXPECT_EQ(item->prompt(), "Login to this secure server.");
    EXPECT_EQ(item->leftBarButtonItem()->systemItem(), pf::BarButtonSystemItem::Cancel);
    EXPECT_EQ(item->rightBarButtonItem()->displayTitle(), "Login");
    EXPECT_EQ(item->rightBarButtonItem()->style(), pf::BarButtonItemStyle::Done);
    auto& table = *dialog->tableView();
    EXPECT_EQ(table.numberOfSections(), 1);
    EXPECT_EQ(table.numberOfRowsInSection(0), 2);
    EXPECT_EQ(dialog->tableView_titleForHeaderInSection(table, 0), AuthServer::kRealm);
    // The Basic scheme gets the footer warning that the password is sent in the clear.
    EXPECT_EQ(dialog->tableView_titleForFooterInSection(table, 0), "Password will be sent in the clear.");
    EXPECT_EQ(dialog->usernameField()->placeholder(), "User");
    EXPECT_FALSE(dialog->usernameField()->isSecureTextEntry());
    EXPECT_EQ(dialog->passwordField()->placeholder(), "Password");
    EXPECT_TRUE(dialog->passwordField()->isSecureTextEntry());
    // A Basic sheet has no domain field; in LoginWithEachSchemeGetsThrough, only the two-section
    // NTLM sheets have one.
    EXPECT_FALSE(dialog->domainField());
    EXPECT_EQ(dialog->usernameField()->autocapitalizationType(), pf::TextAutocapitalizationType::None);
    EXPECT_EQ(dialog->usernameField()->autocorrectionType(), pf::TextAutocorrectionType::No);

    // Turned to landscape the prompt goes; back in portrait it returns.
    host->rotate(pf::DeviceOrientation::LandscapeLeft);
    // Advancing virtual time lets the rotation's layout run before the prompt is read.
    host->advance(0.4);
    EXPECT_EQ(item->prompt(), "");
    host->rotate(pf::DeviceOrientation::Portrait);
    host->advance(0.4);
    EXPECT_EQ(item->prompt(), "Login to this secure server.");

    typeAndLogin(*dialog, kUser, kPassword);
    // Shows one bullet per typed character: kPassword has 11 characters, so 11 bullets appear.
    EXPECT_EQ(dialog->passwordField()->displayText(), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    ASSERT_TRUE(until([&] { return delegate->done; }));
    EXPECT_EQ(delegate->count("finished"), 1);
    EXPECT_EQ(request->responseStatusCode(), 200);
    // The successful login leaves exactly one entry in the session store, and the next request
    // below depends on it.
    EXPECT_EQ(HttpRequest::sessionCredentialsStore().size(), 1u);
    settle();
    EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());

    // The session entry answers the next request: no sheet.
    auto again = std::make_shared<RecordingDelegate>();
    auto next = start(server, false, again);
    ASSERT_TRUE(until([&] { return again->done; }));
    EXPECT_EQ(next->responseStatusCode(), 200);
    EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());
}

TEST_F(HttpAuthenticationDialogTest, LoginWithEachSchemeGetsThrough)
{
    // NTLM sheets have two sections, the second holding the domain. The prompt names a proxy
    // server only in the proxy cases.
    struct Case {
        Scheme scheme;
        bool proxy;
        int sections;
        const char* prompt;
    };
    const Case cases[] = {
        { Scheme::Digest, false, 1, "Login to this secure server." },
        { Scheme::NTLM, false, 2, "Login to this secure server." },
        { Scheme::Basic, true, 1, "Login to this secure proxy server." },
        { Scheme::NTLM, true, 2, "Login to this secure proxy server." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << int(c.scheme) << (c.proxy ? " proxy" : " server"));
        // Cleared on each iteration so no entry from the previous case can answer this case's
        // challenge without a sheet.
        HttpRequest::clearSession();
        AuthServer server(c.scheme, kUser, kPassword, c.proxy);
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = start(server, c.proxy, delegate);
        auto dialog = waitForSheet(request);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->type(), c.proxy ? HttpAuthenticationDialog::ProxyLogin : HttpAuthenticationDialog::ServerLogin);
        EXPECT_EQ(dialog->navigationBar()->topItem()->prompt(), c.prompt);
        EXPECT_EQ(dialog->tableView()->numberOfSections(), c.sections);
        if (c.sections == 2) {
            EXPECT_EQ(dialog->domainField()->placeholder(), "Domain");
        }
        // The footer sits under the last section, which is index 1 for the two-section sheets.
        // Only Basic reports that the password is sent in the clear.
        EXPECT_EQ(dialog->tableView_titleForFooterInSection(*dialog->tableView(), c.sections - 1),
                  c.scheme == Scheme::Basic ? "Password will be sent in the clear." : "Password will be sent securely.");
        typeAndLogin(*dialog, kUser, kPassword, c.sections == 2 ? kDomain : "");
        ASSERT_TRUE(until([&] { return delegate->done; }));
        EXPECT_EQ(request->responseStatusCode(), 200);
        if (c.sections == 2) {
            // The typed domain ends up on proxyDomain for a proxy login and on domain for a server
            // login.
            EXPECT_EQ(c.proxy ? request->proxyDomain() : request->domain(), kDomain);
        }
        settle();
    }
}

// Apache's mod_auth_digest (qop=auth, nonce counts checked) takes what is typed into the sheet.
TEST_F(HttpAuthenticationDialogTest, LoginGetsThroughApacheDigest)
{
    if (ApacheServer::program().empty())
        GTEST_SKIP() << "Apache httpd is not installed (/usr/sbin/apache2, Debian package apache2-bin)";
    ApacheServer apache;
    // The server's error log is printed when startup fails, to show why.
    ASSERT_TRUE(apache.start(kUser, kPassword)) << apache.errorLog();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto request = start(apache.url("/digest/one.txt"), delegate);
    auto dialog = waitForSheet(request);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->navigationBar()->topItem()->title(), "127.0.0.1");
    EXPECT_EQ(dialog->tableView_titleForHeaderInSection(*dialog->tableView(), 0), ApacheServer::kRealm);
    EXPECT_EQ(dialog->tableView_titleForFooterInSection(*dialog->tableView(), 0), "Password will be sent securely.");
    typeAndLogin(*dialog, kUser, kPassword);
    ASSERT_TRUE(until([&] { return delegate->done; }));
    // On failure, the error's text and the server log are printed together.
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription() << "\n" << apache.errorLog();
    EXPECT_EQ(request->responseStatusCode(), 200);
    EXPECT_EQ(request->responseString(), "welcome");
    EXPECT_EQ(request->authenticationScheme(), "Digest");
    EXPECT_EQ(HttpRequest::sessionCredentialsStore().size(), 1u);
    settle();
    EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());

    // The next file of the server passes on the session entry, with no sheet.
    auto again = std::make_shared<RecordingDelegate>();
    auto next = start(apache.url("/digest/two.txt"), again);
    // Waits for either outcome, so a sheet that wrongly appears fails the test quickly instead of
    // after the whole cap.
    ASSERT_TRUE(until([&] { return again->done || HttpAuthenticationDialog::currentDialog(); }));
    EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());
    ASSERT_TRUE(until([&] { return again->done; }));
    EXPECT_EQ(next->responseStatusCode(), 200) << apache.errorLog();
}

TEST_F(HttpAuthenticationDialogTest, CancelFailsTheRequestWithTheLoginError)
{
    AuthServer server(Scheme::Basic, kUser, kPassword);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto request = start(server, false, delegate);
    auto dialog = waitForSheet(request);
    ASSERT_TRUE(dialog);
    // The left bar button is the Cancel system item, as the first test checks.
    dialog->navigationBar()->topItem()->leftBarButtonItem()->performAction();
    ASSERT_TRUE(until([&] { return delegate->done; }));
    ASSERT_TRUE(request->error());
    // Cancelling yields code 3, the same code the synchronous and no-window cases produce.
    EXPECT_EQ(request->error()->code, 3);
    EXPECT_EQ(delegate->count("failed"), 1);
    settle();
    EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());
}

TEST_F(HttpAuthenticationDialogTest, AnotherServersSheetFollowsTheFirst)
{
    AuthServer first(Scheme::Basic, kUser, kPassword);
    // The second server runs on another port with different credentials, so the first login cannot
    // serve it.
    AuthServer second(Scheme::Basic, "grace", "hopper-99");
    auto d1 = std::make_shared<RecordingDelegate>();
    auto d2 = std::make_shared<RecordingDelegate>();
    auto r1 = start(first, false, d1);
    auto dialog = waitForSheet(r1);
    ASSERT_TRUE(dialog);
    auto r2 = start(second, false, d2);
    // A queue size of 1 means r2 is waiting for a sheet of its own behind r1's sheet.
    ASSERT_TRUE(until([&] { return HttpAuthenticationDialog::waitingRequests().size() == 1; }));
    EXPECT_EQ(HttpAuthenticationDialog::currentDialog(), dialog) << "one sheet at a time";
    // r2 is not grouped with r1, because the different port makes it a different server.
    EXPECT_EQ(dialog->requestsRequiringTheseCredentials().size(), 1u) << "another port is another server";
    typeAndLogin(*dialog, kUser, kPassword);
    // waitForSheet settles first, so the first sheet finishes leaving before the second is looked
    // for.
    auto next = waitForSheet(r2);
    ASSERT_TRUE(next);
    typeAndLogin(*next, "grace", "hopper-99");
    ASSERT_TRUE(until([&] { return d1->done && d2->done; }));
    EXPECT_EQ(r1->responseStatusCode(), 200);
    EXPECT_EQ(r2->responseStatusCode(), 200);
}

// A request cancelled by its owner while its sheet is up takes the sheet with it, and the next
// waiting request's sheet follows; one cancelled while it waits never gets a sheet.
TEST_F(HttpAuthenticationDialogTest, CancellingARequestTakesItsSheetAwayAndTheNextFollows)
{
    AuthServer first(Scheme::Basic, kUser, kPassword);
    AuthServer second(Scheme::Basic, "grace", "hopper-99");
    AuthServer third(Scheme::Basic, "alan", "turing-12");
    auto d1 = std::make_shared<RecordingDelegate>();
    auto d2 = std::make_shared<RecordingDelegate>();
    auto d3 = std::make_shared<RecordingDelegate>();
    auto r1 = start(first, false, d1);
    auto dialog = waitForSheet(r1);
    ASSERT_TRUE(dialog);
    auto r2 = start(second, false, d2);
    auto r3 = start(third, false, d3);
    // Both r2 and r3 are queued behind r1's sheet.
    ASSERT_TRUE(until([&] { return HttpAuthenticationDialog::waitingRequests().size() == 2; }));

    // A request cancelled while it waits drops out of the queue (2 to 1) and leaves the current
    // sheet as it is.
    r2->cancel();
    ASSERT_TRUE(until([&] { return d2->done && HttpAuthenticationDialog::waitingRequests().size() == 1; }));
    EXPECT_EQ(HttpAuthenticationDialog::currentDialog(), dialog);

    r1->cancel();
    // The request's failure and its sheet's leaving reach the main thread one after the other: the
    // sheet slides away as virtual time moves only once it has begun to.
    auto leaving = [&] {
        auto presenter = dialog->presentingViewController();
        return !presenter || presenter->isInTransition();
    };
    // d1->done alone is not enough, because the sheet's dismissal arrives as a separate
    // main-thread item.
    ASSERT_TRUE(until([&] { return d1->done && leaving(); })) << "the cancelled request's sheet stayed";
    // A cancel from the request's owner yields the cancelled code, not the login code 3 that
    // Cancel on the sheet gives.
    EXPECT_EQ(r1->error()->code, RequestCancelledErrorType);
    auto next = waitForSheet(r3);
    ASSERT_TRUE(next);
    // r3 was the last request in the queue, so once its sheet is up the queue is empty.
    EXPECT_TRUE(HttpAuthenticationDialog::waitingRequests().empty());
    typeAndLogin(*next, "alan", "turing-12");
    ASSERT_TRUE(until([&] { return d3->done; }));
    EXPECT_EQ(r3->responseStatusCode(), 200);
    settle();
    EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());
}

TEST_F(HttpAuthenticationDialogTest, TwoRequestsOfOneServerShareOneSheet)
{
    AuthServer server(Scheme::Basic, kUser, kPassword);
    auto d1 = std::make_shared<RecordingDelegate>();
    auto d2 = std::make_shared<RecordingDelegate>();
    // Same server, different paths: one realm, so both requests need the same credentials.
    auto r1 = start(server, false, d1, "/a");
    auto dialog = waitForSheet(r1);
    ASSERT_TRUE(dialog);
    auto r2 = start(server, false, d2, "/b");
    // The second waits in the request's own line (not for a sheet of its own).
    ASSERT_TRUE(until([&] { return HttpRequest::requestsWaitingForCredentials() == 1; }));
    // r2 never joins the dialog's queue, so no second sheet is shown for it.
    EXPECT_TRUE(HttpAuthenticationDialog::waitingRequests().empty());
    typeAndLogin(*dialog, kUser, kPassword);
    ASSERT_TRUE(until([&] { return d1->done && d2->done; }));
    EXPECT_EQ(r1->responseStatusCode(), 200);
    EXPECT_EQ(r2->responseStatusCode(), 200);
    settle();
    EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());
}

TEST_F(HttpAuthenticationDialogTest, WithNoWindowOrOnTheMainThreadSynchronouslyTheLoginFailsAtOnce)
{
    AuthServer server(Scheme::Basic, kUser, kPassword);
    {
        // A synchronous start with no main loop running fails with code 3 and shows no sheet.
        auto request = HttpRequest::requestWithURL(*pf::URL::URLWithString(server.url("/sync")));
        request->setShouldPresentAuthenticationDialog(true);
        request->startSynchronous();
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code, 3);
    }
    window->setHidden(true);
    // Hiding the only window leaves the application with none, which is the no-window condition.
    ASSERT_TRUE(pf::Application::sharedApplication().windows().empty());
    auto delegate = std::make_shared<RecordingDelegate>();
    auto request = start(server, false, delegate);
    ASSERT_TRUE(until([&] { return delegate->done; }));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, 3);
    // The asynchronous request also fails without ever presenting a sheet.
    EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());
}

// Kept credentials go to the desktop's secret store: here a gnome-keyring daemon of the test's own
// on a private session bus (skipped, saying why, when it cannot run).
TEST_F(HttpAuthenticationDialogTest, AWrongPasswordAsksAgainAndKeptCredentialsAreAKeyringItemThatNeedsNoSheet)
{
    // Skips, with the reason, when no secret service can run.
    REQUIRE_SECRET_SERVICE();
    // Stored items then go to the session's keyring instead of memory, so the keyring can be
    // searched and its files scanned below.
    auto keyring = pf::test::SecretServiceSession::shared().backend();
    pf::Keychain::setBackend(keyring);
    // Capture starts before any request, so every log line from the logins is checked below.
    LogCapture log;
    AuthServer server(Scheme::Digest, kUser, kPassword);
    // Passed as configure, so persistence is set before the request starts.
    auto keep = [](HttpRequest& request) { request.setUseKeychainPersistence(true); };
    auto delegate = std::make_shared<RecordingDelegate>();
    auto request = start(server, false, delegate, "/kept", keep);
    auto dialog = waitForSheet(request);
    ASSERT_TRUE(dialog);
    typeAndLogin(*dialog, kUser, "wrong");
    // The server refuses: the sheet comes up again, empty, for the same request.
    std::shared_ptr<HttpAuthenticationDialog> again;
    settle(); // the first sheet slides away
    ASSERT_TRUE(until([&] {
        again = HttpAuthenticationDialog::currentDialog();
        // The retry must be a new dialog object, not the first sheet still leaving.
        return again && again != dialog;
    })) << "done " << delegate->done << ", waiting " << HttpAuthenticationDialog::waitingRequests().size() << ", current "
        << (HttpAuthenticationDialog::currentDialog() == dialog) << ", error " << (request->error() ? request->error()->code : 0);
    settle();
    EXPECT_EQ(again->request(), request);
    // The retry sheet does not carry over the refused password.
    EXPECT_EQ(again->passwordField()->text(), "");
    // The refusal alone does not finish the request; it waits for the second login.
    EXPECT_FALSE(delegate->done);
    typeAndLogin(*again, kUser, kPassword);
    ASSERT_TRUE(until([&] { return delegate->done; }));
    EXPECT_EQ(request->responseStatusCode(), 200);
    settle();

    // One password item in the keyring (beside the note of the space's default user), with the
    // password that passed (not the refused one).
    auto passwordItems = [&] {
        // Lists every item and keeps only those whose service starts with the credential prefix,
        // so other items in the keyring are not counted.
        std::vector<pf::KeychainItem> items, passwords;
        EXPECT_EQ(keyring->findAll("", items), pf::KeychainStatus::Success);
        for (const auto& item : items)
            if (item.service.rfind("org.tiskaverun.credential ", 0) == 0)
                passwords.push_back(item);
        return passwords;
    };
    auto kept = passwordItems();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].account, kUser);
    pf::Data secret;
    // Reads the stored secret back, to show that it is the accepted password, not "wrong".
    ASSERT_EQ(keyring->find(kept[0].service, kept[0].account, nullptr, &secret), pf::KeychainStatus::Success);
    EXPECT_EQ(pf::stringFromData(secret), kPassword);
    // Looks up by host, port, protocol and realm; these are the same four values used to remove
    // the entry at the end.
    auto saved = HttpRequest::savedCredentialsForHost_port_protocol_realm("127.0.0.1", server.port(), "http", AuthServer::kRealm);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->user, kUser);
    EXPECT_EQ(saved->password, kPassword);

    // A new session (nothing in memory) passes on the keyring's item, with no sheet.
    HttpRequest::clearSession();
    auto next = std::make_shared<RecordingDelegate>();
    auto second = start(server, false, next, "/kept", keep);
    // Same either-outcome wait as the digest test: a sheet appearing here fails at once.
    ASSERT_TRUE(until([&] { return next->done || HttpAuthenticationDialog::currentDialog(); }));
    EXPECT_FALSE(HttpAuthenticationDialog::currentDialog()) << "the kept credentials answer";
    ASSERT_TRUE(until([&] { return next->done; }));
    EXPECT_EQ(second->responseStatusCode(), 200);

    // The password is in no log line, and on disk only encrypted.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    auto scan = pf::test::SecretServiceSession::shared().scanFilesFor(kPassword);
    // holding lists files that contain the plain password. front() only runs when the failure
    // message is built, which is when holding is not empty.
    EXPECT_TRUE(scan.holding.empty()) << scan.holding.front();
    // Requiring at least one scanned file keeps an empty holding list from passing vacuously.
    EXPECT_GT(scan.files, 0u) << "the keyring wrote its file";

    // Removing the saved credentials must also delete the keyring item, which the next line
    // checks.
    HttpRequest::removeCredentialsForHost_port_protocol_realm("127.0.0.1", server.port(), "http", AuthServer::kRealm);
    EXPECT_TRUE(passwordItems().empty());
}

// The keyboard insets the table, and the footer that says how the password travels is scrolled
// into sight above it (the NTLM proxy sheet, with its domain section, is the tallest).
TEST_F(HttpAuthenticationDialogTest, TheKeyboardInsetsTheTableAndLeavesTheFooterInSight)
{
    // Runs a short Basic server sheet, then the NTLM proxy sheet with its extra section.
    for (bool ntlmProxy : { false, true }) {
        SCOPED_TRACE(ntlmProxy ? "NTLM proxy" : "Basic server");
        AuthServer server(ntlmProxy ? Scheme::NTLM : Scheme::Basic, kUser, kPassword, ntlmProxy);
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = start(server, ntlmProxy, delegate);
        auto dialog = waitForSheet(request);
        ASSERT_TRUE(dialog);
        const auto& table = dialog->tableView();
        // The keyboard frame is 320 by 216 with its top at 480 − 216 = 264, the bottom 216 points
        // of a 480-high area.
        const double keyboardTop = 480 - 216;
        auto info = pf::Value::makeDictionary({ { pf::kKeyboardFrameEndUserInfoKey, pf::stringFromRect(pf::Rect(0, keyboardTop, 320, 216)) } });
        // The notification is posted directly, and the checks follow at once with no main-loop
        // run, so the dialog must apply the inset while handling it.
        pf::NotificationCenter::defaultCenter().postNotification({ pf::kKeyboardWillShowNotification, nullptr, info });
        EXPECT_EQ(table->contentInset().bottom, 216);
        EXPECT_EQ(table->scrollIndicatorInsets().bottom, 216);
        const pf::Rect footer = table->rectForSection(table->numberOfSections() - 1);
        // With the keyboard 216 high, the footer's bottom minus the scroll offset must fit within
        // bounds height − 216.
        EXPECT_LE(footer.maxY() - table->contentOffset().y, table->bounds().height() - 216) << "the keyboard covers the footer";
        // Scrolling the footer into sight must not move the content above its top.
        EXPECT_GE(table->contentOffset().y, 0);
        // Cancelled directly and then settled, so the next pass starts with no sheet.
        dialog->cancelAuthenticationFromDialog();
        ASSERT_TRUE(until([&] { return delegate->done; }));
        settle();
    }
}
