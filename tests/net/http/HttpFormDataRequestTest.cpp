#include "net/http/HttpFormDataRequest.h"
#include "net/http/HttpNetworkQueue.h"
#include "tests/net/http/HttpTestSupport.h"

#include "platform/foundation/FileManager.h"
#include "platform/net/HttpConnection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

using namespace tk::test;

namespace {

std::string bodyText(HttpFormDataRequest& request)
{
    request.buildPostBody();
    if (request.shouldStreamPostDataFromDisk())
        return pf::stringFromData(pf::FileManager::contentsAtPath(request.postBodyFilePath()).value_or(pf::Data {}));
    return pf::stringFromData(request.postBody());
}

std::shared_ptr<HttpFormDataRequest> formRequest()
{
    return HttpFormDataRequest::requestWithURL(pf::URL::URLWithString("http://127.0.0.1/form"));
}

class HttpFormDataRequestTest : public ::testing::Test {
protected:
    void SetUp() override { clearProxyEnvironment(); }
    void TearDown() override { pf::HttpConnection::closeAllIdleConnections(); }
};

} // namespace

TEST_F(HttpFormDataRequestTest, URLEncodedBodies)
{
    struct Case {
        std::vector<std::pair<std::string, pf::Value>> values;
        pf::StringEncoding encoding;
        std::string body;
        std::string charset;
    };
    const Case cases[] = {
        { { { "a", 1 }, { "b", "x y" } }, pf::Encoding::UTF8, "a=1&b=x%20y", "utf-8" },
        { { { "名字", "你好 世界" } }, pf::Encoding::UTF8, "%E5%90%8D%E5%AD%97=%E4%BD%A0%E5%A5%BD%20%E4%B8%96%E7%95%8C", "utf-8" },
        { { { "k", "你好" } }, pf::Encoding::GB18030, "k=%C4%E3%BA%C3", "gb18030" },
        { { { "r", ":/?#[]@!$&'()*+,;=<>%{}|^~\"\\`-._" } }, pf::Encoding::UTF8,
          "r=%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%3C%3E%25%7B%7D%7C%5E%7E%22%5C%60-._", "utf-8" },
        // Text the encoding cannot hold escapes to nothing.
        { { { "k", "你" } }, pf::Encoding::ISOLatin1, "k=", "iso-8859-1" },
    };
    for (const Case& c : cases) {
        auto request = formRequest();
        request->setStringEncoding(c.encoding);
        for (const auto& [key, value] : c.values)
            request->addPostValue_forKey(value, key);
        EXPECT_EQ(bodyText(*request), c.body);
        EXPECT_EQ(request->requestHeaders()["Content-Type"].stringValue(), "application/x-www-form-urlencoded; charset=" + c.charset);
        EXPECT_EQ(request->requestMethod(), "POST");
    }
}

TEST_F(HttpFormDataRequestTest, SetReplacesEveryValueOfTheKey)
{
    auto request = formRequest();
    request->addPostValue_forKey("1", "a");
    request->addPostValue_forKey("2", "b");
    request->addPostValue_forKey("3", "a");
    request->setPostValue_forKey("4", "a");
    EXPECT_EQ(bodyText(*request), "b=2&a=4");
}

TEST_F(HttpFormDataRequestTest, MultipartWithOneValueEndsWithTheClosingBoundary)
{
    auto request = formRequest();
    request->setPostFormat(MultipartFormDataPostFormat);
    request->addPostValue_forKey("v", "k");
    EXPECT_EQ(bodyText(*request), "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--0xKhTmLbOuNdArY--\r\n");
    EXPECT_EQ(request->requestHeaders()["Content-Type"].stringValue(), "multipart/form-data; charset=utf-8; boundary=0xKhTmLbOuNdArY");
}

