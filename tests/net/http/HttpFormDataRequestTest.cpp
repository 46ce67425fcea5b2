/*
 * Checks how form requests turn values and files into a request body, both URL-encoded and
 * multipart, and how such requests fail, copy and probe. bodyText() builds a request's body and
 * reads it back from memory or from the streamed body file, so most tests compare exact bytes
 * without sending anything. Other tests run requests against a scripted local server and compare
 * what it received. The copy tests share a table of settings, each one a setter plus a
 * getter-based comparison, and a named subset of that table that a HEAD probe must carry.
 */
#include "net/http/HttpFormDataRequest.h"
#include "net/http/HttpNetworkQueue.h"
#include "tests/net/http/HttpTestSupport.h"

#include "platform/foundation/FileManager.h"
#include "platform/net/HttpConnection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

using namespace tk::test;

namespace {

// buildPostBody must run first. The body then sits either in memory or, when streaming from disk,
// in the file at postBodyFilePath, and a file that cannot be read yields an empty string.
std::string bodyText(HttpFormDataRequest& request)
{
    request.buildPostBody();
    if (request.shouldStreamPostDataFromDisk())
        return pf::stringFromData(pf::FileManager::contentsAtPath(request.postBodyFilePath()).value_or(pf::Data {}));
    return pf::stringFromData(request.postBody());
}

// The tests that only build bodies never contact this URL.
std::shared_ptr<HttpFormDataRequest> formRequest()
{
    return HttpFormDataRequest::requestWithURL(pf::URL::URLWithString("http://127.0.0.1/form"));
}

class HttpFormDataRequestTest : public ::testing::Test {
protected:
    void SetUp() override { clearProxyEnvironment(); }
    // Idle connections left by finished requests are closed, so they do not carry over into the
    // next test.
    void TearDown() override { pf::HttpConnection::closeAllIdleConnections(); }
};

} // namespace

TEST_F(HttpFormDataRequestTest, URLEncodedBodies)
{
    // values are added in order. body is the exact expected body, and charset is the name expected
    // in the Content-Type header.
    struct Case {
        std::vector<std::pair<std::string, pf::Value>> values;
        pf::StringEncoding encoding;
        std::string body;
        std::string charset;
    };
    // The rows show that values are joined with & in insertion order and a space becomes %20.
    // Every listed reserved or unsafe character is percent-escaped, ~ included, while only -, .
    // and _ stay literal. Non-ASCII text is escaped as the bytes of the chosen encoding, so
    // GB18030 and UTF-8 give different escapes.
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
        // addPostValue_forKey takes the value first and the key second.
        for (const auto& [key, value] : c.values)
            request->addPostValue_forKey(value, key);
        EXPECT_EQ(bodyText(*request), c.body);
        // The charset parameter follows the request's string encoding, written in lowercase.
        EXPECT_EQ(request->requestHeaders()["Content-Type"].stringValue(), "application/x-www-form-urlencoded; charset=" + c.charset);
        // Adding values turns the request into a POST.
        EXPECT_EQ(request->requestMethod(), "POST");
    }
}

TEST_F(HttpFormDataRequestTest, SetReplacesEveryValueOfTheKey)
{
    auto request = formRequest();
    request->addPostValue_forKey("1", "a");
    request->addPostValue_forKey("2", "b");
    request->addPostValue_forKey("3", "a");
    // setPostValue drops both earlier values of a and appends the new one at the end, so the body
    // reads b=2&a=4 rather than a=4&b=2.
    request->setPostValue_forKey("4", "a");
    EXPECT_EQ(bodyText(*request), "b=2&a=4");
}

TEST_F(HttpFormDataRequestTest, MultipartWithOneValueEndsWithTheClosingBoundary)
{
    auto request = formRequest();
    // Multipart is chosen explicitly, because with only values the format stays URL-encoded, as
    // the earlier test shows.
    request->setPostFormat(MultipartFormDataPostFormat);
    request->addPostValue_forKey("v", "k");
    // A single part, framed by an opening boundary line and the closing one that ends in two
    // dashes.
    EXPECT_EQ(bodyText(*request), "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--0xKhTmLbOuNdArY--\r\n");
    // In the multipart header the boundary follows the charset parameter.
    EXPECT_EQ(request->requestHeaders()["Content-Type"].stringValue(), "multipart/form-data; charset=utf-8; boundary=0xKhTmLbOuNdArY");
}

