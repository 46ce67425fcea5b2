#include "offerwall/ads/LMADBannerClickPlan.h"
#include "offerwall/ads/LMAdBannerData.h"
#include "offerwall/ads/LMBannerURLConstructor.h"
#include "platform/ui/Image.h"
#include "tests/offerwall/ads/AdsFixture.h"

#include <cmath>

namespace tk::test {
namespace {

// The fake offer-wall server's banner side: scripted ads as the kit reads them, their reports
// decoded, and the images, pages and scripts that banners and landing pages load.
class FakeOfferwallServerTest : public AdsFixture {
protected:
    void SetUp() override
    {
        AdsFixture::SetUp();
        startServer();
    }
    // The kit's next ad reply, parsed.
    std::shared_ptr<LMAdBannerRequestData> fetchAd()
    {
        auto url = constructor.createBannerRequestURL(pf::Value(pf::Dictionary {}));
        EXPECT_TRUE(url);
        auto body = url ? get(*url) : std::nullopt;
        EXPECT_TRUE(body);
        return body ? LMAdBannerRequestData::initWithData(pf::dataFromString(*body)) : nullptr;
    }
    struct Fetched {
        bool completed = false;
        int status = 0;
        std::string body;
    };
    Fetched fetch(const std::string& url)
    {
        auto request = LMRequest::requestWithURL(pf::URL::URLWithString(url));
        std::optional<bool> outcome;
        request->requestAsynchronouslyWithCompletionUsingBlock([&](bool success, LMRequest&) { outcome = success; });
        EXPECT_TRUE(runUntil([&] { return outcome.has_value(); }));
        Fetched fetched;
        fetched.completed = outcome.value_or(false);
        fetched.status = request->response() ? request->response()->statusCode() : 0;
        fetched.body = pf::stringFromData(request->data());
        return fetched;
    }
    pf::Value report(const std::string& path, const LMAdBannerRequestData& ad, double display = 0, double click = 0, double load = 0,
                     double dismiss = 0)
    {
        std::optional<std::string> url;
        if (path == "/br/v3/shw")
            url = constructor.createBannerDisplayAckURL(pf::Value::makeDictionary(
                { { LMBannerURLConstructor::kDisplaySeedKey, ad.requestSeed }, { LMBannerURLConstructor::kDisplayEncryptedStringKey, ad.encryptedString } }));
        else
            url = constructor.createBannerClickedAckURL(pf::Value::makeDictionary({ { LMBannerURLConstructor::kClickSeedKey, ad.requestSeed },
                                                                                    { LMBannerURLConstructor::kClickEncryptedStringKey, ad.encryptedString },
                                                                                    { LMBannerURLConstructor::kClickDisplayTimestampKey, display },
                                                                                    { LMBannerURLConstructor::kClickClickTimestampKey, click },
                                                                                    { LMBannerURLConstructor::kClickFinishLoadFullScreenKey, load },
                                                                                    { LMBannerURLConstructor::kClickDismissFullScreenKey, dismiss } }));
        EXPECT_TRUE(url);
        get(*url);
        return lastReceived(path);
    }
    static void expectColour(const std::string& png, int width, int height, int r, int g, int b)
    {
        auto image = pf::Image::imageWithData(pf::dataFromString(png));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), width);
        EXPECT_EQ(image->pixelHeight(), height);
        pf::Color c = image->pixelAt(width / 2, height / 2);
        EXPECT_EQ(std::lround(c.r * 255), r);
        EXPECT_EQ(std::lround(c.g * 255), g);
        EXPECT_EQ(std::lround(c.b * 255), b);
    }
    LMBannerURLConstructor constructor;
};

