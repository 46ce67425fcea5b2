/*
 * Tests sending a bad-ad report through a shared reporter to the fake server. It checks which
 * stored script path or report-host setting lets a report go, and what the POST carries. It also
 * checks that a second report keeps the first going, and what the body is with no debug text. Each
 * test writes the settings first. Teardown stops and drops the reporter's connection, so that no
 * send runs into the next test.
 */
#include "MRAIDTestSupport.h"
#include "bannerads/BRXBadAdUtil.h"
#include "bannerads/BRXMacros.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"

#include <gtest/gtest.h>

namespace {

// The bad-ad report (the "Report" button of a creative's "Creative Info" dialog) against the fake
// ad server, on both its ports.
class MRAIDBadAdReport : public MRAIDTest {
protected:
    void TearDown() override
    {
        // The reporter is shared by every test, so its connection is stopped and cleared before
        // the base class tears the server and folders down.
        if (auto connection = BRXBadAdUtil::sharedInstance()->connection())
            connection->stop();
        BRXBadAdUtil::sharedInstance()->setConnection(nullptr);
        MRAIDTest::TearDown();
    }
    // Text that does not read as a dictionary gives a null value, so the field checks below fail
    // instead of crashing.
    static pf::Value json(const std::string& text) { return BRXMacros::readJsonIntoDictionary(text).value_or(pf::Value()); }
    int reports() const { return server.hits("/s/reportAd"); }
};

TEST_F(MRAIDBadAdReport, GoesOverHttpsOnlyToTheScriptsPathOrTheReportHost)
{
    struct Case {
        const char* what;
        std::string storedPath; // "bad_ad_report_path", "" for none
        std::string reportHost; // the report host setting
        bool sent;
        std::string query; // of the report the server saw
    };
    // Only an https path is used, with the scheme matched regardless of case. An http path is
    // passed over for the report host, whose reports carry no query. With neither, nothing is
    // sent.
    const Case cases[] = {
        { "the script's https path", server.secureURL("/s/reportAd?via=script"), "", true, "via=script" },
        { "the script's path with its scheme in capitals", "HTTPS" + server.secureURL("/s/reportAd?via=capitals").substr(5), "", true, "via=capitals" },
        { "an http path gives way to the host", server.url("/s/reportAd?via=script"), server.secureHost(), true, "" },
        { "the report host", "", server.secureHost(), true, "" },
        { "an http path and no host", server.url("/s/reportAd?via=script"), "", false, "" },
        { "neither", "", "", false, "" },
    };
    for (const Case& c : cases) {
        writeSettings({ { "bannerBadAdReportHost", c.reportHost } });
        auto defaults = pf::UserDefaults::standardUserDefaults();
        if (c.storedPath.empty())
            defaults->removeObjectForKey("bad_ad_report_path");
        else
            defaults->setObject_forKey(pf::Value(c.storedPath), "bad_ad_report_path");
        int before = reports();

        auto view = webView(MRAIDPageKind::Banner);
        // The debug text holds quotes, so it must come back unchanged through the JSON body.
        view->setAdDebugDialog(std::string("creative 42 \"quoted\""));
        auto alert = std::make_shared<pf::AlertView>();
        // Button index 2 of the dialog is Report.
        view->alertView_clickedButtonAtIndex(*alert, 2); // "Report"
        if (!c.sent) {
            auto connection = BRXBadAdUtil::sharedInstance()->connection();
            EXPECT_FALSE(connection && connection->isInProgress()) << c.what;
            // After a settle the report count must still be the one from before.
            settle(1);
            EXPECT_EQ(reports(), before) << c.what;
            continue;
        }
        ASSERT_TRUE(runUntil([&] { return reports() == before + 1; })) << c.what;
        // The case waits until the connection is done, so the next case's settings never meet a
        // send still running.
        ASSERT_TRUE(runUntil([] { return !BRXBadAdUtil::sharedInstance()->connection()->isInProgress(); })) << c.what;
        pf::Value report = json(server.lastReport());
        EXPECT_EQ(report["method"].stringValue(), "POST") << c.what;
        EXPECT_EQ(report["content_type"].stringValue(), "application/json") << c.what;
        EXPECT_EQ(report["body"]["debugHeader"].stringValue(), "creative 42 \"quoted\"") << c.what;
        EXPECT_EQ(json(server.last("/s/reportAd"))["query"].stringValue(), c.query) << c.what;
    }
}

TEST_F(MRAIDBadAdReport, ASecondReportLetsTheFirstGoOn)
{
    writeSettings({ { "bannerBadAdReportHost", server.secureHost() } });
    auto reporter = BRXBadAdUtil::sharedInstance();
    reporter->reportBadAd(std::string("first"));
    reporter->reportBadAd(std::string("second"));
    // The second report takes the connection, and the first is kept as one earlier report still
    // sending.
    EXPECT_EQ(reporter->earlierReportsSending(), 1u);
    ASSERT_TRUE(runUntil([&] { return reports() == 2; })) << "both reports arrive";
    ASSERT_TRUE(runUntil([&] { return reporter->earlierReportsSending() == 0 && !reporter->connection()->isInProgress(); }))
        << "each is let go when it has been sent";
}

TEST_F(MRAIDBadAdReport, WithoutDebugTextTheHeaderIsNull)
{
    writeSettings({ { "bannerBadAdReportHost", server.secureHost() } });
    BRXBadAdUtil::sharedInstance()->reportBadAd(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return reports() == 1; }));
    pf::Value body = json(server.lastReport())["body"];
    ASSERT_TRUE(body.isDictionary());
    EXPECT_EQ(body.dictionary().size(), 1u);
    EXPECT_TRUE(body["debugHeader"].isNull());
    // With no text, the body is just the key with null, as jsonData writes it.
    EXPECT_EQ(pf::stringFromData(BRXBadAdUtil::jsonData(std::nullopt)), "{\"debugHeader\":null}");
}

} // namespace
