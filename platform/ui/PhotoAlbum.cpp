/*
 * Saves images as numbered PNG files in a shared Photos folder under the device home. saveImage
 * encodes the image, creates the folder, and scans it for the highest existing picture number. It
 * then tries successive numbers with an exclusive atomic write until one succeeds.
 * saveImage_completion runs that same save on a global queue and posts the result back to the main
 * run loop.
 */
#include "platform/ui/PhotoAlbum.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/CLocale.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pf {

namespace {

constexpr int kNameTries = 1000;

// The number of a picture's file name ("IMG_0042.png" is 42), or 0 for any other name.
long pictureNumber(const std::string& name)
{
    // The size test rejects "IMG_.png", which has no digits.
    if (!name.starts_with("IMG_") || !name.ends_with(".png") || name.size() < 9)
        return 0;
    // For example, "IMG_0042.png" has 12 characters, so substr(4, 4) gives "0042", and strtol
    // gives 42.
    std::string digits = name.substr(4, name.size() - 8);
    // Names with more than 9 digits are ignored, so the number always fits in a long.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
        return 0;
    return std::strtol(digits.c_str(), nullptr, 10);
}

std::string pictureName(long number)
{
    char name[32];
    // Numbers are padded to at least 4 digits; 7 gives "IMG_0007.png" and 12345 gives
    // "IMG_12345.png".
    std::snprintf(name, sizeof name, "IMG_%04ld.png", number);
    return name;
}

Error writeError(int code, const std::string& folder)
{
    return Error::make(kPOSIXErrorDomain, code,
                       "The picture could not be saved to the photo album in " + folder + ": " + systemErrorText(code));
}

} // namespace

std::string PhotoAlbum::directory() { return deviceHomeDirectory() + "/Photos"; }

std::optional<std::string> PhotoAlbum::saveImage(const Image& image, Error* error)
{
    auto fail = [error](Error reason) -> std::optional<std::string> {
        if (error)
            *error = std::move(reason);
        return std::nullopt;
    };
    Data png = image.PNGRepresentation();
    if (png.empty())
        return fail(Error::make(kCocoaErrorDomain, kEncodingFailedError, "The picture could not be encoded as PNG"));
    const std::string folder = directory();
    if (!createDirectoryWithParents(folder))
        return fail(writeError(errno ? errno : EACCES, folder));

    long last = 0;
    // An unreadable folder counts as empty, so numbering starts at 1. For example, a folder
    // holding IMG_0007.png and notes.txt gives last = 7, and the first try is IMG_0008.png.
    for (const std::string& name : FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string> {}))
        last = std::max(last, pictureNumber(name));
    for (int attempt = 1; attempt <= kNameTries; ++attempt) {
        std::string path = folder + "/" + pictureName(last + attempt);
        if (writeNewFileAtomically(path, png))
            return path;
        // Only a name collision moves on to the next number; any other write error ends the save.
        if (errno != EEXIST) // another app took the name: the next one
            return fail(writeError(errno, folder));
    }
    // Reached only after all kNameTries numbers collided.
    return fail(writeError(EEXIST, folder));
}

void PhotoAlbum::saveImage_completion(std::shared_ptr<Image> image, Completion completion)
{
    // The image is moved into the task and then copied into the main-thread callback, so the
    // completion receives the same pointer it was given.
    DispatchQueue::global()->async([image = std::move(image), completion = std::move(completion)] {
        std::optional<Error> failure;
        // A null image is reported through the completion as an encoding failure instead of being
        // dereferenced.
        if (!image) {
            failure = Error::make(kCocoaErrorDomain, kEncodingFailedError, "There is no picture to save");
        } else {
            Error error;
            if (!saveImage(*image, &error))
                failure = error;
        }
        if (completion)
            RunLoop::main().perform([image, completion, failure] { completion(image, failure); });
    });
}

} // namespace pf
