// Reads arbitrary bytes as each reply of the store service and as a transaction record. A reply
// that decodes must hold what the decoder promises: a settled payment of the asked transaction
// with a receipt when purchased and an error when failed; restored transactions with originals;
// an app's entry with a number and a title, each within its bounds.
#include "platform/foundation/PropertyList.h"
#include "platform/store/StoreProtocol.h"
#include "platform/store/TransactionFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    pf::Data body(data, data + size);
    if (auto products = pf::StoreProtocol::decodeProductsReply(body))
        for (const auto& product : products->products)
            if (product.productIdentifier.empty())
                std::abort();

    pf::PaymentTransaction::Record asked;
    asked.transactionIdentifier = "T";
    asked.payment.productIdentifier = "p";
    if (auto record = pf::StoreProtocol::decodePaymentReply(body, asked)) {
        if (record->transactionIdentifier != "T")
            std::abort();
        if (record->state == pf::PaymentTransaction::State::Purchased && record->receipt.empty())
            std::abort();
        if (record->state == pf::PaymentTransaction::State::Failed && !record->error)
            std::abort();
        if (record->state != pf::PaymentTransaction::State::Purchased && record->state != pf::PaymentTransaction::State::Failed)
            std::abort();
    }
    if (auto restored = pf::StoreProtocol::decodeRestoreReply(body))
        for (const auto& record : *restored)
            if (record.originalIdentifier.empty() || record.state != pf::PaymentTransaction::State::Restored)
                std::abort();

    if (auto app = pf::StoreProtocol::decodeAppReply(body)) {
        if (app->identifier.empty() || app->identifier.size() > pf::StoreProtocol::kMaximumIdentifierDigits
            || app->identifier.find_first_not_of("0123456789") != std::string::npos)
            std::abort();
        if (app->title.empty() || app->title.size() > pf::StoreProtocol::kMaximumAppTitleSize
            || app->description.size() > pf::StoreProtocol::kMaximumAppDescriptionSize)
            std::abort();
    }

    pf::Value value = pf::PropertyList::propertyListWithData(body);
    if (auto record = pf::TransactionFile::decode(value)) {
        // What decodes writes and decodes again to the same identifiers.
        auto again = pf::TransactionFile::decode(pf::TransactionFile::encode(*record));
        if (!again || again->transactionIdentifier != record->transactionIdentifier)
            std::abort();
    }
    return 0;
}