TEST_F(HttpFormDataRequestTest, DataSwitchesToMultipartAndNamesCannotInjectHeaders)
{
    auto request = formRequest();
    // A quote, CR and LF in a field name would close the name and start a new header line.
    request->addPostValue_forKey("v", "a\"\r\nX-Injected: 1");
    // The file name, the content type and the key each carry a line break, and the file name also
    // carries a quote.
    request->addData_withFileName_andContentType_forKey(pf::dataFromString("DATA"), "f\"\r\n.txt", "text/plain\r\nX-Evil: 1", "file\n");
    std::string body = bodyText(*request);
    // Adding data switched the format to multipart without any call to setPostFormat.
    EXPECT_EQ(request->postFormat(), MultipartFormDataPostFormat);
    // Trace of the expected body: in names and file names a quote becomes %22, CR becomes %0D and
    // LF becomes %0A, so each stays inside its quoted value. In the content type the CR LF pair is
    // simply removed, which leaves "text/plainX-Evil: 1" on a single header line.
    EXPECT_EQ(body,
        "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"a%22%0D%0AX-Injected: 1\"\r\n\r\nv"
        "\r\n--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"file%0A\"; filename=\"f%22%0D%0A.txt\"\r\nContent-Type: text/plainX-Evil: 1\r\n\r\nDATA"
        "\r\n--0xKhTmLbOuNdArY--\r\n");
    // Plain data: default file name and type.
    auto plain = formRequest();
    // addData_forKey with no name or type gives the file name "file" and the type
    // application/octet-stream.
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
    // A path inside a new temporary folder that is never created.
    const std::string missing = *folder + "/nothing-here.bin";
    using Add = std::function<void(HttpFormDataRequest&, const std::string& path)>;
    struct Case {
        const char* name;
        std::string path;
        Add add;
        // synchronous picks startSynchronous for that row instead of runRequest, so both ways of
        // starting are covered.
        bool synchronous;
    };
    // The last row passes the folder itself, which counts as no file just as a missing path does.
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
        // The add call itself sets the error, before any start.
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->domain, HttpRequestErrorDomain);
        EXPECT_EQ(request->error()->code, InternalErrorWhileBuildingRequestType);
        EXPECT_EQ(request->error()->localizedDescription(), "No file exists at " + c.path);
        ASSERT_EQ(request->fileData().count(), 1u) << "the entry is kept all the same";
        // The kept entry's data field holds the path, not the file's contents.
        EXPECT_EQ(request->fileData()[0]["data"].stringValue(), c.path);

        auto delegate = std::make_shared<RecordingDelegate>();
        int failureBlockCalls = 0;
        // The failed block counts how often the failure is reported, apart from the delegate.
        request->setFailedBlock([&] { ++failureBlockCalls; });
        if (c.synchronous) {
            request->setDelegate(delegate);
            request->startSynchronous();
        } else {
            // The asynchronous run also waits on the main loop for the finish before the counts
            // are read.
            runRequest(request, delegate);
            pf::test::runMainLoopUntil([&] { return request->isFinished(); });
            EXPECT_TRUE(request->isFinished());
        }
        // The delegate gets exactly one event, "failed": the error set when the file was added is
        // delivered once, at start.
        EXPECT_EQ(delegate->events, std::vector<std::string> { "failed" });
        EXPECT_EQ(failureBlockCalls, 1);
        EXPECT_EQ(request->error()->code, InternalErrorWhileBuildingRequestType);
        // Clearing the block keeps a block that refers to this iteration's counter from staying on
        // the request.
        request->setFailedBlock(nullptr);
    }
    // No row sent anything to the server.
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
    // The file existed when it was added, so there is no error yet.
    EXPECT_FALSE(request->error());
    // Removing the folder takes the file with it, before the body is built at start.
    pf::FileManager::removeItem(*folder);

    auto delegate = std::make_shared<RecordingDelegate>();
    runRequest(request, delegate);
    EXPECT_EQ(delegate->events, std::vector<std::string> { "failed" });
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, InternalErrorWhileBuildingRequestType);
    // The code and message are the same as for a file missing when added.
    EXPECT_EQ(request->error()->localizedDescription(), "No file exists at " + path);
    EXPECT_TRUE(server.requests().empty());
}

