#pragma once

#include "BannerRunLoop.h"
#include "BannerTestHome.h"
#include "bannerads/BRXExtras.h"
#include "bannerads/BRXRequest.h"
#include "platform/net/TlsContext.h"
#include "platform/net/TlsIdentity.h"
#include "tests/platform/web/WebKitTestSupport.h"
#include "tests/support/FakeAdServer.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The banner-ad kit on WebKitGTK (under Xvfb when there is no display) against the fake ad server:
// the kit's script host is the server's TLS port (the test's own authority trusted), its ad
// requests go to the server's plain port.
class AdServerWebKitTest : public pf::test::WebKitTest {
protected:
    static void SetUpTestSuite()
    {
        WebKitTest::SetUpTestSuite();
        certificates_ = new tk::test::TestCertificates;
    }
    static void TearDownTestSuite()
    {
        delete certificates_;
        certificates_ = nullptr;
    }
    void SetUp() override
    {
        WebKitTest::SetUp();
        pf::TlsContext::addTrustedCertificate(pf::TlsIdentity::certificateWithPEM(certificates_->authority().certificate));
        ASSERT_TRUE(server.startWithTLS(*certificates_)) << "python3 is needed for the fake ad server";
        home.writeSettings({ { "bannerScriptHost", server.secureHost() }, { "bannerAdRequestHost", server.host() } });
    }
    void TearDown() override
    {
        EXPECT_TRUE(runUntilPingsEnd()) << "a ping that never ended";
        pf::TlsContext::removeAllTrustedCertificates();
        WebKitTest::TearDown();
    }
    // The game's request (its one test device) whose ad is the page at the URL.
    static std::shared_ptr<BRXRequest> requestForAdAt(const std::string& adURL)
    {
        auto request = BRXRequest::request();
        request->setTestDevices(std::vector<std::string> { "Simulator" });
        pf::Dictionary extra;
        extra.set("_requestUrl", adURL);
        auto extras = std::make_shared<BRXBanrixExtras>();
        extras->setAdditionalParameters(extra);
        request->registerAdNetworkExtras(extras);
        return request;
    }

    static inline tk::test::TestCertificates* certificates_ = nullptr;
    BannerTestHome home;
    tk::test::FakeAdServer server;
};
