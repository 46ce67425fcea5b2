#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/store/Download.h"
#include "platform/store/Payment.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// One payment on its way through the store, from the moment it is added to the queue until the app
// finishes it. Its identifier is made when the payment is added and goes with the payment to the
// store, which charges one identifier once.
class PaymentTransaction {
public:
    enum class State { Purchasing = 0, Purchased = 1, Failed = 2, Restored = 3 };

    // What a transaction is made of; the queue fills it in, tests build their own.
    struct Record {
        Payment payment;
        std::string transactionIdentifier;
        State state = State::Purchasing;
        double transactionDate = 0; // seconds since 1970; 0 while purchasing
        std::optional<Error> error;
        Data receipt;
        // The purchase a restored transaction restores.
        std::string originalIdentifier;
        double originalDate = 0;
        struct Content {
            std::string identifier;
            std::int64_t length = 0;
            std::string version;
        };
        std::vector<Content> downloads;
    };

    explicit PaymentTransaction(Record record);
    static std::shared_ptr<PaymentTransaction> make(Record record);

    const Payment& payment() const { return record_.payment; }
    State transactionState() const { return record_.state; }
    const std::string& transactionIdentifier() const { return record_.transactionIdentifier; }
    double transactionDate() const { return record_.transactionDate; }
    const std::optional<Error>& error() const { return record_.error; }
    // The signed receipt the store gave for it (empty while purchasing or after a failure).
    const Data& transactionReceipt() const { return record_.receipt; }
    // The earlier purchase a restored transaction stands for; null for others.
    std::shared_ptr<PaymentTransaction> originalTransaction() const { return original_; }
    const std::vector<std::shared_ptr<Download>>& downloads() const { return downloads_; }
    const Record& record() const { return record_; }

private:
    friend class PaymentQueue;
    void update(Record record);
    void makeParts(const std::shared_ptr<PaymentTransaction>& self);

    Record record_;
    std::shared_ptr<PaymentTransaction> original_;
    std::vector<std::shared_ptr<Download>> downloads_;
};

} // namespace pf
