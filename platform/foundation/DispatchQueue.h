#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace pf {

// Queues of blocks. The main queue runs its blocks on the main run loop (in the common modes), so
// they run while the main thread runs its loop. The global queue runs blocks at once, concurrently,
// on a shared pool of worker threads that grows while every worker is busy. A serial queue runs its
// blocks one at a time, in order, on the pool.
//
// Delays are measured on pf::Clock, so in tests virtual time drives after(): a delayed block for the
// main queue is a timer on the main run loop; for the other queues a timer on a shared timer thread
// hands the block to its queue when due.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Kind { Main, Concurrent, Serial };

    static std::shared_ptr<DispatchQueue> main();
    static std::shared_ptr<DispatchQueue> global();
    static std::shared_ptr<DispatchQueue> createSerial(std::string label);

    Kind kind() const { return kind_; }
    const std::string& label() const { return label_; }

    void async(std::function<void()> block);
    // Runs the block and returns when it has run. On the global queue it runs on the calling thread;
    // on the main queue from the main thread, and on a serial queue from one of its own blocks, it
    // runs inline (where waiting would deadlock).
    void sync(std::function<void()> block);
    // Queues the block after the delay in seconds (pf::Clock time).
    void after(double seconds, std::function<void()> block);

    // Runs the block once per flag over the life of the process, whichever threads ask.
    static void once(std::once_flag& flag, const std::function<void()>& block);

    DispatchQueue(Kind kind, std::string label);
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    struct SerialState;

private:
    void drainSerial();

    Kind kind_;
    std::string label_;
    std::unique_ptr<SerialState> serial_;
};

} // namespace pf
