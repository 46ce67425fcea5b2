#include "net/http/HttpRequest.h"
#include "net/http/HttpAuthenticationDialog.h"
#include "net/http/HttpRequestPrivate.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/NetURL.h"
#include "platform/security/CredentialStorage.h"
#include "platform/security/ProtectionSpace.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <map>

using namespace http_request_internal;

// ============================================================================================
// Authentication: credentials sent before any challenge, the answer to a 401 or 407, the session
// stores, permanent credentials, and asking the delegate
// ============================================================================================

namespace {

// Retries that re-send the same credentials without asking anyone. A server that keeps answering
// with a fresh challenge (a Digest nonce marked stale each time, say) would otherwise keep the
// request going for ever.
constexpr int kMaxAuthenticationAttempts = 5;

pf::HttpAuthCredentials authCredentials(const Value& credentials)
{
    return { credentials[HttpAuthenticationUsernameKey].stringValue(), credentials[HttpAuthenticationPasswordKey].stringValue(),
        credentials[HttpAuthenticationAccountDomainKey].stringValue() };
}

pf::HttpAuthResponse authResponse(const pf::HttpMessage& response)
{
    return { response.statusCode(), response.headers().fields() };
}

// The origin's "host:port" when the request reaches it through an HTTP proxy's tunnel (https
// through an HTTP proxy), else nothing. The proxy then sees only the CONNECT for that target, so
// its credentials answer the CONNECT and not the request inside the tunnel.
std::optional<std::string> tunnelTarget(const std::optional<pf::URL>& url, const std::string& proxyHost, int proxyPort,
    const std::string& proxyType)
{
    auto parsed = url ? pf::NetURL::parse(url->absoluteString()) : std::nullopt;
    if (!parsed || proxyHost.empty() || proxyPort == 0 || proxyType == pf::kProxyTypeSOCKS)
        return std::nullopt;
    pf::ConnectionTarget target { parsed->scheme, parsed->host, parsed->effectivePort(), { pf::kProxyTypeHTTP, proxyHost, proxyPort, "" }, {} };
    if (!target.tunnelsThroughHttpProxy())
        return std::nullopt;
    return target.authority();
}

pf::ProtectionSpace serverSpace(const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    return pf::ProtectionSpace(host, port, protocol, realm, pf::kAuthenticationMethodDefault);
}

pf::ProtectionSpace proxySpace(const std::string& host, int port, const std::string& realm)
{
    return pf::ProtectionSpace::proxy(host, port, pf::kProtectionSpaceHTTPProxy, realm, pf::kAuthenticationMethodDefault);
}

// Held from the moment a request looks for credentials until it has applied some, started asking
// or joined the line of a request already asking. Asynchronous requests all run on the one network
// thread, so for them it never blocks: holding a request back while another asks is the asking
// lines' job (below). It orders the network thread against synchronous requests on their callers'
// threads, so that a request cannot miss both an answer being stored and the line it should wait in.
pf::RecursiveLock& askingLock()
{
    static auto* lock = new pf::RecursiveLock;
    return *lock;
}

// Of several requests that need the same credentials (one protection space: the server's scheme,
// host, port and realm, or the proxy), one asks its delegate, queue or block while the others wait
// in that space's line. When the asking request has its answer, fails or goes away, every waiting
// request looks again: the answer is in the session store by then, or the first of them asks in
// its turn and the rest wait again.
struct WaitingRequest {
    const HttpRequest* request; // identity only
    std::weak_ptr<HttpRequest> handle;
    // Where the request runs (the network thread, or a synchronous request's caller) and in which mode.
    std::shared_ptr<pf::RunLoop> loop;
    std::string mode;
    // Keeps the loop waiting, rather than returning at once for lack of sources, while the request
    // has neither stream nor timer.
    pf::RunLoop::SourceId keepAlive;
};

// Has a waiting request run `block` on its own loop (in its mode), and lets its loop go.
void resumeOnItsLoop(const WaitingRequest& waiting, std::function<void()> block)
{
    waiting.loop->perform(std::move(block), { waiting.mode });
    waiting.loop->removeKeepAliveSource(waiting.keepAlive);
}

struct AskingLine {
    std::uint64_t turn = 0; // the asking request's turn; 0 when nobody asks
    const HttpRequest* asker = nullptr;
    std::vector<WaitingRequest> waiting;
};

struct AskingLines {
    std::mutex lock; // taken after askingLock when both are held; nothing done under it takes it again
    std::map<std::string, AskingLine> lines;
    std::uint64_t turnsGiven = 0;
};

AskingLines& askingLines()
{
    static auto* lines = new AskingLines;
    return *lines;
}

} // namespace

