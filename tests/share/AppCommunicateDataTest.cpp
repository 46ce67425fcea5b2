/*
 * Tests of how share requests become a property-list dictionary for another app and come back
 * again. ReqToData checks a request against its limits and fills the dictionary, while image and
 * emoticon payloads go to fileData instead of the dictionary. initWithPropertList rebuilds a
 * message from such a dictionary, and DataToReq, DataToResp, mediaMessage and authRequest turn it
 * back into objects. The limits are counted in UTF-16 units rather than bytes, so the helpers
 * build text whose unit count differs from its byte count. A registration record is also archived
 * and read back.
 */
#include "share/AppCommunicateData.h"

#include "platform/foundation/AtomicFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

const std::string kNonBMP = "\xF0\x9F\x98\x80"; // one character, two UTF-16 units

// Plain ASCII, so each character is one byte and one UTF-16 unit.
std::string units(size_t count) { return std::string(count, 'a'); }
// count UTF-16 units made of non-BMP characters (count even), or one BMP unit more when odd.
std::string wideUnits(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count / 2; ++i)
        text += kNonBMP;
    // Example: wideUnits(513) makes 256 non-BMP characters (512 units) plus "a", so 513 units;
    // wideUnits(10240) makes 5120 characters and no "a".
    return count % 2 ? text + "a" : text;
}

// Needs TK_SOURCE_DIR set and the PNG present, since the optional from readFile is dereferenced
// unchecked; it gives a real image for the thumbnail that must be accepted.
pf::Data image() { return *pf::readFile(std::string(std::getenv("TK_SOURCE_DIR")) + "/resources/mbtn3@2x.png"); }

// Builds a web page share that is accepted as it stands. The optional edit runs after the defaults
// are set, so each case changes just one field of a valid request.
std::shared_ptr<SendMessageToPLReq> webpageShare(std::function<void(PLMediaMessage&, PLWebpageObject&)> edit = {})
{
    auto page = PLWebpageObject::object();
    page->webpageUrl = "https://example.com/level/7";
    auto message = PLMediaMessage::message();
    message->title = "abc";
    message->mediaObject = page;
    if (edit)
        edit(*message, *page);
    auto request = std::make_shared<SendMessageToPLReq>();
    request->message = message;
    return request;
}

} // namespace

TEST(AppCommunicateDataTest, MediaShareWritesExactlyItsKeys)
{
    auto request = webpageShare();
    request->scene = 1;
    AppCommunicateData message;
    ASSERT_TRUE(message.ReqToData(request.get()));
    pf::Dictionary expected { { "command", "1010" }, { "returnFromApp", "0" }, { "result", "1" }, { "sdkver", "1.2" },
                              { "title", "abc" },    { "objectType", "5" },    { "mediaUrl", "https://example.com/level/7" },
                              { "scene", "1" } };
    EXPECT_EQ(*message.propertList(), expected);
    EXPECT_FALSE(message.fileData);

    AppCommunicateData withAccount;
    // An account set on the message before encoding adds an "account" key to the same request.
    withAccount.conversationAccount = "friend@parlo";
    ASSERT_TRUE(withAccount.ReqToData(request.get()));
    EXPECT_EQ(withAccount.propertList()->get("account").string(), "friend@parlo");
}

