// Several requests needing the same credentials at once: one asks, the others wait in line and
// take the answer from the session store.

#include "net/http/HttpRequest.h"
#include "tests/net/http/HttpTestSupport.h"
#include "tests/support/AuthServer.h"

#include "platform/net/HttpConnection.h"
#include "platform/security/Keychain.h"
#include "platform/security/MemoryKeychainBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

using namespace tk::test;
using pf::test::runMainLoopUntil;
using Scheme = AuthServer::Scheme;

namespace {

constexpr const char* kUser = "ada";
constexpr const char* kPassword = "s3cret-Pa55";

class HttpAuthAskingLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearProxyEnvironment();
        pf::Keychain::setBackend(std::make_shared<pf::MemoryKeychainBackend>());
        clearSessionStores();
    }
    void TearDown() override { pf::HttpConnection::closeAllIdleConnections(); }

    static void clearSessionStores()
    {
        HttpRequest::clearSession();
        for (const auto& entry : HttpRequest::sessionProxyCredentialsStore())
            HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(entry.credentials);
    }

    std::shared_ptr<HttpRequest> makeRequest(const AuthServer& server, bool proxy)
    {
        auto request = HttpRequest::requestWithURL(*pf::URL::URLWithString(proxy ? "http://origin.invalid/line" : server.url("/line")));
        if (proxy) {
            request->setProxyHost("127.0.0.1");
            request->setProxyPort(server.port());
        }
        return request;
    }

    // Starts `count` requests at once, each with its own recording delegate and a block that
    // records being asked for credentials and hands the request to onAsked_.
    void startRequests(const AuthServer& server, bool proxy, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto request = makeRequest(server, proxy);
            HttpRequest* asked = request.get();
            auto ask = [this, asked] {
                asked_.push_back(asked);
                if (onAsked_)
                    onAsked_(*asked);
            };
            if (proxy)
                request->setProxyAuthenticationNeededBlock(ask);
            else
                request->setAuthenticationNeededBlock(ask);
            auto delegate = std::make_shared<RecordingDelegate>();
            request->setDelegate(delegate);
            requests_.push_back(request);
            delegates_.push_back(delegate);
        }
        for (const auto& request : requests_)
            request->startAsynchronous();
    }

    bool allDone() const
    {
        return std::all_of(delegates_.begin(), delegates_.end(), [](const auto& delegate) { return delegate->done; });
    }

    bool asking(size_t asked, int waiting) const
    {
        return asked_.size() == asked && HttpRequest::requestsWaitingForCredentials() == waiting;
    }

    static void supply(HttpRequest& request, bool proxy)
    {
        if (proxy) {
            request.setProxyUsername(kUser);
            request.setProxyPassword(kPassword);
        } else {
            request.setUsername(kUser);
            request.setPassword(kPassword);
        }
        request.retryUsingSuppliedCredentials();
    }

    void reset()
    {
        clearSessionStores();
        requests_.clear();
        delegates_.clear();
        asked_.clear();
        onAsked_ = nullptr;
    }

    std::vector<std::shared_ptr<HttpRequest>> requests_;
    std::vector<std::shared_ptr<RecordingDelegate>> delegates_;
    std::vector<HttpRequest*> asked_;
    std::function<void(HttpRequest&)> onAsked_;
};

struct Location {
    Scheme scheme;
    bool proxy;
};

const Location kLocations[] = { { Scheme::Basic, false }, { Scheme::Digest, false }, { Scheme::Basic, true }, { Scheme::Digest, true } };

} // namespace

TEST_F(HttpAuthAskingLineTest, OneRequestAsksWhileTheOthersWaitForItsAnswer)
{
    for (Location location : kLocations) {
        SCOPED_TRACE(testing::Message() << "scheme " << int(location.scheme) << (location.proxy ? " proxy" : " server"));
        reset();
        AuthServer server(location.scheme, kUser, kPassword, location.proxy);
        startRequests(server, location.proxy, 4);
        // The answer comes only once the other three wait for it.
        ASSERT_TRUE(runMainLoopUntil([&] { return asking(1, 3); }));
        supply(*asked_[0], location.proxy);
        ASSERT_TRUE(runMainLoopUntil([&] { return allDone(); }));
        EXPECT_EQ(asked_.size(), 1u);
        for (const auto& request : requests_) {
            EXPECT_FALSE(request->error());
            EXPECT_EQ(request->responseStatusCode(), 200);
            EXPECT_EQ(request->responseString(), "welcome");
        }
        EXPECT_EQ(server.accepted(), 4);
        EXPECT_EQ(HttpRequest::requestsWaitingForCredentials(), 0);
        pf::HttpConnection::closeAllIdleConnections();
    }
}