// Ends its turn when it goes; not copyable, so that only one object ends it.
struct HttpRequest::AskingTurn {
    AskingTurn(std::string line, std::uint64_t turn) : line(std::move(line)), turn(turn) { }
    AskingTurn(const AskingTurn&) = delete;
    AskingTurn& operator=(const AskingTurn&) = delete;
    ~AskingTurn() { endAskingTurn(line, turn); }

    const std::string line;
    const std::uint64_t turn;
};

struct HttpRequest::AuthenticationSide {
    std::shared_ptr<pf::HttpAuthentication>& authentication;
    Credentials& credentials;
    std::string& scheme;
    std::optional<std::string>& realm;
    int& retryCount;
};

HttpRequest::AuthenticationSide HttpRequest::authenticationSide(bool proxy)
{
    if (proxy)
        return { proxyAuthentication_, proxyCredentials_, proxyAuthenticationScheme_, proxyAuthenticationRealm_, proxyAuthenticationRetryCount_ };
    return { requestAuthentication_, requestCredentials_, authenticationScheme_, authenticationRealm_, authenticationRetryCount_ };
}

void HttpRequest::applyAuthorizationHeader()
{
    if (!shouldPresentCredentialsBeforeChallenge_)
        return;
    std::optional<SessionCredentials> session;
    if (useSessionPersistence_)
        session = findSessionAuthenticationCredentials();
    if (!username_.empty() && !password_.empty() && domain_.empty()) {
        if (!session || session->authenticationScheme == pf::kAuthenticationMethodBasic)
            addBasicAuthenticationHeaderWithUsername_andPassword(username_, password_);
    }
    if (session && !httpHeaderKey(requestHeaders_, "Authorization") && session->credentials) {
        if (session->authentication) {
            auto value = session->authentication->authorizationForRequest(authCredentials(*session->credentials), requestMethod_, authorizationTarget());
            if (value)
                request_->setHeaderField(session->authentication->authorizationHeaderName(), *value);
            else
                removeAuthenticationCredentialsFromSessionStore(session->credentials);
        } else {
            const Value& credentials = *session->credentials;
            addBasicAuthenticationHeaderWithUsername_andPassword(credentials[HttpAuthenticationUsernameKey].stringValue(),
                credentials[HttpAuthenticationPasswordKey].stringValue());
        }
    }
    if (useSessionPersistence_) {
        if (auto proxy = findSessionProxyAuthenticationCredentials(); proxy && proxy->authentication && proxy->credentials) {
            auto tunnel = tunnelTarget(url_, proxyHost_, proxyPort_, proxyType_);
            auto value = proxy->authentication->authorizationForRequest(authCredentials(*proxy->credentials),
                tunnel ? "CONNECT" : requestMethod_, tunnel ? *tunnel : authorizationTarget());
            if (value)
                request_->setHeaderField(proxy->authentication->authorizationHeaderName(), *value);
            else
                removeProxyAuthenticationCredentialsFromSessionStore(proxy->credentials);
        }
    }
}

void HttpRequest::addBasicAuthenticationHeaderWithUsername_andPassword(const std::string& user, const std::string& password)
{
    addRequestHeader_value("Authorization", "Basic " + base64forData(pf::dataFromString(user + ":" + password)));
}

