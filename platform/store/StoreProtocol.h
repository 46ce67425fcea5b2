#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/store/PaymentTransaction.h"
#include "platform/store/Product.h"

#include <optional>
#include <string>
#include <vector>

namespace pf {

// The answer to a product request: the products the store knows, in its order, and the
// identifiers it does not know.
struct ProductsResponse {
    std::vector<Product> products;
    std::vector<std::string> invalidProductIdentifiers;
};

// An app the store sells, as its product sheet shows it.
struct StoreApp {
    std::string identifier; // the store item identifier, a number
    std::string title;
    std::string description;
};

// The messages between the payment queue and the store service (docs/store.md): request bodies
// and paths are made here, and replies are read here and nowhere else. Every reply is a property
// list whose shape is checked in full; a reply that does not have the documented shape decodes to
// nothing, and the caller treats it as a reply that never came.
namespace StoreProtocol {

// "/products?id=a&id=b", each identifier percent-escaped.
std::string productsPath(const std::vector<std::string>& identifiers);
std::optional<ProductsResponse> decodeProductsReply(const Data& body);

// The body of POST "/payment" for a transaction of an account.
Data paymentBody(const PaymentTransaction::Record& record, const std::string& account);
// The store's verdict on a payment: the record with its state (purchased or failed), date,
// receipt, error and hosted contents filled in. Fields a reply does not carry keep their values.
std::optional<PaymentTransaction::Record> decodePaymentReply(const Data& body, PaymentTransaction::Record record);

// The body of POST "/restore".
Data restoreBody(const std::string& account);
// The restored transactions, each with its original.
std::optional<std::vector<PaymentTransaction::Record>> decodeRestoreReply(const Data& body);

// "/content?transaction=...&content=..." for one hosted content of a transaction.
std::string contentPath(const std::string& transactionIdentifier, const std::string& contentIdentifier);

// "/app?id=<identifier>": an app's entry for its product sheet. The store answers 404 for an app
// it does not sell. An entry is at most kMaximumAppReplySize bytes, its "id" a number of at most
// kMaximumIdentifierDigits digits, its title at most kMaximumAppTitleSize bytes and its description
// at most kMaximumAppDescriptionSize; anything else decodes to nothing.
inline constexpr size_t kMaximumAppReplySize = 64u << 10;
inline constexpr size_t kMaximumIdentifierDigits = 20;
inline constexpr size_t kMaximumAppTitleSize = 1024;
inline constexpr size_t kMaximumAppDescriptionSize = 16u << 10;
std::string appPath(const std::string& identifier);
std::optional<StoreApp> decodeAppReply(const Data& body);

// Percent-escapes everything but unreserved characters.
std::string escape(const std::string& text);

} // namespace StoreProtocol

} // namespace pf
