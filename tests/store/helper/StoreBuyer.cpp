// A game stand-in for the kill tests (see BuyerProcess.h for its arguments and kill points): one
// process of an installation that buys a coin pack through the purchase manager and credits it in
// a ledger file (balance and credited transaction identifiers in one atomic write, a known
// identifier crediting nothing). Settled once nothing is left unfinished and the ledger holds a
// credit.
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/store/PaymentQueue.h"
#include "store/PCPurchase.h"
#include "tests/store/helper/BuyerProcess.h"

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

} // namespace

int main(int argc, char** argv)
{
    auto arguments = buyer::start(argc, argv);
    if (!arguments)
        return 2;
    killAt = arguments->killAt;

    auto killer = std::make_shared<buyer::ReplyStoredKiller>(killAt);
    auto game = std::make_shared<Game>();
    pf::PaymentQueue::defaultQueue().addTransactionObserver(killer);
    PCPurchase::shared()->addTransactionObserver();
    PCPurchase::shared()->setTransactionDelegate(game);
    return buyer::runUntilSettled(
        *arguments, [] { return true; }, [] { PCPurchase::shared()->addPayment(kPack); },
        [] { return pf::PaymentQueue::defaultQueue().transactions().empty() && readLedger()["ids"].array().size() > 0; },
        [] { return pf::PaymentQueue::defaultQueue().transactions().empty() && readLedger()["ids"].array().empty(); });
}