// A request that failed before it joined a network queue is still counted off by the queue, so the
// queue finishes.
TEST_F(HttpFormDataRequestTest, AFailedFormIsCountedOffByItsNetworkQueue)
{
    // Counts the queue's two callbacks.
    struct Listener {
        int failed = 0;
        int queueFinished = 0;
        void onFailed(HttpRequest&) { ++failed; }
        void onQueueFinished(HttpNetworkQueue&) { ++queueFinished; }
    };
    auto listener = std::make_shared<Listener>();
    auto queue = HttpNetworkQueue::queue();
    // The listener is held by a shared_ptr, and Selector binds one of its member functions for the
    // queue to call.
    queue->setRequestDidFailSelector(pf::Selector<HttpRequest&>(listener, &Listener::onFailed));
    queue->setQueueDidFinishSelector(pf::Selector<HttpNetworkQueue&>(listener, &Listener::onQueueFinished));
    auto request = formRequest();
    // The add fails at once, before the request joins the queue.
    request->addFile_forKey("/nonexistent/file.bin", "f");
    queue->addOperation(request);
    queue->go();
    // The queue has to report finishing even though its only request failed before it started.
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return listener->queueFinished > 0; }));
    EXPECT_EQ(listener->failed, 1);
    // The queue no longer counts any request.
    EXPECT_EQ(queue->requestsCount(), 0);
}

// A 50 MB file and two values, sent as multipart and taken apart by the server's side of the test.
TEST_F(HttpFormDataRequestTest, LargeFileUploadArrivesByteForByte)
{
    auto folder = pf::FileManager::createUniqueTemporaryDirectory("form");
    ASSERT_TRUE(folder);
    std::string path = *folder + "/photo.jpg";
    // 50u << 20 is 52,428,800 bytes.
    std::string contents(50u << 20, '\0');
    for (size_t i = 0; i < contents.size(); ++i)
        contents[i] = char((i * 2654435761u) >> 13);
    {
        // The file is written in binary mode, so the bytes reach it unchanged.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        std::fwrite(contents.data(), 1, contents.size(), file);
        std::fclose(file);
    }

    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "stored"); });
    auto request = HttpFormDataRequest::requestWithURL(server.URL("/upload"));
    // The order is value, file, value. The parts below come back with both values first and the
    // file last.
    request->addPostValue_forKey("第一", "title");
    request->addFile_forKey(path, "photo");
    request->addPostValue_forKey("2", "count");
    // 60 seconds for moving 50 MB.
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
    // A file in the form sends the body as multipart.
    EXPECT_EQ(received[0].headers.value("Content-Type"), "multipart/form-data; charset=utf-8; boundary=0xKhTmLbOuNdArY");

    // Split at the boundary lines and check each part.
    const std::string separator = "\r\n--0xKhTmLbOuNdArY";
    // rfind at position 0 checks that the body starts with the opening boundary line.
    ASSERT_EQ(body.rfind("--0xKhTmLbOuNdArY\r\n", 0), 0u);
    std::vector<std::string> parts;
    // Parsing starts just after the opening boundary line.
    size_t start = std::strlen("--0xKhTmLbOuNdArY\r\n");
    // Each separator ends a part, and the next part begins after the separator plus its two
    // following characters, which are the CRLF of a boundary line. After the last separator those
    // two characters are the closing dashes instead.
    for (size_t at; (at = body.find(separator, start)) != std::string::npos; start = at + separator.size() + 2)
        parts.push_back(body.substr(start, at - start));
    // Trace: the loop stops with start two characters past the final separator, so start - 2
    // points at "--\r\n".
    EXPECT_EQ(body.substr(start - 2), "--\r\n");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "Content-Disposition: form-data; name=\"title\"\r\n\r\n第一");
    EXPECT_EQ(parts[1], "Content-Disposition: form-data; name=\"count\"\r\n\r\n2");
    // The file part takes its file name from the path's last component, and here the type
    // image/jpeg for the .jpg name.
    std::string head = "Content-Disposition: form-data; name=\"photo\"; filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n";
    ASSERT_EQ(parts[2].substr(0, head.size()), head);
    // The lengths must match before memcmp, so the comparison stays within both buffers.
    ASSERT_EQ(parts[2].size() - head.size(), contents.size());
    EXPECT_EQ(std::memcmp(parts[2].data() + head.size(), contents.data(), contents.size()), 0);
    // After the request finishes, the body file built for streaming must no longer exist.
    EXPECT_FALSE(pf::FileManager::fileExists(request->postBodyFilePath())) << "the temporary body file is left behind";
    pf::FileManager::removeItem(*folder);
}

