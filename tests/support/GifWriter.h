#pragma once
// Writes small GIF files in memory for tests, benchmarks and fuzz seeds (giflib's encoder): a
// palette, frames with their place, disposal, delay and transparent index, and a loop count.
#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace tk_test {

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> indices; // width × height palette indices, row by row
    int disposal = DISPOSAL_UNSPECIFIED;
    int delayCentiseconds = 0;
    int transparentIndex = NO_TRANSPARENT_COLOR;
    bool interlaced = false;
    bool controlBlock = true; // false: written without a graphic control block (no delay, no disposal)

    static GifFrame filled(int left, int top, int width, int height, std::uint8_t index)
    {
        return { left, top, width, height, std::vector<std::uint8_t>(size_t(width) * size_t(height), index) };
    }
};

struct GifWriter {
    int width = 0, height = 0;
    std::vector<GifColorType> palette; // padded to a power of two
    std::vector<GifFrame> frames;
    std::optional<int> loopCount;

    std::vector<std::uint8_t> write() const
    {
        std::vector<std::uint8_t> out;
        int error = 0;
        GifFileType* gif = EGifOpen(&out, append, &error);
        EGifSetGifVersion(gif, true);
        int size = 2;
        while (size < int(palette.size()))
            size *= 2;
        std::vector<GifColorType> colors = palette;
        colors.resize(size_t(size));
        ColorMapObject* map = GifMakeMapObject(size, colors.data());
        EGifPutScreenDesc(gif, width, height, 8, 0, map);
        if (loopCount) {
            const GifByteType loop[3] = { 1, GifByteType(*loopCount & 0xff), GifByteType(*loopCount >> 8) };
            EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
            EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
            EGifPutExtensionBlock(gif, 3, loop);
            EGifPutExtensionTrailer(gif);
        }
        for (const GifFrame& f : frames) {
            if (f.controlBlock) {
                GraphicsControlBlock control { f.disposal, false, f.delayCentiseconds, f.transparentIndex };
                GifByteType bytes[4];
                const size_t n = EGifGCBToExtension(&control, bytes);
                EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), bytes);
            }
            EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr);
            // Interlaced frames are written in the four passes' row order.
            std::vector<int> rows;
            if (f.interlaced) {
                for (auto [start, step] : { std::pair { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
                    for (int r = start; r < f.height; r += step)
                        rows.push_back(r);
            } else {
                for (int r = 0; r < f.height; ++r)
                    rows.push_back(r);
            }
            for (int r : rows)
                EGifPutLine(gif, const_cast<GifPixelType*>(f.indices.data() + size_t(r) * size_t(f.width)), f.width);
        }
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
        return out;
    }

private:
    static int append(GifFileType* gif, const GifByteType* bytes, int length)
    {
        auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
        out->insert(out->end(), bytes, bytes + length);
        return length;
    }
};

} // namespace tk_test
