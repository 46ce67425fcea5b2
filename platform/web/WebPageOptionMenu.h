#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

// The options of a page's <select> (or a list it opens the same way), for the view to show: every
// item the page has, however many. Held compactly, since a page may have a great many: the labels
// end to end in one buffer and eight bytes more for each item. Copies share the items, so a copy
// costs nothing whatever the size; adding to a shared menu copies it first.
class WebPageOptionMenu {
public:
    struct Item {
        std::string_view label; // valid while the menu (or a copy of it) lives and nothing is added
        bool enabled = true;
        bool selected = false;
        bool groupLabel = false; // the heading of a group of options (optgroup): not chosen
        bool inGroup = false;    // an option of the group whose heading is the last before it
    };
    // A label is held to at most so many UTF-16 code units: one longer is cut there (between whole
    // characters) and ends with an ellipsis, "…", so that its row shows one however narrow the
    // characters.
    static constexpr size_t kMaxLabelLength = 200;

    // Adds an item after the others. Its label, as the page gave it, is made one line of valid
    // UTF-8 (a line break, tab or other control character becomes a space) and held to
    // kMaxLabelLength.
    void add(const Item& item);
    void reserve(size_t items);

    size_t size() const { return storage_ ? storage_->items.size() : 0; }
    bool empty() const { return size() == 0; }
    // The item at an index below size().
    Item operator[](size_t index) const;
    // The bytes the menu holds (its buffers' capacity), for benchmarks.
    size_t bytesHeld() const;

private:
    struct Storage {
        std::string labels;
        std::vector<std::uint64_t> items; // each: where its label ends in `labels`, shifted over its flags
    };
    static constexpr unsigned kFlagBits = 4;

    std::shared_ptr<Storage> storage_;
};

} // namespace pf
