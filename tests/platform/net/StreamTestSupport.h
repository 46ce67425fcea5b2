#pragma once

// Runs one HTTP read stream on the main run loop and collects what it reports.

#include "platform/net/HttpReadStream.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace tk::test {

struct StreamRun {
    std::shared_ptr<pf::HttpReadStream> stream;
    std::string body;
    std::vector<unsigned> events;
    bool ended = false;
    bool failed = false;

    bool done() const { return ended || failed; }
};

// Schedules the stream on the main loop, opens it, reads each chunk on bytes-available, and stores
// what it saw in `run` (which must outlive the stream's activity).
inline void startStream(StreamRun& run, std::shared_ptr<pf::HttpReadStream> stream)
{
    run.stream = stream;
    stream->setClient(pf::HttpReadStream::HasBytesAvailable | pf::HttpReadStream::ErrorOccurred | pf::HttpReadStream::EndEncountered,
        [&run](pf::HttpReadStream& s, pf::HttpReadStream::Event event) {
            run.events.push_back(event);
            if (event == pf::HttpReadStream::HasBytesAvailable) {
                std::uint8_t buffer[4096];
                long n = s.read(buffer, sizeof buffer);
                if (n > 0)
                    run.body.append(reinterpret_cast<char*>(buffer), size_t(n));
            } else if (event == pf::HttpReadStream::EndEncountered) {
                run.ended = true;
            } else if (event == pf::HttpReadStream::ErrorOccurred) {
                run.failed = true;
            }
        });
    stream->scheduleInRunLoop(pf::RunLoop::main(), pf::kDefaultRunLoopMode);
    stream->open();
}

// Runs a stream for a request to completion (or failure, or the real-time cap).
inline void runStream(StreamRun& run, std::shared_ptr<pf::HttpReadStream> stream)
{
    startStream(run, std::move(stream));
    pf::test::runMainLoopUntil([&] { return run.done(); });
}

inline std::shared_ptr<pf::HttpReadStream> getStream(const std::string& url)
{
    return pf::HttpReadStream::streamForHTTPRequest(pf::HttpMessage::request("GET", url));
}

} // namespace tk::test
