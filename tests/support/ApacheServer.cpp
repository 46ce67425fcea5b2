/*
 * Prepares a private folder that the unprivileged worker user can reach and starts the system's
 * Apache on a free port of 127.0.0.1. The folder holds the pages, a digest password file and a
 * generated configuration. The configuration keeps the pid, mutex, runtime files and logs inside
 * that folder and loads only the modules it needs. Its log format writes the request line, status
 * and Authorization header of each request. The access and error logs are read back from the same
 * folder, and a failure to make the folder is reported in place of the error log.
 */
#include "tests/support/ApacheServer.h"

#include "platform/foundation/FileManager.h"

#include <openssl/evp.h>

#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tk::test {

namespace {

// Lowercase hex of the MD5 digest computed by EVP_Digest: 16 bytes become 32 characters, each byte
// high nibble first, so 0xA5 gives "a5".
std::string md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Apache refuses to serve as root: run as root, it drops to another user; otherwise it stays the
// current user. Numeric ids ("#1000") need no name lookup in the configuration.
std::string userAndGroupLines(const OtherUser& user)
{
    return "User #" + std::to_string(user.uid) + "\nGroup #" + std::to_string(user.gid) + "\n";
}

void writeFile(const std::string& path, const std::string& text)
{
    pf::FileManager::writeContents(path, pf::dataFromString(text), false);
    ::chmod(path.c_str(), 0644); // the server's children may run as another user
}

// The server's configuration: its files in dir, listening on the port.
std::string configuration(const std::string& dir, int port, const OtherUser& user)
{
    // The module folder of the Debian apache2 packages.
    const std::string modules = "/usr/lib/apache2/modules/";
    std::string conf = "ServerRoot " + dir + "\n"
        "ServerName 127.0.0.1\n"
        "Listen 127.0.0.1:" + std::to_string(port) + "\n";
    // Each name expands to one line, for example "auth_digest" to "LoadModule auth_digest_module
    // /usr/lib/apache2/modules/mod_auth_digest.so".
    for (const char* module : { "mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_digest" })
        conf += std::string("LoadModule ") + module + "_module " + modules + "mod_" + module + ".so\n";
    // ServerLimit 1 keeps a single child process, and the "exchange" log format gives the
    // three-field lines accessLog() returns.
    conf += userAndGroupLines(user) +
        "PidFile " + dir + "/httpd.pid\n"
        "DefaultRuntimeDir " + dir + "\n"
        "Mutex file:" + dir + " default\n"
        "ErrorLog " + dir + "/error.log\n"
        "LogLevel warn\n"
        "LogFormat \"%r %>s %{Authorization}i\" exchange\n"
        "CustomLog " + dir + "/access.log exchange\n"
        "StartServers 1\nServerLimit 1\nThreadsPerChild 16\nMaxRequestWorkers 16\n"
        "MinSpareThreads 1\nMaxSpareThreads 16\n"
        "KeepAlive On\n"
        "DocumentRoot " + dir + "/www\n"
        "<Directory />\n  AllowOverride None\n</Directory>\n"
        "<Directory " + dir + "/www>\n  Require all granted\n</Directory>\n"
        "<Location /digest/>\n"
        "  AuthType Digest\n"
        "  AuthName \"" + ApacheServer::kRealm + "\"\n"
        "  AuthDigestProvider file\n"
        "  AuthUserFile " + dir + "/digest.users\n"
        "  AuthDigestQop auth\n"
        "  AuthDigestNcCheck On\n"
        "  Require valid-user\n"
        "</Location>\n";
    return conf;
}

} // namespace

std::string ApacheServer::program()
{
    return ServerProcess::findProgram("apache2");
}

bool ApacheServer::start(const std::string& user, const std::string& password)
{
    std::string apache = program();
    // No Apache installed means no start, with port() still 0.
    if (apache.empty())
        return false;
    // The workers serve as this user: it must reach the configuration's files.
    const OtherUser servedAs = unprivilegedUser();
    const std::string& dir = process_.folderReachableBy(servedAs);
    // An empty folder path means the folder could not be prepared, and errorLog() then returns
    // folderFailure().
    if (dir.empty())
        return false;
    // 0755 lets workers running as the other user reach the pages.
    for (const char* folder : { "/www", "/www/digest" }) {
        pf::FileManager::createDirectory(dir + folder, true);
        ::chmod((dir + folder).c_str(), 0755);
    }
    for (const char* file : { "/www/open.txt", "/www/digest/one.txt", "/www/digest/two.txt", "/www/digest/three.txt",
                              "/www/digest/four.txt" })
        writeFile(dir + file, "welcome");
    // The htdigest line "user:realm:MD5(user:realm:password)", which the file provider of
    // auth_digest checks.
    writeFile(dir + "/digest.users", user + ":" + kRealm + ":" + md5Hex(user + ":" + kRealm + ":" + password) + "\n");

    // Written for each try: another process may take the port first.
    return process_.startOnFreePorts(1, [&](const std::vector<int>& ports) {
        // Each try uses its own free port, so the configuration is written again with that port
        // before Apache starts.
        port_ = ports[0];
        writeFile(dir + "/httpd.conf", configuration(dir, port_, servedAs));
        return process_.start(apache, { "-f", dir + "/httpd.conf", "-DFOREGROUND" }, { port_ });
    });
}

std::string ApacheServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ApacheServer::accessLog() const
{
    std::vector<std::string> lines;
    // Every line is kept as written, one per request.
    std::istringstream in(process_.readFile("access.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string ApacheServer::errorLog() const
{
    // When the folder failed, Apache never ran and there is no error.log, so the folder's failure
    // is returned instead.
    if (!process_.folderFailure().empty())
        return process_.folderFailure();
    return process_.readFile("error.log");
}

} // namespace tk::test
