#pragma once

#include "platform/foundation/Value.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace pf {

// The storage of one tree's containers (see ValueTreeBuilder): the arrays' and dictionaries' boxes
// and their elements, allocated one after the other from large chunks. Values outside the arena
// that hold one of its containers are counted together in the arena's count; references between
// its own containers are not counted. When the count falls to zero the arena lets go of what its
// containers hold elsewhere (long strings, boxes of other kinds or from elsewhere) and frees its
// chunks (up to 32 chunks of 1 MB are kept for the next arenas), without freeing each container.
class ValueArena {
public:
    // A new arena whose count starts at `holders`.
    static ValueArena* make(std::size_t holders);

    ValueArena(const ValueArena&) = delete;
    ValueArena& operator=(const ValueArena&) = delete;

    void retain() noexcept { holders_.fetch_add(1, std::memory_order_relaxed); }
    // Takes `count` off the count; the arena goes when it falls to zero.
    void release(std::size_t count) noexcept
    {
        if (holders_.fetch_sub(count, std::memory_order_acq_rel) == count)
            destroy();
    }

    void* allocate(std::size_t bytes, std::size_t alignment);

    // An array in the arena of the elements from `first` on, moved out of `elements` (which loses
    // them). `adopted`: how many of them held one of the arena's containers, now counted no more.
    Value array(std::vector<Value>& elements, std::size_t first, std::size_t& adopted);
    // As Dictionary::takeEntries, the dictionary in the arena.
    Value dictionary(std::vector<Dictionary::Entry>& entries, std::size_t first, std::size_t& adopted);

private:
    struct Chunk {
        Chunk* next;
        std::size_t size;
    };
    // Heads each container's box, linking the boxes that hold something outside the arena for the
    // teardown.
    struct Node {
        Node* next;
        Value::Type type;
    };

    explicit ValueArena(std::size_t holders) : holders_(holders) { }
    ~ValueArena() = default;
    template <typename T> Value::BoxOf<T>* newBox(Value::Type type);
    // Keeps the box made last linked for the teardown only when it holds something outside.
    void keep(bool holdsOutside) noexcept;
    static bool holdsOutside(const std::string& text);
    bool holdsOutside(const Value& value) const;
    bool holdsOwn(const Value& value) const { return value.isBoxed() && value.box_->arena == this; }
    // Lets go of what a value in the arena holds outside it.
    void drop(Value& value) noexcept
    {
        if (value.type_ >= Value::Type::Decimal && !holdsOwn(value))
            value.destroy();
    }
    void destroy() noexcept;
    void* allocateSlow(std::size_t bytes, std::size_t alignment);

    std::atomic<std::size_t> holders_;
    char* at_ = nullptr;
    char* end_ = nullptr;
    std::size_t chunkSize_ = 0;
    Chunk* chunks_ = nullptr; // the chunks after the first, which holds the arena itself
    Node* nodes_ = nullptr;
};

} // namespace pf
