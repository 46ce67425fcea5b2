/*
 * Builds the request paths and property-list bodies sent to the store and decodes its replies into
 * products, payment records, restored transactions and app entries. Each decoder first parses the
 * body as a dictionary through readDictionary. It then checks every field it uses and rejects the
 * whole reply on the first wrong field, so a reply is used either in full or not at all. Optional
 * fields may be missing, and missing dates read as 0.
 */
#include "platform/store/StoreProtocol.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/URL.h"
#include "platform/store/StoreError.h"

#include <algorithm>

namespace pf::StoreProtocol {

namespace {

// Replies are small; anything larger is not a reply of the store.
constexpr size_t kMaximumReplySize = 4u << 20;

std::optional<Value> readDictionary(const Data& body)
{
    // An empty body, or one over 4 MiB, is rejected before any parsing.
    if (body.empty() || body.size() > kMaximumReplySize)
        return std::nullopt;
    Value value = PropertyList::propertyListWithData(body);
    if (!value.isDictionary())
        return std::nullopt;
    return value;
}

Data writePlist(const Value& value)
{
    // A list that cannot be serialized yields empty data.
    return PropertyList::dataWithPropertyList(value, PropertyListFormat::XML).value_or(Data {});
}

bool isText(const Value& value) { return value.isString() && !value.string().empty(); }

// A date is sent as seconds since 1970 (a real or an integer).
std::optional<double> readDate(const Value& value)
{
    // A missing date reads as 0 rather than as an error.
    if (value.isNull())
        return 0.0;
    if (!value.isNumber() || value.isBool())
        return std::nullopt;
    double seconds = value.doubleValue();
    // The negated form also rejects NaN: 1.7e9 passes, while -1 and NaN fail.
    if (!(seconds >= 0 && seconds < 1e11))
        return std::nullopt;
    return seconds;
}

bool readDownloads(const Value& list, std::vector<PaymentTransaction::Record::Content>& out)
{
    // A missing list is valid and adds nothing. Entries read before a bad item stay in out, so
    // callers must discard out when this returns false.
    if (list.isNull())
        return true;
    if (!list.isArray())
        return false;
    for (const Value& item : list.array()) {
        if (!item.isDictionary() || !isText(item["id"]))
            return false;
        PaymentTransaction::Record::Content content;
        content.identifier = item["id"].string();
        // length is optional, and when present it must be a non-negative integer; when missing,
        // content.length keeps its default.
        if (!item["length"].isNull()) {
            if (!item["length"].isInteger() || item["length"].int64Value() < 0)
                return false;
            content.length = item["length"].int64Value();
        }
        if (!item["version"].isNull() && !item["version"].isString())
            return false;
        // A missing version becomes "", while a version of any other type has already failed
        // above.
        content.version = item["version"].isString() ? item["version"].string() : std::string();
        out.push_back(std::move(content));
    }
    return true;
}

std::optional<Error> readError(const Value& error)
{
    if (!error.isDictionary() || !error["code"].isInteger())
        return std::nullopt;
    long long code = error["code"].int64Value();
    // The code must lie within ±2147483647, so it fits in a 32-bit long.
    if (code < -0x7fffffffLL || code > 0x7fffffffLL)
        return std::nullopt;
    std::string message = error["message"].isString() ? error["message"].string() : std::string();
    std::string reason = error["reason"].isString() ? error["reason"].string() : std::string();
    // Replies with no message get a generic description; the reason is optional and left out when
    // empty.
    return StoreError::make(long(code), message.empty() ? "The purchase could not be completed" : message, reason);
}

} // namespace

std::string escape(const std::string& text)
{
    return addingPercentEscapes(text, PercentEscaping::UnreservedOnly);
}

std::string productsPath(const std::vector<std::string>& identifiers)
{
    std::string path = "/products";
    char separator = '?';
    // Each identifier after the first is joined with '&': {"a b","c"} gives
    // "/products?id=a%20b&id=c", and an empty list gives "/products".
    for (const auto& identifier : identifiers) {
        path += separator;
        path += "id=" + escape(identifier);
        separator = '&';
    }
    return path;
}

std::optional<ProductsResponse> decodeProductsReply(const Data& body)
{
    auto reply = readDictionary(body);
    if (!reply)
        return std::nullopt;
    const Value& products = (*reply)["products"];
    const Value& invalid = (*reply)["invalid"];
    // products is required, while invalid may be missing or must be an array.
    if (!products.isArray() || !(invalid.isNull() || invalid.isArray()))
        return std::nullopt;
    ProductsResponse response;
    for (const Value& item : products.array()) {
        // Each product needs a non-empty id and a price string that Decimal can parse; one bad
        // product rejects the whole reply.
        if (!item.isDictionary() || !isText(item["id"]) || !item["price"].isString())
            return std::nullopt;
        auto price = Decimal::parse(item["price"].string());
        if (!price)
            return std::nullopt;
        // The text fields may be missing, but if present they must be strings.
        for (const char* key : { "title", "description", "locale" })
            if (!item[key].isNull() && !item[key].isString())
                return std::nullopt;
        response.products.push_back(Product { item["id"].string(), item["title"].stringValue(), item["description"].stringValue(),
            *price, item["locale"].stringValue() });
    }
    if (invalid.isArray()) {
        for (const Value& identifier : invalid.array()) {
            if (!identifier.isString())
                return std::nullopt;
            response.invalidProductIdentifiers.push_back(identifier.string());
        }
    }
    return response;
}

Data paymentBody(const PaymentTransaction::Record& record, const std::string& account)
{
    Dictionary body;
    body.set("transaction", record.transactionIdentifier);
    body.set("product", record.payment.productIdentifier);
    body.set("quantity", record.payment.quantity);
    body.set("account", account);
    // The user key is sent only when the payment carries an application username.
    if (!record.payment.applicationUsername.empty())
        body.set("user", record.payment.applicationUsername);
    return writePlist(Value(std::move(body)));
}

std::optional<PaymentTransaction::Record> decodePaymentReply(const Data& body, PaymentTransaction::Record record)
{
    auto reply = readDictionary(body);
    if (!reply)
        return std::nullopt;
    const Value& transaction = (*reply)["transaction"];
    // A reply about another transaction is no answer to this one.
    if (!transaction.isString() || transaction.string() != record.transactionIdentifier)
        return std::nullopt;
    const Value& state = (*reply)["state"];
    // The state, and the date when it is present, are checked before the branch, so neither
    // verdict is taken with a bad state or date.
    if (!state.isInteger())
        return std::nullopt;
    auto date = readDate((*reply)["date"]);
    if (!date)
        return std::nullopt;
    switch (state.int64Value()) {
    case 1: {
        const Value& receipt = (*reply)["receipt"];
        // A purchase must carry a non-empty receipt.
        if (!receipt.isData() || receipt.data().empty())
            return std::nullopt;
        // The downloads are read into a local list, so a failed read leaves the record untouched.
        std::vector<PaymentTransaction::Record::Content> downloads;
        if (!readDownloads((*reply)["downloads"], downloads))
            return std::nullopt;
        record.state = PaymentTransaction::State::Purchased;
        record.receipt = receipt.data();
        record.downloads = std::move(downloads);
        record.error.reset();
        break;
    }
    // A failed payment must carry an error dictionary with an integer code.
    case 2: {
        auto error = readError((*reply)["error"]);
        if (!error)
            return std::nullopt;
        record.state = PaymentTransaction::State::Failed;
        record.error = std::move(error);
        // A failure drops any receipt and keeps the record's earlier downloads.
        record.receipt.clear();
        break;
    }
    // Any state other than 1 or 2 is no verdict.
    default:
        return std::nullopt;
    }
    // A missing date sets transactionDate to 0.
    record.transactionDate = *date;
    return record;
}

Data restoreBody(const std::string& account)
{
    Dictionary body;
    body.set("account", account);
    return writePlist(Value(std::move(body)));
}

std::optional<std::vector<PaymentTransaction::Record>> decodeRestoreReply(const Data& body)
{
    auto reply = readDictionary(body);
    if (!reply)
        return std::nullopt;
    const Value& list = (*reply)["transactions"];
    // An empty transactions array is valid and gives an empty list.
    if (!list.isArray())
        return std::nullopt;
    std::vector<PaymentTransaction::Record> records;
    for (const Value& item : list.array()) {
        // The receipt only has to be data here and may be empty, unlike in a payment reply.
        if (!item.isDictionary() || !isText(item["transaction"]) || !isText(item["product"]) || !item["receipt"].isData())
            return std::nullopt;
        const Value& original = item["original"];
        if (!original.isDictionary() || !isText(original["transaction"]))
            return std::nullopt;
        auto date = readDate(item["date"]);
        auto originalDate = readDate(original["date"]);
        if (!date || !originalDate)
            return std::nullopt;
        PaymentTransaction::Record record;
        // The payment is rebuilt from the product identifier alone, with the defaults
        // paymentWithProductIdentifier gives.
        record.payment = Payment::paymentWithProductIdentifier(item["product"].string());
        record.transactionIdentifier = item["transaction"].string();
        record.state = PaymentTransaction::State::Restored;
        record.transactionDate = *date;
        record.receipt = item["receipt"].data();
        record.originalIdentifier = original["transaction"].string();
        record.originalDate = *originalDate;
        if (!readDownloads(item["downloads"], record.downloads))
            return std::nullopt;
        records.push_back(std::move(record));
    }
    return records;
}

std::string contentPath(const std::string& transactionIdentifier, const std::string& contentIdentifier)
{
    return "/content?transaction=" + escape(transactionIdentifier) + "&content=" + escape(contentIdentifier);
}

std::string appPath(const std::string& identifier) { return "/app?id=" + escape(identifier); }

std::optional<StoreApp> decodeAppReply(const Data& body)
{
    // The size is checked before parsing, against the 64 KiB limit, which is tighter than
    // readDictionary's 4 MiB.
    if (body.size() > kMaximumAppReplySize)
        return std::nullopt;
    auto reply = readDictionary(body);
    if (!reply || !isText((*reply)["id"]) || !isText((*reply)["title"]))
        return std::nullopt;
    const std::string& identifier = (*reply)["id"].string();
    // isText has already ruled out an empty id, so this accepts 1 to 20 ASCII digits.
    if (identifier.size() > kMaximumIdentifierDigits || !std::all_of(identifier.begin(), identifier.end(), isASCIIDigit))
        return std::nullopt;
    const Value& description = (*reply)["description"];
    if (!description.isNull() && !description.isString())
        return std::nullopt;
    StoreApp app { identifier, (*reply)["title"].string(), description.isString() ? description.string() : std::string() };
    // The sizes are counted in bytes of the decoded text, not in characters.
    if (app.title.size() > kMaximumAppTitleSize || app.description.size() > kMaximumAppDescriptionSize)
        return std::nullopt;
    return app;
}

} // namespace pf::StoreProtocol