TEST_F(HttpFormDataRequestTest, DataSwitchesToMultipartAndNamesCannotInjectHeaders)
{
    auto request = formRequest();
    request->addPostValue_forKey("v", "a\"\r\nX-Injected: 1");
    request->addData_withFileName_andContentType_forKey(pf::dataFromString("DATA"), "f\"\r\n.txt", "text/plain\r\nX-Evil: 1", "file\n");
    std::string body = bodyText(*request);
    EXPECT_EQ(request->postFormat(), MultipartFormDataPostFormat);
    EXPECT_EQ(body,
        "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"a%22%0D%0AX-Injected: 1\"\r\n\r\nv"
        "\r\n--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"file%0A\"; filename=\"f%22%0D%0A.txt\"\r\nContent-Type: text/plainX-Evil: 1\r\n\r\nDATA"
        "\r\n--0xKhTmLbOuNdArY--\r\n");
    // Plain data: default file name and type.
    auto plain = formRequest();
    plain->addData_forKey(pf::dataFromString("x"), "d");
    EXPECT_NE(bodyText(*plain).find("name=\"d\"; filename=\"file\"\r\nContent-Type: application/octet-stream\r\n"), std::string::npos);
}

// Every way of naming a file that is not there fails the request at once, with code 6 and the
// path; the failure is told once, when the request is started (to the delegate it has by then),
// and nothing is sent.
TEST_F(HttpFormDataRequestTest, AMissingFileFailsTheRequestAtOnceAndIsToldOnceWhenStarted)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "ok"); });
    auto folder = pf::FileManager::createUniqueTemporaryDirectory("form-missing");
    ASSERT_TRUE(folder);
    const std::string missing = *folder + "/nothing-here.bin";
    using Add = std::function<void(HttpFormDataRequest&, const std::string& path)>;
    struct Case {
        const char* name;
        std::string path;
        Add add;
        bool synchronous;
    };
    const Case cases[] = {
        { "addFile", missing, [](HttpFormDataRequest& r, const std::string& p) { r.addFile_forKey(p, "f"); }, false },
        { "addFile with name and type", missing,
          [](HttpFormDataRequest& r, const std::string& p) { r.addFile_withFileName_andContentType_forKey(p, "n.bin", "a/b", "f"); }, false },
        { "setFile", missing, [](HttpFormDataRequest& r, const std::string& p) { r.setFile_forKey(p, "f"); }, true },
        { "setFile with name and type", missing,
          [](HttpFormDataRequest& r, const std::string& p) { r.setFile_withFileName_andContentType_forKey(p, std::nullopt, "a/b", "f"); }, false },
        { "a folder", *folder, [](HttpFormDataRequest& r, const std::string& p) { r.addFile_forKey(p, "f"); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = HttpFormDataRequest::requestWithURL(server.URL("/upload"));
        request->addPostValue_forKey("v", "k");
        c.add(*request, c.path);
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->domain, HttpRequestErrorDomain);
        EXPECT_EQ(request->error()->code, InternalErrorWhileBuildingRequestType);
        EXPECT_EQ(request->error()->localizedDescription(), "No file exists at " + c.path);
        ASSERT_EQ(request->fileData().count(), 1u) << "the entry is kept all the same";
        EXPECT_EQ(request->fileData()[0]["data"].stringValue(), c.path);

        auto delegate = std::make_shared<RecordingDelegate>();
        int failureBlockCalls = 0;
        request->setFailedBlock([&] { ++failureBlockCalls; });
        if (c.synchronous) {
            request->setDelegate(delegate);
            request->startSynchronous();
        } else {
            runRequest(request, delegate);
            pf::test::runMainLoopUntil([&] { return request->isFinished(); });
            EXPECT_TRUE(request->isFinished());
        }
        EXPECT_EQ(delegate->events, std::vector<std::string> { "failed" });
        EXPECT_EQ(failureBlockCalls, 1);
        EXPECT_EQ(request->error()->code, InternalErrorWhileBuildingRequestType);
        request->setFailedBlock(nullptr);
    }
    EXPECT_TRUE(server.requests().empty());
    pf::FileManager::removeItem(*folder);
}

// A file that was there when it was added but is gone when the body is built fails the request
// the same way instead of sending the form without it.
TEST_F(HttpFormDataRequestTest, AFileGoneBeforeTheBodyIsBuiltFailsTheRequest)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "ok"); });
    auto folder = pf::FileManager::createUniqueTemporaryDirectory("form-gone");
    ASSERT_TRUE(folder);
    std::string path = *folder + "/soon-gone.txt";
    ASSERT_TRUE(pf::FileManager::writeContents(path, pf::dataFromString("text"), false));
    auto request = HttpFormDataRequest::requestWithURL(server.URL("/upload"));
    request->addFile_forKey(path, "f");
    EXPECT_FALSE(request->error());
    pf::FileManager::removeItem(*folder);

    auto delegate = std::make_shared<RecordingDelegate>();
    runRequest(request, delegate);
    EXPECT_EQ(delegate->events, std::vector<std::string> { "failed" });
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, InternalErrorWhileBuildingRequestType);
    EXPECT_EQ(request->error()->localizedDescription(), "No file exists at " + path);
    EXPECT_TRUE(server.requests().empty());
}

