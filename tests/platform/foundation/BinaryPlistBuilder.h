#pragma once

#include "platform/foundation/Data.h"

#include <map>
#include <vector>

namespace pf::test {

// Lays out hand-made binary property lists, object by object (each given as its encoded bytes),
// so that tests can make files that no writer would: bad references, cycles, odd sizes.
// Object 0 is the top object. Offsets are 2 bytes wide.
class BinaryPlistBuilder {
public:
    explicit BinaryPlistBuilder(unsigned referenceWidth = 1) : referenceWidth_(referenceWidth) { }

    BinaryPlistBuilder& object(std::vector<std::uint8_t> bytes)
    {
        objects_.push_back(std::move(bytes));
        return *this;
    }
    BinaryPlistBuilder& withOffsetOverride(size_t object, unsigned offset)
    {
        offsetOverrides_[object] = offset;
        return *this;
    }

    Data build() const
    {
        Data out { 'b', 'p', 'l', 'i', 's', 't', '0', '0' };
        std::vector<unsigned> offsets;
        for (size_t i = 0; i < objects_.size(); ++i) {
            auto o = offsetOverrides_.find(i);
            offsets.push_back(o != offsetOverrides_.end() ? o->second : unsigned(out.size()));
            out.insert(out.end(), objects_[i].begin(), objects_[i].end());
        }
        const std::uint64_t tableOffset = out.size();
        for (unsigned offset : offsets)
            appendBigEndian(out, offset, 2);
        out.insert(out.end(), 6, 0);
        out.push_back(2);
        out.push_back(std::uint8_t(referenceWidth_));
        appendBigEndian(out, objects_.size(), 8);
        appendBigEndian(out, 0, 8);
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

    // An array holding an array ... `levels` deep, with the integer 1 at the bottom.
    static Data chain(unsigned levels)
    {
        BinaryPlistBuilder b(2);
        for (unsigned i = 0; i < levels; ++i)
            b.object({ 0xA1, std::uint8_t((i + 1) >> 8), std::uint8_t(i + 1) });
        return b.object({ 0x10, 0x01 }).build();
    }

    // `levels - 1` arrays, each holding the next one `width` times, then the integer 1:
    // a few bytes that expand to width^levels objects when references are copied.
    static Data fanOut(unsigned width, unsigned levels)
    {
        BinaryPlistBuilder b;
        for (unsigned i = 0; i + 1 < levels; ++i) {
            std::vector<std::uint8_t> array { std::uint8_t(0xA0 | (width < 15 ? width : 0xF)) };
            if (width >= 15)
                array.insert(array.end(), { 0x10, std::uint8_t(width) });
            array.insert(array.end(), width, std::uint8_t(i + 1));
            b.object(array);
        }
        return b.object({ 0x10, 0x01 }).build();
    }

private:
    static void appendBigEndian(Data& out, std::uint64_t v, unsigned width)
    {
        for (unsigned i = width; i-- > 0;)
            out.push_back(std::uint8_t(v >> (8 * i)));
    }

    unsigned referenceWidth_;
    std::vector<std::vector<std::uint8_t>> objects_;
    std::map<size_t, unsigned> offsetOverrides_;
};

} // namespace pf::test
