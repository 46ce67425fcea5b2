#pragma once

#include "platform/foundation/Value.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pf {

// The storage of one tree's containers (see ValueTreeBuilder): the arrays' and dictionaries' boxes
// and their elements, allocated one after the other from large chunks. Values outside the arena
// that hold one of its containers are counted together in the arena's count; references between
// its own containers are not counted. When the count falls to zero the arena lets go of what its
// containers hold elsewhere (long strings, boxes of other kinds or from elsewhere, dictionaries'
// indexes) and frees its chunks (up to 32 chunks of 1 MB are kept for the next arenas), without
// visiting the containers: what they hold elsewhere was noted in a list as each was made.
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
    // What a container in the arena holds elsewhere, noted for the teardown: its address, with
    // the kind in the low bits.
    enum Held : std::uintptr_t {
        HeldString = 0, // a string whose characters are on the heap (a key or a value's)
        HeldValue = 1, // a value holding a box made elsewhere
        HeldIndex = 2, // a dictionary with an index
    };
    static constexpr std::uintptr_t kHeldKinds = 3;
    // The notes, in blocks allocated in the arena; the newest block first.
    struct HeldBlock {
        static constexpr std::size_t kCapacity = 62;
        HeldBlock* next;
        std::uintptr_t items[kCapacity];
    };

    explicit ValueArena(std::size_t holders) : holders_(holders) { }
    ~ValueArena() = default;
    template <typename T> Value::BoxOf<T>* newBox();
    void note(void* held, Held kind)
    {
        if (heldCount_ == HeldBlock::kCapacity)
            newHeldBlock();
        held_->items[heldCount_++] = reinterpret_cast<std::uintptr_t>(held) | kind;
    }
    void newHeldBlock();
    void noteString(std::string& text)
    {
        // A string is held outside where its characters are not inside the string object itself.
        const auto characters = reinterpret_cast<std::uintptr_t>(text.data());
        const auto object = reinterpret_cast<std::uintptr_t>(&text);
        if (characters < object || characters >= object + sizeof text)
            note(&text, HeldString);
    }
    // Notes what an element placed in the arena holds elsewhere; counts it in `adopted` when it
    // holds one of the arena's own containers.
    void noteElement(Value& value, std::size_t& adopted)
    {
        if (value.type_ == Value::Type::String)
            noteString(value.string_);
        else if (!value.isBoxed())
            return;
        else if (value.box_->arena == this)
            ++adopted;
        else
            note(&value, HeldValue);
    }
    void destroy() noexcept;
    void* allocateSlow(std::size_t bytes, std::size_t alignment);

    std::atomic<std::size_t> holders_;
    char* at_ = nullptr;
    char* end_ = nullptr;
    std::size_t chunkSize_ = 0;
    Chunk* chunks_ = nullptr; // the chunks after the first, which holds the arena itself
    HeldBlock* held_ = nullptr;
    std::size_t heldCount_ = HeldBlock::kCapacity; // notes in the newest block
};

} // namespace pf
