/*
 * Drives the sharing kit (PLApi) through the ShareTest fixture and checks what it writes to the
 * named pasteboards "parlo_data", "parlo_file" and "parlo_register", and which URLs it opens.
 * Sends go through PLApi::sendReq and are read back with dataBoard() and fileBoard(). Answers are
 * staged with putDataBoard() or raw pasteboard writes, then fed to handleOpenURL_delegate, whose
 * return value and RecordingDelegate calls are checked. Many tests seed a "plOther" entry to show
 * that only the key kAppID is written or removed. SetUp has already registered kAppID, so a test
 * that needs an unregistered kit calls resetForTesting first.
 */
#include "ShareTestSupport.h"

#include "platform/foundation/Clock.h"
#include "platform/pasteboard/FileLock.h"
#include "share/AppCommunicate.h"
#include "share/AppCommunicateData.h"
#include "share/ParloApiUtil.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ParloPeer.h"

#include <sys/wait.h>
#include <thread>

namespace {

// Builds a send request for the given scene. With text set, it carries the fixed byte string below
// and no message. Otherwise it is a media message whose object is a web page, with a title and no
// thumbnail.
std::shared_ptr<SendMessageToPLReq> share(int scene, bool text)
{
    auto request = std::make_shared<SendMessageToPLReq>();
    request->scene = scene;
    request->bText = text;
    // The text branch returns before message is set, so callers must test bText before touching
    // message, as the first test's case loop does.
    if (text) {
        request->text = "\xe7\x8c\x9c\xe5\xad\x97 \xF0\xA0\x80\x80";
        return request;
    }
    auto page = PLWebpageObject::object();
    page->webpageUrl = "https://example.com/level/12";
    request->message = PLMediaMessage::message();
    request->message->title = "Level 12";
    request->message->mediaObject = page;
    return request;
}

} // namespace

// Each kind of share, to a conversation and to the timeline, as the messaging app reads it.
TEST_F(ShareTest, SharesLandUnderThisAppAndOpenTheMessagingApp)
{
    // Seeds another app's entry, so each send must merge into the existing dictionary rather than
    // replace it. The plOther check in the loop relies on this.
    putDataBoard(pf::Value::makeDictionary({ { "plOther", pf::Value::makeDictionary({ { "command", "2020" } }) } }));
    // Image request with a 1 << 20 = 1048576-byte payload of 'i' and the fixture thumbnail. The
    // image bytes are expected on "parlo_file", and only the thumbnail in the data entry.
    auto imageShare = [](int scene) {
        auto request = std::make_shared<SendMessageToPLReq>();
        request->scene = scene;
        auto image = PLImageObject::object();
        image->imageData = pf::Data(1 << 20, 'i');
        request->message = PLMediaMessage::message();
        request->message->thumbData = thumbnail();
        request->message->mediaObject = image;
        return request;
    };
    struct Case {
        const char* what;
        std::shared_ptr<SendMessageToPLReq> request;
        const char* command;
        // Expected content of "parlo_file" after the send: an empty Data for the text and web page
        // shares, and the full image bytes for the two image shares.
        std::optional<pf::Data> file;
    };
    const std::vector<Case> cases {
        { "text to a conversation", share(0, true), "1020", pf::Data {} },
        { "web page to the timeline", share(1, false), "1010", pf::Data {} },
        { "image to a conversation", imageShare(0), "1010", pf::Data(1 << 20, 'i') },
        { "image to the timeline", imageShare(1), "1010", pf::Data(1 << 20, 'i') },
    };
    // The opener is cleared each round, so openings() holds only this send's URL. The data board
    // is not reset, so plOther must survive four merges in a row.
    for (const auto& c : cases) {
        opener_->clear();
        ASSERT_TRUE(PLApi::sendReq(c.request.get())) << c.what;
        pf::Value all = dataBoard();
        const pf::Value& entry = all[kAppID];
        EXPECT_EQ(entry["command"].string(), c.command) << c.what;
        // The scene is stored as the decimal string of the int, so scene 1 is read back as "1".
        EXPECT_EQ(entry["scene"].string(), std::to_string(c.request->scene)) << c.what;
        EXPECT_TRUE(all["plOther"].isDictionary()) << c.what << ": another app's entry was lost";
        // Text requests put their text under "title", and media requests with a thumbnail carry it
        // as data. The web page case has no thumbnail, so neither check runs for it.
        if (c.request->bText) {
            EXPECT_EQ(entry["title"].string(), *c.request->text) << c.what;
        } else if (c.request->message->thumbData) {
            EXPECT_EQ(entry["thumbData"].data(), thumbnail()) << c.what;
        }
        EXPECT_EQ(fileBoard(), c.file) << c.what;
        ASSERT_EQ(opener_->openings().size(), 1u) << c.what;
        // The URL opened is the messaging app's scheme with this app's id as the path, and the
        // opener records the bundle it was sent to.
        EXPECT_EQ(opener_->openings()[0].url, std::string("parlo://app/") + kAppID + "/") << c.what;
        EXPECT_EQ(opener_->openings()[0].app, "com.example.parlo") << c.what;
    }
}