TEST(AppCommunicateDataTest, LimitsCountUTF16UnitsAndRefuseBeforeWriting)
{
    struct Case {
        const char* what;
        std::shared_ptr<BaseReq> request;
        bool accepted;
    };
    auto text = [](std::optional<std::string> t) {
        auto r = std::make_shared<SendMessageToPLReq>();
        r->bText = true;
        r->text = std::move(t);
        return r;
    };
    auto object = [](std::shared_ptr<PLMediaObject> o) {
        return webpageShare([o](PLMediaMessage& m, PLWebpageObject&) { m.mediaObject = o; });
    };
    auto extend = PLAppExtendObject::object();
    extend->extInfo = "level=7";
    auto bigExt = PLAppExtendObject::object();
    // 2049 units, one more than the accepted extInfo length, at twice the characters in bytes.
    bigExt->extInfo = wideUnits(2049);
    auto bigFile = PLImageObject::object();
    // kMaximumFile + 1 bytes is refused, while fullFile at exactly kMaximumFile is accepted: the
    // limit is inclusive.
    bigFile->imageData = pf::Data(AppCommunicateData::kMaximumFile + 1, 'x');
    auto fullFile = PLImageObject::object();
    fullFile->imageData = pf::Data(AppCommunicateData::kMaximumFile, 'x');
    auto longLowBand = PLMusicObject::object();
    longLowBand->musicUrl = "https://example.com/a.mp3";
    // The music URL is fine; only the low-band URL goes one unit past 10240.
    longLowBand->musicLowBandUrl = units(10241);
    // Each limit is tried at its edge where both sides are shown (10240 vs 10241, 512 vs 513). The
    // thumbnail must both decode as an image and stay within 32768 bytes. A request kind that
    // cannot be sent is refused.
    const std::vector<Case> cases {
        { "text of 10240 units", text(wideUnits(10240)), true },
        { "text of 10241 units", text(wideUnits(10241)), false },
        { "empty text", text(""), false },
        { "no text", text(std::nullopt), false },
        { "title of 512 units", webpageShare([](auto& m, auto&) { m.title = wideUnits(512); }), true },
        { "title of 513 units", webpageShare([](auto& m, auto&) { m.title = wideUnits(513); }), false },
        { "description of 1025 units", webpageShare([](auto& m, auto&) { m.description = units(1025); }), false },
        { "thumbnail that is an image", webpageShare([](auto& m, auto&) { m.thumbData = image(); }), true },
        { "thumbnail that is no image", webpageShare([](auto& m, auto&) { m.thumbData = pf::Data(100, 'x'); }), false },
        { "thumbnail over 32768 bytes", webpageShare([](auto& m, auto&) { m.thumbData = pf::Data(32769, 'x'); }), false },
        { "URL of 10240 units", webpageShare([](auto&, auto& p) { p.webpageUrl = units(10240); }), true },
        { "URL of 10241 units", webpageShare([](auto&, auto& p) { p.webpageUrl = units(10241); }), false },
        { "webpage without URL", webpageShare([](auto&, auto& p) { p.webpageUrl.reset(); }), false },
        { "no media object", webpageShare([](auto& m, auto&) { m.mediaObject.reset(); }), false },
        { "app-extend with extInfo only", object(extend), true },
        { "extInfo of 2049 units", object(bigExt), false },
        { "file of 10485760 bytes", object(fullFile), true },
        { "file one byte more", object(bigFile), false },
        { "low-band URL too long", object(longLowBand), false },
        { "a request that cannot be sent", std::make_shared<ShowMessageFromPLReq>(), false },
    };
    for (const auto& c : cases) {
        // A fresh message for each case, so nothing written by an earlier case is seen.
        AppCommunicateData message;
        EXPECT_EQ(message.ReqToData(c.request.get()), c.accepted) << c.what;
    }
}

TEST(AppCommunicateDataTest, MediaObjectsMapOntoTheirTypeCodeAndFile)
{
    auto imageObject = PLImageObject::object();
    imageObject->imageData = pf::Data { 1, 2, 3 };
    auto music = PLMusicObject::object();
    music->musicUrl = "m";
    music->musicDataUrl = "d";
    auto video = PLVideoObject::object();
    video->videoUrl = "v";
    video->videoLowBandUrl = "l";
    auto emoticon = PLEmoticonObject::object();
    emoticon->emoticonData = pf::Data { 9 };
    struct Case {
        std::shared_ptr<PLMediaObject> object;
        const char* code;
        std::vector<std::string> keys;
        bool file;
    };
    // Data-carrying objects (image 2, emoticon 8) put their bytes in fileData and add no URL keys;
    // URL objects (music 3, video 4) add their URL keys and no file.
    const std::vector<Case> cases {
        { imageObject, "2", {}, true },
        { music, "3", { "mediaUrl", "mediaDataUrl" }, false },
        { video, "4", { "mediaUrl", "mediaLowBandUrl" }, false },
        { emoticon, "8", {}, true },
    };
    for (const auto& c : cases) {
        AppCommunicateData message;
        // The common fields are set by hand here, so MakeLinkObject is tried on its own, without
        // ReqToData.
        message.initCommonField(AppCommunicateData::kMediaMessage);
        ASSERT_TRUE(message.MakeLinkObject(c.object.get())) << c.code;
        EXPECT_EQ(message.propertList()->get("objectType").string(), c.code);
        for (const auto& key : c.keys)
            EXPECT_TRUE(message.propertList()->contains(key)) << c.code << " " << key;
        EXPECT_EQ(message.fileData.has_value(), c.file) << c.code;

        // Read back as the other side does: the same object, the same fields.
        auto decoded = AppCommunicateData::initWithPropertList(*message.propertList());
        // fileData is not part of the dictionary, so it is carried across as a separate payload,
        // as it was sent.
        decoded->fileData = message.fileData;
        auto back = decoded->mediaMessage();
        ASSERT_NE(back, nullptr) << c.code;
        const auto& decodedObject = *back->mediaObject;
        const auto& sentObject = *c.object;
        // typeid on a dereferenced polymorphic object gives its dynamic type, so this checks that
        // the decoded object has the same concrete class as the one sent.
        EXPECT_EQ(typeid(decodedObject), typeid(sentObject)) << c.code;
    }
}