// The request target as it goes on the wire: absolute through an HTTP proxy (plain http only;
// https tunnels), else the path and query.
std::string HttpRequest::authorizationTarget() const
{
    if (!url_)
        return "/";
    bool viaProxy = !proxyHost_.empty() && proxyPort_ != 0 && proxyType_ != pf::kProxyTypeSOCKS;
    if (viaProxy && pf::lowercaseASCII(url_->scheme()) == "http")
        return url_->absoluteString();
    std::string target = url_->percentEncodedPath().empty() ? "/" : url_->percentEncodedPath();
    if (auto query = url_->query())
        target += "?" + *query;
    return target;
}

void HttpRequest::attemptToApplyCredentialsAndResume()
{
    auto keep = self();
    Locked lock(cancelledLock_);
    if (error_ || cancelled_)
        return;
    if (authenticationNeeded_ == 2) {
        attemptToApplyProxyCredentialsAndResume();
        return;
    }
    resumeAfterChallenge(false);
}

void HttpRequest::attemptToApplyProxyCredentialsAndResume()
{
    auto keep = self();
    Locked lock(cancelledLock_);
    if (error_ || cancelled_)
        return;
    resumeAfterChallenge(true);
}

void HttpRequest::resumeAfterChallenge(bool proxy)
{
    // A request that was asking has its answer now: its turn ends when this step is over (after
    // the answer went into the session store), unless it asks again below.
    std::shared_ptr<AskingTurn> previousTurn = std::move(askingTurn_);
    leaveAskingLine();
    AuthenticationSide side = authenticationSide(proxy);
    const char* applyFailure = proxy ? "Failed to apply proxy credentials to request" : "Failed to apply credentials to request";
    if (!side.authentication) {
        if (responseHeader_)
            side.authentication = pf::HttpAuthentication::createFromResponse(authResponse(*responseHeader_));
        if (!side.authentication) {
            cancelLoad();
            failWithError(makeError(InternalErrorWhileApplyingCredentialsType, "Failed to get authentication object from response headers"));
            return;
        }
        side.scheme = side.authentication->method();
    }
    side.realm.reset();
    if (!side.authentication->requiresAccountDomain())
        side.realm = side.authentication->realm();

    if (!side.authentication->isValid()) {
        std::optional<Error> invalid = side.authentication->error();
        side.authentication.reset();
        if (invalid && invalid->domain == pf::kHttpStreamErrorDomain
            && (invalid->code == pf::HttpAuthErrorCode::BadUserName || invalid->code == pf::HttpAuthErrorCode::BadPassword)) {
            Locked asking(askingLock());
            if (side.credentials) {
                if (proxy)
                    removeProxyAuthenticationCredentialsFromSessionStore(side.credentials);
                else
                    removeAuthenticationCredentialsFromSessionStore(side.credentials);
                side.credentials.reset();
            }
            if (error_ || cancelled_)
                return;
            if (useSessionPersistence_ && applySessionCredentials(proxy)) {
                startRequest();
                return;
            }
            lastActivityTime_.reset();
            if (askOrWaitInLine(proxy))
                return; // waits for retryUsingSuppliedCredentials or cancelAuthentication, or in line
        }
        cancelLoad();
        failWithError(authenticationError());
        return;
    }

    cancelLoad();
    if (side.credentials) {
        bool ntlm = side.scheme == pf::kAuthenticationMethodNTLM;
        if (side.retryCount >= kMaxAuthenticationAttempts || (ntlm && side.retryCount == 2)) {
            failWithError(authenticationError());
            return;
        }
        if (!(ntlm && side.retryCount > 1) && applySideCredentials(proxy, side.credentials)) {
            startRequest();
            return;
        }
        failWithError(makeError(InternalErrorWhileApplyingCredentialsType, applyFailure));
        return;
    }
    if (!side.authentication->requiresUsernameAndPassword()) {
        // Every scheme this layer speaks needs a user name and password; a request is never left
        // waiting for nothing.
        failWithError(authenticationError());
        return;
    }
    Locked asking(askingLock());
    if (error_ || cancelled_)
        return;
    if (useSessionPersistence_ && applySessionCredentials(proxy)) {
        startRequest();
        return;
    }
    Credentials found = findSideCredentials(proxy);
    if (!found) {
        if (askOrWaitInLine(proxy))
            return;
        failWithError(authenticationError());
        return;
    }
    if (applySideCredentials(proxy, found))
        startRequest();
    else
        failWithError(makeError(InternalErrorWhileApplyingCredentialsType, applyFailure));
}

