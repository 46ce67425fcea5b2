/*
 * Stores menu items compactly: each item is one 64-bit word whose low four bits are flags and
 * whose upper bits say where its label ends in one shared label buffer. A menu made with a source
 * keeps no labels and reads each one on demand. Copies share the storage, and add() copies it
 * first when it is shared.
 */
#include "platform/web/WebPageOptionMenu.h"

#include "platform/foundation/Strings.h"

namespace pf {

namespace {

constexpr std::uint64_t Enabled = 1, Selected = 2, GroupLabel = 4, InGroup = 8;

// Appends the label, valid UTF-8, as one line: each control character (C0, DEL, C1) and the line
// and paragraph separators become a space.
void appendOneLine(std::string& out, std::string_view label)
{
    for (size_t i = 0; i < label.size(); ++i) {
        auto byte = static_cast<unsigned char>(label[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out += ' ';
        } else if (byte == 0xC2 && i + 1 < label.size() && static_cast<unsigned char>(label[i + 1]) < 0xA0) {
            out += ' '; // U+0080 to U+009F
            ++i;
        } else if (label.substr(i, 3) == "\u2028" || label.substr(i, 3) == "\u2029") {
            out += ' ';
            i += 2;
        } else {
            out += char(byte);
        }
    }
}

} // namespace

WebPageOptionMenu::WebPageOptionMenu(LabelSource labels) : storage_(std::make_shared<Storage>())
{
    storage_->source = std::move(labels);
}

void WebPageOptionMenu::appendHeld(std::string& out, std::string_view given)
{
    // A character takes at most four bytes: so many bytes hold more units than are kept.
    std::string label = validUTF8(given.substr(0, 4 * (kMaxLabelLength + 1)));
    if (utf16Length(label) > kMaxLabelLength)
        label = utf16Prefix(label, kMaxLabelLength - 1, true) + "\u2026";
    appendOneLine(out, label);
}

void WebPageOptionMenu::reserve(size_t items)
{
    if (!storage_)
        storage_ = std::make_shared<Storage>();
    storage_->items.reserve(items);
}

void WebPageOptionMenu::add(const Item& item)
{
    if (!storage_)
        storage_ = std::make_shared<Storage>();
    else if (storage_.use_count() > 1)
        storage_ = std::make_shared<Storage>(*storage_);
    if (!storage_->source)
        appendHeld(storage_->labels, item.label);
    std::uint64_t flags = (item.enabled ? Enabled : 0u) | (item.selected ? Selected : 0u) | (item.groupLabel ? GroupLabel : 0u)
        | (item.inGroup ? InGroup : 0u);
    // Example: labels "Red" then "Blue" give words 3 << 4 | flags and 7 << 4 | flags. With a
    // source, the buffer stays empty and every offset is 0.
    storage_->items.push_back(std::uint64_t(storage_->labels.size()) << kFlagBits | flags);
}

WebPageOptionMenu::Item WebPageOptionMenu::operator[](size_t index) const
{
    Item item = flagsAt(index);
    if (storage_->source) {
        appendHeld(item.label, storage_->source(index));
        return item;
    }
    const auto& items = storage_->items;
    // The label spans from the previous item's end to this one's: index 1 above gives bytes 3 to
    // 7, "Blue".
    size_t start = index == 0 ? 0 : size_t(items[index - 1] >> kFlagBits);
    size_t end = size_t(items[index] >> kFlagBits);
    item.label = std::string_view(storage_->labels).substr(start, end - start);
    return item;
}

WebPageOptionMenu::Item WebPageOptionMenu::flagsAt(size_t index) const
{
    std::uint64_t flags = storage_->items[index];
    Item item;
    item.enabled = flags & Enabled;
    item.selected = flags & Selected;
    item.groupLabel = flags & GroupLabel;
    item.inGroup = flags & InGroup;
    return item;
}

size_t WebPageOptionMenu::bytesHeld() const
{
    return storage_ ? sizeof(Storage) + storage_->labels.capacity() + storage_->items.capacity() * sizeof(std::uint64_t) : 0;
}

} // namespace pf