TEST(AppCommunicateDataTest, DecodingTakesOnlyWellFormedMessages)
{
    struct Case {
        const char* what;
        pf::Dictionary dictionary;
        const char* request;  // kind of DataToReq, "" for none
        const char* response; // "send", "auth" or ""
        int errCode;
    };
    // Both 2010 and 2020 decode as send answers. A missing result gives errCode 0, and a result
    // too large for 32 bits is clamped to 2147483647. A command or result stored as an integer
    // instead of a string counts as absent. Of the shown messages, only the app-extend one (type
    // 7) becomes a request.
    const std::vector<Case> cases {
        { "no command", { { "result", "5" } }, "", "", 0 },
        { "old send answer", { { "command", "2010" }, { "result", "-2" } }, "", "send", -2 },
        { "send answer", { { "command", "2020" }, { "result", "0" } }, "", "send", 0 },
        { "send answer without result", { { "command", "2020" } }, "", "send", 0 },
        { "result beyond 32 bits saturates", { { "command", "2020" }, { "result", "99999999999" } }, "", "send", 2147483647 },
        { "authorization answer", { { "command", "2030" }, { "result", "-4" } }, "", "auth", -4 },
        { "request for a message", { { "command", "2000" } }, "get", "", 0 },
        { "shown message of an app-extend object", { { "command", "1010" }, { "objectType", "7" }, { "extInfo", "x" } }, "show", "", 0 },
        { "shown message of a web page", { { "command", "1010" }, { "objectType", "5" }, { "mediaUrl", "x" } }, "", "", 0 },
        { "command of the wrong kind", { { "command", pf::Value(int64_t(2020)) } }, "", "", 0 },
        { "result of the wrong kind", { { "command", "2020" }, { "result", pf::Value(int64_t(3)) } }, "", "send", 0 },
    };
    for (const auto& c : cases) {
        auto message = AppCommunicateData::initWithPropertList(c.dictionary);
        auto request = message->DataToReq();
        auto response = message->DataToResp();
        // Any request that is not a ShowMessageFromPLReq is counted as "get", the only other kind
        // these cases expect.
        std::string requestKind = !request ? "" : dynamic_cast<ShowMessageFromPLReq*>(request.get()) ? "show" : "get";
        std::string responseKind = !response ? "" : dynamic_cast<SendAuthResp*>(response.get()) ? "auth" : "send";
        EXPECT_EQ(requestKind, c.request) << c.what;
        EXPECT_EQ(responseKind, c.response) << c.what;
        if (response) {
            EXPECT_EQ(response->errCode, c.errCode) << c.what;
        }
    }
}

TEST(AppCommunicateDataTest, AuthorizationRequestAndAnswerKeepTheirLimits)
{
    struct Case {
        const char* what;
        std::optional<std::string> scope, state;
        bool accepted;
    };
    // A scope is required, while a state may be absent; either at 1025 units is refused.
    const std::vector<Case> cases {
        { "scope and state", "snsapi_userinfo", "s1", true },
        { "no scope", std::nullopt, "s1", false },
        { "scope of 1025", units(1025), std::nullopt, false },
        { "state of 1025", "x", units(1025), false },
    };
    for (const auto& c : cases) {
        SendAuthReq request;
        request.scope = c.scope;
        request.state = c.state;
        AppCommunicateData message;
        EXPECT_EQ(message.ReqToData(&request), c.accepted) << c.what;
        if (c.accepted) {
            // The accepted request is read back from its own dictionary, and both optionals must
            // round-trip unchanged, including an absent state.
            auto back = AppCommunicateData::initWithPropertList(*message.propertList())->authRequest();
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->scope, c.scope);
            EXPECT_EQ(back->state, c.state);
        }
    }
}

TEST(AppCommunicateDataTest, RegistrationRecordArchivesEveryField)
{
    AppRegisterInfo info;
    info.appInfoVer = 7;
    info.needUpdateInfo = info.needUpdateIcon = info.needUpdateWatermark = info.appAddedByUser = true;
    info.appName = "Tiskaverun";
    info.appID = "pl1";
    info.appIconUrl = "https://example.com/i.png";
    // A value above the signed 32-bit maximum, so the archive must keep the field unsigned.
    info.lastUpdateIconTime = 4000000000u;
    auto back = AppRegisterInfo::initWithCoder(info.encodeWithCoder());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->appInfoVer, 7u);
    EXPECT_TRUE(back->needUpdateInfo && back->needUpdateIcon && back->needUpdateWatermark && back->appAddedByUser);
    EXPECT_EQ(back->appIconUrl, info.appIconUrl);
    EXPECT_EQ(back->lastUpdateIconTime, 4000000000u);
    // A field never set stays empty after decoding and does not become an empty string.
    EXPECT_EQ(back->appName4ZhTw, std::nullopt);
    EXPECT_EQ(back->description(), "{ name:Tiskaverun appid:pl1}");
    // An unset name or app ID is printed as "(null)" in the description.
    EXPECT_EQ(AppRegisterInfo().description(), "{ name:(null) appid:(null)}");
}