// Applies a matching session entry's credentials (taking the entry's authentication object when
// the request has none of its own).
bool HttpRequest::applySessionCredentials(bool proxy)
{
    auto entry = proxy ? findSessionProxyAuthenticationCredentials() : findSessionAuthenticationCredentials();
    if (!entry || !entry->credentials)
        return false;
    AuthenticationSide side = authenticationSide(proxy);
    if (!side.authentication)
        side.authentication = entry->authentication;
    return applySideCredentials(proxy, entry->credentials);
}

bool HttpRequest::applyCredentials(Credentials credentials)
{
    return applySideCredentials(false, std::move(credentials));
}

bool HttpRequest::applyProxyCredentials(Credentials credentials)
{
    return applySideCredentials(true, std::move(credentials));
}

bool HttpRequest::applySideCredentials(bool proxy, Credentials credentials)
{
    AuthenticationSide side = authenticationSide(proxy);
    side.retryCount++;
    if (!credentials || !side.authentication || !request_)
        return false;
    auto tunnel = proxy ? tunnelTarget(url_, proxyHost_, proxyPort_, proxyType_) : std::nullopt;
    auto value = side.authentication->authorizationForRequest(authCredentials(*credentials), tunnel ? "CONNECT" : requestMethod_,
        tunnel ? *tunnel : authorizationTarget());
    if (!value) {
        if (proxy)
            removeProxyAuthenticationCredentialsFromSessionStore(credentials);
        else
            removeAuthenticationCredentialsFromSessionStore(credentials);
        return false;
    }
    request_->setHeaderField(side.authentication->authorizationHeaderName(), *value);
    if (useKeychainPersistence_) {
        if (proxy)
            saveProxyCredentialsToKeychain(credentials);
        else
            saveCredentialsToKeychain(credentials);
    }
    if (useSessionPersistence_) {
        SessionCredentials entry;
        entry.authentication = side.authentication;
        entry.credentials = credentials;
        entry.authenticationScheme = side.scheme;
        if (proxy) {
            entry.host = proxyHost_;
            entry.port = proxyPort_;
            storeProxyAuthenticationCredentialsInSessionStore(std::move(entry));
        } else {
            entry.url = url_;
            entry.authenticationRealm = side.realm;
            storeAuthenticationCredentialsInSessionStore(std::move(entry));
        }
    }
    side.credentials = std::move(credentials);
    return true;
}

HttpRequest::Credentials HttpRequest::findCredentials()
{
    return findSideCredentials(false);
}

HttpRequest::Credentials HttpRequest::findProxyCredentials()
{
    return findSideCredentials(true);
}

