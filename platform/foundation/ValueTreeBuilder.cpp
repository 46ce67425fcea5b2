/*
 * Makes a tree's containers in one arena, created on first use with the builder's large hold, and
 * keeps a running count of containers not yet placed in another; finish trades that hold for this
 * count.
 */
#include "platform/foundation/ValueTreeBuilder.h"

#include "platform/foundation/ValueArena.h"

namespace pf {

ValueArena& ValueTreeBuilder::arena()
{
    if (!arena_)
        arena_ = ValueArena::make(kBuilding);
    return *arena_;
}

Value ValueTreeBuilder::array(std::vector<Value>& elements, std::size_t first)
{
    std::size_t adopted;
    Value value = arena().array(elements, first, adopted);
    // Modular arithmetic: a copy of a container (counted in the arena) may be adopted too.
    outside_ = outside_ + 1 - adopted;
    return value;
}

Value ValueTreeBuilder::dictionary(std::vector<Dictionary::Entry>& entries, std::size_t first)
{
    std::size_t adopted;
    Value value = arena().dictionary(entries, first, adopted);
    outside_ = outside_ + 1 - adopted;
    return value;
}

void ValueTreeBuilder::finish()
{
    if (!arena_)
        return;
    ValueArena* arena = arena_;
    // Leaves the arena's count at outside_. For example, a dictionary gives outside_ 1, and the
    // root array that adopts it gives 1 + 1 - 1 = 1, the root value's hold; a count of zero frees
    // the arena here.
    const std::size_t settled = kBuilding - outside_;
    arena_ = nullptr;
    outside_ = 0;
    arena->release(settled);
}

} // namespace pf
