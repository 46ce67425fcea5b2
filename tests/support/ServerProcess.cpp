#include "tests/support/ServerProcess.h"

#include "platform/foundation/FileManager.h"

#include <arpa/inet.h>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <netinet/in.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tk::test {

namespace {

bool acceptsConnections(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

std::string ServerProcess::findProgram(const std::string& name)
{
    for (const char* folder : { "/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin", "/sbin", "/bin" }) {
        std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

int ServerProcess::freePort()
{
    // A port the kernel hands out for outgoing connections (or for a bind to port 0) can be taken
    // by any connection on the machine between this check and the server's own bind, so the port
    // comes from below that range, at random, where only another test's choice can meet it.
    auto bindable = [](int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        socklen_t length = sizeof address;
        if (free && port == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return free ? port : -1;
    };
    int ephemeralLow = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
    const int low = 10000, high = ephemeralLow - 1;
    if (high - low >= 1000) {
        static std::mutex lock;
        static std::mt19937 random { std::random_device {}() };
        for (int attempt = 0; attempt < 50; ++attempt) {
            int port;
            {
                std::lock_guard<std::mutex> guard(lock);
                port = std::uniform_int_distribution<int>(low, high)(random);
            }
            if (bindable(port) > 0)
                return port;
        }
    }
    return bindable(0);
}

ServerProcess::~ServerProcess()
{
    stop();
    if (!folder_.empty())
        pf::FileManager::removeItem(folder_);
}

const std::string& ServerProcess::folder()
{
    if (folder_.empty()) {
        folder_ = pf::FileManager::createUniqueTemporaryDirectory("server").value_or("");
        ::chmod(folder_.c_str(), 0777);
    }
    return folder_;
}

const std::string& ServerProcess::folderReachableByOtherUsers()
{
    if (folder_.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "server-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            folder_ = pattern;
            ::chmod(folder_.c_str(), 0777);
        }
    }
    return folder_;
}

bool ServerProcess::start(const std::string& program, const std::vector<std::string>& arguments, const std::vector<int>& ports)
{
    std::vector<std::string> words { program };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The server dies with the thread that started it, so a test that crashes leaves no server
    // behind holding its output open (CTest would wait for it until the time-out).
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Only calls that are safe after fork in a threaded process.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    pid_ = pid;
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        bool all = true;
        for (int port : ports)
            all = all && acceptsConnections(port);
        if (all)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // waiting for a program to start, not for time to pass
    }
    stop();
    return false;
}

std::string ServerProcess::readFile(const std::string& name) const
{
    std::ifstream in(folder_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ServerProcess::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

} // namespace tk::test
