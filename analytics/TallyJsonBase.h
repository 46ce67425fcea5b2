#pragma once

#include "platform/foundation/Error.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the analytics kit's JSON parser and writer share: the trace of errors of the last call, the
// nesting limit and the current nesting.
class TallyJsonBase {
public:
    static constexpr const char* kErrorDomain = "org.tovinsgar.JSON.ErrorDomain";
    static constexpr std::uint32_t kDefaultMaxDepth = 512;
    // Nesting is never followed deeper than this, even when maxDepth is 0 ("no limit"), so that a
    // hostile document cannot exhaust the stack of the recursive reader and writer.
    static constexpr std::uint32_t kNestingCeiling = 2048;

    virtual ~TallyJsonBase() = default;

    // The errors of the last failing call, innermost first; empty optional until the first error.
    std::optional<std::vector<pf::Error>> errorTrace() const;
    std::uint32_t maxDepth() const { return maxDepth_; }
    void setMaxDepth(std::uint32_t maxDepth) { maxDepth_ = maxDepth; }
    std::uint32_t depth() const { return depth_; }

    // Appends an error that wraps the last one of the trace (when there is one).
    void addErrorWithCode_description(long code, std::string description);
    void clearErrorTrace();

protected:
    void setErrorTrace(std::optional<std::vector<pf::Error>> trace);
    // Enters one level of nesting: false (with "Nested too deep" in the trace) past the limit.
    bool enterLevel();
    void leaveLevel() { --depth_; }

    std::uint32_t depth_ = 0;

private:
    mutable std::mutex traceMutex_;
    std::optional<std::vector<pf::Error>> errorTrace_;
    std::atomic<std::uint32_t> maxDepth_ { kDefaultMaxDepth };
};
