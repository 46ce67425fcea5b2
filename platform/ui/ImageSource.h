#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// Encoded image data taken apart into its frames: the frames of a GIF, composed as a viewer
// shows them (each frame drawn over what the one before left, as its disposal says), with
// their delays; or the one picture of a PNG or JPEG file. Everything is decoded at creation,
// within limits on the picture's size and the number of frames, so hostile data costs bounded
// time and memory and gets an error instead.
class ImageSource {
public:
    static constexpr const char* kErrorDomain = "pf.ImageSource";
    enum ErrorCode : long {
        NotAnImage = 1,    // neither GIF, PNG nor JPEG
        Malformed = 2,     // no frame decodes
        TooLarge = 3,      // the picture, or a frame, exceeds the size limit
        TooManyFrames = 4, // more frames, or frame pixels, than the limits allow
    };

    struct Limits {
        int maxWidth = 4096, maxHeight = 4096;
        size_t maxFrames = 1000;
        // Pixels decoded in all (each frame counts the larger of the picture and its own area).
        std::uint64_t maxTotalPixels = 64ull * 1024 * 1024;
    };

    // The type identifiers it answers.
    static constexpr const char* kTypeGIF = "com.compuserve.gif";
    static constexpr const char* kTypePNG = "public.png";
    static constexpr const char* kTypeJPEG = "public.jpeg";

    static std::shared_ptr<ImageSource> createWithData(const Data& data, Error* error = nullptr);
    static std::shared_ptr<ImageSource> createWithData(const Data& data, const Limits& limits, Error* error);

    const std::string& type() const { return type_; }
    size_t count() const { return frames_.size(); }
    // Null past the last frame.
    std::shared_ptr<Image> imageAtIndex(size_t index) const;

    // A GIF frame's timing: the delay as written (seconds) and as shown (very short delays,
    // 0.01 s or less, are shown as 0.1 s, as browsers do).
    struct GIFProperties {
        double unclampedDelayTime = 0;
        double delayTime = 0;
    };
    // None for a frame of another type, a GIF frame written without a graphic control block (no
    // timing of its own), or past the last frame.
    std::optional<GIFProperties> gifPropertiesAtIndex(size_t index) const;
    // The GIF's repeat count from its looping extension (0: for ever); none when it has none.
    std::optional<int> loopCount() const { return loopCount_; }

private:
    struct Frame {
        std::shared_ptr<Image> image;
        std::optional<GIFProperties> gif;
    };
    bool decodeGIF(const Data& data, const Limits& limits, Error* error);

    std::string type_;
    std::vector<Frame> frames_;
    std::optional<int> loopCount_;
};

} // namespace pf