// A 32769-byte thumbnail makes sendReq return false. An unchanged changeCount on "parlo_data"
// shows nothing was written, and no URL is opened.
TEST_F(ShareTest, RefusedShareWritesNothingAndOpensNothing)
{
    auto request = share(0, false);
    request->message->thumbData = pf::Data(32769, 'x');
    long before = board("parlo_data")->changeCount();
    EXPECT_FALSE(PLApi::sendReq(request.get()));
    EXPECT_EQ(board("parlo_data")->changeCount(), before);
    EXPECT_TRUE(opener_->openings().empty());
}

// resetForTesting drops the fixture's registration, and both an empty string and nullopt are
// refused, so every later call runs with no app id. Even a well-formed auth URL under kAppID's
// scheme must be rejected without reaching the delegate. The last check guards against an entry
// keyed "(null)" on the data board.
TEST_F(ShareTest, WithoutAnIdentifierNothingIsSentOrFormed)
{
    PLApi::resetForTesting();
    EXPECT_FALSE(PLApi::registerApp(std::string()));
    EXPECT_FALSE(PLApi::registerApp(std::nullopt));
    LogCapture log;
    EXPECT_FALSE(PLApi::sendReq(share(0, true).get()));
    EXPECT_FALSE(PLApi::isPLAppInstalled());
    EXPECT_FALSE(PLApi::openPLApp());
    RecordingDelegate delegate;
    EXPECT_FALSE(PLApi::handleOpenURL_delegate(url(std::string(kAppID) + "://timeline/auth/allow?access_token=t"), &delegate));
    EXPECT_TRUE(delegate.codes.empty());
    EXPECT_TRUE(opener_->openings().empty());
    EXPECT_FALSE(dataBoard().isDictionary() && dataBoard().dictionary().contains("(null)"));
}

// Puts another app's record on the registry, as a binary property list under type "content",
// before this app registers. The checks below show the merge keeps both records.
TEST_F(ShareTest, RegistrationKeepsOneRecordPerAppAndTheOthers)
{
    auto registry = board("parlo_register");
    pf::Value other = pf::Value::makeDictionary({ { "plOther", pf::Value::makeDictionary({ { "appID", "plOther" } }) } });
    registry->setData_forPasteboardType(*pf::PropertyList::dataWithPropertyList(other, pf::PropertyListFormat::Binary), "content");
    ASSERT_TRUE(PLApi::registerApp(std::string(kAppID)));
    // The next launch's registration finds its record as it would write it: nothing is written.
    const long written = registry->changeCount();
    // A second registration that finds an identical record must skip the write, as the unchanged
    // changeCount shows.
    ASSERT_TRUE(PLApi::registerApp(std::string(kAppID)));
    EXPECT_EQ(registry->changeCount(), written);
    pf::Value all = pf::PropertyList::propertyListWithData(*registry->dataForPasteboardType("content"));
    ASSERT_EQ(all.dictionary().size(), 2u);
    EXPECT_EQ(all["plOther"]["appID"].string(), "plOther");
    EXPECT_EQ(all[kAppID]["appID"].string(), kAppID);
    EXPECT_TRUE(registry->isPersistent());

    // A record that differs (another name) is written again as the app's own.
    pf::Dictionary changed = all.dictionary();
    // Edits a copy of this app's record and writes the whole dictionary back, so the next
    // registration sees a mismatch.
    pf::Dictionary ours = changed.get(kAppID).dictionary();
    ours.set("appName", pf::Value("changed"));
    changed.set(kAppID, pf::Value(std::move(ours)));
    registry->setData_forPasteboardType(*pf::PropertyList::dataWithPropertyList(pf::Value(std::move(changed)), pf::PropertyListFormat::Binary),
                                        "content");
    ASSERT_TRUE(PLApi::registerApp(std::string(kAppID)));
    all = pf::PropertyList::propertyListWithData(*registry->dataForPasteboardType("content"));
    // The rewrite replaces the edited name, and the other app's record survives this write too.
    EXPECT_NE(all[kAppID]["appName"].stringValue(), "changed");
    EXPECT_EQ(all["plOther"]["appID"].string(), "plOther");
}