HttpRequest::Credentials HttpRequest::findSideCredentials(bool proxy)
{
    AuthenticationSide side = authenticationSide(proxy);
    std::optional<std::string> domain;
    if (side.authentication && side.authentication->requiresAccountDomain())
        domain = proxy ? proxyDomain_ : domain_;
    const std::string& ownUser = proxy ? proxyUsername_ : username_;
    const std::string& ownPassword = proxy ? proxyPassword_ : password_;
    auto found = [](const std::string& user, const std::string& password) { return !user.empty() && !password.empty(); };
    std::string user;
    std::string password;
    if (!proxy && url_ && url_->user() && url_->password()) {
        user = *url_->user();
        password = *url_->password();
    }
    if (!found(user, password)) {
        if (auto main = mainRequest()) {
            user = proxy ? main->proxyUsername_ : main->username_;
            password = proxy ? main->proxyPassword_ : main->password_;
        }
    }
    if (!found(user, password)) {
        user = ownUser;
        password = ownPassword;
    }
    if (!found(user, password) && url_) {
        std::optional<pf::Credential> saved;
        const std::string realm = side.realm.value_or("");
        if (proxy)
            saved = savedCredentialsForProxy_port_protocol_realm(proxyHost_, proxyPort_, url_->scheme(), realm);
        else if (useKeychainPersistence_)
            saved = savedCredentialsForHost_port_protocol_realm(url_->host().value_or(""), url_->port().value_or(0), url_->scheme(), realm);
        if (saved) {
            user = saved->user;
            password = saved->password;
        }
    }
    if (!found(user, password))
        return nullptr;
    return makeCredentials(user, password, domain);
}

std::optional<HttpRequest::SessionCredentials> HttpRequest::findSessionAuthenticationCredentials()
{
    if (!url_)
        return std::nullopt;
    Locked lock(shared().sessionCredentialsLock);
    auto realmMatches = [&](const SessionCredentials& entry) {
        return responseStatusCode_ == 0 || !entry.authenticationRealm || entry.authenticationRealm == authenticationRealm_;
    };
    for (const auto& entry : shared().sessionCredentials)
        if (entry.url && entry.url->absoluteString() == url_->absoluteString() && realmMatches(entry))
            return entry;
    for (const auto& entry : shared().sessionCredentials) {
        if (!entry.url || entry.url->host() != url_->host() || entry.url->scheme() != url_->scheme())
            continue;
        bool samePort = (!entry.url->port() && !url_->port()) || (url_->port() && entry.url->port() == url_->port());
        if (samePort && realmMatches(entry))
            return entry;
    }
    return std::nullopt;
}

std::optional<HttpRequest::SessionCredentials> HttpRequest::findSessionProxyAuthenticationCredentials()
{
    Locked lock(shared().sessionCredentialsLock);
    for (const auto& entry : shared().sessionProxyCredentials)
        if (entry.host == proxyHost_ && entry.port == proxyPort_)
            return entry;
    return std::nullopt;
}

std::vector<HttpRequest::SessionCredentials> HttpRequest::sessionCredentialsStore()
{
    Locked lock(shared().sessionCredentialsLock);
    return shared().sessionCredentials;
}

std::vector<HttpRequest::SessionCredentials> HttpRequest::sessionProxyCredentialsStore()
{
    Locked lock(shared().sessionCredentialsLock);
    return shared().sessionProxyCredentials;
}

namespace {

// Stores an entry, dropping any entry holding the same credentials dictionary first.
void storeInSessionStore(std::vector<HttpRequest::SessionCredentials>& store, HttpRequest::SessionCredentials entry)
{
    std::erase_if(store, [&](const HttpRequest::SessionCredentials& e) {
        return e.credentials == entry.credentials || (e.credentials && entry.credentials && *e.credentials == *entry.credentials);
    });
    store.push_back(std::move(entry));
}

// Removes the first entry holding that very credentials dictionary.
void removeFromSessionStore(std::vector<HttpRequest::SessionCredentials>& store, const HttpRequest::Credentials& credentials)
{
    auto it = std::find_if(store.begin(), store.end(), [&](const HttpRequest::SessionCredentials& e) { return e.credentials == credentials; });
    if (it != store.end())
        store.erase(it);
}

} // namespace

void HttpRequest::storeAuthenticationCredentialsInSessionStore(SessionCredentials entry)
{
    Locked lock(shared().sessionCredentialsLock);
    storeInSessionStore(shared().sessionCredentials, std::move(entry));
}

