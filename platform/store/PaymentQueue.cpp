/*
 * Keeps the unfinished store transactions in memory and mirrors them into a TransactionFile, with
 * every file access going through one serial fileQueue() shared by all queues. addPayment appends
 * a transaction, writes the file asynchronously through saveThen, and then reports it and sends
 * it; send posts to StoreExchange, and answered either records the reply, saves synchronously and
 * reports, or hands the transaction to retryLater. Reports take a snapshot of the observers and
 * are delivered later on the main run loop. Each deferred block holds only a weak_ptr to the
 * queue, so the queue must be owned by a shared_ptr: without one, weak_from_this() is empty and no
 * deferred step ever runs.
 */
#include "platform/store/PaymentQueue.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreProtocol.h"

#include <algorithm>

namespace pf {

namespace {

std::shared_ptr<PaymentQueue>& defaultInstance()
{
    // The holder is heap-allocated and never deleted, so it is not destroyed at exit.
    static auto* queue = new std::shared_ptr<PaymentQueue>;
    return *queue;
}

} // namespace

PaymentQueue& PaymentQueue::defaultQueue()
{
    auto& queue = defaultInstance();
    // A new app home (tests switch it) has a queue of its own.
    if (queue && queue->file_.path() != TransactionFile::defaultPath())
        queue.reset();
    if (!queue) {
        queue = std::make_shared<PaymentQueue>(TransactionFile::defaultPath());
        // start() must come after make_shared: it uses weak_from_this(), which is empty inside the
        // constructor.
        queue->start();
    }
    return *queue;
}

DispatchQueue& PaymentQueue::fileQueue()
{
    // One queue for every PaymentQueue, so an earlier queue's pending write is ordered before a
    // later queue's load of the same file.
    static auto* queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::createSerial("pf.store.transaction-file"));
    return **queue;
}

void PaymentQueue::resetDefaultQueue()
{
    defaultInstance().reset();
}

bool PaymentQueue::canMakePayments()
{
    if (StoreExchange::storeHost().empty())
        return false;
    Value allowed = Bundle::mainBundle()->settingForKey("storePaymentsAllowed");
    // A missing setting counts as allowed; only an explicit false blocks payments.
    return allowed.isNull() || allowed.boolValue();
}

PaymentQueue::PaymentQueue(std::string filePath)
    : file_(std::move(filePath))
{
    // A write a former queue left on its way lands first.
    TransactionFile::Contents contents;
    // The synchronous hop waits until every write already queued has finished, so the load sees
    // the last state a released queue wrote.
    fileQueue().sync([&] { contents = file_.load(); });
    account_ = contents.account;
    for (auto& record : contents.transactions)
        transactions_.push_back(PaymentTransaction::make(std::move(record)));
    // On the first launch the account is created and written at once; if that write fails, the
    // account lives only in memory and the next launch makes another.
    if (account_.empty()) {
        account_ = uuidString();
        save();
    }
}

PaymentQueue::~PaymentQueue()
{
    // The timer blocks hold only weak pointers, but invalidating them also keeps them from firing
    // at all.
    for (auto& [identifier, timer] : retryTimers_)
        timer->invalidate();
}

// A new queue takes up the payments a former one left purchasing.
void PaymentQueue::start()
{
    // Only those read from the file: a payment added since is sent once its own write is done.
    std::weak_ptr<PaymentQueue> weak = weak_from_this();
    // Posted rather than run inline, so it runs after defaultQueue() has returned; `loaded` copies
    // only what the file held, and find() skips any transaction the queue no longer holds.
    RunLoop::main().perform([weak, loaded = transactions_] {
        auto queue = weak.lock();
        if (!queue)
            return;
        for (const auto& transaction : loaded)
            if (transaction->transactionState() == PaymentTransaction::State::Purchasing && queue->find(transaction->transactionIdentifier()))
                queue->send(transaction);
    });
}

