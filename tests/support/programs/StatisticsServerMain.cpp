// The game's fake statistics server as a program, for playing against it (tools/play-with-fakes.sh).
//
//   tk_statistics_server [--port N] [--banner NETWORK]
//
// Listens on 127.0.0.1 (a free port without --port) and says where on its first line. Every reply to a
// registration or an action switches the home screen's extra buttons on ({"a": "2"}); a level
// reply names a winner for the done card and, with a network chosen, the game screen's banner
// network ("b": "lumo" the offer-wall kit's banner, any other word the banner-ad kit's; without
// one the reply has no "b", which means the offer-wall kit's). Each request is printed as a JSON
// line ({"t": ..., "u": ..., "a": ...}). Lines on standard input: "banner NETWORK" chooses the
// network of the later level replies ("banner" alone: none), "quit" ends, as does the input's end.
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
    std::string network;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (std::string(argv[i]) == "--banner" && i + 1 < argc) {
            network = argv[++i];
        } else {
            std::cerr << "usage: tk_statistics_server [--port N] [--banner NETWORK]\n";
            return 2;
        }
    }
    tk::test::StatisticsServer server(port);
    server.setReply("r", R"({"a": "2"})");
    server.setReply("a", R"({"a": "2"})");
    auto chooseBanner = [&server](const std::string& chosen) {
        server.setReply("l", chosen.empty() ? std::string(R"({"w": "墨客"})") : R"({"w": "墨客", "b": )" + quoted(chosen) + "}");
    };
    chooseBanner(network);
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
        if (line == "banner" || line.starts_with("banner ")) {
            network = line.size() > 7 ? line.substr(7) : std::string();
            chooseBanner(network);
            std::lock_guard lock(output);
            std::cout << "level replies now choose " << (network.empty() ? std::string("no banner network") : "the banner network \"" + network + "\"")
                      << std::endl;
        }
    }
    return 0;
}