void HttpRequest::storeProxyAuthenticationCredentialsInSessionStore(SessionCredentials entry)
{
    Locked lock(shared().sessionCredentialsLock);
    storeInSessionStore(shared().sessionProxyCredentials, std::move(entry));
}

void HttpRequest::removeAuthenticationCredentialsFromSessionStore(const Credentials& credentials)
{
    Locked lock(shared().sessionCredentialsLock);
    removeFromSessionStore(shared().sessionCredentials, credentials);
}

void HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(const Credentials& credentials)
{
    Locked lock(shared().sessionCredentialsLock);
    removeFromSessionStore(shared().sessionProxyCredentials, credentials);
}

void HttpRequest::saveCredentialsToKeychain(const Credentials& credentials)
{
    if (!credentials || !url_)
        return;
    pf::Credential credential { (*credentials)[HttpAuthenticationUsernameKey].stringValue(),
        (*credentials)[HttpAuthenticationPasswordKey].stringValue(), pf::CredentialPersistence::Permanent };
    saveCredentials_forHost_port_protocol_realm(credential, url_->host().value_or(""), url_->port().value_or(0), url_->scheme(),
        authenticationRealm_.value_or(""));
}

void HttpRequest::saveProxyCredentialsToKeychain(const Credentials& credentials)
{
    if (!credentials)
        return;
    pf::Credential credential { (*credentials)[HttpAuthenticationUsernameKey].stringValue(),
        (*credentials)[HttpAuthenticationPasswordKey].stringValue(), pf::CredentialPersistence::Permanent };
    saveCredentials_forProxy_port_realm(credential, proxyHost_, proxyPort_, proxyAuthenticationRealm_.value_or(""));
}

void HttpRequest::saveCredentials_forHost_port_protocol_realm(const pf::Credential& credential, const std::string& host, int port,
    const std::string& protocol, const std::string& realm)
{
    pf::CredentialStorage::shared().setDefaultCredential(credential, serverSpace(host, port, protocol, realm));
}

void HttpRequest::saveCredentials_forProxy_port_realm(const pf::Credential& credential, const std::string& host, int port,
    const std::string& realm)
{
    pf::CredentialStorage::shared().setDefaultCredential(credential, proxySpace(host, port, realm));
}

std::optional<pf::Credential> HttpRequest::savedCredentialsForHost_port_protocol_realm(const std::string& host, int port,
    const std::string& protocol, const std::string& realm)
{
    return pf::CredentialStorage::shared().defaultCredentialForProtectionSpace(serverSpace(host, port, protocol, realm));
}

std::optional<pf::Credential> HttpRequest::savedCredentialsForProxy_port_protocol_realm(const std::string& host, int port,
    const std::string&, const std::string& realm)
{
    // A proxy's space is named by its host, port and kind; the protocol of the request through it
    // does not enter.
    return pf::CredentialStorage::shared().defaultCredentialForProtectionSpace(proxySpace(host, port, realm));
}

void HttpRequest::removeCredentialsForHost_port_protocol_realm(const std::string& host, int port, const std::string& protocol,
    const std::string& realm)
{
    auto space = serverSpace(host, port, protocol, realm);
    if (auto credential = pf::CredentialStorage::shared().defaultCredentialForProtectionSpace(space))
        pf::CredentialStorage::shared().removeCredential(*credential, space);
}

void HttpRequest::removeCredentialsForProxy_port_realm(const std::string& host, int port, const std::string& realm)
{
    auto space = proxySpace(host, port, realm);
    if (auto credential = pf::CredentialStorage::shared().defaultCredentialForProtectionSpace(space))
        pf::CredentialStorage::shared().removeCredential(*credential, space);
}

bool HttpRequest::willAskDelegateForCredentials()
{
    return willAskDelegate(false);
}

bool HttpRequest::willAskDelegateForProxyCredentials()
{
    return willAskDelegate(true);
}