// Each case stages an answer under kAppID, next to an untouched plOther entry and a file on
// "parlo_file". taken is the expected return value, codes are the errCode values passed to onResp,
// and requests are the kinds passed to onReq. In every case this app's entry and the file are
// removed while plOther stays, even in the one case expected to return false (command "1010" with
// objectType "5").
TEST_F(ShareTest, AnswersReachTheDelegateAndTakeOnlyThisAppsEntry)
{
    struct Case {
        const char* what;
        pf::Dictionary entry;
        bool taken;
        std::vector<int> codes;
        std::vector<std::string> requests;
    };
    const std::vector<Case> cases {
        { "sent", { { "command", "2020" }, { "result", "0" }, { "account", "acc1" } }, true, { 0 }, {} },
        { "cancelled", { { "command", "2020" }, { "result", "-2" } }, true, { -2 }, {} },
        { "older answer", { { "command", "2010" }, { "result", "-3" } }, true, { -3 }, {} },
        { "authorization answer", { { "command", "2030" }, { "result", "0" } }, true, { 0 }, {} },
        { "request for a message", { { "command", "2000" } }, true, {}, { "get" } },
        { "shown message", { { "command", "1010" }, { "objectType", "7" }, { "extInfo", "e" } }, true, {}, { "show" } },
        { "shown web page", { { "command", "1010" }, { "objectType", "5" }, { "mediaUrl", "u" } }, false, {}, {} },
        { "unknown command", { { "command", "1070" } }, true, {}, {} },
        { "text message", { { "command", "1020" }, { "title", "t" } }, true, {}, {} },
    };
    for (const auto& c : cases) {
        putDataBoard(pf::Value::makeDictionary({ { kAppID, c.entry }, { "plOther", pf::Value::makeDictionary({ { "command", "1010" } }) } }));
        board("parlo_file")->setData_forPasteboardType(pf::dataFromString("file"), "content");
        RecordingDelegate delegate;
        EXPECT_EQ(PLApi::handleOpenURL_delegate(url(std::string(kAppID) + "://parlo"), &delegate), c.taken) << c.what;
        EXPECT_EQ(delegate.codes, c.codes) << c.what;
        EXPECT_EQ(delegate.requestKinds, c.requests) << c.what;
        pf::Value left = dataBoard();
        EXPECT_FALSE(left.dictionary().contains(kAppID)) << c.what;
        EXPECT_TRUE(left["plOther"].isDictionary()) << c.what;
        EXPECT_EQ(fileBoard(), pf::Data {}) << c.what;
    }
    // No conversation account is left after all the cases, though the first case carried account
    // "acc1".
    EXPECT_EQ(PLApi::conversationAccount(), std::nullopt);
}

