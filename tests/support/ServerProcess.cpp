#include "tests/support/ServerProcess.h"

#include "platform/foundation/CLocale.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Strings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <netinet/in.h>
#include <set>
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

// The sockets (their inodes) that listen on the port, at any address, IPv4 or IPv6.
std::set<std::string> listeningSockets(int port)
{
    const std::string local = pf::format(":%04X", port);
    std::set<std::string> inodes;
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the column titles
        while (std::getline(in, line)) {
            // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
            std::vector<std::string> fields;
            for (std::string& field : pf::componentsSeparatedByString(line, " "))
                if (!field.empty())
                    fields.push_back(std::move(field));
            if (fields.size() > 9 && fields[3] == "0A" && pf::hasSuffix(fields[1], local))
                inodes.insert(fields[9]);
        }
    }
    return inodes;
}

// The sockets (their inodes) the process holds open.
std::set<std::string> socketsOf(int pid)
{
    std::set<std::string> inodes;
    std::error_code error;
    std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end;
    for (; !error && entry != end; entry.increment(error)) {
        std::string target = std::filesystem::read_symlink(entry->path(), error).string();
        if (!error && pf::hasPrefix(target, "socket:[") && pf::hasSuffix(target, "]"))
            inodes.insert(target.substr(8, target.size() - 9));
        error.clear();
    }
    return inodes;
}

// The ports a ports file names, if it names `count` of them (nothing else, each in 1...65535).
std::vector<int> portsNamed(const std::string& text, size_t count)
{
    std::vector<int> ports;
    for (const std::string& word : pf::componentsSeparatedByString(text, " ")) {
        int port = 0;
        auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), port);
        if (failure != std::errc() || end != word.data() + word.size() || port < 1 || port > 65535)
            return {};
        ports.push_back(port);
    }
    return ports.size() == count ? ports : std::vector<int> {};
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
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

const std::string& ServerProcess::folderReachableBy(const OtherUser& user)
{
    if (folder_.empty()) {
        ReachableFolder made = makeFolderReachableBy(user, "server");
        folder_ = made.path;
        folderFailure_ = made.failure;
        if (!folder_.empty())
            ::chmod(folder_.c_str(), 0777);
    }
    return folder_;
}

bool ServerProcess::start(const std::string& program, const std::vector<std::string>& arguments, const std::vector<int>& ports)
{
    portTaken_ = false;
    return run(program, arguments, [&] {
        std::vector<std::set<std::string>> listening;
        for (int port : ports)
            listening.push_back(listeningSockets(port));
        // Read after the listeners: a socket listening there was open in the program by then.
        const std::set<std::string> ours = socketsOf(pid_);
        bool all = true;
        for (const auto& sockets : listening) {
            all = all && !sockets.empty();
            // Another process's listener: the program cannot have the port (or shares it, with
            // connections going to either), and an answer there would not be the program's.
            for (const std::string& socket : sockets)
                portTaken_ = portTaken_ || !ours.count(socket);
        }
        return portTaken_ ? Readiness::Failed : all ? Readiness::Ready : Readiness::Waiting;
    });
}

bool ServerProcess::startOnFreePorts(size_t count, const std::function<bool(const std::vector<int>& ports)>& launch)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::vector<int> ports;
        while (ports.size() < count) {
            int port = freePort();
            if (std::find(ports.begin(), ports.end(), port) == ports.end())
                ports.push_back(port);
        }
        if (launch(ports))
            return true;
        if (!portTaken_)
            return false;
    }
    return false;
}

std::vector<int> ServerProcess::startReportingPorts(const std::string& program, const std::vector<std::string>& arguments, size_t count)
{
    const std::string file = folder() + "/ports";
    std::remove(file.c_str());
    std::vector<std::string> all = arguments;
    all.push_back("--ports-file=" + file);
    std::vector<int> ports;
    bool started = run(program, all, [&] {
        // The program writes the file whole once it listens on every port (renamed into place).
        ports = portsNamed(pf::replacingOccurrences(readFile("ports"), "\n", ""), count);
        return ports.empty() ? Readiness::Waiting : Readiness::Ready;
    });
    return started ? ports : std::vector<int> {};
}

bool ServerProcess::run(const std::string& program, const std::vector<std::string>& arguments, const std::function<Readiness()>& readiness)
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
    // Closed by a successful exec: until then the child is a copy of the test, holding the test's
    // descriptors (a listener of the test's would count as the server's), so readiness is read
    // only once this pipe says the program runs. A failed exec writes its errno here instead.
    int execReport[2];
    if (::pipe2(execReport, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(execReport[0]);
        ::close(execReport[1]);
        return false;
    }
    if (pid == 0) {
        // Only calls that are safe after fork in a threaded process.
        auto fail = [&](int error) {
            (void)!::write(execReport[1], &error, sizeof error);
            ::_exit(127);
        };
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            fail(errno);
        if (::getppid() != parent)
            fail(ESRCH); // the test is gone already
        // Nothing of the test's own goes with it: a listening socket it held would count as the
        // server's, and would keep the test's port open as long as the server runs. The report
        // pipe stays until the exec closes it.
        const int report = execReport[1];
        if (report > 3)
            ::close_range(3, unsigned(report) - 1, 0);
        ::close_range(unsigned(report) + 1, ~0U, 0);
        ::execve(program.c_str(), argv.data(), environ);
        fail(errno);
    }
    ::close(execReport[1]);
    int execError = 0;
    ssize_t got;
    do
        got = ::read(execReport[0], &execError, sizeof execError);
    while (got < 0 && errno == EINTR);
    ::close(execReport[0]);
    if (got > 0) {
        ::waitpid(pid, nullptr, 0);
        std::fprintf(stderr, "ServerProcess: could not run %s: %s\n", program.c_str(), pf::systemErrorText(execError).c_str());
        return false;
    }
    pid_ = pid;
    // A real-time cap for a program that starts slowly on a busy machine; a program that fails
    // ends the wait at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const bool exited = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (exited)
            pid_ = -1;
        const Readiness now = readiness();
        if (exited)
            return false;
        if (now == Readiness::Ready)
            return true;
        if (now == Readiness::Failed)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // waiting for a program to start, not for time to pass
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
