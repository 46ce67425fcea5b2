/*
 * Runs one HTTP exchange with the store on the main run loop and hands its result to a completion
 * at most once. send builds an Exchange, routes the stream's events to it, starts a one-shot
 * time-out timer and opens the stream. Every ending goes through Exchange::finish: a bad host, a
 * failed open, a stream error, the end of the stream, an oversized body or the time-out. The done
 * flag in finish makes later events do nothing. The stream's callback holds the Exchange strongly
 * and the timer holds it only weakly, so the Exchange lives until finish releases the stream's
 * client.
 */
#include "platform/store/StoreExchange.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/net/HttpReadStream.h"
#include "platform/net/NetErrors.h"

#include <memory>

namespace pf {

namespace {

// The state of one exchange, kept alive by the stream's callback and the time-out timer until the
// exchange ends, when both let go of it.
struct Exchange : std::enable_shared_from_this<Exchange> {
    std::shared_ptr<HttpReadStream> stream;
    std::shared_ptr<Timer> timer;
    StoreExchange::Completion completion;
    StoreExchange::Result result;
    size_t maximumBodySize = StoreExchange::kDefaultMaximumBodySize;
    bool done = false;

    void finish(std::optional<Error> error)
    {
        // A second ending is dropped. For example, after readAvailable has finished with
        // too-large, the finish that follows EndEncountered returns here.
        if (done)
            return;
        done = true;
        // Keeps the Exchange alive until the completion has run, even if the last outside
        // reference goes away on the way.
        auto self = shared_from_this();
        if (timer)
            timer->invalidate();
        if (stream) {
            if (!error) {
                auto head = stream->responseHeader();
                // The status is read only on a clean end; an error result keeps status 0, so
                // Result::ok is false.
                result.status = head ? head->statusCode() : 0;
            }
            // The stream is let go after its callback has returned: this may run inside it.
            RunLoop::main().perform([stream = std::move(stream)] {
                stream->setClient(0, {});
                stream->close();
            });
        }
        result.error = std::move(error);
        // The completion is moved out before it is called, so its captured state is released once
        // it returns.
        auto completionBlock = std::move(completion);
        completionBlock(std::move(result));
    }

    void readAvailable()
    {
        std::uint8_t buffer[16384];
        long n;
        // Reads in 16 KiB chunks until the stream has nothing more for now (0) or fails
        // (negative).
        while ((n = stream->read(buffer, sizeof buffer)) > 0) {
            result.body.insert(result.body.end(), buffer, buffer + n);
            // finish moves the stream out, so the loop must stop here rather than read again.
            if (result.body.size() > maximumBodySize) {
                finish(Error::make(StoreExchange::kErrorDomain, StoreExchange::kErrorAnswerTooLarge, "The store's answer is too large"));
                return;
            }
        }
    }
};

} // namespace

std::string StoreExchange::storeHost()
{
    return Bundle::mainBundle()->stringSetting("storeHost");
}

void StoreExchange::send(const std::string& path, Data body, Completion completion, double timeout, size_t maximumBodySize)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->completion = std::move(completion);
    exchange->maximumBodySize = maximumBodySize;
    std::string host = storeHost();
    // A host holding a path, query, fragment, user-info or whitespace character would change the
    // URL built below. Such a host is refused: "shop:8080" passes and "a@b" does not.
    if (host.empty() || host.find_first_of("/?#@ \t\r\n") != std::string::npos) {
        // The error is delivered on a later main-loop pass, so the completion never runs inside
        // send.
        RunLoop::main().perform([exchange] {
            exchange->finish(Error::make(kErrorDomain, kErrorNoStoreHost, "No store host is set"));
        });
        return;
    }
    bool post = !body.empty();
    auto message = HttpMessage::request(post ? "POST" : "GET", "http://" + host + path);
    if (post) {
        message.setHeaderField("Content-Type", "application/x-plist");
        message.setBody(std::move(body));
    }
    exchange->stream = HttpReadStream::streamForHTTPRequest(std::move(message));
    exchange->stream->setClient(HttpReadStream::HasBytesAvailable | HttpReadStream::ErrorOccurred | HttpReadStream::EndEncountered,
        [exchange](HttpReadStream& stream, HttpReadStream::Event event) {
            if (exchange->done)
                return;
            if (event == HttpReadStream::HasBytesAvailable) {
                exchange->readAvailable();
            } else if (event == HttpReadStream::EndEncountered) {
                // Reads any bytes that are still buffered before ending, so the body is complete
                // when finish reports success.
                exchange->readAvailable();
                exchange->finish(std::nullopt);
            } else if (event == HttpReadStream::ErrorOccurred) {
                // Falls back to kErrorNotReached when the stream reports no error of its own.
                exchange->finish(stream.streamError().value_or(Error::make(kErrorDomain, kErrorNotReached, "The store did not answer")));
            }
        });
    // The timer holds only a weak pointer, so an exchange that has already ended is not kept alive
    // by it.
    std::weak_ptr<Exchange> weak = exchange;
    exchange->timer = Timer::timerWithTimeInterval(timeout, false, [weak](Timer&) {
        if (auto exchange = weak.lock())
            exchange->finish(Error::make(kErrorDomain, kErrorTimedOut, "The store did not answer in time"));
    });
    RunLoop::main().addTimer(exchange->timer);
    exchange->stream->scheduleInRunLoop(RunLoop::main(), kDefaultRunLoopMode);
    // On a failed open, finish still runs later and invalidates the timer that is already
    // scheduled.
    if (!exchange->stream->open())
        RunLoop::main().perform([exchange] { exchange->finish(Error::make(kErrorDomain, kErrorNotReached, "The store could not be reached")); });
}

} // namespace pf
