#pragma once

#include "platform/foundation/Error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pf {

class PaymentTransaction;

// Hosted content of a purchased product: the store keeps it, the payment queue fetches it into the
// app's caches once asked to (PaymentQueue::startDownloads) and reports each step to its observers.
class Download {
public:
    enum class State { Waiting = 0, Active = 1, Paused = 2, Finished = 3, Failed = 4, Cancelled = 5 };

    Download(std::string contentIdentifier, std::int64_t contentLength, std::string contentVersion)
        : contentIdentifier_(std::move(contentIdentifier)), contentLength_(contentLength), contentVersion_(std::move(contentVersion)) { }

    const std::string& contentIdentifier() const { return contentIdentifier_; }
    std::int64_t contentLength() const { return contentLength_; }
    const std::string& contentVersion() const { return contentVersion_; }
    State downloadState() const { return state_; }
    // 0 to 1.
    double progress() const { return progress_; }
    // The downloaded file, once finished.
    const std::string& contentURL() const { return contentURL_; }
    const std::optional<Error>& error() const { return error_; }
    // The transaction that bought it (not retained).
    std::shared_ptr<PaymentTransaction> transaction() const { return transaction_.lock(); }

private:
    friend class PaymentQueue;
    friend class PaymentTransaction;

    std::string contentIdentifier_;
    std::int64_t contentLength_ = 0;
    std::string contentVersion_;
    State state_ = State::Waiting;
    double progress_ = 0;
    std::string contentURL_;
    std::optional<Error> error_;
    std::weak_ptr<PaymentTransaction> transaction_;
};

} // namespace pf
