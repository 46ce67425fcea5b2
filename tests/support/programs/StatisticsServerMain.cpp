// The game's fake statistics server as a program, for playing against it (tools/play-with-fakes.sh).
//
//   tk_statistics_server [--port N]
//
// Listens on 127.0.0.1 (a free port without --port) and says where on its first line. Every reply to a
// registration or an action switches the home screen's extra buttons on ({"a": "2"}); a level
// reply names a winner for the done card. Each request is printed as a JSON line
// ({"t": ..., "u": ..., "a": ...}). Ends at the end of its input or on "quit".
#include "tests/support/StatisticsServer.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

namespace {

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv)
{
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else {
            std::cerr << "usage: tk_statistics_server [--port N]\n";
            return 2;
        }
    }
    tk::test::StatisticsServer server(port);
    server.setReply("r", R"({"a": "2"})");
    server.setReply("a", R"({"a": "2"})");
    server.setReply("l", R"({"w": "墨客"})");
    std::mutex output;
    server.setRequestObserver([&output](const tk::test::StatisticsRequest& request) {
        std::lock_guard lock(output);
        std::cout << "{\"t\": " << quoted(request.t) << ", \"u\": " << quoted(request.u) << ", \"a\": " << quoted(request.a) << "}"
                  << std::endl;
    });
    {
        std::lock_guard lock(output);
        std::cout << "statistics server on " << server.host() << " (set \"statisticsHost\" to it)" << std::endl;
    }
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
    }
    return 0;
}