TransactionFile::Contents PaymentQueue::contents() const
{
    // Built on the calling thread, so the file thread works on a snapshot and never touches
    // transactions_.
    TransactionFile::Contents contents;
    contents.account = account_;
    for (const auto& transaction : transactions_)
        contents.transactions.push_back(transaction->record());
    return contents;
}

bool PaymentQueue::save()
{
    TransactionFile::Contents now = contents();
    bool written = false;
    // Blocks the caller until this write, and every write queued before it, is done.
    fileQueue().sync([&] { written = file_.save(now); });
    if (!written)
        pf::log("Store: the transaction file %@ could not be written", file_.path());
    return written;
}

void PaymentQueue::saveThen(std::function<void(PaymentQueue& queue, bool written)> then)
{
    std::weak_ptr<PaymentQueue> weak = weak_from_this();
    // Captures copies of the file and of the contents, so the file thread reads nothing from the
    // queue, which may be released before the write runs.
    fileQueue().async([file = file_, now = contents(), weak, then = std::move(then)] {
        bool written = file.save(now);
        if (!written)
            pf::log("Store: the transaction file %@ could not be written", file.path());
        // Back on the main loop; `then` is skipped when the queue is gone.
        RunLoop::main().perform([weak, written, then] {
            if (auto queue = weak.lock())
                then(*queue, written);
        });
    });
}

void PaymentQueue::addTransactionObserver(std::weak_ptr<PaymentTransactionObserver> observer)
{
    auto strong = observer.lock();
    if (!strong)
        return;
    // Duplicates are found by comparing the locked pointers; an observer that has already expired
    // is never added.
    for (const auto& existing : observers_)
        if (existing.lock() == strong)
            return;
    observers_.push_back(observer);
    // The newcomer alone hears of what is waiting to be finished now; what changes later reaches
    // it through the ordinary reports.
    std::vector<std::shared_ptr<PaymentTransaction>> waiting;
    // Purchased, Failed and Restored transactions are the ones still waiting for
    // finishTransaction.
    for (const auto& transaction : transactions_)
        if (transaction->transactionState() != PaymentTransaction::State::Purchasing)
            waiting.push_back(transaction);
    if (waiting.empty())
        return;
    std::weak_ptr<PaymentQueue> weak = weak_from_this();
    RunLoop::main().perform([weak, observer, waiting = std::move(waiting)] {
        auto queue = weak.lock();
        auto target = observer.lock();
        // The observer may have been removed, or the queue released, before this runs.
        if (!queue || !target || !queue->isObserver(target.get()))
            return;
        std::vector<std::shared_ptr<PaymentTransaction>> still;
        // Transactions finished in the meantime are left out of the replay.
        for (const auto& transaction : waiting)
            if (std::find(queue->transactions_.begin(), queue->transactions_.end(), transaction) != queue->transactions_.end())
                still.push_back(transaction);
        if (!still.empty())
            target->paymentQueue_updatedTransactions(*queue, still);
    });
}

void PaymentQueue::removeTransactionObserver(const PaymentTransactionObserver* observer)
{
    // Also prunes expired entries; a null pointer therefore removes only expired ones.
    std::erase_if(observers_, [observer](const auto& entry) {
        auto strong = entry.lock();
        return !strong || strong.get() == observer;
    });
}

size_t PaymentQueue::observerCount() const
{
    // Expired entries stay in observers_ until the next removeTransactionObserver, so only live
    // ones are counted.
    return size_t(std::count_if(observers_.begin(), observers_.end(), [](const auto& entry) { return !entry.expired(); }));
}

void PaymentQueue::report(Report report)
{
    // The observers registered now hear it, unless removed before it is delivered; one added
    // meanwhile learns the state from its own replay instead.
    std::vector<std::weak_ptr<PaymentTransactionObserver>> audience = observers_;
    std::weak_ptr<PaymentQueue> weak = weak_from_this();
    RunLoop::main().perform([weak, audience = std::move(audience), report = std::move(report)] {
        auto queue = weak.lock();
        if (!queue)
            return;
        for (const auto& entry : audience) {
            auto observer = entry.lock();
            // An observer from the snapshot that was removed before delivery hears nothing.
            if (observer && queue->isObserver(observer.get()))
                report(*queue, *observer);
        }
    });
}

