#pragma once

#include "platform/foundation/Data.h"

#include <optional>
#include <string>
#include <string_view>

namespace pf {

// Writes a whole file so that a crash at any moment leaves either the old file or the new one,
// never a mix: the bytes go to a temporary file beside it, are flushed to disk, and the temporary
// file is renamed over the target, and the folder is flushed. Returns true once all of it is on
// disk; false with errno set on failure: the old file is untouched, except when only the folder's
// flush failed, where the new file may stand in its place without being durable yet.
bool writeFileAtomically(const std::string& path, const Data& bytes);
bool writeFileAtomically(const std::string& path, const std::string& bytes);
// The same for a file that must not exist yet: false with errno EEXIST when it does (another
// writer was first), and the existing file is kept.
bool writeNewFileAtomically(const std::string& path, const Data& bytes);

// Writes all the bytes to an open descriptor, writing again after a signal interrupted a write;
// false with errno set once a write fails. Async-signal-safe.
bool writeAll(int fd, std::string_view bytes);

// The whole file, or nullopt when it cannot be read. Its descriptor is close-on-exec, as every
// descriptor the project opens.
std::optional<Data> readFile(const std::string& path);
// The same as text: the file's bytes as they are.
std::optional<std::string> readFileText(const std::string& path);

} // namespace pf
