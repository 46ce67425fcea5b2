#pragma once

// What the kill tests' child processes share: their arguments, the kill points, and the main loop
// that runs until the purchase settled.
//
//   <buyer> <app home> buy|resume [payment-sent|reply-stored|credited|finished|passes:<n>]
//
// A buyer kills itself with SIGKILL at the named point (payment-sent is left to the parent, which
// sees the payment arrive; credited to the buyer's own credit), or after n passes of its run loop
// once the purchase was asked for. It exits 0 once the purchase settled, 1 when that does not
// happen within 10 s.

#include "platform/foundation/AppHomeLock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/PaymentQueue.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace buyer {

struct Arguments {
    std::string mode;
    std::string killAt;
    long passes = -1; // for "passes:<n>"
};

// Reads the arguments and makes the app home the given one, holding its lock as the game does for
// the rest of the process; none for too few arguments or a home another process holds.
inline std::optional<Arguments> start(int argc, char** argv)
{
    if (argc < 3)
        return std::nullopt;
    pf::setAppHomeDirectoryOverride(argv[1]);
    static std::unique_ptr<pf::AppHomeLock> homeLock;
    std::string problem;
    homeLock = pf::AppHomeLock::tryLock(&problem);
    if (!homeLock) {
        std::fprintf(stderr, "buyer: %s\n", problem.c_str());
        return std::nullopt;
    }
    Arguments arguments { argv[2], argc > 3 ? argv[3] : "" };
    if (arguments.killAt.rfind("passes:", 0) == 0)
        arguments.passes = std::atol(arguments.killAt.c_str() + 7);
    return arguments;
}

// Kills the process at "reply-stored": added to the queue before the buyer's own observer, it sees
// the purchased answer (already in the queue's file) first.
struct ReplyStoredKiller : pf::PaymentTransactionObserver {
    explicit ReplyStoredKiller(std::string killAt) : killAt(std::move(killAt)) { }
    void paymentQueue_updatedTransactions(pf::PaymentQueue&, const std::vector<std::shared_ptr<pf::PaymentTransaction>>& transactions) override
    {
        for (const auto& transaction : transactions)
            if (transaction->transactionState() == pf::PaymentTransaction::State::Purchased && killAt == "reply-stored")
                std::raise(SIGKILL);
    }
    std::string killAt;
};

// Runs the main loop: in "buy" mode asks for the purchase once `ready` holds; the exit status once
// `settled` holds after that (or in "resume" mode), killed first at "finished". In "resume" mode a
// purchase that left no trace (`traceless`: no transaction in the queue's file, nothing credited)
// is asked for again: a buyer killed before its payment was written down never made it, and the
// player buys again.
inline int runUntilSettled(const Arguments& arguments, const std::function<bool()>& ready, const std::function<void()>& ask,
                           const std::function<bool()>& settled, const std::function<bool()>& traceless)
{
    auto& loop = pf::RunLoop::main();
    auto keepAlive = loop.addKeepAliveSource(pf::kRunLoopCommonModes);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool asked = arguments.mode != "buy" && !traceless();
    long pass = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!asked && ready()) {
            asked = true;
            ask();
        }
        loop.runInMode(pf::kDefaultRunLoopMode, 0.01, true);
        if (asked && ++pass == arguments.passes)
            std::raise(SIGKILL);
        if (asked && settled()) {
            if (arguments.killAt == "finished")
                std::raise(SIGKILL);
            return 0;
        }
    }
    loop.removeKeepAliveSource(keepAlive);
    return 1;
}

} // namespace buyer
