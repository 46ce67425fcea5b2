#pragma once

#include "platform/foundation/Data.h"
#include "tests/support/TestServer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk::test {

// A product the fake store sells.
struct StoreProductInfo {
    std::string identifier;
    std::string title;
    std::string description;
    std::string price;  // decimal text
    std::string locale; // ICU locale of the price
    bool consumable = true;
    std::string contentIdentifier; // hosted content, "" for none
};

// What the store does with the next new payment (a transaction identifier it has not seen).
struct StoreStep {
    enum Action {
        Approve,   // charge and answer purchased, with a signed receipt
        Fail,      // answer failed with `code` and `message`; nothing charged
        Cancel,    // answer failed with code 2 (the player cancelled); nothing charged
        Hold,      // answer nothing until release(), then charge and answer purchased
        DropReply, // charge, then close the connection without an answer
    };
    Action action = Approve;
    long code = 0;
    std::string message;
};

// One charge the store made.
struct StoreCharge {
    std::string transaction;
    std::string product;
    std::string account;
    int quantity = 1;
    double date = 0;
};

// The fields of a receipt the store signed.
struct StoreReceipt {
    std::string transaction;
    std::string product;
    int quantity = 1;
    double date = 0;
    std::string originalTransaction;
    double originalDate = 0;
    std::string account;
};

// The fake store service on 127.0.0.1, speaking the store protocol of docs/store.md: the game's
// five coin packs (consumables, ¥6 to ¥128, zh_CN prices), a non-consumable, and a non-consumable
// with hosted content; payments charged once per transaction identifier and answered alike when
// asked again; restores of non-consumables with their originals; hosted content; the app lookup
// "/lookup?id=", the app's page "/app/id<number>" and the apps' entries "/app?id=" for product sheets. Receipts are binary and signed with an
// Ed25519 key made for each server. New payments follow the steps scripted with script(), in
// order; without a step a payment is approved.
class StoreServer {
public:
    static constexpr long kAppStoreIdentifier = 738190254;
    static constexpr const char* kNonConsumable = "com.pelodrin.tiskaverun.noads";
    static constexpr const char* kHostedContentProduct = "com.pelodrin.tiskaverun.levelpack";
    static constexpr const char* kHostedContentIdentifier = "levelpack-art";

    // A port of 0 takes a free one.
    explicit StoreServer(int port = 0);
    ~StoreServer();

    // "127.0.0.1:<port>", the form of the "storeHost" setting.
    std::string host() const;
    int port() const { return server_.port(); }

    static const std::vector<StoreProductInfo>& catalogue();
    // The game's five packs, in the shop's order.
    static std::vector<std::string> coinPackIdentifiers();
    // The bytes of the hosted content.
    static pf::Data hostedContent();

    // ---- Script
    void script(StoreStep step);
    void script(StoreStep::Action action) { script(StoreStep { action, 0, {} }); }
    // Lets held payments go (they are charged and answered).
    void release();
    // Payments now held (waiting for release()).
    size_t heldCount() const;
    // The version the lookup answers; "" answers no result.
    void setLookupVersion(std::string version);
    // An app the store sells beside this game (whose entry it always has), for product sheets.
    void addApp(const std::string& identifier, const std::string& title, const std::string& description);
    // The apps of a list with one app a line, "NUMBER<tab>TITLE<tab>DESCRIPTION" in UTF-8 (the
    // list fake_offerwall_server.py --store-apps prints). All or none: false, with the line that
    // is not of that form in `error`, when one is not.
    bool addAppList(std::string_view list, std::string* error = nullptr);
    // Identifiers of the apps the store sells beside this game, in text order.
    std::vector<std::string> appIdentifiers() const;
    // The entry of an app answered as given from now on (tests: a server error, an entry that is
    // malformed or too large): the status and body, content type "application/x-plist".
    void answerApp(const std::string& identifier, int status, std::string body);
    // Called (on a server thread) when a payment arrives, before it is handled.
    void setPaymentHook(std::function<void(const std::string& transaction)> hook);
    // Called (on a server thread) with each request once it is handled: its method, its target and
    // the reply's status line ("(no reply)" for a dropped one).
    void setRequestObserver(std::function<void(const std::string& method, const std::string& target, const std::string& status)> observer);

    // ---- Records
    std::vector<StoreCharge> charges() const;
    size_t chargeCount(const std::string& product) const;
    size_t chargeCountForTransaction(const std::string& transaction) const;
    // Requests by path ("/payment", "/products", ...).
    size_t requestCount(const std::string& path) const;

    // ---- Receipts
    // The receipt's fields when its signature is this server's and its form is sound.
    std::optional<StoreReceipt> verifyReceipt(const pf::Data& receipt) const;

private:
    std::string handle(const ReceivedRequest& request, bool& dropReply);
    std::string payment(const std::string& body, bool& dropReply);
    std::string restore(const std::string& body);
    std::string products(const std::string& query);
    std::string content(const std::string& query);
    std::string lookup(const std::string& query);
    std::string app(const std::string& query);
    pf::Data sign(const StoreReceipt& receipt) const;
    std::string purchasedReply(const StoreCharge& charge);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    unsigned releases_ = 0;
    std::deque<StoreStep> steps_;
    std::map<std::string, std::string> answers_; // transaction -> the reply given, answered alike
    std::map<std::string, int> held_;            // transaction -> connections waiting
    std::vector<StoreCharge> charges_;
    std::map<std::string, std::string> restored_; // restored transaction -> original
    std::map<std::string, size_t> requestCounts_;
    std::string lookupVersion_ = "1.0";
    std::map<std::string, std::pair<std::string, std::string>> apps_; // identifier -> title, description
    std::map<std::string, std::pair<int, std::string>> appAnswers_;    // identifier -> status, body
    std::function<void(const std::string&)> paymentHook_;
    std::function<void(const std::string&, const std::string&, const std::string&)> requestObserver_;
    std::shared_ptr<void> key_; // EVP_PKEY
    TestServer server_;
};

} // namespace tk::test
