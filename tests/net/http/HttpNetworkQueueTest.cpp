/*
 * Exercises HttpNetworkQueue against local scripted servers, driving the main loop until the queue
 * reports that it has finished. The queue accepts only HttpRequest operations and starts suspended
 * until go(). It forwards each request's start, finish and failure, and its own completion, to
 * selectors bound to QueueDelegate. Its progress totals count one unit per request, or real body
 * bytes with accurate progress, where a HEAD probe sizes each download. Further tests check that
 * one failure cancels the rest, that a copy keeps the settings but not the counts, and that
 * progress shares are reset only for requests flagged to ask for it.
 */
#include "net/http/HttpException.h"
#include "net/http/HttpFormDataRequest.h"
#include "net/http/HttpNetworkQueue.h"
#include "tests/net/http/HttpTestSupport.h"

#include "platform/net/HttpConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tk::test;

namespace {

// Records what the queue forwards through its selectors.
class QueueDelegate : public HttpRequestDelegate {
public:
    std::vector<HttpRequest*> started, finished, failed;
    int queueFinished = 0;
    // Stays -1 until the queue finishes, then holds requestsCount() at that moment; the tests
    // expect 0, so requests have left the queue before the finish callback fires.
    int countWhenQueueFinished = -1;

    void onStarted(HttpRequest& r) { started.push_back(&r); }
    void onFinished(HttpRequest& r) { finished.push_back(&r); }
    void onFailed(HttpRequest& r) { failed.push_back(&r); }
    void onQueueFinished(HttpNetworkQueue& q)
    {
        ++queueFinished;
        countWhenQueueFinished = q.requestsCount();
    }
};

// Every progress value a progress delegate was given.
struct ProgressRecorder : HttpProgressDelegate {
    std::vector<float> values;
    void setProgress(float value) override { values.push_back(value); }
};

class HttpNetworkQueueTest : public ::testing::Test {
protected:
    // Proxy variables from the environment would otherwise route requests meant for the local test
    // servers through a proxy.
    void SetUp() override { clearProxyEnvironment(); }
    // Drops pooled keep-alive connections so none of them reach into the next test's servers.
    void TearDown() override { pf::HttpConnection::closeAllIdleConnections(); }

    // Every queue built here forwards all four callbacks to the fixture's single delegate_, which
    // later checks read.
    std::shared_ptr<HttpNetworkQueue> queueWithDelegate()
    {
        auto q = HttpNetworkQueue::queue();
        q->setDelegate(delegate_);
        q->setRequestDidStartSelector(pf::Selector<HttpRequest&>(delegate_, &QueueDelegate::onStarted));
        q->setRequestDidFinishSelector(pf::Selector<HttpRequest&>(delegate_, &QueueDelegate::onFinished));
        q->setRequestDidFailSelector(pf::Selector<HttpRequest&>(delegate_, &QueueDelegate::onFailed));
        q->setQueueDidFinishSelector(pf::Selector<HttpNetworkQueue&>(delegate_, &QueueDelegate::onQueueFinished));
        return q;
    }

    std::shared_ptr<QueueDelegate> delegate_ = std::make_shared<QueueDelegate>();
};

} // namespace

TEST_F(HttpNetworkQueueTest, OnlyRequestsCanBeAdded)
{
    auto q = HttpNetworkQueue::queue();
    try {
        q->addOperation(std::make_shared<pf::Operation>());
        FAIL() << "a plain operation was accepted";
    } catch (const HttpException& exception) {
        EXPECT_EQ(exception.name(), "AttemptToAddInvalidRequest");
        EXPECT_STREQ(exception.what(), "Attempted to add an object that was not an HttpRequest to an HttpNetworkQueue");
    }
    // A null operation is refused in the same way as a non-request.
    EXPECT_THROW(q->addOperation(nullptr), HttpException);
    EXPECT_EQ(q->requestsCount(), 0);
    EXPECT_EQ(q->operationCount(), 0u);
    // A HEAD operation that is not a request is ignored.
    q->addHEADOperation(std::make_shared<pf::Operation>());
    EXPECT_EQ(q->operationCount(), 0u);
}

