#include "AdsRealEngineFixture.h"

#include "offerwall/ads/LMADWebView.h"
#include "tests/support/WebPageServer.h"

namespace tk::test {
namespace {

// A page's script: call(url) makes a bridge call through a hidden frame; done(v) shows the reply,
// unescaped, in the title.
const char* kScript = "<script>function call(u){var f=document.createElement('iframe');f.style.display='none';f.src=u;"
                      "document.body.appendChild(f);}function done(v){document.title='got '+decodeURIComponent(v);}</script>";

std::string bridgePage(const std::string& onload)
{
    return std::string("<html><head><title>start</title>") + kScript + "</head><body onload=\"" + onload + "\"></body></html>";
}

// The ad browser on WebKitGTK: its pages, their bridge and the fake server's landing pages.
class LMADWebViewRealEngine : public AdsRealEngineFixture {
protected:
    void TearDown() override
    {
        page.reset();
        AdsRealEngineFixture::TearDown();
    }
    void open(const std::string& url)
    {
        page = LMADWebView::initWithFrame({ 0, 0, 320, 480 });
        page->showWithAnimation(0);
        page->loadRequest(pf::URLRequest(*pf::URL::URLWithString(url)));
    }
    std::string evaluate(const std::string& script) { return pf::test::pageAnswer(*page->webView(), script); }
    std::string title() { return evaluate("document.title"); }
    bool loaded() { return pump([&] { return page->request() && !page->isLoading() && !title().empty(); }); }

    std::shared_ptr<LMADWebView> page;
};

// A kit page asks the ad facts one by one and together and sees them; a foreign page gets none.
TEST_F(LMADWebViewRealEngine, AKitPageSeesTheAdFactsAndAForeignOneDoesNot)
{
    WebPageServer kit, foreign;
    LMLWebView::addKitOrigin(kit.origin());
    const std::string id = LMDevConfiguration::appID().value_or("");
    ASSERT_FALSE(id.empty());
    kit.put("/one.html", "text/html", bridgePage("call('lumo://info/sdkv?callback=done')"));
    kit.put("/all.html", "text/html", bridgePage("call('lumo://info/infos?sdkv=1&amp;lmappid=1&amp;inappstore=1&amp;callback=done')"));
    foreign.put("/one.html", "text/html", bridgePage("call('lumo://info/lmappid?callback=done')"));

    open(kit.url("/one.html"));
    EXPECT_TRUE(pump([&] { return title() == "got 4.81"; })) << title();
    open(kit.url("/all.html"));
    const std::string all = "got {\"inappstore\":\"1\",\"lmappid\":\"" + id + "\",\"sdkv\":\"4.81\"}";
    EXPECT_TRUE(pump([&] { return title() == all; })) << title();

    open(foreign.url("/one.html"));
    EXPECT_TRUE(pump([&] { return logged("bridge call refused") == 1; }));
    EXPECT_EQ(title(), "start");
}

// The fake server's landing pages and ad script work in the engine: request() names the URL
// given (nothing when it throws or is missing), the ad's script replaces the page's object, and
// init() reports its four arguments to the server.
TEST_F(LMADWebViewRealEngine, TheFakeServersClickScriptsRunInTheEngine)
{
    const std::string byPage = server.url("/clicked-by-page");
    const std::string byScript = server.url("/clicked-by-script");
    open(server.landingURL(byPage));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(title(), "landing");
    EXPECT_EQ(evaluate("_lumo_click_.request()"), byPage);
    evaluate("_lumo_click_.init(\"S001\", \"5\", \"b47e\", \"AE01\");");
    ASSERT_TRUE(pump([&] { return json(server.clickInits()).count() == 1; }));
    EXPECT_EQ(json(server.clickInits())[0]["args"], pf::Value::makeArray({ "S001", "5", "b47e", "AE01" }));
    EXPECT_EQ(json(server.clickInits())[0]["src"], pf::Value("page"));

    auto script = get(server.clickScriptURL(byScript));
    ASSERT_TRUE(script);
    evaluate(*script);
    EXPECT_EQ(evaluate("_lumo_click_.request()"), byScript);

    for (const char* mode : { "throws", "plain" }) {
        SCOPED_TRACE(mode);
        open(server.landingURL(byPage, mode));
        ASSERT_TRUE(loaded());
        EXPECT_EQ(evaluate("_lumo_click_.request()"), "");
    }
}

} // namespace
} // namespace tk::test