bool PaymentQueue::isObserver(const PaymentTransactionObserver* observer) const
{
    return std::any_of(observers_.begin(), observers_.end(), [observer](const auto& entry) { return entry.lock().get() == observer; });
}

void PaymentQueue::addPayment(const Payment& payment)
{
    PaymentTransaction::Record record;
    record.payment = payment;
    record.transactionIdentifier = uuidString();
    bool allowed = canMakePayments();
    // Without a store the transaction is born Failed, with its date stamped; otherwise it stays
    // Purchasing with date 0.
    if (!allowed) {
        record.state = PaymentTransaction::State::Failed;
        record.transactionDate = Clock::now();
        record.error = StoreError::storeUnavailable();
    }
    auto transaction = PaymentTransaction::make(std::move(record));
    // Appended before the write, so saveThen's snapshot includes it and transactions() shows it at
    // once.
    transactions_.push_back(transaction);
    // The file is written off the main thread, so the caller (a tap) never waits on the disk; the
    // observers hear of the payment, and the store is asked, once it is on disk.
    saveThen([transaction, allowed](PaymentQueue& queue, bool written) {
        bool sending = allowed;
        if (!written && allowed) {
            // Unrecorded, a payment could be charged and then forgotten by a crash: it is not sent.
            PaymentTransaction::Record failed = transaction->record();
            failed.state = PaymentTransaction::State::Failed;
            failed.transactionDate = Clock::now();
            failed.error = StoreError::make(StoreError::Unknown, "The payment could not be recorded", "购买记录无法保存，未扣款。");
            // setRecord rebuilds the original and the downloads from the failed record.
            queue.setRecord(transaction, std::move(failed));
            sending = false;
        }
        // Reported before it is sent, so observers hear Purchasing (or Failed) before any answer.
        queue.reportUpdated(transaction);
        if (sending)
            queue.send(transaction);
    });
}

void PaymentQueue::reportUpdated(const std::shared_ptr<PaymentTransaction>& transaction)
{
    report([transaction](PaymentQueue& queue, PaymentTransactionObserver& observer) {
        observer.paymentQueue_updatedTransactions(queue, { transaction });
    });
}

std::shared_ptr<PaymentTransaction> PaymentQueue::find(const std::string& identifier) const
{
    for (const auto& transaction : transactions_)
        if (transaction->transactionIdentifier() == identifier)
            return transaction;
    return nullptr;
}

void PaymentQueue::setRecord(const std::shared_ptr<PaymentTransaction>& transaction, PaymentTransaction::Record record)
{
    transaction->update(std::move(record));
    // update() drops the original and the downloads; makeParts rebuilds them from the new record,
    // and the shared_ptr lets each download point back to its transaction.
    transaction->makeParts(transaction);
}

void PaymentQueue::send(const std::shared_ptr<PaymentTransaction>& transaction)
{
    const std::string identifier = transaction->transactionIdentifier();
    // Guards against a second request for the same identifier while one is in flight, for example
    // start() and a retry timer at once; operator[] inserts false for an unknown identifier.
    if (sending_[identifier])
        return;
    sending_[identifier] = true;
    std::weak_ptr<PaymentQueue> weak = weak_from_this();
    StoreExchange::send("/payment", StoreProtocol::paymentBody(transaction->record(), account_),
        [weak, identifier](StoreExchange::Result result) {
            if (auto queue = weak.lock())
                queue->answered(identifier, result);
        });
}

