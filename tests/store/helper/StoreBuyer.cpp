// A game stand-in for the kill tests: one process of an installation that buys a coin pack
// through the purchase manager and credits it in a ledger file (balance and credited transaction
// identifiers in one atomic write, a known identifier crediting nothing).
//
//   store_buyer <app home> buy|resume [payment-sent|reply-stored|credited|finished|passes:<n>]
//
// It kills itself with SIGKILL at the named point (payment-sent is left to the parent, which
// sees the payment arrive), or after n passes of its run loop. It exits 0 once nothing is left
// unfinished and the ledger holds a credit, 1 when that does not happen within 10 s.
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/PaymentQueue.h"
#include "store/PCPurchase.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kPack = "com.pelodrin.tiskaverun.buyrefresh1";
std::string killAt;

std::string ledgerPath() { return pf::appHomeDirectory() + "/ledger.plist"; }

pf::Value readLedger()
{
    auto bytes = pf::readFile(ledgerPath());
    pf::Value ledger = bytes ? pf::PropertyList::propertyListWithData(*bytes) : pf::Value();
    return ledger.isDictionary() ? ledger : pf::Value::makeDictionary({ { "balance", 0 }, { "ids", pf::Value(pf::Array {}) } });
}

struct Game : PCPurchaseTransactionDelegate {
    void didCompleteTransaction(const std::string&) override
    {
        std::string id = PCPurchase::shared()->reportingTransaction()->transactionIdentifier();
        pf::Value ledger = readLedger();
        pf::Array ids = ledger["ids"].array();
        for (const auto& known : ids)
            if (known.stringValue() == id)
                return;
        ids.push_back(id);
        pf::Dictionary updated;
        updated.set("balance", ledger["balance"].int64Value() + 2800);
        updated.set("ids", pf::Value(std::move(ids)));
        auto bytes = pf::PropertyList::dataWithPropertyList(pf::Value(std::move(updated)), pf::PropertyListFormat::Binary);
        if (!bytes || !pf::writeFileAtomically(ledgerPath(), *bytes))
            std::exit(3);
        if (killAt == "credited")
            std::raise(SIGKILL);
    }
    void didFailedTransaction(const std::string&) override { }
    void didRestoreTransaction(const std::string&) override { }
};

// Sees the queue's reports before the purchase manager does.
struct Watcher : pf::PaymentTransactionObserver {
    void paymentQueue_updatedTransactions(pf::PaymentQueue&, const std::vector<std::shared_ptr<pf::PaymentTransaction>>& transactions) override
    {
        for (const auto& transaction : transactions)
            if (transaction->transactionState() == pf::PaymentTransaction::State::Purchased && killAt == "reply-stored")
                std::raise(SIGKILL);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    pf::setAppHomeDirectoryOverride(argv[1]);
    std::string mode = argv[2];
    killAt = argc > 3 ? argv[3] : "";
    long passes = killAt.rfind("passes:", 0) == 0 ? std::atol(killAt.c_str() + 7) : -1;

    auto watcher = std::make_shared<Watcher>();
    auto game = std::make_shared<Game>();
    pf::PaymentQueue::defaultQueue().addTransactionObserver(watcher);
    PCPurchase::shared()->addTransactionObserver();
    PCPurchase::shared()->setTransactionDelegate(game);
    if (mode == "buy")
        PCPurchase::shared()->addPayment(kPack);

    auto& loop = pf::RunLoop::main();
    auto keepAlive = loop.addKeepAliveSource(pf::kRunLoopCommonModes);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    long pass = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        loop.runInMode(pf::kDefaultRunLoopMode, 0.01, true);
        if (++pass == passes)
            std::raise(SIGKILL);
        if (pf::PaymentQueue::defaultQueue().transactions().empty() && readLedger()["ids"].array().size() > 0) {
            if (killAt == "finished")
                std::raise(SIGKILL);
            return 0;
        }
    }
    loop.removeKeepAliveSource(keepAlive);
    return 1;
}
