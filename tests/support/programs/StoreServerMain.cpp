// The fake store service as a program, for playing the game against it (tools/run-store-server.sh).
//
//   tk_store_server [--port N] [--version V] [step ...]
//
// Steps script the next new payments in order: approve, cancel, hold, drop, fail:<code>. Lines on
// standard input: "release" lets held payments go, "charges" lists the charges, "quit" ends.
#include "tests/support/StoreServer.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    int port = 0;
    std::string version = "1.0";
    std::vector<tk::test::StoreStep> steps;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--version" && i + 1 < argc) {
            version = argv[++i];
        } else if (arg == "approve" || arg == "cancel" || arg == "hold" || arg == "drop") {
            using tk::test::StoreStep;
            steps.push_back({ arg == "approve" ? StoreStep::Approve : arg == "cancel" ? StoreStep::Cancel
                              : arg == "hold"  ? StoreStep::Hold : StoreStep::DropReply, 0, {} });
        } else if (arg.rfind("fail:", 0) == 0) {
            steps.push_back({ tk::test::StoreStep::Fail, std::atol(arg.c_str() + 5), "支付被拒绝" });
        } else {
            std::cerr << "usage: tk_store_server [--port N] [--version V] [approve|cancel|hold|drop|fail:<code> ...]\n";
            return 2;
        }
    }
    tk::test::StoreServer server(port);
    server.setLookupVersion(version);
    for (const auto& step : steps)
        server.script(step);
    std::cout << "store service on " << server.host() << " (set \"storeHost\" to it)" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "release") {
            server.release();
        } else if (line == "charges") {
            for (const auto& charge : server.charges())
                std::cout << charge.transaction << " " << charge.product << std::endl;
        } else if (line == "quit") {
            break;
        }
    }
    return 0;
}