// An incoming entry with command "2000" and account "acc9" sets conversationAccount. sendResp
// writes that account with returnFromApp "1" and then clears it, so the following sendReq carries
// no account.
TEST_F(ShareTest, AccountOfAnAnswerGoesWithTheNextSendOnly)
{
    putDataBoard(pf::Value::makeDictionary({ { kAppID, pf::Value::makeDictionary({ { "command", "2000" }, { "account", "acc9" } }) } }));
    RecordingDelegate delegate;
    ASSERT_TRUE(PLApi::handleOpenURL_delegate(url(std::string(kAppID) + "://x"), &delegate));
    EXPECT_EQ(PLApi::conversationAccount(), "acc9");
    GetMessageFromPLResp response;
    response.bText = true;
    response.text = "hello";
    ASSERT_TRUE(PLApi::sendResp(&response));
    EXPECT_EQ(dataBoard()[kAppID]["account"].string(), "acc9");
    EXPECT_EQ(dataBoard()[kAppID]["returnFromApp"].string(), "1");
    EXPECT_EQ(PLApi::conversationAccount(), std::nullopt);
    ASSERT_TRUE(PLApi::sendReq(share(0, true).get()));
    EXPECT_FALSE(dataBoard()[kAppID].dictionary().contains("account"));
}

// With only another app's entry on the board, handling returns false, leaves "parlo_data"
// unwritten and "parlo_file" as found, and logs the reason as its last message.
TEST_F(ShareTest, NoEntryForThisAppWritesNothingAndLeavesTheFile)
{
    putDataBoard(pf::Value::makeDictionary({ { "plOther", pf::Value::makeDictionary({ { "command", "2020" } }) } }));
    board("parlo_file")->setData_forPasteboardType(pf::dataFromString("theirs"), "content");
    long before = board("parlo_data")->changeCount();
    RecordingDelegate delegate;
    LogCapture log;
    EXPECT_FALSE(PLApi::handleOpenURL_delegate(url(std::string(kAppID) + "://x"), &delegate));
    EXPECT_EQ(board("parlo_data")->changeCount(), before);
    EXPECT_EQ(fileBoard(), pf::dataFromString("theirs"));
    ASSERT_FALSE(log.messages().empty());
    EXPECT_NE(log.messages().back().find("no entry for this app"), std::string::npos);
}

// What another program may leave: each is refused with its reason, and nothing else is lost.
TEST_F(ShareTest, MalformedAnswersAreRefusedWithTheirReason)
{
    const pf::Value otherEntry = pf::Value::makeDictionary({ { "command", "1010" } });
    auto plist = [](const pf::Value& v) { return *pf::PropertyList::dataWithPropertyList(v, pf::PropertyListFormat::Binary); };
    // Nests the command dictionary ten times under "x", eleven dictionaries in all, so the "deep
    // nesting" case is refused as too deeply nested.
    pf::Value deep = pf::Value::makeDictionary({ { "command", "2020" } });
    for (int i = 0; i < 10; ++i)
        deep = pf::Value::makeDictionary({ { "x", deep } });
    struct Case {
        const char* what;
        pf::Data data;
        pf::Data file;
        const char* reason;
        // When true, the data parsed well enough for the board to be rewritten without this app's
        // entry, so plOther must equal what was staged. When false, the raw bytes must be left
        // exactly as written.
        bool othersKept;
    };
    const std::vector<Case> cases {
        { "garbage", pf::dataFromString("garbage!"), {}, "not a property list", false },
        { "not a dictionary", plist(pf::Value::makeArray({ 1 })), {}, "holds no dictionary", false },
        { "entry not a dictionary", plist(pf::Value::makeDictionary({ { kAppID, "2020" }, { "plOther", otherEntry } })), {}, "not a dictionary", true },
        { "field of the wrong kind",
          plist(pf::Value::makeDictionary({ { kAppID, pf::Value::makeDictionary({ { "command", pf::Value(int64_t(2020)) } }) }, { "plOther", otherEntry } })),
          {}, "wrong kind", true },
        { "thumbnail not data",
          plist(pf::Value::makeDictionary({ { kAppID, pf::Value::makeDictionary({ { "command", "1010" }, { "thumbData", "x" } }) }, { "plOther", otherEntry } })),
          {}, "wrong kind", true },
        { "deep nesting", plist(pf::Value::makeDictionary({ { kAppID, deep }, { "plOther", otherEntry } })), {}, "nested", false },
        { "huge file",
          plist(pf::Value::makeDictionary({ { kAppID, pf::Value::makeDictionary({ { "command", "2020" } }) }, { "plOther", otherEntry } })),
          pf::Data(AppCommunicateData::kMaximumFile + 1, 'f'), "file is more than", true },
    };
    for (const auto& c : cases) {
        board("parlo_data")->setData_forPasteboardType(c.data, "content");
        board("parlo_file")->setData_forPasteboardType(c.file, "content");
        RecordingDelegate delegate;
        LogCapture log;
        EXPECT_FALSE(PLApi::handleOpenURL_delegate(url(std::string(kAppID) + "://x"), &delegate)) << c.what;
        EXPECT_TRUE(delegate.codes.empty()) << c.what;
        ASSERT_FALSE(log.messages().empty()) << c.what;
        // Only the last log line is searched, so the reason must be the final message logged.
        EXPECT_NE(log.messages().back().find(c.reason), std::string::npos) << c.what << ": " << log.messages().back();
        if (c.othersKept)
            EXPECT_EQ(dataBoard()["plOther"], otherEntry) << c.what;
        else
            EXPECT_EQ(board("parlo_data")->dataForPasteboardType("content"), c.data) << c.what << ": left as it was";
    }
}