bool HttpRequest::willAskDelegate(bool proxy)
{
    std::shared_ptr<HttpRequestDelegate> asked = delegate_.lock();
    if (!asked)
        asked = queue_;
    bool answers = asked && (proxy ? asked->answersProxyAuthenticationNeeded() : asked->answersAuthenticationNeeded());
    if (!answers && !(proxy ? proxyAuthenticationNeededBlock_ : authenticationNeededBlock_))
        return false;
    auto keep = self();
    // In this request's mode too: a synchronous request on the main thread runs the main loop in
    // its own mode while it waits for the answer.
    pf::RunLoop::main().perform([keep, proxy] { keep->askDelegate(proxy); }, requestLoopModes());
    return true;
}

void HttpRequest::askDelegateForCredentials()
{
    askDelegate(false);
}

void HttpRequest::askDelegateForProxyCredentials()
{
    askDelegate(true);
}

void HttpRequest::askDelegate(bool proxy)
{
    std::shared_ptr<HttpRequestDelegate> asked;
    Block block;
    {
        Locked lock(cancelledLock_);
        asked = delegate_.lock();
        if (!asked)
            asked = queue_;
        block = proxy ? proxyAuthenticationNeededBlock_ : authenticationNeededBlock_;
    }
    if (asked && (proxy ? asked->answersProxyAuthenticationNeeded() : asked->answersAuthenticationNeeded())) {
        if (proxy)
            asked->proxyAuthenticationNeededForRequest(*this);
        else
            asked->authenticationNeededForRequest(*this);
    } else if (block) {
        block();
    }
}

bool HttpRequest::showAuthenticationDialog()
{
    return showDialog(shouldPresentAuthenticationDialog_);
}

bool HttpRequest::showProxyAuthenticationDialog()
{
    return showDialog(shouldPresentProxyAuthenticationDialog_);
}

// Has the login sheet shown on the main thread. A synchronous request on the main thread never
// shows it: its wait runs only the request's own run-loop mode, so the sheet could not be
// answered. With no window to show it on, the answer is no as well (from another thread the sheet
// finds that out on the main thread and cancels the login there).
bool HttpRequest::showDialog(bool wanted)
{
    if (!wanted)
        return false;
    if (pf::RunLoop::isMainThread()) {
        if (runLoopMode_ == HttpRequestRunLoopMode || pf::Application::sharedApplication().windows().empty())
            return false;
        HttpAuthenticationDialog::presentAuthenticationDialogForRequest(self());
        return true;
    }
    pf::RunLoop::main().perform([keep = self()] { HttpAuthenticationDialog::presentAuthenticationDialogForRequest(keep); });
    return true;
}

// Called holding askingLock. Asks for this side's credentials, or joins the line when another
// request is already asking for the same ones. True when the request now waits for an answer;
// false when there is nobody to ask.
bool HttpRequest::askOrWaitInLine(bool proxy)
{
    const bool synchronous = runLoopMode_ == HttpRequestRunLoopMode;
    // A synchronous request on the main thread cannot wait in line: the answer it waits for is
    // asked for on that very thread. It asks for itself.
    const bool mayWait = !(synchronous && pf::RunLoop::isMainThread());
    const std::string name = askingLineName(proxy);
    {
        std::lock_guard lock(askingLines().lock);
        AskingLine& line = askingLines().lines[name];
        if (line.turn != 0 && line.asker != this && mayWait) {
            auto loop = pf::RunLoop::currentShared();
            line.waiting.push_back({ this, self(), loop, runLoopMode_, loop->addKeepAliveSource(runLoopMode_) });
            waitingInLine_ = true;
        } else if (willAskDelegate(proxy) || (proxy ? showProxyAuthenticationDialog() : showAuthenticationDialog())) {
            if (line.turn == 0 || line.asker == this) {
                line.turn = ++askingLines().turnsGiven;
                line.asker = this;
                askingTurn_ = std::make_shared<AskingTurn>(name, line.turn);
            }
        } else {
            if (line.turn == 0 && line.waiting.empty())
                askingLines().lines.erase(name);
            return false;
        }
    }
    // The request is not complete while it waits (a synchronous caller keeps waiting, and it can
    // be cancelled); it has no stream and no status timer, so nothing times it out or fails it
    // meanwhile.
    destroyReadStream();
    complete_ = false;
    // Its pooled connection was marked free when the response ended, and another request may take
    // it while this one waits: the request picks a connection afresh when it resumes.
    Locked pool(shared().connectionsLock);
    connectionInfo_.reset();
    return true;
}

