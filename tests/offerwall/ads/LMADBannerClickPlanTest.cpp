/*
 * Tests of LMADBannerClickPlan::planFor, which turns an open type, two numbers, a target text and
 * an image list into a plan: an Action plus the fields parsed from the target, with nothing
 * opened. Open types 41 to 44 cover calls, text messages, maps and mail; 31 covers pictures; 11 a
 * landing page; 21 the store. The utility targets split on "&", percent-decode their text parts
 * and refuse a wrong count of parts. A map target outside the earth's coordinate range is refused
 * with one log message. The store test needs AdsFixture because writeSettings decides which host
 * counts as the store.
 */
#include "offerwall/ads/LMADBannerClickPlan.h"
#include "tests/offerwall/ads/AdsFixture.h"
#include "tests/offerwall/ads/StoreLinkCases.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using Action = LMADBannerClickPlan::Action;

// Builds the image list in the pf::Value array form that planFor takes as its last argument.
pf::Value images(std::vector<std::string> urls)
{
    pf::Array list;
    for (auto& url : urls)
        list.emplace_back(url);
    return pf::Value(list);
}

// How the utility targets are taken apart.
TEST(LMADBannerClickPlanTest, UtilityTargetsAreTakenApart)
{
    // Without "&" the whole rest of the target is the one recipient and the body stays empty.
    auto sms = LMADBannerClickPlan::planFor(42, 0, 0, "SMS:10086", pf::Value());
    EXPECT_EQ(sms.action, Action::TextMessage);
    EXPECT_EQ(sms.recipients, std::vector<std::string> { "10086" });
    EXPECT_EQ(sms.body, "");
    // The part after "&" is percent-decoded into the message body.
    EXPECT_EQ(LMADBannerClickPlan::planFor(42, 0, 0, "sms:1&%E4%BD%A0%E5%A5%BD", pf::Value()).body, "你好");
    // Over two parts tells neither recipient nor body: no composer.
    EXPECT_EQ(LMADBannerClickPlan::planFor(42, 0, 0, "sms:1&a&b", pf::Value()).action, Action::None);

    // The first number is the longitude and the second the latitude; a third and fourth part are
    // optional, so the title stays empty here.
    auto map = LMADBannerClickPlan::planFor(43, 0, 0, "loc:116.4&39.9", pf::Value());
    EXPECT_EQ(map.action, Action::Map);
    EXPECT_EQ(map.longitude, 116.4);
    EXPECT_EQ(map.latitude, 39.9);
    EXPECT_EQ(map.title, "");
    // An empty latitude part makes no plan.
    EXPECT_EQ(LMADBannerClickPlan::planFor(43, 0, 0, "loc:116.4&", pf::Value()).action, Action::None);

    // Parts by position: to, cc, bcc, subject, body, HTML flag. Here the cc part is empty, the bcc
    // part splits on commas into two addresses, the body is percent-decoded and the final 1 sets
    // bodyIsHTML.
    auto mail = LMADBannerClickPlan::planFor(44, 0, 0, "mailto:a@x.org&&b@x.org,c@x.org&S&%3Cb%3Ehi%3C/b%3E&1", pf::Value());
    EXPECT_EQ(mail.action, Action::Mail);
    EXPECT_EQ(mail.recipients, std::vector<std::string> { "a@x.org" });
    EXPECT_TRUE(mail.cc.empty());
    EXPECT_EQ(mail.bcc, (std::vector<std::string> { "b@x.org", "c@x.org" }));
    EXPECT_EQ(mail.subject, "S");
    EXPECT_EQ(mail.body, "<b>hi</b>");
    EXPECT_TRUE(mail.bodyIsHTML);
    auto bare = LMADBannerClickPlan::planFor(44, 0, 0, "mailto:a@x.org", pf::Value());
    EXPECT_EQ(bare.action, Action::Mail);
    EXPECT_FALSE(bare.bodyIsHTML);
    auto upper = LMADBannerClickPlan::planFor(44, 0, 0, "MAILTO:a@x.org", pf::Value());
    EXPECT_EQ(upper.action, Action::Mail) << "the scheme in any case, whatever the process locale's case rules";
    EXPECT_EQ(upper.recipients, std::vector<std::string> { "a@x.org" });

    // The space inside the number keeps the text from being a URL, so no call is planned.
    auto call = LMADBannerClickPlan::planFor(41, 0, 0, "Tel:+86 10 1234", pf::Value());
    EXPECT_EQ(call.action, Action::None); // not a URL
    call = LMADBannerClickPlan::planFor(41, 0, 0, "TEL:10086", pf::Value());
    EXPECT_EQ(call.action, Action::Call);
    EXPECT_EQ(call.number, "10086");
    // A tel: target with no number makes no plan.
    EXPECT_EQ(LMADBannerClickPlan::planFor(41, 0, 0, "tel:", pf::Value()).action, Action::None);
}

