/*
 * Keeps one advertising identifier per device in a file under the Advertising folder, read through
 * a stamp-checked cache. The tracking switch is the presence of a second file. Reads and resets of
 * the identifier take one mutex. When a write fails, a value kept for this process is used, a
 * stored file still wins over it, and the failure is logged only once.
 */
#include "platform/foundation/AdvertisingIdentifier.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/CLocale.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StampedFileCache.h"
#include "platform/foundation/Strings.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

namespace pf {

namespace {

std::mutex mutex;                          // guards the two below
std::optional<std::string> processValue;   // used while the folder cannot be written
bool loggedWriteFailure = false;

std::string identifierPath() { return AdvertisingIdentifier::directory() + "/identifier"; }
std::string trackingDisabledPath() { return AdvertisingIdentifier::directory() + "/trackingDisabled"; }

// Accepts only the 8-4-4-4-12 layout: 36 characters, dashes at 8, 13, 18 and 23, and hex digits of
// either case elsewhere.
bool isUUID(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isASCIIHexDigit(text[i]))
            return false;
    }
    return true;
}

// The stored identifier when the file holds one.
std::optional<std::string> storedIdentifier()
{
    // Read from memory while the file stays the same; another app's reset replaces the file.
    std::optional<std::string> text = StampedFileCache::contents(identifierPath());
    // A file holding anything else, such as a cut-short write, counts as no identifier.
    if (!text || !isUUID(*text))
        return std::nullopt;
    return *text;
}

// Called with the mutex held.
void noteWriteFailure(const std::string& what)
{
    if (!loggedWriteFailure)
        log("Cannot write the advertising identifier's %@ in %@ (%@); it holds for this process only", what,
            AdvertisingIdentifier::directory(), systemErrorText(errno));
    loggedWriteFailure = true;
}

} // namespace

std::string AdvertisingIdentifier::directory()
{
    std::string folder = deviceHomeDirectory() + "/Advertising";
    createDirectoryWithParents(folder);
    return folder;
}

std::string AdvertisingIdentifier::advertisingIdentifier()
{
    if (!isAdvertisingTrackingEnabled())
        return kZeroIdentifier;
    std::lock_guard lock(mutex);
    // The stored file is checked before processValue, so an identifier written later by another
    // app replaces the process-only value.
    if (auto stored = storedIdentifier())
        return *stored;
    if (processValue)
        return *processValue;
    std::string fresh = uuidString();
    // An existing but unreadable file is overwritten. A missing file is created only if no one
    // else creates it first, so two apps racing both end up with the winner's value.
    if (FileManager::fileExists(identifierPath())) {
        // Damaged: replaced by a new identifier.
        log("The advertising identifier in %@ is damaged; made a new one", identifierPath());
        bool written = writeFileAtomically(identifierPath(), fresh);
        // Dropping the cached contents makes the next read see the new file instead of the damaged
        // one.
        StampedFileCache::forget(identifierPath());
        if (written)
            return fresh;
    } else if (writeNewFileAtomically(identifierPath(), dataFromString(fresh))) {
        StampedFileCache::forget(identifierPath());
        return fresh;
    } else if (errno == EEXIST) {
        // Another app made it first.
        if (auto stored = storedIdentifier())
            return *stored;
    }
    // Reached only when no write succeeded: the fresh value is returned by later calls until a
    // readable file appears.
    noteWriteFailure("value");
    processValue = fresh;
    return fresh;
}

bool AdvertisingIdentifier::isAdvertisingTrackingEnabled()
{
    return !FileManager::fileExists(trackingDisabledPath());
}

void AdvertisingIdentifier::setAdvertisingTrackingEnabled(bool enabled)
{
    std::lock_guard lock(mutex);
    // Turning tracking on succeeds when the switch file is already gone or is removed. Turning it
    // off writes "1", though only the file's presence is ever checked.
    bool written = enabled ? (!FileManager::fileExists(trackingDisabledPath()) || FileManager::removeItem(trackingDisabledPath()))
                           : writeFileAtomically(trackingDisabledPath(), std::string("1"));
    if (!written)
        noteWriteFailure("tracking switch");
}

std::string AdvertisingIdentifier::resetAdvertisingIdentifier()
{
    std::lock_guard lock(mutex);
    std::string fresh = uuidString();
    bool written = writeFileAtomically(identifierPath(), fresh);
    StampedFileCache::forget(identifierPath());
    if (written) {
        processValue.reset();
    } else {
        noteWriteFailure("value");
        processValue = fresh;
    }
    return fresh;
}

} // namespace pf