// Three requests on a suspended queue must not start until go(). Without accurate progress each
// request adds 1 to both totals, so 3 downloaded units out of 3 take the progress to 1.0.
TEST_F(HttpNetworkQueueTest, RunsItsRequestsAfterGoAndAddsUpTheirProgress)
{
    ScriptedServer server([](const ReceivedRequest& r, int) { return httpResponse(200, "OK", "body of " + r.target); });
    auto q = queueWithDelegate();
    auto progress = std::make_shared<RecordingDelegate>();
    q->setDownloadProgressDelegate(progress);
    q->setUploadProgressDelegate(progress);
    EXPECT_TRUE(q->isSuspended());
    EXPECT_EQ(q->maxConcurrentOperationCount(), 4);

    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (const char* path : { "/a", "/b", "/c" }) {
        requests.push_back(HttpRequest::requestWithURL(server.URL(path)));
        q->addOperation(requests.back());
    }
    // Without accurate progress every request counts as one unit each way.
    EXPECT_EQ(q->requestsCount(), 3);
    EXPECT_EQ(q->totalBytesToDownload(), 3u);
    EXPECT_EQ(q->totalBytesToUpload(), 3u);
    EXPECT_EQ(requests[0]->queue(), q);

    // Returns after the 0.3 s limit when the condition never holds; the check that follows expects
    // the server to have seen nothing.
    pf::test::runMainLoopUntil([&] { return !server.requests().empty(); }, 0.3);
    EXPECT_TRUE(server.requests().empty()) << "a suspended queue started a request";

    q->go();
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return delegate_->queueFinished > 0; }));
    EXPECT_EQ(delegate_->finished.size(), 3u);
    EXPECT_EQ(delegate_->started.size(), 3u);
    EXPECT_TRUE(delegate_->failed.empty());
    EXPECT_EQ(delegate_->queueFinished, 1);
    EXPECT_EQ(delegate_->countWhenQueueFinished, 0);
    EXPECT_EQ(q->bytesDownloadedSoFar(), 3u);
    EXPECT_FLOAT_EQ(progress->lastProgress, 1.0f);
    for (const auto& r : requests)
        EXPECT_EQ(r->responseString(), "body of " + r->url()->path());
}

// With accurate progress the upload total is the sum of the bodies: the form encodes to
// "key=value" (9 bytes), plus 10 raw bytes, giving 19.
TEST_F(HttpNetworkQueueTest, AccurateProgressCountsTheBodies)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "ok"); });
    auto q = queueWithDelegate();
    q->setShowAccurateProgress(true);
    auto form = HttpFormDataRequest::requestWithURL(server.URL("/form"));
    // The value comes first and the key second, which is why the encoded body reads "key=value".
    form->addPostValue_forKey("value", "key");
    auto plain = HttpRequest::requestWithURL(server.URL("/plain"));
    plain->appendPostData(pf::dataFromString("0123456789"));
    q->addOperation(form);
    q->addOperation(plain);
    EXPECT_EQ(q->totalBytesToUpload(), std::uint64_t(std::string("key=value").size() + 10));
    // Adding a request to an accurate queue passes the flag on to that request.
    EXPECT_TRUE(form->showAccurateProgress());
    q->go();
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return delegate_->queueFinished > 0; }));
    EXPECT_EQ(delegate_->finished.size(), 2u);
    EXPECT_EQ(q->bytesUploadedSoFar(), q->totalBytesToUpload());
    auto received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    for (const auto& r : received)
        EXPECT_TRUE(r.body == "key=value" || r.body == "0123456789") << r.body;
}