namespace {

// A setting as the copy tests see it: how to change it on the original and how to read it back.
// `differs` compares a reading with the fresh request's, so a row that changes nothing is caught.
struct Setting {
    // The name is also the key looked up in kHeadProbeSettings, so the names there must match it
    // exactly.
    const char* name;
    // Moves the setting away from a new request's value.
    std::function<void(HttpRequest&)> set;
    // True when both requests read the same value for this setting.
    std::function<bool(const HttpRequest& a, const HttpRequest& b)> same;
};

// Turns a getter into the comparison: both requests are read through the same getter and compared
// with ==, so every getter must return a type that has equality.
template <typename Get>
Setting setting(const char* name, std::function<void(HttpRequest&)> set, Get get)
{
    // get is captured by value, so the lambda stays valid after this call returns.
    return { name, std::move(set), [get](const HttpRequest& a, const HttpRequest& b) { return get(a) == get(b); } };
}

// Every setter must produce a value that differs from a new request's, which the copy test checks.
// The delegate-valued rows compare against the one shared delegate object.
std::vector<Setting> copiedSettings(const std::shared_ptr<RecordingDelegate>& delegate)
{
    // This cookie is for the cookies row, whose getter reads name=value of a single cookie and
    // reads any other count as empty.
    pf::HttpCookie cookie;
    cookie.name = "c";
    cookie.value = "v";
    cookie.domain = "127.0.0.1";
    return {
        setting("delegate", [delegate](HttpRequest& r) { r.setDelegate(delegate); }, [](const HttpRequest& r) { return r.delegate(); }),
        setting("method", [](HttpRequest& r) { r.setRequestMethod("PUT"); }, [](const HttpRequest& r) { return r.requestMethod(); }),
        setting("post body", [](HttpRequest& r) { r.setPostBody(pf::dataFromString("raw")); }, [](const HttpRequest& r) { return r.postBody(); }),
        setting("stream from disk", [](HttpRequest& r) { r.setShouldStreamPostDataFromDisk(true); },
                [](const HttpRequest& r) { return r.shouldStreamPostDataFromDisk(); }),
        setting("body file", [](HttpRequest& r) { r.setPostBodyFilePath("/var/body.bin"); }, [](const HttpRequest& r) { return r.postBodyFilePath(); }),
        setting("headers", [](HttpRequest& r) { r.addRequestHeader_value("X-Test", "1"); }, [](const HttpRequest& r) { return r.requestHeaders(); }),
        setting("cookies", [cookie](HttpRequest& r) { r.setRequestCookies({ cookie }); },
                [](const HttpRequest& r) { return r.requestCookies().size() == 1 ? r.requestCookies()[0].name + "=" + r.requestCookies()[0].value : ""; }),
        setting("cookie persistence", [](HttpRequest& r) { r.setUseCookiePersistence(false); }, [](const HttpRequest& r) { return r.useCookiePersistence(); }),
        setting("keychain persistence", [](HttpRequest& r) { r.setUseKeychainPersistence(true); }, [](const HttpRequest& r) { return r.useKeychainPersistence(); }),
        setting("session persistence", [](HttpRequest& r) { r.setUseSessionPersistence(false); }, [](const HttpRequest& r) { return r.useSessionPersistence(); }),
        setting("compressed response", [](HttpRequest& r) { r.setAllowCompressedResponse(false); }, [](const HttpRequest& r) { return r.allowCompressedResponse(); }),
        setting("download path", [](HttpRequest& r) { r.setDownloadDestinationPath("/d/file"); }, [](const HttpRequest& r) { return r.downloadDestinationPath(); }),
        setting("temporary download path", [](HttpRequest& r) { r.setTemporaryFileDownloadPath("/d/file.part"); },
                [](const HttpRequest& r) { return r.temporaryFileDownloadPath(); }),
        setting("username", [](HttpRequest& r) { r.setUsername("u"); }, [](const HttpRequest& r) { return r.username(); }),
        setting("password", [](HttpRequest& r) { r.setPassword("p"); }, [](const HttpRequest& r) { return r.password(); }),
        setting("domain", [](HttpRequest& r) { r.setDomain("D"); }, [](const HttpRequest& r) { return r.domain(); }),
        setting("proxy username", [](HttpRequest& r) { r.setProxyUsername("pu"); }, [](const HttpRequest& r) { return r.proxyUsername(); }),
        setting("proxy password", [](HttpRequest& r) { r.setProxyPassword("pp"); }, [](const HttpRequest& r) { return r.proxyPassword(); }),
        setting("proxy domain", [](HttpRequest& r) { r.setProxyDomain("PD"); }, [](const HttpRequest& r) { return r.proxyDomain(); }),
        setting("proxy host", [](HttpRequest& r) { r.setProxyHost("127.0.0.9"); }, [](const HttpRequest& r) { return r.proxyHost(); }),
        setting("proxy port", [](HttpRequest& r) { r.setProxyPort(3128); }, [](const HttpRequest& r) { return r.proxyPort(); }),
        setting("proxy type", [](HttpRequest& r) { r.setProxyType("SOCKS"); }, [](const HttpRequest& r) { return r.proxyType(); }),
        setting("upload progress delegate", [delegate](HttpRequest& r) { r.setUploadProgressDelegate(delegate); },
                [](const HttpRequest& r) { return r.uploadProgressDelegate(); }),
        setting("download progress delegate", [delegate](HttpRequest& r) { r.setDownloadProgressDelegate(delegate); },
                [](const HttpRequest& r) { return r.downloadProgressDelegate(); }),
        setting("authentication dialog", [](HttpRequest& r) { r.setShouldPresentAuthenticationDialog(true); },
                [](const HttpRequest& r) { return r.shouldPresentAuthenticationDialog(); }),
        setting("proxy authentication dialog", [](HttpRequest& r) { r.setShouldPresentProxyAuthenticationDialog(false); },
                [](const HttpRequest& r) { return r.shouldPresentProxyAuthenticationDialog(); }),
        setting("time-out", [](HttpRequest& r) { r.setTimeOutSeconds(42); }, [](const HttpRequest& r) { return r.timeOutSeconds(); }),
        setting("reset download progress", [](HttpRequest& r) { r.setShouldResetDownloadProgress(false); },
                [](const HttpRequest& r) { return r.shouldResetDownloadProgress(); }),
        setting("accurate progress", [](HttpRequest& r) { r.setShowAccurateProgress(false); }, [](const HttpRequest& r) { return r.showAccurateProgress(); }),
        setting("default response encoding", [](HttpRequest& r) { r.setDefaultResponseEncoding(pf::Encoding::UTF8); },
                [](const HttpRequest& r) { return r.defaultResponseEncoding(); }),
        setting("resume downloads", [](HttpRequest& r) { r.setAllowResumeForFileDownloads(true); },
                [](const HttpRequest& r) { return r.allowResumeForFileDownloads(); }),
        setting("user info", [](HttpRequest& r) { r.setUserInfo(pf::Value::makeDictionary({ { "id", 7 } })); },
                [](const HttpRequest& r) { return r.userInfo(); }),
        setting("HTTP/1.0", [](HttpRequest& r) { r.setUseHTTPVersionOne(true); }, [](const HttpRequest& r) { return r.useHTTPVersionOne(); }),
        setting("redirects", [](HttpRequest& r) { r.setShouldRedirect(false); }, [](const HttpRequest& r) { return r.shouldRedirect(); }),
        setting("certificate validation", [](HttpRequest& r) { r.setValidatesSecureCertificate(false); },
                [](const HttpRequest& r) { return r.validatesSecureCertificate(); }),
        setting("credentials before challenge", [](HttpRequest& r) { r.setShouldPresentCredentialsBeforeChallenge(false); },
                [](const HttpRequest& r) { return r.shouldPresentCredentialsBeforeChallenge(); }),
        setting("retries on time-out", [](HttpRequest& r) { r.setNumberOfTimesToRetryOnTimeout(3); },
                [](const HttpRequest& r) { return r.numberOfTimesToRetryOnTimeout(); }),
        setting("RFC 2616 redirects", [](HttpRequest& r) { r.setShouldUseRFC2616RedirectBehaviour(true); },
                [](const HttpRequest& r) { return r.shouldUseRFC2616RedirectBehaviour(); }),
        setting("persistent connection", [](HttpRequest& r) { r.setShouldAttemptPersistentConnection(false); },
                [](const HttpRequest& r) { return r.shouldAttemptPersistentConnection(); }),
        setting("persistent connection time-out", [](HttpRequest& r) { r.setPersistentConnectionTimeoutSeconds(5); },
                [](const HttpRequest& r) { return r.persistentConnectionTimeoutSeconds(); }),
        setting("proxy script", [](HttpRequest& r) { r.setPACurl(pf::URL::URLWithString("http://127.0.0.1:9/proxy.pac")); },
                [](const HttpRequest& r) { return r.PACurl(); }),
    };
}

// The settings of copiedSettings() that a HEAD probe carries too: those that reach the server.
const std::set<std::string> kHeadProbeSettings = { "headers", "cookies", "cookie persistence", "keychain persistence",
    "session persistence", "compressed response", "username", "password", "domain", "proxy username", "proxy password",
    "proxy domain", "proxy host", "proxy port", "proxy type", "authentication dialog", "proxy authentication dialog",
    "time-out", "HTTP/1.0", "certificate validation", "credentials before challenge", "retries on time-out",
    "RFC 2616 redirects", "persistent connection", "persistent connection time-out", "proxy script" };

} // namespace

