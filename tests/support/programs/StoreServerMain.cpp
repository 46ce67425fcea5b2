// The fake store service as a program, for playing the game against it (tools/run-store-server.sh).
//
//   tk_store_server [--port N] [--version V] [--app ID TITLE ...] [--apps FILE ...] [step ...]
//
// Steps script the next new payments in order: approve, cancel, hold, drop, fail:<code>. --app adds
// an app of another maker that product sheets may show (by its store number); --apps adds every app
// of a list, one a line as "NUMBER<tab>TITLE<tab>DESCRIPTION" (what fake_offerwall_server.py
// --store-apps prints). Each request is
// printed with the reply's status, each new charge too. Lines on standard input: "release" lets
// held payments go, "charges" lists the charges, "quit" ends.
#include "tests/support/StoreServer.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
    int port = 0;
    std::string version = "1.0";
    std::vector<tk::test::StoreStep> steps;
    std::vector<std::pair<std::string, std::string>> apps;
    std::vector<std::string> appLists;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--version" && i + 1 < argc) {
            version = argv[++i];
        } else if (arg == "--apps" && i + 1 < argc) {
            appLists.push_back(argv[++i]);
        } else if (arg == "--app" && i + 2 < argc) {
            apps.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (arg == "approve" || arg == "cancel" || arg == "hold" || arg == "drop") {
            using tk::test::StoreStep;
            steps.push_back({ arg == "approve" ? StoreStep::Approve : arg == "cancel" ? StoreStep::Cancel
                              : arg == "hold"  ? StoreStep::Hold : StoreStep::DropReply, 0, {} });
        } else if (arg.rfind("fail:", 0) == 0) {
            steps.push_back({ tk::test::StoreStep::Fail, std::atol(arg.c_str() + 5), "支付被拒绝" });
        } else {
            std::cerr << "usage: tk_store_server [--port N] [--version V] [--app ID TITLE ...] [--apps FILE ...] "
                         "[approve|cancel|hold|drop|fail:<code> ...]\n";
            return 2;
        }
    }
    tk::test::StoreServer server(port);
    server.setLookupVersion(version);
    for (const auto& step : steps)
        server.script(step);
    for (const auto& [identifier, title] : apps)
        server.addApp(identifier, title, title);
    for (const auto& path : appLists) {
        std::ifstream file(path, std::ios::binary);
        std::string list((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!file.is_open() || file.bad()) {
            std::cerr << "cannot read the app list " << path << "\n";
            return 2;
        }
        std::string error;
        if (!server.addAppList(list, &error)) {
            std::cerr << "the app list " << path << ": " << error << "\n";
            return 2;
        }
    }
    std::mutex output;
    size_t charged = 0;
    server.setRequestObserver([&](const std::string& method, const std::string& target, const std::string& status) {
        std::lock_guard lock(output);
        std::cout << method << " " << target << " -> " << status << std::endl;
        auto charges = server.charges();
        for (; charged < charges.size(); ++charged)
            std::cout << "charged " << charges[charged].product << " (transaction " << charges[charged].transaction << ")" << std::endl;
    });
    {
        std::lock_guard lock(output);
        auto others = server.appIdentifiers();
        if (!others.empty()) {
            std::cout << "selling " << others.size() << " other apps:";
            for (const auto& identifier : others)
                std::cout << " " << identifier;
            std::cout << std::endl;
        }
        std::cout << "store service on " << server.host() << " (set \"storeHost\" to it)" << std::endl;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "release") {
            server.release();
        } else if (line == "charges") {
            std::lock_guard lock(output);
            for (const auto& charge : server.charges())
                std::cout << charge.transaction << " " << charge.product << std::endl;
        } else if (line == "quit") {
            break;
        }
    }
    return 0;
}