// The dropping server takes the first request and answers nothing, so that request fails with a
// connection error while the other two are held by the slow server. The queue must then cancel
// them, report no finished request, and zero its totals.
TEST_F(HttpNetworkQueueTest, OneFailureCancelsTheOthers)
{
    std::atomic<bool> release { false };
    // Holds its answer until the end of the test, so the two requests are still loading when the
    // first one fails.
    ScriptedServer slow([&](const ReceivedRequest&, int) {
        // The 10 s cap ends the wait on its own if release is never set.
        auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!release && std::chrono::steady_clock::now() < cap)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return httpResponse(200, "OK", "late");
    });
    TestServer dropping([](TestPeer& peer) { peer.readRequest(); });

    auto q = queueWithDelegate();
    auto failing = HttpRequest::requestWithURL(*pf::URL::URLWithString(dropping.url("/fail")));
    auto second = HttpRequest::requestWithURL(slow.URL("/2"));
    auto third = HttpRequest::requestWithURL(slow.URL("/3"));
    q->addOperation(failing);
    q->addOperation(second);
    q->addOperation(third);
    q->go();
    bool ended = pf::test::runMainLoopUntil([&] { return delegate_->queueFinished > 0; });
    // Set before the assertion so the slow handler returns even when the wait timed out, instead
    // of holding the server for the full cap.
    release = true;
    ASSERT_TRUE(ended);

    // The failing request is reported exactly once, not once more when the others are cancelled.
    EXPECT_EQ(std::count(delegate_->failed.begin(), delegate_->failed.end(), failing.get()), 1);
    EXPECT_EQ(failing->error()->code, ConnectionFailureErrorType);
    for (const auto& r : { second, third }) {
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code, RequestCancelledErrorType);
    }
    EXPECT_TRUE(delegate_->finished.empty());
    EXPECT_EQ(delegate_->queueFinished, 1);
    EXPECT_EQ(delegate_->countWhenQueueFinished, 0);
    EXPECT_EQ(q->totalBytesToDownload(), 0u) << "cancelling zeroes the counts";
}

// The copy shares the delegate and its selectors and keeps every flag and the userInfo. It starts
// with no operations, a zero download total and a suspended state, even though the original was
// given a total of 5.
TEST_F(HttpNetworkQueueTest, ACopyKeepsTheSettingsButNotTheCounts)
{
    auto q = queueWithDelegate();
    q->setShouldCancelAllRequestsOnFailure(false);
    q->setShowAccurateProgress(true);
    q->setUserInfo(pf::Value::makeDictionary({ { "k", "v" } }));
    q->setTotalBytesToDownload(5);
    auto copy = q->copy();
    EXPECT_EQ(copy->delegate(), delegate_);
    EXPECT_EQ(copy->requestDidFinishSelector().receiver(), delegate_.get());
    EXPECT_TRUE(copy->queueDidFinishSelector().answers());
    EXPECT_FALSE(copy->shouldCancelAllRequestsOnFailure());
    EXPECT_TRUE(copy->showAccurateProgress());
    EXPECT_EQ(copy->userInfo()["k"], pf::Value("v"));
    EXPECT_EQ(copy->totalBytesToDownload(), 0u);
    EXPECT_EQ(copy->operationCount(), 0u);
    EXPECT_TRUE(copy->isSuspended());

    // reset() drops the delegate and all selectors and leaves the queue suspended again.
    q->reset();
    EXPECT_EQ(q->delegate(), nullptr);
    EXPECT_FALSE(q->requestDidFinishSelector().isSet());
    EXPECT_TRUE(q->isSuspended());
}

