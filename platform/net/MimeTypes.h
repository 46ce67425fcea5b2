#pragma once

#include <optional>
#include <string>

namespace pf {

// MIME types by file extension, from the system's table (/etc/mime.types, Debian's media-types).
class MimeTypes {
public:
    // The type for an extension without its dot, in any case ("png" -> "image/png").
    static std::optional<std::string> mimeTypeForExtension(const std::string& extension);
    // Nothing when no file is at the path; else the type for its extension, or
    // "application/octet-stream" when the extension is unknown.
    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    // Reads a table in the mime.types format instead of the system's (tests, other systems).
    static void loadTable(const std::string& path);
};

} // namespace pf
