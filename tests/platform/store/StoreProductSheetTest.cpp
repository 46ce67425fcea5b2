#include "platform/store/StoreProductViewController.h"
#include "platform/ui/Label.h"
#include "tests/support/StoreTestHome.h"

#include <gtest/gtest.h>

using namespace pf;
using tk::test::StoreServer;

namespace {

struct DoneRecorder : StoreProductViewControllerDelegate {
    int finished = 0;
    void productViewControllerDidFinish(StoreProductViewController&) override { ++finished; }
};

struct Answer {
    std::optional<bool> loaded;
    long code = 0;
    std::string domain, message;
};

// Loads the sheet for an identifier and waits for its answer, which never comes at once.
Answer load(const std::shared_ptr<StoreProductViewController>& sheet, const Value& identifier)
{
    auto answer = std::make_shared<Answer>();
    sheet->loadProductWithParameters_completionBlock(Value::makeDictionary({ { kStoreProductParameterITunesItemIdentifier, identifier } }),
                                                     [answer](bool ok, const Error* error) {
                                                         answer->loaded = ok;
                                                         if (error) {
                                                             answer->code = error->code;
                                                             answer->domain = error->domain;
                                                             answer->message = error->localizedDescription();
                                                         }
                                                     });
    EXPECT_FALSE(answer->loaded) << "answered on a later main-loop pass";
    EXPECT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return answer->loaded.has_value(); }));
    return *answer;
}

TEST(StoreProductSheet, LoadsAnAppTheStoreSellsAndShowsIt)
{
    tk::test::StoreTestHome home;
    home.server().addApp("1234567", "汉字连连看", "Another word game");
    struct Case {
        Value identifier;
        std::string title;
    } cases[] = {
        { Value(std::int64_t(StoreServer::kAppStoreIdentifier)), "墨韵乐园" },
        { Value("1234567"), "汉字连连看" },
    };
    for (const auto& c : cases) {
        auto sheet = std::make_shared<StoreProductViewController>();
        auto done = std::make_shared<DoneRecorder>();
        sheet->setDelegate(done);
        Answer answer = load(sheet, c.identifier);
        ASSERT_EQ(answer.loaded, true) << answer.message;
        ASSERT_TRUE(sheet->app());
        EXPECT_EQ(sheet->app()->title, c.title);
        // The sheet's view shows the app, loaded before or after the answer alike.
        bool shown = false;
        for (const auto& subview : sheet->view()->subviews())
            if (auto label = std::dynamic_pointer_cast<Label>(subview); label && label->text() == c.title)
                shown = true;
        EXPECT_TRUE(shown) << c.title;
        sheet->finish();
        EXPECT_EQ(done->finished, 1);
    }
    EXPECT_EQ(home.server().requestCount("/app"), 2u);
}

// Every way loading fails answers false with an error, so callers fall back to the store page.
TEST(StoreProductSheet, FailsWithAnErrorWhereTheStoreCannotShowTheApp)
{
    tk::test::StoreTestHome home;
    struct Case {
        const char* what;
        Value identifier;
        std::string storeHost; // "server": the fake store
        std::string domain;
        long code;
    } cases[] = {
        { "an app the store does not sell", Value("999"), "server", StoreProductViewController::kErrorDomain, 5 },
        { "an identifier that is not a number", Value("12/../34"), "server", StoreProductViewController::kErrorDomain, 5 },
        { "no identifier", Value(), "server", StoreProductViewController::kErrorDomain, 5 },
        { "no store", Value(std::int64_t(StoreServer::kAppStoreIdentifier)), "", "", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        home.setStoreHost(c.storeHost == "server" ? home.server().host() : c.storeHost);
        auto sheet = std::make_shared<StoreProductViewController>();
        Answer answer = load(sheet, c.identifier);
        ASSERT_EQ(answer.loaded, false);
        EXPECT_FALSE(answer.message.empty());
        if (!c.domain.empty()) {
            EXPECT_EQ(answer.domain, c.domain);
            EXPECT_EQ(answer.code, c.code);
        }
        EXPECT_FALSE(sheet->app());
    }
    EXPECT_EQ(home.server().requestCount("/app"), 1u) << "only a well-formed identifier is asked for";
}

TEST(StoreProductSheet, ReplyOfTheWrongShapeIsNotAnApp)
{
    const char* replies[] = {
        "",
        "<plist version=\"1.0\"><array/></plist>",
        "<plist version=\"1.0\"><dict><key>id</key><string>1</string></dict></plist>",
        "<plist version=\"1.0\"><dict><key>id</key><string>1</string><key>title</key><integer>3</integer></dict></plist>",
        "<plist version=\"1.0\"><dict><key>id</key><string>1</string><key>title</key><string>A</string><key>description</key><true/></dict></plist>",
    };
    for (const char* reply : replies)
        EXPECT_FALSE(StoreProtocol::decodeAppReply(dataFromString(reply))) << reply;
    const char* good = "<plist version=\"1.0\"><dict><key>id</key><string>1</string><key>title</key><string>A</string></dict></plist>";
    auto app = StoreProtocol::decodeAppReply(dataFromString(good));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->title, "A");
    EXPECT_EQ(app->description, "");
    EXPECT_EQ(StoreProtocol::appPath("12 3"), "/app?id=12%203");
}

} // namespace