// Adding a request resets the queue's share of a direction only when the request asks for it
// (and then clears its flag): the download share with accurate progress, the upload share with or
// without it.
TEST_F(HttpNetworkQueueTest, ProgressSharesAreResetOnlyForRequestsThatAskForIt)
{
    // The pointers to members let one body drive either direction: the setter for the queue's
    // progress delegate, and the getter and setter for the request's reset flag.
    struct Case {
        const char* name;
        bool accurate;
        void (HttpNetworkQueue::*setDelegate)(std::weak_ptr<HttpProgressDelegate>);
        bool (HttpRequest::*resets)() const;
        void (HttpRequest::*setResets)(bool);
    };
    for (const Case& c : { Case { "download", true, &HttpNetworkQueue::setDownloadProgressDelegate, &HttpRequest::shouldResetDownloadProgress,
                                  &HttpRequest::setShouldResetDownloadProgress },
                           Case { "upload, one unit per request", false, &HttpNetworkQueue::setUploadProgressDelegate,
                                  &HttpRequest::shouldResetUploadProgress, &HttpRequest::setShouldResetUploadProgress },
                           Case { "upload, accurate", true, &HttpNetworkQueue::setUploadProgressDelegate,
                                  &HttpRequest::shouldResetUploadProgress, &HttpRequest::setShouldResetUploadProgress } }) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<ProgressRecorder>();
        auto q = HttpNetworkQueue::queue();
        q->setShowAccurateProgress(c.accurate);
        ((*q).*c.setDelegate)(recorder);
        // Throws away anything reported while the delegate was being set, so only values caused by
        // adding requests are counted.
        recorder->values.clear();

        // The queue is never started, so these requests are built only to be added and are never
        // sent.
        auto keeps = HttpRequest::requestWithURL(pf::URL::URLWithString("http://127.0.0.1:9/keeps"));
        keeps->setRequestMethod("POST");
        ((*keeps).*c.setResets)(false);
        q->addOperation(keeps);
        EXPECT_TRUE(recorder->values.empty()) << "a request that keeps its progress resets nothing";
        EXPECT_FALSE(((*keeps).*c.resets)());

        auto resets = HttpRequest::requestWithURL(pf::URL::URLWithString("http://127.0.0.1:9/resets"));
        resets->setRequestMethod("POST");
        // A new request carries the reset flag by default.
        EXPECT_TRUE(((*resets).*c.resets)());
        q->addOperation(resets);
        ASSERT_EQ(recorder->values.size(), 1u);
        // The reset sets the queue's progress for that direction to 0.
        EXPECT_EQ(recorder->values[0], 0.0f);
        EXPECT_FALSE(((*resets).*c.resets)()) << "the flag is cleared once used";
        // The requests never run: they let go of the queue that holds them, so both can go.
        q->cancelAllOperations();
        keeps->setQueue(nullptr);
        resets->setQueue(nullptr);
    }
}

// With accurate progress the HEAD probe the queue sends first sizes the download, once: the
// queue's progress runs from 0 to 1 over the body's length.
TEST_F(HttpNetworkQueueTest, HeadProbeSizesTheDownload)
{
    // The server answers HEAD with only a Content-Length of 10000 and GET with the body itself.
    // Exactly two requests, HEAD first, show that the probe runs once and that its length becomes
    // the download total the progress is measured against.
    const std::string body(10000, 'b');
    ScriptedServer server([&](const ReceivedRequest& r, int) -> std::string {
        if (r.method == "HEAD")
            return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        return httpResponse(200, "OK", body);
    });
    auto q = queueWithDelegate();
    q->setShowAccurateProgress(true);
    auto progress = std::make_shared<RecordingDelegate>();
    q->setDownloadProgressDelegate(progress);
    auto request = HttpRequest::requestWithURL(server.URL("/sized"));
    q->addOperation(request);
    q->go();
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return delegate_->queueFinished > 0; }));
    ASSERT_EQ(delegate_->finished.size(), 1u);
    auto received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "HEAD");
    EXPECT_EQ(received[1].method, "GET");
    EXPECT_EQ(request->responseString(), body);
    EXPECT_EQ(q->totalBytesToDownload(), body.size());
    EXPECT_EQ(q->bytesDownloadedSoFar(), body.size());
    EXPECT_FLOAT_EQ(progress->lastProgress, 1.0f);
}