// Every open type with its kind of target, as text, image and content-page ads: the kit reads
// back what was scripted.
TEST_F(FakeOfferwallServerTest, ScriptedAdsOfEveryOpenTypeReadBackAsScripted)
{
    struct Case {
        int openType;
        std::string target;
    };
    const Case cases[] = {
        { 11, server.landingURL(server.url("/clicked")) }, { 21, "https://itunes.apple.com/cn/app/id1234567" },
        { 31, "" }, { 32, server.url("/video.mp4") }, { 41, "tel:10086" }, { 42, "sms:10086&%E4%BD%A0%E5%A5%BD" },
        { 43, "loc:116.39&39.9&店&地址" }, { 44, "mailto:a@example.com&&&主题&正文&0" }, { 99, "" },
    };
    for (int adType : { 1, 2, 4 })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(adType) + "/" + std::to_string(c.openType));
            FakeBannerAd scripted = server.scriptAdOpening(c.openType, c.target, adType);
            auto ad = fetchAd();
            ASSERT_TRUE(ad);
            EXPECT_EQ(ad->code(), 0);
            EXPECT_EQ(ad->openType, c.openType);
            EXPECT_EQ(ad->adType, adType);
            EXPECT_EQ(ad->targetURL, c.target);
            EXPECT_EQ(ad->requestSeed, scripted.seed);
            EXPECT_EQ(ad->encryptedString, scripted.encrypted);
            EXPECT_EQ(ad->adID, scripted.id);
            EXPECT_EQ(ad->title, "路摩标题");
            EXPECT_EQ(ad->contentURL.find(adType == 4 ? "/landing/" : "/img/content.png") != std::string::npos, true) << ad->contentURL;
            EXPECT_EQ(ad->imagesArray.count(), 2u);
            EXPECT_EQ(ad->javaScriptURL, scripted.javaScript);
        }
    // The remaining fields, and the ones a test leaves out.
    FakeBannerAd ad;
    ad.seed = FakeBannerAd::freshSeed();
    ad.refresh = 0;
    ad.statFlags = "1ff";
    ad.browserType = 1;
    ad.confirmClick = 3;
    ad.appStoreID = 1234567;
    ad.showLogo = 0;
    ad.ping = server.url("/ping");
    server.scriptAd(ad);
    auto read = fetchAd();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->requestInterval, 0);
    EXPECT_EQ(read->cidCached, "1ff");
    EXPECT_EQ(read->browserType, 1);
    EXPECT_EQ(read->confirmClick, 3u);
    EXPECT_EQ(read->appStoreID, 1234567u);
    EXPECT_EQ(read->showLumoLogo, 0u);
    EXPECT_EQ(read->markURL, server.url(FakeOfferwallServer::kDefaultMarkPath)) << "no mark: the default";
    EXPECT_TRUE(read->iconURL.empty());
    EXPECT_TRUE(read->javaScriptURL.empty());
    EXPECT_TRUE(runUntil([&] { return server.hits("/ping") == 1; }));
    FakeBannerAd none;
    none.code = 2000;
    server.scriptAd(none);
    read = fetchAd();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->code(), 2000);
}

// The ad served when no test scripts one (the ad tools/play-with-fakes.sh shows) does something when
// its click is confirmed: it offers an app of the store, whose product sheet (or link) opens.
TEST_F(FakeOfferwallServerTest, TheUnscriptedAdOffersAnAppOfTheStore)
{
    auto ad = fetchAd();
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->code(), 0);
    auto plan = LMADBannerClickPlan::planFor(ad->openType, ad->browserType, ad->appStoreID, ad->targetURL, ad->imagesArray);
    EXPECT_EQ(plan.action, LMADBannerClickPlan::Action::AppStore);
    EXPECT_EQ(plan.appStoreID, 123u);
    EXPECT_TRUE(LMADBannerClickPlan::isWebAddress(plan.url)) << plan.url;
}

// The unscripted ad is a text ad whose icon, as the banner fetches it, is an image: a red square.
TEST_F(FakeOfferwallServerTest, TheUnscriptedAdsIconIsAnImage)
{
    auto ad = fetchAd();
    ASSERT_TRUE(ad);
    ASSERT_EQ(ad->adType, 1);
    Fetched icon = fetch(ad->iconURL);
    EXPECT_EQ(icon.status, 200);
    expectColour(icon.body, 72, 72, 0xcc, 0x33, 0x33);
}