void PaymentQueue::answered(const std::string& identifier, const StoreExchange::Result& result)
{
    // Cleared first, so a retry scheduled below may send again.
    sending_.erase(identifier);
    auto transaction = find(identifier);
    // An answer for a transaction that is gone or no longer purchasing is dropped.
    if (!transaction || transaction->transactionState() != PaymentTransaction::State::Purchasing)
        return;
    std::optional<PaymentTransaction::Record> record;
    if (result.ok())
        record = StoreProtocol::decodePaymentReply(result.body, transaction->record());
    if (!record) {
        // The store may have charged it: the same identifier is asked again, never failed.
        if (result.error)
            pf::log("Store: no answer for payment %@ (%@); it is asked again later", identifier, result.error->localizedDescription());
        else
            pf::log("Store: unreadable answer (status %d) for payment %@; it is asked again later", result.status, identifier);
        retryLater(transaction);
        return;
    }
    // Success discards the backoff, so any later retry series starts again at kFirstRetryDelay.
    retryDelays_.erase(identifier);
    setRecord(transaction, std::move(*record));
    // Written synchronously before the report, so observers never hear a state that is not yet in
    // the file; a failed write is only logged.
    save();
    reportUpdated(transaction);
}

void PaymentQueue::retryLater(const std::shared_ptr<PaymentTransaction>& transaction)
{
    const std::string identifier = transaction->transactionIdentifier();
    double& delay = retryDelays_[identifier];
    // With 2 and 60 the delays run 2, 4, 8, 16, 32, then 60 (64 capped), and 60 from then on;
    // operator[] starts an unseen identifier at 0.
    delay = delay == 0 ? kFirstRetryDelay : std::min(delay * 2, kLongestRetryDelay);
    // Only one pending retry per identifier: a newer one replaces the older.
    if (auto old = retryTimers_[identifier])
        old->invalidate();
    std::weak_ptr<PaymentQueue> weak = weak_from_this();
    auto timer = Timer::timerWithTimeInterval(delay, false, [weak, identifier](Timer&) {
        auto queue = weak.lock();
        if (!queue)
            return;
        // Removes its own entry before sending, since the retry that follows may schedule a new
        // timer under the same identifier.
        queue->retryTimers_.erase(identifier);
        auto transaction = queue->find(identifier);
        if (transaction && transaction->transactionState() == PaymentTransaction::State::Purchasing)
            queue->send(transaction);
    });
    retryTimers_[identifier] = timer;
    // Added to the main run loop, so the retry runs on the main thread like every other operation.
    RunLoop::main().addTimer(timer);
}

void PaymentQueue::finishTransaction(const std::shared_ptr<PaymentTransaction>& transaction)
{
    if (!transaction)
        return;
    auto found = std::find(transactions_.begin(), transactions_.end(), transaction);
    // Unknown transactions, including ones already finished, are ignored.
    if (found == transactions_.end())
        return;
    if (transaction->transactionState() == PaymentTransaction::State::Purchasing) {
        pf::log("Store: a transaction still purchasing cannot be finished (%@)", transaction->transactionIdentifier());
        return;
    }
    // Removed and saved before the removal is reported.
    transactions_.erase(found);
    save();
    report([transaction](PaymentQueue& queue, PaymentTransactionObserver& observer) {
        observer.paymentQueue_removedTransactions(queue, { transaction });
    });
}

std::vector<std::shared_ptr<PaymentTransaction>> PaymentQueue::transactions() const
{
    return transactions_;
}

