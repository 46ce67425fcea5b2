#pragma once

#include "platform/foundation/Operation.h"

#include <functional>
#include <memory>
#include <vector>

namespace pf {

// An operation whose work is one or more blocks, run in the order they were added.
class BlockOperation : public Operation {
public:
    static std::shared_ptr<BlockOperation> blockOperationWithBlock(std::function<void()> block);

    // Before the operation starts.
    void addExecutionBlock(std::function<void()> block);
    std::vector<std::function<void()>> executionBlocks() const;

    void main() override;

private:
    mutable std::mutex blocksMutex_;
    std::vector<std::function<void()>> blocks_;
};

} // namespace pf