std::string HttpRequest::askingLineName(bool proxy) const
{
    if (proxy)
        return pf::format("proxy %@:%d", proxyHost_, proxyPort_);
    if (!url_)
        return "server";
    return pf::format("server %@://%@:%d %@", pf::lowercaseASCII(url_->scheme()), url_->host().value_or(""), url_->port().value_or(0),
        authenticationRealm_.value_or(""));
}

// Gives up this request's turn (waking the requests in its line) and its place in a line.
void HttpRequest::leaveAskingLine()
{
    askingTurn_.reset();
    if (!waitingInLine_)
        return;
    waitingInLine_ = false;
    std::vector<WaitingRequest> left;
    {
        std::lock_guard lock(askingLines().lock);
        for (auto it = askingLines().lines.begin(); it != askingLines().lines.end();) {
            auto& waiting = it->second.waiting;
            auto mine = std::stable_partition(waiting.begin(), waiting.end(), [&](const WaitingRequest& w) { return w.request != this; });
            left.insert(left.end(), mine, waiting.end());
            waiting.erase(mine, waiting.end());
            if (it->second.turn == 0 && waiting.empty())
                it = askingLines().lines.erase(it);
            else
                ++it;
        }
    }
    // A synchronous request's caller waits on its own loop for the request to complete: the loop
    // is woken so that it sees this.
    for (const WaitingRequest& waiting : left)
        resumeOnItsLoop(waiting, [] { });
}

void HttpRequest::endAskingTurn(const std::string& name, std::uint64_t turn)
{
    std::vector<WaitingRequest> woken;
    {
        std::lock_guard lock(askingLines().lock);
        auto it = askingLines().lines.find(name);
        if (it == askingLines().lines.end() || it->second.turn != turn)
            return;
        woken = std::move(it->second.waiting);
        askingLines().lines.erase(it);
    }
    for (const WaitingRequest& waiting : woken) {
        resumeOnItsLoop(waiting, [handle = waiting.handle] {
            if (auto request = handle.lock())
                request->lookAgainForCredentials();
        });
    }
}

void HttpRequest::lookAgainForCredentials()
{
    Locked lock(cancelledLock_);
    if (!waitingInLine_)
        return; // it left the line meanwhile (cancelled, failed or resumed otherwise)
    waitingInLine_ = false;
    attemptToApplyCredentialsAndResume();
}

int HttpRequest::requestsWaitingForCredentials()
{
    std::lock_guard lock(askingLines().lock);
    size_t count = 0;
    for (const auto& [name, line] : askingLines().lines)
        count += line.waiting.size();
    return int(count);
}

void HttpRequest::retryUsingSuppliedCredentials()
{
    auto keep = self();
    requestLoop().perform([keep] {
        bool haveMessage;
        {
            Locked lock(keep->cancelledLock_);
            haveMessage = keep->request_.has_value();
        }
        if (haveMessage)
            keep->attemptToApplyCredentialsAndResume();
        else
            keep->main();
    }, requestLoopModes());
}

void HttpRequest::cancelAuthentication()
{
    auto keep = self();
    requestLoop().perform([keep] { keep->failAuthentication(); }, requestLoopModes());
}

void HttpRequest::failAuthentication()
{
    auto keep = self();
    Locked lock(cancelledLock_);
    if (complete_ && error_)
        return;
    // The stream kept for the answer is let go (its connection stays pooled when reusable).
    cancelLoad();
    failWithError(authenticationError());
}
