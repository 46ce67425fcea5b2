// The images and sounds the game's screens load by name: each image with its double-size twin,
// each sound a 16-bit PCM WAV file.

#include "ResourceFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using content_test::readFile;
using content_test::resourcesDir;

uint32_t bigEndian32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}

uint32_t littleEndian(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + i]);
    return v;
}

struct PixelSize {
    uint32_t width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The size in the PNG's header; {0, 0} when the file is missing or is not a PNG.
PixelSize pngSize(const std::string& name) {
    const std::string b = readFile(resourcesDir() / name);
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    if (b.size() < 33 || b.compare(0, 8, signature) != 0 || b.compare(12, 4, "IHDR") != 0) return {};
    return {bigEndian32(b, 16), bigEndian32(b, 20)};
}

struct Image {
    const char* name;  // as the screens name it, without ".png"
    uint32_t width, height;  // in points
};

// Every image the screens use, with its size in points.
const Image kImages[] = {
    {"font-bg", 180, 180},      {"key1", 33, 33},         {"key3", 33, 33},          {"key_null", 40, 40},
    {"mbtn1", 200, 50},         {"mbtn2", 80, 35},        {"mbtn3", 86, 40},         {"mbtn4", 180, 40},
    {"play-bg", 320, 568},      {"label-bg", 90, 28},     {"icon-coin", 24, 24},     {"icon-back", 36, 36},
    {"icon-tips", 36, 36},      {"icon-help", 36, 36},    {"icon-add", 24, 24},      {"done-card", 280, 330},
    {"done-font-bg", 109, 109}, {"badge", 40, 40},        {"btn-voice", 40, 40},     {"home-bg", 320, 568},
    {"logo", 240, 96},          {"Icon", 57, 57},          {"Default", 320, 480},
    {"AlertPanel.bundle/button-default", 21, 45},     {"AlertPanel.bundle/button-default-d", 21, 45},
    {"AlertPanel.bundle/button-destructive", 21, 45}, {"AlertPanel.bundle/button-destructive-d", 21, 45},
    {"AlertPanel.bundle/button-green", 21, 45},       {"AlertPanel.bundle/button-green-d", 21, 45},
    {"AlertPanel.bundle/button-cancel", 21, 45},      {"AlertPanel.bundle/button-cancel-d", 21, 45},
};

TEST(BundleImages, EachHasItsSizeAndADoubleSizeTwin) {
    for (const Image& image : kImages) {
        SCOPED_TRACE(image.name);
        EXPECT_EQ(pngSize(std::string(image.name) + ".png"), (PixelSize{image.width, image.height}));
        EXPECT_EQ(pngSize(std::string(image.name) + "@2x.png"), (PixelSize{2 * image.width, 2 * image.height}));
    }
}

// Stretchable dialog buttons keep a middle of at least one point between caps of half their size.
TEST(BundleImages, DialogButtonsHaveAStretchableMiddle) {
    for (const Image& image : kImages) {
        if (std::string(image.name).rfind("AlertPanel.bundle/", 0) != 0) continue;
        SCOPED_TRACE(image.name);
        EXPECT_EQ(image.width % 2, 1u);
        EXPECT_EQ(image.height % 2, 1u);
    }
}

struct WavFormat {
    uint32_t encoding = 0, channels = 0, sampleRate = 0, bitsPerSample = 0, dataBytes = 0, blockAlign = 0;
};

// Walks the RIFF chunks of a WAV file for its "fmt " and "data" chunks; zeros where missing.
WavFormat wavFormat(const std::string& b) {
    WavFormat f;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return f;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = littleEndian(b, at + 4, 4);
        if (at + 8 + size > b.size()) break;
        if (id == "fmt " && size >= 16) {
            f.encoding = littleEndian(b, at + 8, 2);
            f.channels = littleEndian(b, at + 10, 2);
            f.sampleRate = littleEndian(b, at + 12, 4);
            f.blockAlign = littleEndian(b, at + 20, 2);
            f.bitsPerSample = littleEndian(b, at + 22, 2);
        } else if (id == "data") {
            f.dataBytes = size;
        }
        at += 8 + size + (size & 1);
    }
    return f;
}

TEST(BundleSounds, AreShort16BitPcmWavFiles) {
    for (const char* name : {"enter", "error", "coin"}) {
        SCOPED_TRACE(name);
        const WavFormat f = wavFormat(readFile(resourcesDir() / (std::string(name) + ".wav")));
        EXPECT_EQ(f.encoding, 1u);  // PCM
        EXPECT_EQ(f.bitsPerSample, 16u);
        EXPECT_GE(f.channels, 1u);
        EXPECT_EQ(f.blockAlign, 2 * f.channels);
        ASSERT_GT(f.sampleRate, 0u);
        ASSERT_GT(f.blockAlign, 0u);
        EXPECT_GT(f.dataBytes, 0u);
        EXPECT_EQ(f.dataBytes % f.blockAlign, 0u);
        const double seconds = double(f.dataBytes) / f.blockAlign / f.sampleRate;
        EXPECT_LE(seconds, 1.0);
    }
}

}  // namespace