// A plain request's copy and a form request's copy carry the same settings; the form's also
// carries its values, files, format and encoding. The queue, blocks and cache settings stay behind.
TEST_F(HttpFormDataRequestTest, CopiesKeepEverySettingThePlainCopyKeeps)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    const auto settings = copiedSettings(delegate);
    // fresh serves as the baseline of default values.
    auto fresh = HttpRequest::requestWithURL(pf::URL::URLWithString("http://127.0.0.1/form"));
    for (bool form : { false, true }) {
        SCOPED_TRACE(form ? "form request" : "plain request");
        // formOriginal is made on both passes. On the plain pass the form-only changes below touch
        // nothing that is checked.
        auto formOriginal = formRequest();
        std::shared_ptr<HttpRequest> original = form ? formOriginal : HttpRequest::requestWithURL(pf::URL::URLWithString("http://127.0.0.1/form"));
        for (const Setting& s : settings) {
            s.set(*original);
            // A setting already equal to its default could not reveal a missing copy, so every
            // setting must differ here.
            EXPECT_FALSE(s.same(*original, *fresh)) << s.name << " is its default already";
        }
        // The cache policy and the completion block are set to show that they stay behind.
        original->setCachePolicy(HttpCachePolicy::FallbackToCacheIfLoadFails);
        original->setCompletionBlock([] {});
        formOriginal->addPostValue_forKey("值", "k");
        formOriginal->addData_withFileName_andContentType_forKey(pf::dataFromString("D"), "d.txt", "text/plain", "d");
        // A file that does not exist puts an error on the form original.
        formOriginal->addFile_forKey("/no/such/file", "f");
        formOriginal->setPostFormat(MultipartFormDataPostFormat);
        formOriginal->setStringEncoding(pf::Encoding::GB18030);

        // The form is copied through its own copy(), whose result converts to the base pointer.
        std::shared_ptr<HttpRequest> copy = form ? std::shared_ptr<HttpRequest>(formOriginal->copy()) : original->copy();
        EXPECT_EQ(copy->url(), original->url());
        for (const Setting& s : settings)
            EXPECT_TRUE(s.same(*copy, *original)) << s.name << " was not copied";
        // The copy's cache policy is back to 0.
        EXPECT_EQ(copy->cachePolicy(), 0);
        EXPECT_FALSE(copy->queue());
        // The error from the missing file did not carry over.
        EXPECT_FALSE(copy->error()) << "a copy is a fresh request";
        if (form) {
            auto formCopy = std::dynamic_pointer_cast<HttpFormDataRequest>(copy);
            ASSERT_TRUE(formCopy);
            // The form's values, its file entries (the missing one included), its format and its
            // encoding all carry over.
            EXPECT_EQ(formCopy->postData(), formOriginal->postData());
            EXPECT_EQ(formCopy->fileData(), formOriginal->fileData());
            EXPECT_EQ(formCopy->postFormat(), MultipartFormDataPostFormat);
            EXPECT_EQ(formCopy->stringEncoding(), pf::Encoding::GB18030);
        }
        // The completion block is cleared before the next pass.
        original->setCompletionBlock(nullptr);
    }
}

