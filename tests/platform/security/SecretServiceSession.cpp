/*
 * Starts a private dbus-daemon and gnome-keyring-daemon inside a temporary folder, and connects a
 * SecretServiceKeychainBackend to them, for tests to share through shared(). start() makes the
 * folder tree, writes the bus configuration, spawns the bus and reads its address from a pipe,
 * spawns the keyring with its password fed on standard input, and waits until the secrets name is
 * owned. Only then does it point this process's DBUS_SESSION_BUS_ADDRESS at the private bus and
 * connect the backend. stop() undoes all of this and is called by the constructor when start()
 * fails, and again by a global test environment once all tests are over. scanFilesFor reads every
 * regular file under the folder looking for a given text.
 */
#include "SecretServiceSession.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pf::test {

namespace {

// Made on first use by shared() and reached by SessionTeardown; it is never deleted.
SecretServiceSession* sharedSession = nullptr;

// A socket's path holds at most 107 bytes; the longest one below the session's folder is
// "<parent>/secret-service-XXXXXX/runtime/keyring/control" (the bus adds "/bus/dbus-" and ten
// characters).
constexpr size_t kLongestParent = 107 - std::char_traits<char>::length("/secret-service-XXXXXX/runtime/keyring/control");

// Stops the daemons, when they were started, once the test program's tests are over.
class SessionTeardown : public ::testing::Environment {
public:
    // Runs after every test of the program, so the daemons serve all tests that use the session.
    void TearDown() override
    {
        if (sharedSession)
            sharedSession->stop();
    }
};
// Registered during static initialisation, before main runs the tests; the framework takes
// ownership of the environment object.
[[maybe_unused]] ::testing::Environment* const teardown = ::testing::AddGlobalTestEnvironment(new SessionTeardown);

// Runs a program with the given environment, its standard input and output connected to the given
// descriptors (-1: /dev/null); answers its pid or -1.
int spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int input, int output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard error always goes to /dev/null, whatever the other descriptors are.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv, envp;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    int status = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A non-zero status means no child was started, so the pid is not used.
    return status == 0 ? pid : -1;
}

void terminate(int& pid)
{
    // kill with 0 or -1 would signal a whole process group or every process, so only real pids are
    // signalled.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // Resetting the pid makes a second stop() harmless.
    pid = -1;
}

// True once a name has an owner on the bus, trying for at most the given time.
bool waitForName(const std::string& address, const char* name, std::chrono::seconds limit)
{
    GError* error = nullptr;
    // Opened as a message bus connection so that calls to the bus itself, such as NameHasOwner,
    // can be made on it.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        g_clear_error(&error);
        return false;
    }
    bool owned = false;
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 20 ms; a failed call counts as not yet owned, so it is simply retried until the
    // deadline.
    while (!owned && std::chrono::steady_clock::now() < deadline) {
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) {
            gboolean has = FALSE;
            g_variant_get(reply, "(b)", &has);
            g_variant_unref(reply);
            owned = has;
        }
        if (!owned)
            g_usleep(20 * 1000); // the daemon is still starting up
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return owned;
}

} // namespace

SecretServiceSession& SecretServiceSession::shared()
{
    if (!sharedSession)
        sharedSession = new SecretServiceSession;
    return *sharedSession;
}

SecretServiceSession::SecretServiceSession()
{
    // On failure failure_ holds the reason and backend_ stays empty; stop() kills whichever daemon
    // did start and removes the folder.
    if (!start())
        stop();
}

