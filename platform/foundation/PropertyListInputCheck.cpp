#include "platform/foundation/PropertyListInputCheck.h"

#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pf {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t width)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Offsets and references take as few bytes as their largest value needs: 1 to 8 (libplist writes
// 3-byte offsets for files between 64 KiB and 16 MiB).
bool isValidWidth(unsigned w) { return w >= 1 && w <= 8; }

// The binary layout: objects, then a table of their offsets, then a 32-byte trailer.
class BinaryLayout {
public:
    explicit BinaryLayout(const Data& bytes) : bytes_(bytes) { }

    std::optional<std::string> check()
    {
        if (auto problem = readTrailer())
            return problem;
        states_.assign(objectCount_, State {});
        return walkFrom(topObject_);
    }

private:
    enum class Color : std::uint8_t { Unvisited, OnPath, Done };
    struct State {
        Color color = Color::Unvisited;
        int height = 0;               // levels of containers from this object down
        std::uint64_t expanded = 0;   // objects under it, shared ones counted each time
    };
    struct Frame {
        std::uint64_t object;
        std::vector<std::uint64_t> children;
        std::size_t next = 0;
    };

    std::optional<std::string> readTrailer()
    {
        const std::size_t size = bytes_.size();
        if (size < kHeaderSize + kTrailerSize)
            return "binary property list is truncated";
        if (std::memcmp(bytes_.data(), "bplist00", kHeaderSize) != 0)
            return "binary property list has an unknown header";
        const std::uint8_t* trailer = bytes_.data() + size - kTrailerSize;
        offsetWidth_ = trailer[6];
        referenceWidth_ = trailer[7];
        objectCount_ = readBigEndian(trailer + 8, 8);
        topObject_ = readBigEndian(trailer + 16, 8);
        tableOffset_ = readBigEndian(trailer + 24, 8);
        if (!isValidWidth(offsetWidth_) || !isValidWidth(referenceWidth_))
            return "binary property list has a bad offset or reference size";
        const std::uint64_t tableRoom = size - kTrailerSize;
        if (objectCount_ == 0 || topObject_ >= objectCount_)
            return "binary property list has no top object";
        if (objectCount_ > PropertyList::kMaximumObjects)
            return "binary property list has too many objects";
        if (tableOffset_ < kHeaderSize || tableOffset_ > tableRoom
            || objectCount_ > (tableRoom - tableOffset_) / offsetWidth_)
            return "binary property list has its offset table out of range";
        return std::nullopt;
    }

    // Offset of an object, checked to lie in the object area.
    std::optional<std::uint64_t> offsetOf(std::uint64_t object) const
    {
        std::uint64_t offset = readBigEndian(bytes_.data() + tableOffset_ + object * offsetWidth_, offsetWidth_);
        if (offset < kHeaderSize || offset >= tableOffset_)
            return std::nullopt;
        return offset;
    }

