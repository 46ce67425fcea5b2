#pragma once

#include "platform/foundation/Value.h"

#include <cstddef>
#include <vector>

namespace pf {

class ValueArena;

// Makes the containers of one tree, for readers that build a whole tree at once (the JSON readers).
// The containers are allocated in one arena, a few large chunks, instead of two heap blocks each;
// the tree goes in one piece when the last value holding any container of it goes. The values made
// are ordinary values to everyone: copies share, a change copies the container first.
//
// The arena lives as long as any of its containers is held, so a small part of a large tree kept for
// long keeps the whole tree's storage: copy such a part into a container of its own (a change does).
//
// The elements given are strings, numbers, containers this builder made, or any value that does not
// hold one of this builder's containers inside a container made elsewhere.
class ValueTreeBuilder {
public:
    ValueTreeBuilder() = default;
    ~ValueTreeBuilder() { finish(); }
    ValueTreeBuilder(const ValueTreeBuilder&) = delete;
    ValueTreeBuilder& operator=(const ValueTreeBuilder&) = delete;

    // An array of the elements from `first` on, moved out of `elements` (which loses them).
    Value array(std::vector<Value>& elements, std::size_t first);
    // A dictionary of the entries from `first` on, moved out of `entries`: a key given again
    // replaces the earlier value in its place (as Dictionary::takeEntries).
    Value dictionary(std::vector<Dictionary::Entry>& entries, std::size_t first);
    // Ends the tree (also on a failed read): its containers live on while values hold them. The next
    // container begins a new tree.
    void finish();

private:
    ValueArena& arena();

    // The builder's own hold on the arena while it makes the tree: far above any count of values, so
    // that values let go of meanwhile never take the arena's count to zero. The containers made and
    // not yet placed in another one are counted here (`outside_`) and settled at the end.
    static constexpr std::size_t kBuilding = std::size_t(1) << 62;
    ValueArena* arena_ = nullptr;
    std::size_t outside_ = 0;
};

} // namespace pf