// Display and click reports of a scripted ad are taken and name it; the click's three durations
// come decoded. A seed no reply gave is refused.
TEST_F(FakeOfferwallServerTest, ReportsNameTheirAdAndTheClickDurations)
{
    FakeBannerAd scripted = server.scriptAdOpening(11, server.landingURL());
    auto ad = fetchAd();
    ASSERT_TRUE(ad);
    pf::Value shown = report("/br/v3/shw", *ad);
    EXPECT_EQ(shown["c"], pf::Value(0)) << shown["error"].stringValue();
    EXPECT_EQ(shown["ad"], pf::Value(scripted.id));
    const double display = 1767225600;
    pf::Value clicked = report("/br/v3/clk", *ad, display, display + 1.5, display + 1.75, display + 11.75);
    EXPECT_EQ(clicked["c"], pf::Value(0)) << clicked["error"].stringValue();
    EXPECT_EQ(clicked["ad"], pf::Value(scripted.id));
    EXPECT_EQ(clicked["durations"]["click"].intValue(), 1500);
    EXPECT_EQ(clicked["durations"]["load"].intValue(), 250);
    EXPECT_EQ(clicked["durations"]["dismiss"].intValue(), 10000);

    // The fixed ad of an unscripted reply is named too; an unknown seed is not taken.
    auto fixed = fetchAd();
    ASSERT_TRUE(fixed);
    EXPECT_EQ(report("/br/v3/shw", *fixed)["ad"], pf::Value("ad1"));
    ad->requestSeed = "Zz99";
    pf::Value refused = report("/br/v3/shw", *ad);
    EXPECT_EQ(refused["c"].intValue(), 3300);
}

// Images of a given size and colour, and the default mark on the image host's path.
TEST_F(FakeOfferwallServerTest, ImagesAndTheDefaultMark)
{
    Fetched icon = fetch(server.imageURL("icon", 72, 36, "cc3333"));
    EXPECT_EQ(icon.status, 200);
    expectColour(icon.body, 72, 36, 0xcc, 0x33, 0x33);
    server.scriptAd(FakeBannerAd {});
    auto ad = fetchAd();
    ASSERT_TRUE(ad);
    Fetched mark = fetch(ad->markURL);
    EXPECT_EQ(mark.status, 200);
    expectColour(mark.body, 48, 48, 0x88, 0x88, 0x88);
    EXPECT_EQ(server.hits(FakeOfferwallServer::kDefaultMarkPath), 1);
}

// Landing pages and ad scripts carry _lumo_click_ as the test asked; init()'s report is recorded
// with its four arguments.
TEST_F(FakeOfferwallServerTest, LandingPagesScriptsAndInitReports)
{
    const std::string target = server.url("/clicked?ad=x");
    std::string page = fetch(server.landingURL(target)).body;
    EXPECT_NE(page.find("window._lumo_click_"), std::string::npos);
    EXPECT_NE(page.find("return \"" + target + "\";"), std::string::npos) << page;
    EXPECT_EQ(page.find("throw new Error"), std::string::npos);
    EXPECT_NE(fetch(server.landingURL(target, "throws", "/landing/other.html")).body.find("throw new Error"), std::string::npos);
    EXPECT_EQ(fetch(server.landingURL(target, "plain")).body.find("_lumo_click_"), std::string::npos);
    EXPECT_EQ(fetch(server.landingURL(target, "download")).body, "not a page");
    std::string script = fetch(server.clickScriptURL(target)).body;
    EXPECT_EQ(script.rfind("window._lumo_click_ = {", 0), 0u) << script;
    EXPECT_NE(script.find("src=js"), std::string::npos);

    fetch(server.url("/clickinit?seed=S001&n=5&appid=b47e20d9c3a&e=AE01&src=page"));
    pf::Value inits = json(server.clickInits());
    ASSERT_EQ(inits.count(), 1u);
    EXPECT_EQ(inits[0]["args"], pf::Value::makeArray({ "S001", "5", "b47e20d9c3a", "AE01" }));
    EXPECT_EQ(inits[0]["src"], pf::Value("page"));
}

// Banner resources take the scripted failures of the replies: dropped, an HTTP error with the
// resource as its body, a body in two halves.
TEST_F(FakeOfferwallServerTest, ResourcesCanBeDroppedFailedOrSlow)
{
    const std::string image = server.imageURL("content", 8, 8, "00ff00");
    server.dropNext("/img/content.png");
    EXPECT_FALSE(fetch(image).completed);
    server.cutNext("/img/content.png");
    EXPECT_FALSE(fetch(image).completed) << "a body shorter than its head announced";
    server.scriptStatus("/landing/broken.html", 500);
    Fetched failed = fetch(server.landingURL("", "ok", "/landing/broken.html"));
    EXPECT_EQ(failed.status, 500);
    EXPECT_NE(failed.body.find("_lumo_click_"), std::string::npos);
    server.delay("/img/content.png", 0.3);
    Fetched slow = fetch(image);
    EXPECT_EQ(slow.status, 200);
    expectColour(slow.body, 8, 8, 0, 0xff, 0);
    EXPECT_EQ(server.hits("/img/content.png"), 3);
}

} // namespace
} // namespace tk::test