// Giving up leaves nothing in the session store: each waiting request is asked in its turn, and
// each fails only after it was asked itself.
TEST_F(HttpAuthAskingLineTest, EachRequestIsAskedInTurnWhenTheAskingOneGivesUp)
{
    for (Location location : { kLocations[0], kLocations[3] }) {
        SCOPED_TRACE(location.proxy ? "proxy" : "server");
        reset();
        AuthServer server(location.scheme, kUser, kPassword, location.proxy);
        // The first answer waits until the others are in line; then every request gives up.
        onAsked_ = [this](HttpRequest& request) {
            if (asked_.size() > 1)
                request.cancelAuthentication();
        };
        startRequests(server, location.proxy, 4);
        ASSERT_TRUE(runMainLoopUntil([&] { return asking(1, 3); }));
        asked_[0]->cancelAuthentication();
        ASSERT_TRUE(runMainLoopUntil([&] { return allDone(); }));
        ASSERT_EQ(asked_.size(), 4u);
        std::set<HttpRequest*> distinct(asked_.begin(), asked_.end());
        EXPECT_EQ(distinct.size(), 4u);
        for (const auto& request : requests_) {
            ASSERT_TRUE(request->error());
            EXPECT_EQ(request->error()->code, AuthenticationErrorType);
        }
        EXPECT_EQ(server.accepted(), 0);
        EXPECT_EQ(HttpRequest::requestsWaitingForCredentials(), 0);
        pf::HttpConnection::closeAllIdleConnections();
    }
}

TEST_F(HttpAuthAskingLineTest, CancelledRequestsLeaveTheLineAndTheOthersCarryOn)
{
    AuthServer server(Scheme::Digest, kUser, kPassword);
    startRequests(server, false, 4);
    ASSERT_TRUE(runMainLoopUntil([&] { return asking(1, 3); }));
    auto indexOf = [&](HttpRequest* request) {
        return size_t(std::find_if(requests_.begin(), requests_.end(), [&](const auto& r) { return r.get() == request; }) - requests_.begin());
    };

    // A waiting request cancelled: it reports the cancellation and leaves the line.
    size_t waiting = indexOf(asked_[0]) == 0 ? 1 : 0;
    requests_[waiting]->cancel();
    ASSERT_TRUE(runMainLoopUntil([&] { return delegates_[waiting]->done; }));
    ASSERT_TRUE(requests_[waiting]->error());
    EXPECT_EQ(requests_[waiting]->error()->code, RequestCancelledErrorType);
    EXPECT_EQ(HttpRequest::requestsWaitingForCredentials(), 2);

    // The asking request cancelled: the next in line asks in its turn.
    size_t first = indexOf(asked_[0]);
    requests_[first]->cancel();
    ASSERT_TRUE(runMainLoopUntil([&] { return asking(2, 1); }));
    ASSERT_TRUE(requests_[first]->error());
    EXPECT_EQ(requests_[first]->error()->code, RequestCancelledErrorType);
    EXPECT_NE(asked_[1], requests_[first].get());
    EXPECT_NE(asked_[1], requests_[waiting].get());

    supply(*asked_[1], false);
    ASSERT_TRUE(runMainLoopUntil([&] { return allDone(); }));
    EXPECT_EQ(asked_.size(), 2u);
    for (size_t i = 0; i < requests_.size(); ++i) {
        if (i == first || i == waiting)
            continue;
        EXPECT_FALSE(requests_[i]->error());
        EXPECT_EQ(requests_[i]->responseStatusCode(), 200);
    }
    EXPECT_EQ(server.accepted(), 2);
    // The cancelled ones each report once.
    EXPECT_EQ(delegates_[first]->events.back(), "failed");
    EXPECT_EQ(delegates_[first]->count("failed"), 1);
    EXPECT_EQ(delegates_[waiting]->count("failed"), 1);
}

// A synchronous request on another thread waits in the same line, on its own thread, and takes
// the answer that an asynchronous request was given.
TEST_F(HttpAuthAskingLineTest, SynchronousRequestWaitsInLineOnItsThread)
{
    for (bool proxy : { false, true }) {
        SCOPED_TRACE(proxy ? "proxy" : "server");
        reset();
        AuthServer server(Scheme::Digest, kUser, kPassword, proxy);
        startRequests(server, proxy, 1);
        ASSERT_TRUE(runMainLoopUntil([&] { return asking(1, 0); }));

        // Nobody would answer it: without the line it would fail at once.
        auto synchronous = makeRequest(server, proxy);
        std::atomic<bool> returned { false };
        std::thread caller([&] {
            synchronous->startSynchronous();
            returned = true;
        });
        bool waited = runMainLoopUntil([&] { return HttpRequest::requestsWaitingForCredentials() == 1; });
        EXPECT_TRUE(waited);
        EXPECT_FALSE(returned);
        supply(*asked_[0], proxy);
        EXPECT_TRUE(runMainLoopUntil([&] { return returned && allDone(); }));
        synchronous->cancel(); // only matters when the request is still waiting after a failure
        caller.join();
        EXPECT_FALSE(synchronous->error());
        EXPECT_EQ(synchronous->responseStatusCode(), 200);
        EXPECT_EQ(requests_[0]->responseStatusCode(), 200);
        EXPECT_EQ(asked_.size(), 1u);
        pf::HttpConnection::closeAllIdleConnections();
    }
}