// A HEAD probe is a request of its main request's own class, with every setting that reaches the
// server; a form's copy made through the plain request's interface is a form too.
TEST_F(HttpFormDataRequestTest, HeadProbesAndCopiesAreOfTheRequestsOwnClass)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    const auto settings = copiedSettings(delegate);
    for (bool form : { false, true }) {
        SCOPED_TRACE(form ? "form request" : "plain request");
        std::shared_ptr<HttpRequest> original = form ? formRequest() : HttpRequest::requestWithURL(pf::URL::URLWithString("http://127.0.0.1/form"));
        // Only the settings that a probe must carry are set.
        for (const Setting& s : settings)
            if (kHeadProbeSettings.count(s.name))
                s.set(*original);
        auto probe = original->HEADRequest();
        EXPECT_EQ(probe->requestMethod(), "HEAD");
        // The probe points back to the request it was made for.
        EXPECT_EQ(probe->mainRequest(), original);
        EXPECT_EQ(probe->url(), original->url());
        // The probe's class follows the original's, so a form gets a form probe.
        EXPECT_EQ(bool(std::dynamic_pointer_cast<HttpFormDataRequest>(probe)), form);
        for (const Setting& s : settings) {
            if (kHeadProbeSettings.count(s.name)) {
                EXPECT_TRUE(s.same(*probe, *original)) << s.name << " was not carried";
            }
        }
        // copy() called through the base pointer keeps the form class.
        EXPECT_EQ(bool(std::dynamic_pointer_cast<HttpFormDataRequest>(original->copy())), form);
    }
    // Pins the subset at 26 of the table's 41 settings, so a renamed or dropped entry shows up.
    EXPECT_EQ(kHeadProbeSettings.size(), 26u);
}

