#pragma once

#include "platform/foundation/JsonStringScan.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/ValueTreeBuilder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace pf {

// The working state of a JSON reader that builds a whole tree at once: the elements and members of
// the containers being read (innermost last, each container made at its end in one piece), the room
// for the string being read, and the builder of the tree's containers. It is kept from one document
// to the next, so that a reader allocates no stack and no string room once it has read one.
//
// Scalars are read straight into their place on a stack (newElement, member). A container pushes
// elements or members of its own while it is read, which moves the stacks: it is read into a value
// of its own and placed when made, and a member is found again by its slot.
class JsonTreeStacks {
public:
    // Before a document: what an earlier failed read left over goes.
    void begin()
    {
        elements_.clear();
        members_.clear();
    }
    // After a document (also after a failed read): the stacks are emptied, and the tree holds its
    // arena alone.
    void end()
    {
        begin();
        tree_.finish();
    }

    // The room for the string being read, emptied.
    std::string& newText()
    {
        text_.clear();
        return text_;
    }
    // Reads a string from `at`, the first byte after its opening quote, to past its closing quote.
    // A plain one (well-formed UTF-8, no escape) is taken where it stands in the text; any other is
    // read by `readRest(newText())` from `at` on, and then lies in the string room. `string` is good
    // until the next string.
    template <typename ReadRest>
    bool readString(const char*& at, const char* end, std::string_view& string, ReadRest&& readRest)
    {
        bool ascii;
        const char* stop = findJsonStringDelimiter(at, end, ascii);
        if (stop != end && *stop == '"' && (ascii || isWellFormedUtf8(at, stop))) {
            string = std::string_view(at, static_cast<std::size_t>(stop - at));
            at = stop + 1;
            return true;
        }
        if (!readRest(newText()))
            return false;
        string = text_;
        return true;
    }

    // Reads a number in JSON's grammar from `at` (a minus sign or a digit) into `value` as an exact
    // decimal (as Value::decimalWithText), and steps past it. Plain numbers of up to 19 digits are
    // made from the digits as they are read. nullptr, or what is wrong with the number.
    static const char* readDecimal(const char*& at, const char* end, Value& value)
    {
        auto digitAt = [&](const char* p) { return p < end && *p >= '0' && *p <= '9'; };
        const char* start = at;
        const bool negative = *at == '-';
        if (negative)
            ++at;
        std::uint64_t mantissa = 0;
        std::size_t digits = 0;
        if (digitAt(at) && *at == '0') {
            ++at;
            ++digits;
            if (digitAt(at))
                return "Leading 0 disallowed in number";
        } else if (!digitAt(at)) {
            return "No digits after initial minus";
        }
        for (; digitAt(at); ++at, ++digits)
            mantissa = mantissa * 10 + std::uint64_t(*at - '0');
        std::size_t fractionDigits = 0;
        if (at < end && *at == '.') {
            ++at;
            if (!digitAt(at))
                return "No digits after decimal point";
            for (; digitAt(at); ++at, ++digits, ++fractionDigits)
                mantissa = mantissa * 10 + std::uint64_t(*at - '0');
        }
        if (at < end && (*at == 'e' || *at == 'E')) {
            ++at;
            if (at < end && (*at == '-' || *at == '+'))
                ++at;
            if (!digitAt(at))
                return "No digits after exponent";
            while (digitAt(at))
                ++at;
        } else if (digits <= 19) {
            value = Value::decimalFromParts(negative, mantissa, -static_cast<std::int64_t>(fractionDigits));
            return nullptr;
        }
        std::optional<Value> number = Value::decimalWithText(std::string_view(start, static_cast<std::size_t>(at - start)));
        if (!number)
            return "Failed creating decimal instance";
        value = std::move(*number);
        return nullptr;
    }

    // Where an array begins on the elements' stack.
    std::size_t elementsMark() const { return elements_.size(); }
    // A new null element on top of the stack, to be read into.
    Value& newElement() { return elements_.emplace_back(); }
    void pushElement(Value&& value) { elements_.push_back(std::move(value)); }
    // Reads a value with `read(Value&)` onto the elements' stack: a scalar in its place there, a
    // `container` aside and then placed.
    template <typename Read>
    bool readElement(bool container, Read&& read)
    {
        if (!container)
            return read(newElement());
        Value value;
        if (!read(value))
            return false;
        pushElement(std::move(value));
        return true;
    }
    // The array of the elements from `first` on, taken off the stack.
    Value array(std::size_t first) { return tree_.array(elements_, first); }

    // Where an object begins on the members' stack.
    std::size_t membersMark() const { return members_.size(); }
    // A new member with a null value on top of the stack; answers its slot.
    std::size_t newMember(std::string_view key)
    {
        members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
        return members_.size() - 1;
    }
    const std::string& key(std::size_t slot) const { return members_[slot].first; }
    Value& member(std::size_t slot) { return members_[slot].second; }
    // Reads the value of the member in `slot` with `read(Value&)`, as readElement does.
    template <typename Read>
    bool readMember(std::size_t slot, bool container, Read&& read)
    {
        if (!container)
            return read(member(slot));
        Value value;
        if (!read(value))
            return false;
        member(slot) = std::move(value);
        return true;
    }
    // The dictionary of the members from `first` on, taken off the stack (a key given again
    // replaces the earlier value in its place).
    Value dictionary(std::size_t first) { return tree_.dictionary(members_, first); }

private:
    std::vector<Value> elements_;
    std::vector<Dictionary::Entry> members_;
    std::string text_;
    ValueTreeBuilder tree_;
};

} // namespace pf