// A map target names a place on the earth; any other numbers (which the number reader takes as
// well) open nothing and say so in the log.
TEST(LMADBannerClickPlanTest, AMapTargetOffTheEarthOpensNothing)
{
    // Each case is a map target and whether a map should result.
    struct Case {
        const char* target;
        bool shown;
    };
    // Longitude must lie within -180 to 180 and latitude within -90 to 90, both ends included;
    // infinities, NaN and huge exponents are refused. Extra title and subtitle parts do not stop a
    // map.
    const Case cases[] = {
        { "loc:1e308&-1e308", false }, { "loc:inf&inf", false },     { "loc:1e15&39.9", false },
        { "loc:nan&39.9", false },     { "loc:116.4&-INF", false },  { "loc:116.4&90.5", false },
        { "loc:-180.01&0", false },    { "loc:180&-90", true },      { "loc:-180&90&T&S", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // A fresh capture per case, so exactly one message is counted for each refused target and
        // none for a shown one.
        LogCapture log;
        auto plan = LMADBannerClickPlan::planFor(43, 0, 0, c.target, pf::Value());
        EXPECT_EQ(plan.action, c.shown ? Action::Map : Action::None);
        EXPECT_EQ(log.messages().size(), c.shown ? 0u : 1u);
        // Guarded so that indexing the first message cannot run on an empty log after the count
        // check has already failed.
        if (!c.shown && !log.messages().empty()) {
            EXPECT_NE(log.messages()[0].find("not on the earth"), std::string::npos);
        }
    }
}

TEST(LMADBannerClickPlanTest, PicturesAndPageTargets)
{
    // Empty image addresses are dropped, and an ftp target gives no browser address.
    auto photos = LMADBannerClickPlan::planFor(31, 0, 0, "ftp://x/", images({ "", "http://a/1.png" }));
    EXPECT_EQ(photos.action, Action::Photos);
    EXPECT_EQ(photos.images, std::vector<std::string> { "http://a/1.png" });
    EXPECT_EQ(photos.url, ""); // the browser's target is a web page or nothing
    // A list holding only empty addresses leaves no picture, so nothing is planned.
    EXPECT_EQ(LMADBannerClickPlan::planFor(31, 0, 0, "", images({ "" })).action, Action::None);
    // An http address with no host is refused.
    EXPECT_EQ(LMADBannerClickPlan::planFor(11, 0, 0, "http:///nohost", pf::Value()).action, Action::None);
    // The scheme is matched without regard to case.
    EXPECT_EQ(LMADBannerClickPlan::planFor(11, 2, 0, "HTTPS://a.org/x", pf::Value()).action, Action::LandingPage);
    EXPECT_EQ(LMADBannerClickPlan::planFor(21, 0, 5, "itms-apps://itunes.apple.com/app/id5", pf::Value()).action, Action::AppStore);
    // The fake server's wall scheme is no store target.
    EXPECT_EQ(LMADBannerClickPlan::planFor(21, 0, 5, "lumo://wall/x", pf::Value()).action, Action::None);
}

// The fixture is needed only for writeSettings.
class LMADBannerClickPlanStoreTest : public tk::test::AdsFixture { };

// A store ad's target is a web address or a store link: a text that only holds the store host (a
// telephone number, a script, a file, another app's link) makes no plan, so nothing opens.
TEST_F(LMADBannerClickPlanStoreTest, AStoreAdOpensOnlyAStoreLinkOrAWebAddress)
{
    // Each store host is checked against its own case list from StoreLinkCases.
    for (const char* storeHost : { tk::test::kStoreHost, "store.example.org" }) {
        writeSettings({ { "storeHost", storeHost } });
        const auto& cases = std::string(storeHost) == tk::test::kStoreHost ? tk::test::storeLinkCases() : tk::test::storeLinkCasesWithoutPort();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(storeHost) + ": " + c.text);
            auto plan = LMADBannerClickPlan::planFor(21, 0, 42, c.text, pf::Value());
            // A store link or a web address plans the store; any other text plans nothing.
            EXPECT_EQ(plan.action, c.storeLink || c.webAddress ? Action::AppStore : Action::None);
        }
    }
}

} // namespace