// A form copied through the plain request's interface sends the form.
TEST_F(HttpFormDataRequestTest, ACopyMadeAsAPlainRequestSendsTheForm)
{
    // Echoing the method and the body lets the response show what the copy sent.
    ScriptedServer server([](const ReceivedRequest& r, int) { return httpResponse(200, "OK", r.method + " " + r.body); });
    auto form = HttpFormDataRequest::requestWithURL(server.URL("/copied"));
    form->addPostValue_forKey("value", "key");
    std::shared_ptr<HttpRequest> plain = form;
    // copy() is called through the base pointer.
    auto copy = plain->copy();
    auto delegate = std::make_shared<RecordingDelegate>();
    runRequest(copy, delegate);
    ASSERT_EQ(delegate->events.back(), "finished");
    // The copy sent a POST carrying the URL-encoded form.
    EXPECT_EQ(copy->responseString(), "POST key=value");
}

// The copy of a form sends the same body as the original, whether it was made before the original
// built its body or after; a body the original built stays with the copy when the original goes.
TEST_F(HttpFormDataRequestTest, ACopySendsTheSameForm)
{
    auto folder = pf::FileManager::createUniqueTemporaryDirectory("form-copy");
    ASSERT_TRUE(folder);
    std::string path = *folder + "/notes.txt";
    ASSERT_TRUE(pf::FileManager::writeContents(path, pf::dataFromString("file contents"), false));
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "ok"); });

    // Covers both orders of copying and body building.
    for (bool builtFirst : { false, true }) {
        SCOPED_TRACE(builtFirst ? "copied after building" : "copied before building");
        auto original = HttpFormDataRequest::requestWithURL(server.URL("/copy"));
        original->addPostValue_forKey("你好", "greeting");
        original->addFile_forKey(path, "notes");
        original->addData_forKey(pf::dataFromString("bytes"), "blob");
        // The form holds a value, a file and in-memory data, with GB18030 encoding.
        original->setStringEncoding(pf::Encoding::GB18030);
        std::shared_ptr<HttpFormDataRequest> copy;
        if (!builtFirst)
            copy = original->copy();
        // Building the original's body gives the bytes the copy must send.
        std::string expected = bodyText(*original);
        if (builtFirst) {
            copy = original->copy();
            original.reset(); // its temporary body file goes with it
        }
        auto delegate = std::make_shared<RecordingDelegate>();
        size_t before = server.requests().size();
        runRequest(copy, delegate);
        // On failure, the copy's error text is printed.
        ASSERT_EQ(delegate->events.back(), "finished") << (copy->error() ? copy->error()->localizedDescription() : "");
        auto received = server.requests();
        ASSERT_EQ(received.size(), before + 1);
        // The server got the same bytes, boundary included.
        EXPECT_EQ(received.back().body, expected);
        // The charset reflects the GB18030 encoding that was copied.
        EXPECT_EQ(received.back().headers.value("Content-Type"), "multipart/form-data; charset=gb18030; boundary=0xKhTmLbOuNdArY");
    }
    pf::FileManager::removeItem(*folder);
}
