/*
 * Maps file extensions to MIME types using a table in the mime.types format. The system file is
 * read on the first lookup, unless loadTable has already put another table in place. The table and
 * its loaded flag are shared by the whole process and guarded by one mutex, and each load replaces
 * the whole table.
 */
#include "platform/net/MimeTypes.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Strings.h"

#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

namespace pf {

namespace {

const char* kSystemTable = "/etc/mime.types";

std::mutex tableMutex;
std::map<std::string, std::string> table;
bool loaded = false;

// "type/subtype ext1 ext2" lines; "#" starts a comment. The first type listed for an extension wins.
void readTable(const std::string& path)
{
    table.clear();
    // Set even when the file cannot be read, so a missing table is tried only once and every later
    // lookup answers nothing.
    loaded = true;
    auto bytes = readFile(path);
    if (!bytes)
        return;
    std::stringstream lines(stringFromData(*bytes));
    std::string line;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find('#'));
        std::stringstream words(line);
        std::string type, extension;
        // Skips blank lines, comment-only lines and lines whose first word has no slash.
        if (!(words >> type) || type.find('/') == std::string::npos)
            continue;
        while (words >> extension)
            table.emplace(lowercaseASCII(extension), type);
    }
}

} // namespace

void MimeTypes::loadTable(const std::string& path)
{
    std::lock_guard lock(tableMutex);
    readTable(path);
}

std::optional<std::string> MimeTypes::mimeTypeForExtension(const std::string& extension)
{
    std::lock_guard lock(tableMutex);
    if (!loaded)
        readTable(kSystemTable);
    auto it = table.find(lowercaseASCII(extension));
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> MimeTypes::mimeTypeForFileAtPath(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return std::nullopt;
    // The extension comes from the last path component only. So "a.d/file" has none, and a name
    // ending in a dot has none either; both get "application/octet-stream".
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot + 1 < name.size())
        if (auto type = mimeTypeForExtension(name.substr(dot + 1)))
            return type;
    return std::string("application/octet-stream");
}

} // namespace pf