    // Reads an object's element count (the low nibble, or an integer object after the marker when
    // the nibble is 0xF). Moves *position past it.
    std::optional<std::uint64_t> countAt(std::uint64_t* position, unsigned nibble) const
    {
        if (nibble != 0xF)
            return nibble;
        std::uint64_t p = *position;
        if (p >= tableOffset_)
            return std::nullopt;
        const std::uint8_t marker = bytes_[p];
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3)
            return std::nullopt;
        const std::uint64_t width = 1u << (marker & 0xF);
        if (width > tableOffset_ - p - 1)
            return std::nullopt;
        *position = p + 1 + width;
        return readBigEndian(bytes_.data() + p + 1, width);
    }

    bool fits(std::uint64_t position, std::uint64_t count, std::uint64_t unit) const
    {
        if (position > tableOffset_)
            return false;
        return count <= (tableOffset_ - position) / unit;
    }

    // libplist keeps strings as C strings and fails an assertion on one with a NUL inside.
    bool holdsNul(std::uint64_t position, std::uint64_t count, unsigned unitSize) const
    {
        for (std::uint64_t i = 0; i < count; ++i)
            if (readBigEndian(bytes_.data() + position + i * unitSize, unitSize) == 0)
                return true;
        return false;
    }

    std::uint8_t markerOf(std::uint64_t object) const { return bytes_[*offsetOf(object)]; }

    // Checks one object's extent; for containers, fills in the objects it refers to.
    std::optional<std::string> inspect(std::uint64_t object, std::vector<std::uint64_t>* children) const
    {
        auto offset = offsetOf(object);
        if (!offset)
            return "binary property list has an object offset out of range";
        const std::uint8_t marker = bytes_[*offset];
        const unsigned type = marker >> 4, nibble = marker & 0xF;
        std::uint64_t position = *offset + 1;
        auto needs = [&](std::uint64_t length) -> std::optional<std::string> {
            if (!fits(position, length, 1))
                return "binary property list has an object running past its end";
            return std::nullopt;
        };
        switch (type) {
        case 0x0:
            if (nibble == 0x8 || nibble == 0x9)
                return std::nullopt;
            return "binary property list has an object of unknown kind";
        case 0x1: // integer: 1, 2, 4, 8 or 16 bytes
            if (nibble > 4)
                return "binary property list has an integer of bad size";
            return needs(1u << nibble);
        case 0x2: // real: 4 or 8 bytes
            if (nibble != 2 && nibble != 3)
                return "binary property list has a real of bad size";
            return needs(1u << nibble);
        case 0x3: // date: an 8-byte real
            if (nibble != 3)
                return "binary property list has a date of bad size";
            return needs(8);
        case 0x4: // data
        case 0x5: // ASCII string
        case 0x6: // UTF-16 string
        case 0xA: // array
        case 0xD: { // dictionary
            auto count = countAt(&position, nibble);
            if (!count)
                return "binary property list has a bad element count";
            const std::uint64_t unit = type == 0x6 ? 2 : type == 0xA ? referenceWidth_ : type == 0xD ? 2u * referenceWidth_ : 1;
            if (!fits(position, *count, unit))
                return "binary property list has an object running past its end";
            if (type == 0xA || type == 0xD)
                return readReferences(position, type == 0xD ? *count * 2 : *count, type == 0xD ? *count : 0, children);
            if ((type == 0x5 || type == 0x6) && holdsNul(position, *count, unsigned(unit)))
                return "binary property list has a string holding a NUL character";
            return std::nullopt;
        }
        case 0x8: // UID: 1 to 8 bytes
            if (nibble > 7)
                return "binary property list has a UID of bad size";
            return needs(nibble + 1u);
        default:
            return "binary property list has an object of unknown kind";
        }
    }

    // The first keyCount references of a dictionary are its keys, which must be strings.
    std::optional<std::string> readReferences(std::uint64_t position, std::uint64_t count, std::uint64_t keyCount,
                                              std::vector<std::uint64_t>* children) const
    {
        children->reserve(std::min<std::uint64_t>(count, 4096));
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t ref = readBigEndian(bytes_.data() + position + i * referenceWidth_, referenceWidth_);
            if (ref >= objectCount_ || !offsetOf(ref))
                return "binary property list refers to an object out of range";
            if (i < keyCount) {
                const unsigned keyType = markerOf(ref) >> 4;
                if (keyType != 0x5 && keyType != 0x6)
                    return "binary property list has a dictionary key that is not a string";
            }
            children->push_back(ref);
        }
        return std::nullopt;
    }

    // Depth-first walk without recursion: detects cycles, and measures nesting depth and the
    // expanded object count of each object once (so shared objects cost nothing extra to check).
    std::optional<std::string> walkFrom(std::uint64_t top)
    {
        std::vector<Frame> stack;
        auto enter = [&](std::uint64_t object) -> std::optional<std::string> {
            Frame frame { object, {} };
            if (auto problem = inspect(object, &frame.children))
                return problem;
            states_[object].color = Color::OnPath;
            stack.push_back(std::move(frame));
            if (stack.size() > std::size_t(PropertyList::kMaximumDepth) + 1)
                return "property list is nested too deeply";
            return std::nullopt;
        };
        if (auto problem = enter(top))
            return problem;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next < frame.children.size()) {
                std::uint64_t child = frame.children[frame.next++];
                State& s = states_[child];
                if (s.color == Color::OnPath)
                    return "binary property list has a reference cycle";
                if (s.color == Color::Unvisited) {
                    if (auto problem = enter(child))
                        return problem;
                }
                continue;
            }
            State& done = states_[frame.object];
            done.color = Color::Done;
            done.expanded = 1;
            done.height = frame.children.empty() ? 0 : 1;
            for (std::uint64_t child : frame.children) {
                const State& c = states_[child];
                done.height = std::max(done.height, c.height + 1);
                done.expanded = std::min(done.expanded + c.expanded, PropertyList::kMaximumObjects + 1);
            }
            if (done.height > PropertyList::kMaximumDepth)
                return "property list is nested too deeply";
            if (done.expanded > PropertyList::kMaximumObjects)
                return "binary property list has too many objects";
            stack.pop_back();
        }
        return std::nullopt;
    }

    const Data& bytes_;
    unsigned offsetWidth_ = 0;
    unsigned referenceWidth_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t topObject_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::vector<State> states_;
};

