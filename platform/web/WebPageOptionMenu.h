#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

// The options of a page's <select> (or a list it opens the same way), for the view to show: every
// item the page has, however many. Held compactly, since a page may have a great many: the labels
// end to end in one buffer and eight bytes more for each item; or, for a menu made with a source of
// labels, no label at all, each read from the source as it is asked for (the engine already holds
// every label of its menu, and the list asks only for the rows it shows). Copies share the items,
// so a copy costs nothing whatever the size; adding to a shared menu copies it first.
class WebPageOptionMenu {
public:
    struct Item {
        std::string label;
        bool enabled = true;
        bool selected = false;
        bool groupLabel = false; // the heading of a group of options (optgroup): not chosen
        bool inGroup = false;    // an option of the group whose heading is the last before it
    };
    // A label is held to at most so many UTF-16 code units: one longer is cut there (between whole
    // characters) and ends with an ellipsis, "…", so that its row shows one however narrow the
    // characters.
    static constexpr size_t kMaxLabelLength = 200;

    // The label of the item at an index, as the page gave it (it lives at least until the next call).
    using LabelSource = std::function<std::string_view(size_t index)>;

    WebPageOptionMenu() = default;
    // A menu whose labels are read from the source when an item is asked for, each held as add()
    // holds one; the labels given to add() are not kept.
    explicit WebPageOptionMenu(LabelSource labels);

    // Adds an item after the others. Its label, as the page gave it, is made one line of valid
    // UTF-8 (a line break, tab or other control character becomes a space) and held to
    // kMaxLabelLength.
    void add(const Item& item);
    void reserve(size_t items);

    size_t size() const { return storage_ ? storage_->items.size() : 0; }
    bool empty() const { return size() == 0; }
    // The item at an index below size().
    Item operator[](size_t index) const;
    // Its flags only, with no label: reads nothing from a source.
    Item flagsAt(size_t index) const;
    // The bytes the menu holds (its buffers' capacity), for benchmarks.
    size_t bytesHeld() const;

private:
    struct Storage {
        LabelSource source; // none: the labels are the buffer's
        std::string labels;
        std::vector<std::uint64_t> items; // each: where its label ends in `labels`, shifted over its flags
    };
    static constexpr unsigned kFlagBits = 4;
    // Appends the label as the menu holds it.
    static void appendHeld(std::string& out, std::string_view label);

    std::shared_ptr<Storage> storage_;
};

} // namespace pf
