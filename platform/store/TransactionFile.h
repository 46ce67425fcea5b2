#pragma once

#include "platform/store/PaymentTransaction.h"

#include <optional>
#include <string>
#include <vector>

namespace pf {

// The payment queue's file in the app's Library ("Store/transactions.plist", a binary property
// list): the store account of this install and every transaction not yet finished. It is written
// whole and atomically before the queue acts on a change, so after a crash the queue takes up each
// transaction where it stood.
class TransactionFile {
public:
    struct Contents {
        std::string account;
        std::vector<PaymentTransaction::Record> transactions;
    };

    // "<Library>/Store/transactions.plist".
    static std::string defaultPath();

    explicit TransactionFile(std::string path) : path_(std::move(path)) { }
    const std::string& path() const { return path_; }

    // The stored contents; empty contents when there is no file. A file that cannot be read as
    // this form is moved aside to "<path>.damaged-<time>", which is logged, and empty contents
    // are answered.
    Contents load() const;
    // False when the file could not be written (the old one is then untouched).
    bool save(const Contents& contents) const;

    // The property-list form of a record, and back (nullopt when it lacks what a record needs).
    static Value encode(const PaymentTransaction::Record& record);
    static std::optional<PaymentTransaction::Record> decode(const Value& value);

private:
    std::string path_;
};

} // namespace pf
