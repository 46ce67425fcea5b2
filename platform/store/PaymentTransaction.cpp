/*
 * Builds transactions from their records: make() creates the transaction and then derives its
 * original transaction and its downloads, and update() swaps the record and drops the derived
 * parts until makeParts() is called again.
 */
#include "platform/store/PaymentTransaction.h"

namespace pf {

PaymentTransaction::PaymentTransaction(Record record)
    : record_(std::move(record))
{
}

std::shared_ptr<PaymentTransaction> PaymentTransaction::make(Record record)
{
    auto transaction = std::make_shared<PaymentTransaction>(std::move(record));
    // Needs the finished shared_ptr, so the downloads can refer back to the transaction.
    transaction->makeParts(transaction);
    return transaction;
}

void PaymentTransaction::update(Record record)
{
    record_ = std::move(record);
    downloads_.clear();
    // Parts from the old record are dropped; the caller must call makeParts to rebuild them.
    original_.reset();
}

// The original transaction and the downloads are built from the record.
void PaymentTransaction::makeParts(const std::shared_ptr<PaymentTransaction>& self)
{
    if (!record_.originalIdentifier.empty()) {
        Record original;
        original.payment = record_.payment;
        original.transactionIdentifier = record_.originalIdentifier;
        original.state = State::Purchased;
        original.transactionDate = record_.originalDate;
        // Made with the constructor, not make(), so the original carries no downloads or original
        // of its own.
        original_ = std::make_shared<PaymentTransaction>(std::move(original));
    }
    for (const auto& content : record_.downloads) {
        auto download = std::make_shared<Download>(content.identifier, content.length, content.version);
        download->transaction_ = self;
        downloads_.push_back(std::move(download));
    }
}

} // namespace pf