void PaymentQueue::restoreCompletedTransactions()
{
    // Reports the error through the observers, like every other outcome.
    auto fail = [this](Error error) {
        report([error](PaymentQueue& queue, PaymentTransactionObserver& observer) {
            observer.paymentQueue_restoreCompletedTransactionsFailedWithError(queue, error);
        });
    };
    if (!canMakePayments()) {
        fail(StoreError::storeUnavailable());
        return;
    }
    std::weak_ptr<PaymentQueue> weak = weak_from_this();
    StoreExchange::send("/restore", StoreProtocol::restoreBody(account_), [weak](StoreExchange::Result result) {
        auto queue = weak.lock();
        if (!queue)
            return;
        std::optional<std::vector<PaymentTransaction::Record>> records;
        if (result.ok())
            records = StoreProtocol::decodeRestoreReply(result.body);
        if (!records) {
            // A transport error is passed on as it is; an answer that cannot be read gets a
            // generic error.
            Error error = result.error.value_or(StoreError::make(StoreError::Unknown, "The store's answer could not be read", "无法恢复购买，请稍后再试。"));
            queue->report([error](PaymentQueue& q, PaymentTransactionObserver& observer) {
                observer.paymentQueue_restoreCompletedTransactionsFailedWithError(q, error);
            });
            return;
        }
        std::vector<std::shared_ptr<PaymentTransaction>> restored;
        for (auto& record : *records) {
            // Skips purchases the queue already holds, such as a restored transaction not yet
            // finished.
            if (queue->find(record.transactionIdentifier))
                continue;
            restored.push_back(PaymentTransaction::make(std::move(record)));
        }
        // Appended at the end, so oldest-first order holds.
        queue->transactions_.insert(queue->transactions_.end(), restored.begin(), restored.end());
        queue->save();
        // The updates are queued before the finished report.
        if (!restored.empty())
            queue->report([restored](PaymentQueue& q, PaymentTransactionObserver& observer) {
                observer.paymentQueue_updatedTransactions(q, restored);
            });
        queue->report([](PaymentQueue& q, PaymentTransactionObserver& observer) {
            observer.paymentQueueRestoreCompletedTransactionsFinished(q);
        });
    });
}

void PaymentQueue::updateDownload(const std::shared_ptr<Download>& download, Download::State state, std::optional<Error> error)
{
    download->state_ = state;
    download->error_ = std::move(error);
    // Finished forces progress to 1.
    if (state == Download::State::Finished)
        download->progress_ = 1;
    report([download](PaymentQueue& queue, PaymentTransactionObserver& observer) {
        observer.paymentQueue_updatedDownloads(queue, { download });
    });
}

void PaymentQueue::startDownloads(const std::vector<std::shared_ptr<Download>>& downloads)
{
    for (const auto& download : downloads) {
        auto transaction = download->transaction();
        // Skips downloads with no transaction and ones already active or finished; failed,
        // cancelled, paused or waiting ones can be started again.
        if (!transaction || download->state_ == Download::State::Active || download->state_ == Download::State::Finished)
            continue;
        updateDownload(download, Download::State::Active, std::nullopt);
        std::string transactionIdentifier = transaction->transactionIdentifier();
        std::weak_ptr<PaymentQueue> weak = weak_from_this();
        StoreExchange::send(StoreProtocol::contentPath(transactionIdentifier, download->contentIdentifier()), {},
            [weak, download, transactionIdentifier](StoreExchange::Result result) {
                auto queue = weak.lock();
                // A download cancelled while its request was in flight drops the result, and no
                // file is written.
                if (!queue || download->state_ != Download::State::Active)
                    return;
                if (!result.ok()) {
                    queue->updateDownload(download, Download::State::Failed,
                        result.error.value_or(StoreError::make(StoreError::Unknown, "The content could not be downloaded", "")));
                    return;
                }
                // Both identifiers are escaped before they become path components.
                std::string folder = cachesDirectory() + "/StoreDownloads/" + StoreProtocol::escape(transactionIdentifier);
                std::string path = folder + "/" + StoreProtocol::escape(download->contentIdentifier());
                // Failing to create the folder or to write the file fails the download.
                if (!createDirectoryWithParents(folder) || !writeFileAtomically(path, result.body)) {
                    queue->updateDownload(download, Download::State::Failed,
                        StoreError::make(StoreError::Unknown, "The content could not be saved", ""));
                    return;
                }
                // The path is set before the Finished report, so observers can read it.
                download->contentURL_ = path;
                queue->updateDownload(download, Download::State::Finished, std::nullopt);
            });
    }
}

void PaymentQueue::cancelDownloads(const std::vector<std::shared_ptr<Download>>& downloads)
{
    // Only waiting, active or paused downloads are cancelled; an active download's request still
    // completes, but its result is dropped because the state is no longer Active.
    for (const auto& download : downloads)
        if (download->state_ == Download::State::Waiting || download->state_ == Download::State::Active || download->state_ == Download::State::Paused)
            updateDownload(download, Download::State::Cancelled, std::nullopt);
}

} // namespace pf
