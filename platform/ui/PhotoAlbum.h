#pragma once

#include "platform/foundation/Error.h"
#include "platform/ui/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pf {

// The device's photo album, where apps save pictures for the user: the folder
// "<device folder>/Photos", shared by every app of the user. Each picture is a PNG file of its own,
// "IMG_0001.png", "IMG_0002.png", ... (the next free number), written atomically: a reader never
// sees half a picture, and two apps saving at once never take one name. A picture that cannot be
// saved gives an error and leaves nothing behind. Every member may be called from any thread.
class PhotoAlbum {
public:
    // Error codes in pf::kCocoaErrorDomain; a failing write gives its errno in pf::kPOSIXErrorDomain.
    static constexpr long kEncodingFailedError = 512;

    // Told once the picture is saved (error empty) or could not be (the error says why).
    using Completion = std::function<void(const std::shared_ptr<Image>& image, const std::optional<Error>& error)>;

    static std::string directory();

    // Saves now, on the calling thread: the new file's path, or nullopt with *error set.
    static std::optional<std::string> saveImage(const Image& image, Error* error = nullptr);
    // Saves on a worker thread; the completion (when given) then runs on the main thread.
    static void saveImage_completion(std::shared_ptr<Image> image, Completion completion = {});
};

} // namespace pf
