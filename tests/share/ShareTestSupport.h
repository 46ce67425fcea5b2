/*
 * Holds the fixture and delegate shared by the share tests. ShareTest gives each process a fresh
 * device folder under the gtest temp dir, starts the application with a RecordingURLOpener,
 * registers the messaging app's scheme, registers the kit under kAppID, and then clears the
 * opener. Its helpers read and write the named pasteboards as binary property lists under type
 * "content". RecordingDelegate stores every request kind, response code and authorization response
 * the kit delivers.
 */
#pragma once

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/ui/Application.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/URLSchemeRegistry.h"
#include "share/PLApi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

// A device folder of the test's own, an app whose URL openings are recorded, the messaging app's
// scheme registered, and the kit registered under kAppID.
class ShareTest : public ::testing::Test {
protected:
    static constexpr const char* kAppID = "pl5d2e8b0a47c913f6";

    void SetUp() override
    {
        // The pid in the folder name keeps test processes running at the same time apart.
        device_ = std::filesystem::path(::testing::TempDir()) / ("share-device-" + std::to_string(::getpid()));
        std::filesystem::remove_all(device_);
        pf::setDeviceHomeDirectoryOverride(device_.string());
        opener_ = std::make_shared<pf::RecordingURLOpener>();
        pf::Application::start(nullptr, opener_);
        ASSERT_TRUE(pf::URLSchemeRegistry::registerScheme("parlo", "com.example.parlo"));
        PLApi::resetForTesting();
        ASSERT_TRUE(PLApi::registerApp(std::string(kAppID)));
        // Clears any opening made during registration, so tests see only their own.
        opener_->clear();
    }
    void TearDown() override
    {
        PLApi::resetForTesting();
        pf::Application::start(nullptr, nullptr);
        pf::setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(device_);
    }

    // The true argument creates the pasteboard when it is missing.
    static std::shared_ptr<pf::Pasteboard> board(const char* name) { return pf::Pasteboard::pasteboardWithName_create(name, true); }
    // What the messaging app finds on "parlo_data".
    static pf::Value dataBoard()
    {
        auto bytes = board("parlo_data")->dataForPasteboardType("content");
        // A missing item yields an empty Value, so tests can index the result without a null
        // check.
        return bytes ? pf::PropertyList::propertyListWithData(*bytes) : pf::Value();
    }
    static void putDataBoard(const pf::Value& all)
    {
        board("parlo_data")->setData_forPasteboardType(*pf::PropertyList::dataWithPropertyList(all, pf::PropertyListFormat::Binary),
                                                       "content");
    }
    static std::optional<pf::Data> fileBoard() { return board("parlo_file")->dataForPasteboardType("content"); }
    static pf::URL url(const std::string& text) { return *pf::URL::URLWithString(text); }
    static pf::Data thumbnail() { return *pf::readFile(std::string(std::getenv("TK_SOURCE_DIR")) + "/resources/mbtn3@2x.png"); }

    std::filesystem::path device_;
    std::shared_ptr<pf::RecordingURLOpener> opener_;
};

// Records what the kit delivers.
class RecordingDelegate : public PLApiDelegate {
public:
    void onReq(BaseReq& request) override { requestKinds.push_back(kind(request)); }
    // Every response adds its errCode to codes. Authorization responses are copied into auths, and
    // all others are recorded as "send" in responseKinds.
    void onResp(BaseResp& response) override
    {
        codes.push_back(response.errCode);
        if (auto* auth = dynamic_cast<SendAuthResp*>(&response))
            auths.push_back(*auth);
        else
            responseKinds.push_back("send");
    }
    static std::string kind(BaseReq& request)
    {
        if (dynamic_cast<ShowMessageFromPLReq*>(&request))
            return "show";
        return dynamic_cast<GetMessageFromPLReq*>(&request) ? "get" : "other";
    }
    std::vector<std::string> requestKinds, responseKinds;
    std::vector<int> codes;
    std::vector<SendAuthResp> auths;
};