TEST_F(ShareTest, AuthorizationAnswersCarryTheirFields)
{
    // Virtual time keeps now fixed, so an expiry of now + 3600 can be compared exactly. Real time
    // is restored at the end of the test.
    pf::Clock::useVirtualTime();
    const double now = pf::Date::now().timeIntervalSince1970();
    struct Case {
        const char* what;
        std::string url;
        bool taken;
        int code;
        std::optional<std::string> token, state, reason;
        double expiresIn; // 0: distant future
    };
    const std::string base = std::string(kAppID) + "://timeline/auth/";
    // The token is percent-decoded, so "tok%20en" becomes "tok en", and a query piece without "="
    // is skipped. A deny URL returns false with errCode -4 and the decoded reason. expires_in=0
    // and a missing expires_in both map to distantFuture.
    const std::vector<Case> cases {
        { "grant for an hour", base + "allow?access_token=tok%20en&username=li&state=s1&expires_in=3600", true, 0, "tok en", "s1", {}, 3600 },
        { "grant without expiry", base + "allow?access_token=t&expires_in=0", true, 0, "t", {}, {}, 0 },
        { "grant with a piece without =", base + "allow?junk&access_token=t", true, 0, "t", {}, {}, 0 },
        { "refusal", base + "deny?reason=user%20said%20no&state=s2", false, -4, {}, "s2", "user said no", 0 },
    };
    for (const auto& c : cases) {
        RecordingDelegate delegate;
        EXPECT_EQ(PLApi::handleOpenURL_delegate(url(c.url), &delegate), c.taken) << c.what;
        ASSERT_EQ(delegate.auths.size(), 1u) << c.what;
        const SendAuthResp& got = delegate.auths[0];
        EXPECT_EQ(got.errCode, c.code) << c.what;
        EXPECT_EQ(got.token, c.token) << c.what;
        EXPECT_EQ(got.state, c.state) << c.what;
        EXPECT_EQ(got.errStr, c.reason) << c.what;
        // expireDate is checked only for grants, since refusals may leave it unset.
        if (c.taken) {
            EXPECT_EQ(got.expireDate->timeIntervalSince1970(), c.expiresIn ? now + c.expiresIn : PLApi::distantFuture().timeIntervalSince1970())
                << c.what;
        }
    }
    RecordingDelegate none;
    // With a null delegate, handling returns false even for a grant URL that succeeds when a
    // delegate is given.
    EXPECT_FALSE(PLApi::handleOpenURL_delegate(url(base + "allow?access_token=t"), nullptr));
    pf::Clock::useRealTime();
}