// Skips to just past the given terminator; false when it never comes.
bool skipPast(const Data& bytes, std::size_t* i, const char* terminator)
{
    const std::size_t n = std::strlen(terminator);
    auto begin = bytes.begin() + std::ptrdiff_t(*i);
    auto found = std::search(begin, bytes.end(), terminator, terminator + n);
    if (found == bytes.end())
        return false;
    *i = std::size_t(found - bytes.begin()) + n;
    return true;
}

bool startsWith(const Data& bytes, std::size_t i, const char* text)
{
    const std::size_t n = std::strlen(text);
    return bytes.size() - i >= n && std::memcmp(bytes.data() + i, text, n) == 0;
}

} // namespace

std::optional<std::string> PropertyListInputCheck::problemWithBinary(const Data& bytes)
{
    if (bytes.size() > PropertyList::kMaximumInputSize)
        return "property list is too large";
    return BinaryLayout(bytes).check();
}

std::optional<std::string> PropertyListInputCheck::problemWithXML(const Data& bytes)
{
    if (bytes.size() > PropertyList::kMaximumInputSize)
        return "property list is too large";
    // libplist would keep a NUL inside a string and then fail an assertion reading it.
    if (std::memchr(bytes.data(), 0, bytes.size()))
        return "the XML text holds a NUL character";
    // Elements open and close; <plist> and the value elements add two levels above the containers.
    const int limit = PropertyList::kMaximumDepth + 2;
    int depth = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] != '<') {
            ++i;
            continue;
        }
        bool closed;
        if (startsWith(bytes, i, "<!--"))
            closed = skipPast(bytes, &i, "-->");
        else if (startsWith(bytes, i, "<![CDATA["))
            closed = skipPast(bytes, &i, "]]>");
        else if (startsWith(bytes, i, "</")) {
            closed = skipPast(bytes, &i, ">");
            depth = std::max(depth - 1, 0); // stray closing tags must not buy room for deeper nesting
        } else {
            std::size_t start = i;
            closed = skipPast(bytes, &i, ">");
            const bool declaration = bytes.size() > start + 1 && (bytes[start + 1] == '?' || bytes[start + 1] == '!');
            const bool empty = closed && i >= 2 && bytes[i - 2] == '/';
            if (closed && !declaration && !empty && ++depth > limit)
                return "property list is nested too deeply";
        }
        if (!closed)
            return std::nullopt; // an unterminated tag: libplist reports the text as malformed
    }
    return std::nullopt;
}

} // namespace pf
