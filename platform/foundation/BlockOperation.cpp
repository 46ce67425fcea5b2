/*
 * Stores execution blocks under a mutex and runs them in the order they were added when the
 * operation runs.
 */
#include "platform/foundation/BlockOperation.h"

namespace pf {

std::shared_ptr<BlockOperation> BlockOperation::blockOperationWithBlock(std::function<void()> block)
{
    auto operation = std::make_shared<BlockOperation>();
    operation->addExecutionBlock(std::move(block));
    return operation;
}

void BlockOperation::addExecutionBlock(std::function<void()> block)
{
    std::lock_guard lock(blocksMutex_);
    blocks_.push_back(std::move(block));
}

std::vector<std::function<void()>> BlockOperation::executionBlocks() const
{
    std::lock_guard lock(blocksMutex_);
    return blocks_;
}

void BlockOperation::main()
{
    std::vector<std::function<void()>> blocks;
    {
        std::lock_guard lock(blocksMutex_);
        // The blocks run from a swapped-out copy without the lock held, so a block may call
        // addExecutionBlock or executionBlocks without deadlock. Afterwards executionBlocks
        // returns empty.
        blocks.swap(blocks_); // run once, and release the captures afterwards
    }
    for (auto& block : blocks)
        block();
}

} // namespace pf
