/*
 * Keeps the payment queue's store account and its unfinished transaction records in one binary
 * property list on disk. encode and decode turn a record into a dictionary and back. load reads
 * the whole file and decodes every record; save encodes every record and replaces the whole file.
 * If load finds any part of the file bad, it renames the file aside with a time suffix and returns
 * empty contents, so the next save starts from nothing. decode insists on the identifiers, the
 * state range and well-formed download entries, and gives defaults for everything else.
 */
#include "platform/store/TransactionFile.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/CLocale.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace pf {

std::string TransactionFile::defaultPath()
{
    return libraryDirectory() + "/Store/transactions.plist";
}

Value TransactionFile::encode(const PaymentTransaction::Record& record)
{
    Dictionary out;
    // "transaction", "product" and "state" are the keys that decode requires; the other keys may
    // be missing.
    out.set("transaction", record.transactionIdentifier);
    out.set("product", record.payment.productIdentifier);
    out.set("quantity", record.payment.quantity);
    out.set("user", record.payment.applicationUsername);
    out.set("state", int(record.state));
    out.set("date", record.transactionDate);
    out.set("receipt", record.receipt);
    // The error and original dictionaries are written only when there is something to store, and
    // decode reads their absence as no error and no original.
    if (record.error) {
        Dictionary error;
        error.set("domain", record.error->domain);
        error.set("code", (long long)record.error->code);
        // userInfo is stored only when it is a dictionary, so any other kind of value is dropped
        // on save.
        if (record.error->userInfo.isDictionary())
            error.set("info", record.error->userInfo);
        out.set("error", Value(std::move(error)));
    }
    if (!record.originalIdentifier.empty()) {
        Dictionary original;
        original.set("transaction", record.originalIdentifier);
        original.set("date", record.originalDate);
        out.set("original", Value(std::move(original)));
    }
    Array downloads;
    for (const auto& content : record.downloads) {
        Dictionary item;
        item.set("id", content.identifier);
        item.set("length", (long long)content.length);
        item.set("version", content.version);
        downloads.push_back(Value(std::move(item)));
    }
    // "downloads" is written even when the list is empty.
    out.set("downloads", Value(std::move(downloads)));
    return Value(std::move(out));
}

std::optional<PaymentTransaction::Record> TransactionFile::decode(const Value& value)
{
    // Without a string transaction, a string product and an integer state, the record is rejected
    // as a whole.
    if (!value.isDictionary() || !value["transaction"].isString() || !value["product"].isString() || !value["state"].isInteger())
        return std::nullopt;
    long long state = value["state"].int64Value();
    // Only stored states 0 to 3 are accepted. For example, a stored 4 rejects the record instead
    // of being cast to a State.
    if (state < 0 || state > 3)
        return std::nullopt;
    PaymentTransaction::Record record;
    record.transactionIdentifier = value["transaction"].string();
    record.payment.productIdentifier = value["product"].string();
    // A missing or non-integer quantity becomes 1, and a missing date becomes 0.
    record.payment.quantity = value["quantity"].isInteger() ? value["quantity"].intValue() : 1;
    record.payment.applicationUsername = value["user"].stringValue();
    record.state = PaymentTransaction::State(state);
    record.transactionDate = value["date"].isNumber() ? value["date"].doubleValue() : 0;
    if (value["receipt"].isData())
        record.receipt = value["receipt"].data();
    const Value& error = value["error"];
    if (error.isDictionary())
        record.error = Error { error["domain"].stringValue(), long(error["code"].int64Value()), error["info"] };
    const Value& original = value["original"];
    // An original dictionary without a string transaction is ignored; it is not an error.
    if (original.isDictionary() && original["transaction"].isString()) {
        record.originalIdentifier = original["transaction"].string();
        record.originalDate = original["date"].isNumber() ? original["date"].doubleValue() : 0;
    }
    if (value["downloads"].isArray()) {
        for (const Value& item : value["downloads"].array()) {
            // One malformed download rejects the whole record, and in load that marks the whole
            // file as damaged.
            if (!item.isDictionary() || !item["id"].isString())
                return std::nullopt;
            record.downloads.push_back({ item["id"].string(), item["length"].int64Value(), item["version"].stringValue() });
        }
    }
    return record;
}

TransactionFile::Contents TransactionFile::load() const
{
    Contents contents;
    auto bytes = readFile(path_);
    // With no readable file, empty contents come back and nothing is renamed.
    if (!bytes)
        return contents;
    Error error;
    Value root = PropertyList::propertyListWithData(*bytes, &error);
    // A failed parse is not checked on its own. It gives a root that is not a dictionary, so sound
    // is false.
    bool sound = root.isDictionary() && root["account"].isString() && root["transactions"].isArray();
    if (sound) {
        contents.account = root["account"].string();
        for (const Value& item : root["transactions"].array()) {
            auto record = decode(item);
            // A single bad record condemns the whole file. The records decoded before it are
            // thrown away, not returned.
            if (!record) {
                sound = false;
                break;
            }
            contents.transactions.push_back(std::move(*record));
        }
    }
    if (sound)
        return contents;
    // The suffix is the clock truncated to an integer. For example, a time of 12345.6 gives
    // "<path>.damaged-12345".
    std::string aside = path_ + ".damaged-" + std::to_string((long long)Clock::now());
    // If the rename fails, the damaged file stays where it is: the next load finds it again, and
    // the next save overwrites it.
    if (std::rename(path_.c_str(), aside.c_str()) == 0)
        pf::log("Store: the transaction file %@ is damaged; it was moved to %@", path_, aside);
    else
        pf::log("Store: the transaction file %@ is damaged and could not be moved aside (%@)", path_, systemErrorText(errno));
    // The result is a fresh empty Contents, so the account read before a bad record is discarded
    // too.
    return Contents {};
}

bool TransactionFile::save(const Contents& contents) const
{
    Array transactions;
    for (const auto& record : contents.transactions)
        transactions.push_back(encode(record));
    Dictionary root;
    root.set("account", contents.account);
    root.set("transactions", Value(std::move(transactions)));
    Error error;
    auto bytes = PropertyList::dataWithPropertyList(Value(std::move(root)), PropertyListFormat::Binary, &error);
    if (!bytes)
        return false;
    // For the default path this is "<Library>/Store", which is created so that the first save can
    // succeed before the folder exists.
    std::string folder = path_.substr(0, path_.rfind('/'));
    createDirectoryWithParents(folder);
    return writeFileAtomically(path_, *bytes);
}

} // namespace pf