bool SecretServiceSession::start()
{
    // Inside the build folder when the test runs there (the daemons' files must not land anywhere
    // else), unless its path is too long for the sockets the daemons make below it.
    std::string parent = "/tmp";
    if (const char* build = getenv("TK_BUILD_DIR"); build && *build) {
        std::string inBuild = std::string(build) + "/test-data-home";
        // The limit works out to 107 minus 46, that is 61 bytes; a TK_BUILD_DIR of 50 characters
        // plus "/test-data-home" gives 65, so /tmp is used instead.
        if (inBuild.size() <= kLongestParent) {
            std::error_code ignored;
            std::filesystem::create_directories(inBuild, ignored);
            parent = inBuild;
        }
    }
    std::string pattern = parent + "/secret-service-XXXXXX";
    // mkdtemp rewrites the XXXXXX inside the string, which is why the buffer is passed; it returns
    // null on failure.
    if (!mkdtemp(pattern.data())) {
        failure_ = "cannot make a temporary folder in " + parent;
        return false;
    }
    directory_ = pattern;
    for (const char* sub : { "/home", "/data", "/config", "/cache", "/runtime", "/bus" })
        mkdir((directory_ + sub).c_str(), 0700);

    std::string config = directory_ + "/bus.conf";
    // The bus listens on a socket under directory_/bus, accepts EXTERNAL authentication only, and
    // its policy allows any send, eavesdrop or name ownership.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << directory_ << "/bus</listen><auth>EXTERNAL</auth>"
                          << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";

    // The daemons get only these variables, so the keyring's files land under directory_ rather
    // than the user's home.
    std::vector<std::string> environment = {
        "HOME=" + directory_ + "/home",
        "XDG_DATA_HOME=" + directory_ + "/data",
        "XDG_CONFIG_HOME=" + directory_ + "/config",
        "XDG_CACHE_HOME=" + directory_ + "/cache",
        "XDG_RUNTIME_DIR=" + directory_ + "/runtime",
        std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
    };

    int addressPipe[2];
    // Close-on-exec, so that only the ends handed over reach the daemons (the keyring reads its
    // password until the end of its input).
    if (pipe2(addressPipe, O_CLOEXEC) != 0) {
        failure_ = "cannot make a pipe";
        return false;
    }
    busPid_ = spawn({ "dbus-daemon", "--nofork", "--nopidfile", "--print-address", "--config-file=" + config },
        environment, -1, addressPipe[1]);
    // The write end is closed here so that the read below sees end of file if the bus exits
    // without printing an address, instead of blocking.
    close(addressPipe[1]);
    std::string address;
    char c;
    while (read(addressPipe[0], &c, 1) == 1 && c != '\n')
        address += c;
    close(addressPipe[0]);
    // A failed spawn leaves no writer on the pipe, so the read ends at once and the address is
    // empty.
    if (busPid_ < 0 || address.empty()) {
        failure_ = "dbus-daemon did not start";
        return false;
    }
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);

    int passwordPipe[2];
    if (pipe2(passwordPipe, O_CLOEXEC) != 0) {
        failure_ = "cannot make a pipe";
        return false;
    }
    keyringPid_ = spawn({ "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets" }, environment,
        passwordPipe[0], -1);
    // The read end is closed after the spawn; closing the write end once the password is written
    // ends the keyring's input.
    close(passwordPipe[0]);
    std::string password = kKeyringPassword;
    [[maybe_unused]] ssize_t written = write(passwordPipe[1], password.data(), password.size());
    close(passwordPipe[1]);
    // A keyring that exits early never owns the name, so this waits up to 20 seconds before
    // failing.
    if (keyringPid_ < 0 || !waitForName(address, "org.freedesktop.secrets", std::chrono::seconds(20))) {
        failure_ = "gnome-keyring-daemon did not start on the private bus";
        return false;
    }

    // From here on this process's session bus is the private one.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    std::string reason;
    // Connects only after the address is set, so the backend talks to the private bus.
    backend_ = SecretServiceKeychainBackend::connect(&reason);
    if (!backend_) {
        failure_ = "cannot reach the private Secret Service: " + reason;
        return false;
    }
    return true;
}

SecretServiceSession::FileScan SecretServiceSession::scanFilesFor(const std::string& text) const
{
    FileScan scan;
    if (directory_.empty())
        return scan;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory_)) {
        if (!entry.is_regular_file())
            continue;
        ++scan.files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (contents.find(text) != std::string::npos)
            scan.holding.push_back(entry.path().string());
    }
    return scan;
}

void SecretServiceSession::stop()
{
    if (backend_) {
        // The backend is dropped before libsecret's service is disconnected, so no live backend is
        // left holding a disconnected service.
        backend_.reset();
        secret_service_disconnect();
    }
    // The keyring is stopped before the bus it is registered on.
    terminate(keyringPid_);
    terminate(busPid_);
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
        // Clearing the path makes a repeated stop() skip the removal and makes scanFilesFor return
        // an empty scan.
        directory_.clear();
    }
}

} // namespace pf::test