// A request that failed before it joined a network queue is still counted off by the queue, so the
// queue finishes.
TEST_F(HttpFormDataRequestTest, AFailedFormIsCountedOffByItsNetworkQueue)
{
    struct Listener {
        int failed = 0;
        int queueFinished = 0;
        void onFailed(HttpRequest&) { ++failed; }
        void onQueueFinished(HttpNetworkQueue&) { ++queueFinished; }
    };
    auto listener = std::make_shared<Listener>();
    auto queue = HttpNetworkQueue::queue();
    queue->setRequestDidFailSelector(pf::Selector<HttpRequest&>(listener, &Listener::onFailed));
    queue->setQueueDidFinishSelector(pf::Selector<HttpNetworkQueue&>(listener, &Listener::onQueueFinished));
    auto request = formRequest();
    request->addFile_forKey("/nonexistent/file.bin", "f");
    queue->addOperation(request);
    queue->go();
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return listener->queueFinished > 0; }));
    EXPECT_EQ(listener->failed, 1);
    EXPECT_EQ(queue->requestsCount(), 0);
}

// A 50 MB file and two values, sent as multipart and taken apart by the server's side of the test.
TEST_F(HttpFormDataRequestTest, LargeFileUploadArrivesByteForByte)
{
    auto folder = pf::FileManager::createUniqueTemporaryDirectory("form");
    ASSERT_TRUE(folder);
    std::string path = *folder + "/photo.jpg";
    std::string contents(50u << 20, '\0');
    for (size_t i = 0; i < contents.size(); ++i)
        contents[i] = char((i * 2654435761u) >> 13);
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        std::fwrite(contents.data(), 1, contents.size(), file);
        std::fclose(file);
    }

    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "stored"); });
    auto request = HttpFormDataRequest::requestWithURL(server.URL("/upload"));
    request->addPostValue_forKey("第一", "title");
    request->addFile_forKey(path, "photo");
    request->addPostValue_forKey("2", "count");
    request->setTimeOutSeconds(60);
    auto delegate = std::make_shared<RecordingDelegate>();
    request->setDelegate(delegate);
    request->startAsynchronous();
    // A loaded machine may need longer than the usual cap for 50 MB each way through the disk.
    pf::test::runMainLoopUntil([&] { return delegate->done; }, 120);
    ASSERT_EQ(delegate->events.back(), "finished");
    auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    const std::string& body = received[0].body;
    EXPECT_EQ(received[0].headers.value("Content-Type"), "multipart/form-data; charset=utf-8; boundary=0xKhTmLbOuNdArY");

    // Split at the boundary lines and check each part.
    const std::string separator = "\r\n--0xKhTmLbOuNdArY";
    ASSERT_EQ(body.rfind("--0xKhTmLbOuNdArY\r\n", 0), 0u);
    std::vector<std::string> parts;
    size_t start = std::strlen("--0xKhTmLbOuNdArY\r\n");
    for (size_t at; (at = body.find(separator, start)) != std::string::npos; start = at + separator.size() + 2)
        parts.push_back(body.substr(start, at - start));
    EXPECT_EQ(body.substr(start - 2), "--\r\n");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "Content-Disposition: form-data; name=\"title\"\r\n\r\n第一");
    EXPECT_EQ(parts[1], "Content-Disposition: form-data; name=\"count\"\r\n\r\n2");
    std::string head = "Content-Disposition: form-data; name=\"photo\"; filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n";
    ASSERT_EQ(parts[2].substr(0, head.size()), head);
    ASSERT_EQ(parts[2].size() - head.size(), contents.size());
    EXPECT_EQ(std::memcmp(parts[2].data() + head.size(), contents.data(), contents.size()), 0);
    EXPECT_FALSE(pf::FileManager::fileExists(request->postBodyFilePath())) << "the temporary body file is left behind";
    pf::FileManager::removeItem(*folder);
}
