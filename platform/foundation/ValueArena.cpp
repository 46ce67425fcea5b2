#include "platform/foundation/ValueArena.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>

namespace pf {

namespace {
constexpr std::size_t kFirstChunk = 1024;
constexpr std::size_t kLargestChunk = 1024 * 1024;

char* alignUp(char* at, std::size_t alignment)
{
    auto address = reinterpret_cast<std::uintptr_t>(at);
    return reinterpret_cast<char*>((address + alignment - 1) & ~(std::uintptr_t(alignment) - 1));
}

// Chunks of the largest size that trees let go of, kept for the next trees up to a bound: freed, a
// tree's chunks would go back to the system at once, and the next tree would fault in fresh pages.
class ChunkCache {
public:
    static constexpr std::size_t kMaxChunks = 32;

    void* take()
    {
        std::lock_guard lock(mutex_);
        return count_ ? chunks_[--count_] : nullptr;
    }
    // False when full: the caller frees the chunk.
    bool give(void* chunk)
    {
        std::lock_guard lock(mutex_);
        if (count_ == kMaxChunks)
            return false;
        chunks_[count_++] = chunk;
        return true;
    }

private:
    std::mutex mutex_;
    void* chunks_[kMaxChunks] {};
    std::size_t count_ = 0;
};

// Never destroyed: arenas may go after static destructors ran.
ChunkCache& chunkCache()
{
    static ChunkCache* cache = new ChunkCache;
    return *cache;
}

void* allocateChunk(std::size_t bytes)
{
    if (bytes == kLargestChunk) {
        if (void* chunk = chunkCache().take())
            return chunk;
    }
    void* chunk = std::malloc(bytes);
    if (!chunk)
        throw std::bad_alloc();
    return chunk;
}

void freeChunk(void* chunk, std::size_t bytes)
{
    if (bytes != kLargestChunk || !chunkCache().give(chunk))
        std::free(chunk);
}
} // namespace

void* valueArenaAllocate(ValueArena* arena, std::size_t bytes, std::size_t alignment) { return arena->allocate(bytes, alignment); }

ValueArena* ValueArena::make(std::size_t holders)
{
    void* chunk = allocateChunk(kFirstChunk);
    auto* arena = new (chunk) ValueArena(holders);
    arena->at_ = reinterpret_cast<char*>(arena + 1);
    arena->end_ = static_cast<char*>(chunk) + kFirstChunk;
    arena->chunkSize_ = kFirstChunk;
    return arena;
}

void* ValueArena::allocate(std::size_t bytes, std::size_t alignment)
{
    char* at = alignUp(at_, alignment);
    if (bytes <= static_cast<std::size_t>(end_ - at)) {
        at_ = at + bytes;
        return at;
    }
    return allocateSlow(bytes, alignment);
}

void* ValueArena::allocateSlow(std::size_t bytes, std::size_t alignment)
{
    const std::size_t header = (sizeof(Chunk) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
    const std::size_t needed = header + bytes + alignment;
    std::size_t size = chunkSize_ < kLargestChunk ? chunkSize_ * 2 : kLargestChunk;
    const bool alone = needed > size; // a large piece gets a chunk of its own; the current one goes on
    if (alone)
        size = needed;
    auto* chunk = static_cast<Chunk*>(allocateChunk(size));
    chunk->size = size;
    chunk->next = chunks_;
    chunks_ = chunk;
    char* start = alignUp(reinterpret_cast<char*>(chunk) + header, alignment);
    if (!alone) {
        chunkSize_ = size;
        at_ = start + bytes;
        end_ = reinterpret_cast<char*>(chunk) + size;
    }
    return start;
}

template <typename T> Value::BoxOf<T>* ValueArena::newBox()
{
    void* memory = allocate(sizeof(Value::BoxOf<T>), alignof(Value::BoxOf<T>));
    auto* box = new (memory) Value::BoxOf<T>(ValueAllocator<typename T::value_type>(this));
    box->arena = this;
    return box;
}

void ValueArena::newHeldBlock()
{
    auto* block = static_cast<HeldBlock*>(allocate(sizeof(HeldBlock), alignof(HeldBlock)));
    block->next = held_;
    held_ = block;
    heldCount_ = 0;
}

Value ValueArena::array(std::vector<Value>& elements, std::size_t first, std::size_t& adopted)
{
    auto from = elements.begin() + static_cast<std::ptrdiff_t>(first);
    auto* box = newBox<Array>();
    Array& array = box->value;
    array.assign(std::make_move_iterator(from), std::make_move_iterator(elements.end()));
    elements.erase(from, elements.end());
    adopted = 0;
    for (Value& element : array)
        noteElement(element, adopted);
    Value value;
    value.type_ = Value::Type::Array;
    value.box_ = box;
    return value;
}

Value ValueArena::dictionary(std::vector<Dictionary::Entry>& entries, std::size_t first, std::size_t& adopted)
{
    auto* box = newBox<Dictionary>();
    Dictionary& dictionary = box->value;
    // A key given again lets go of the value it had (counted as any value let go): only what
    // remains is adopted.
    dictionary.take(entries, first);
    adopted = 0;
    for (auto& entry : dictionary.entries_) {
        noteString(entry.first);
        noteElement(entry.second, adopted);
    }
    if (dictionary.index_)
        note(&dictionary, HeldIndex);
    Value value;
    value.type_ = Value::Type::Dictionary;
    value.box_ = box;
    return value;
}

void ValueArena::destroy() noexcept
{
    // The containers' own storage is in the chunks: only what they hold elsewhere is let go here,
    // as noted when they were made.
    std::size_t count = heldCount_;
    for (HeldBlock* block = held_; block; block = block->next, count = HeldBlock::kCapacity) {
        for (std::size_t i = 0; i < count; ++i) {
            // The noted objects lie apart in the chunks: fetched a few notes ahead, they are at
            // hand when their turn comes.
            if (i + 4 < count)
                __builtin_prefetch(reinterpret_cast<void*>(block->items[i + 4] & ~kHeldKinds));
            void* held = reinterpret_cast<void*>(block->items[i] & ~kHeldKinds);
            switch (static_cast<Held>(block->items[i] & kHeldKinds)) {
            case HeldString: std::destroy_at(static_cast<std::string*>(held)); break;
            case HeldValue: static_cast<Value*>(held)->destroy(); break;
            case HeldIndex: std::destroy_at(&static_cast<Dictionary*>(held)->index_); break;
            }
        }
    }
    for (Chunk* chunk = chunks_; chunk;) {
        Chunk* next = chunk->next;
        freeChunk(chunk, chunk->size);
        chunk = next;
    }
    this->~ValueArena();
    std::free(this);
}

} // namespace pf
