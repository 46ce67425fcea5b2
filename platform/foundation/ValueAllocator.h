#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace pf {

class ValueArena;
// Storage of `bytes` aligned to `alignment` from the arena (ValueArena.cpp).
void* valueArenaAllocate(ValueArena* arena, std::size_t bytes, std::size_t alignment);

// Allocates the elements of an array or the entries of a dictionary: from the heap, or from the
// arena of a tree that a ValueTreeBuilder made. Arena storage is never given back piece by piece: it
// goes with the whole arena. A copy of a container always allocates from the heap, so an arena's
// storage never ends up in a container that can be changed.
template <typename T> class ValueAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::false_type;
    using propagate_on_container_swap = std::false_type;
    using is_always_equal = std::false_type;

    ValueAllocator() noexcept = default;
    explicit ValueAllocator(ValueArena* arena) noexcept : arena_(arena) { }
    template <typename U> ValueAllocator(const ValueAllocator<U>& other) noexcept : arena_(other.arena()) { }

    T* allocate(std::size_t count)
    {
        if (arena_)
            return static_cast<T*>(valueArenaAllocate(arena_, count * sizeof(T), alignof(T)));
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* pointer, std::size_t count) noexcept
    {
        if (!arena_)
            std::allocator<T>().deallocate(pointer, count);
    }
    ValueAllocator select_on_container_copy_construction() const noexcept { return ValueAllocator(); }

    ValueArena* arena() const noexcept { return arena_; }
    friend bool operator==(const ValueAllocator& a, const ValueAllocator& b) noexcept { return a.arena_ == b.arena_; }

private:
    ValueArena* arena_ = nullptr;
};

} // namespace pf