TEST_F(ShareTest, LogTextOfAURLHidesTheToken)
{
    // Only the value of a parameter named exactly access_token is replaced. A longer name ending
    // in access_token is left alone, and parameters after the token are kept.
    EXPECT_EQ(ParloApiUtil::redactedForLog("pl1://timeline/auth/allow?username=a&access_token=SECRET&state=s"),
              "pl1://timeline/auth/allow?username=a&access_token=<redacted>&state=s");
    EXPECT_EQ(ParloApiUtil::redactedForLog("pl1://x?access_token=SECRET"), "pl1://x?access_token=<redacted>");
    EXPECT_EQ(ParloApiUtil::redactedForLog("pl1://x?my_access_token=a"), "pl1://x?my_access_token=a");
}

TEST_F(ShareTest, SupportedVersionComesFromTheMessagingApp)
{
    // Without the info pasteboard, the version is "1.0" while the "parlo" scheme is registered. A
    // "version" entry on "parlo_sdk_infomation" overrides it. With the scheme unregistered, the
    // result is empty and the app counts as not installed.
    EXPECT_EQ(PLApi::getPLAppSupportMaxApiVersion(), "1.0"); // "parlo" is registered
    auto info = board("parlo_sdk_infomation");
    info->setData_forPasteboardType(
        *pf::PropertyList::dataWithPropertyList(pf::Value::makeDictionary({ { "version", "1.5" } }), pf::PropertyListFormat::Binary), "content");
    EXPECT_EQ(PLApi::getPLAppSupportMaxApiVersion(), "1.5");
    pf::Pasteboard::removePasteboardWithName("parlo_sdk_infomation");
    pf::URLSchemeRegistry::unregisterScheme("parlo");
    EXPECT_EQ(PLApi::getPLAppSupportMaxApiVersion(), "");
    EXPECT_FALSE(PLApi::isPLAppInstalled());
}

// Two kit processes and the messaging app storing messages at once, each under the lock as a send
// does: every entry of all three survives the read-merge-writes. (Each write is made durable, so
// the messaging app's rounds take seconds: its wait is long.)
TEST_F(ShareTest, ConcurrentSendersLoseNoEntry)
{
    constexpr int kRounds = 200;
    auto sendAs = [](const std::string& prefix) {
        AppCommunicateData message;
        message.ReqToData(share(0, true).get());
        for (int i = 0; i < kRounds; ++i) {
            // Each round takes the device lock, as a send does. The lock lives in the loop body,
            // so it is released after every write and the other writers can interleave.
            pf::FileLock lock = pf::FileLock::deviceLock(AppCommunicate::kLockName);
            AppCommunicate::setAppCommunicateData_forAppID(message, prefix + std::to_string(i));
        }
    };
    tk::test::ParloPeer peer(pf::deviceHomeDirectory());
    ASSERT_TRUE(peer.isRunning());
    // Forking gives a second kit process, so the lock is exercised across processes and not only
    // across threads.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sendAs("plb");
        ::_exit(0);
    }
    bool peerDone = false;
    // The peer stores its own kRounds entries under "plc" with a 240 wait, in parallel with the
    // parent. peerDone is read only after join.
    std::thread peerRounds([&] { peerDone = peer.command("store " + std::to_string(kRounds) + " plc", {}, 240); });
    sendAs("pla");
    peerRounds.join();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(peerDone);
    pf::Value all = dataBoard();
    // 3 × 200 = 600 distinct keys must be present; a single lost read-merge-write would drop at
    // least one of them.
    EXPECT_EQ(all.dictionary().size(), size_t(3 * kRounds));
    for (const char* prefix : { "pla", "plb", "plc" })
        for (int i = 0; i < kRounds; ++i)
            EXPECT_TRUE(all[prefix + std::to_string(i)].isDictionary()) << prefix << i;
}

// After one send, each transport pasteboard is looked up without being created and must be
// persistent.
TEST_F(ShareTest, TransportPasteboardsAreMadePersistent)
{
    ASSERT_TRUE(PLApi::sendReq(share(0, true).get()));
    for (const char* name : { "parlo_data", "parlo_file", "parlo_register" })
        EXPECT_TRUE(pf::Pasteboard::pasteboardWithName_create(name, false)->isPersistent()) << name;
}
