/*
 * Builds an xdg-email command line from a message and starts it as a child process that is never
 * waited on here. canSendMail only checks whether an executable xdg-email exists on PATH.
 * argumentsFor checks every cc, bcc and to address before anything is started, and sendMail
 * refuses the whole mail when one address fails. The child's exit is judged later in the watch
 * callback, which only logs.
 */
#include "platform/host/DesktopMailOutbox.h"

#include "platform/host/ChildProcessWatch.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessEnvironment.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <algorithm>
#include <cstdlib>

namespace pf {

namespace {

constexpr const char* kProgram = "xdg-email";

bool plainAddress(const std::string& address)
{
    // The character is taken as unsigned, so UTF-8 bytes above 0x7f pass, while space, control
    // characters, DEL and '?' fail. For example, "a b@c" fails on the space.
    if (address.empty() || address[0] == '-')
        return false;
    return std::none_of(address.begin(), address.end(), [](unsigned char c) { return c <= ' ' || c == '?' || c == 0x7f; });
}

} // namespace

bool DesktopMailOutbox::canSendMail() const
{
    const char* path = std::getenv("PATH");
    // With PATH unset, only /usr/bin and /bin are searched.
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The test uses <= so that a trailing ':' still yields a final entry. For "/usr/bin:", the
    // second pass finds an empty entry and breaks. Empty entries are skipped, not read as the
    // current directory.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + kProgram).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

std::vector<std::string> DesktopMailOutbox::argumentsFor(const MailMessage& mail)
{
    // Options come first, then subject and body, and the to addresses come last as plain operands.
    // One refused cc or bcc empties the whole list.
    std::vector<std::string> args { kProgram, "--utf8" };
    for (const auto* list : { &mail.cc, &mail.bcc }) {
        for (const auto& address : *list) {
            if (!plainAddress(address))
                return {};
            args.push_back(list == &mail.cc ? "--cc" : "--bcc");
            args.push_back(address);
        }
    }
    // An empty subject or body adds no option at all.
    if (!mail.subject.empty())
        args.insert(args.end(), { "--subject", mail.subject });
    if (!mail.body.empty())
        args.insert(args.end(), { "--body", mail.body });
    for (const auto& address : mail.to) {
        if (!plainAddress(address))
            return {};
        args.push_back(address);
    }
    return args;
}

bool DesktopMailOutbox::sendMail(const MailMessage& mail)
{
    auto args = argumentsFor(mail);
    if (args.empty()) {
        logMessage("Mail not sent: a recipient is not a plain address");
        return false;
    }
    pid_t pid = 0;
    if (startChildProcess(args, &pid) != 0) {
        logMessage("Mail not sent: xdg-email could not be started");
        return false;
    }
    // Reaped as soon as it ends: the mail program may stay open long after the hand-over.
    watchChildProcess(pid, [](int status) {
        // A child killed by a signal counts as a failure, as does any nonzero exit.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            logMessage("Mail not sent: xdg-email ended with a failure (wait status " + std::to_string(status) + ")");
    });
    // True means only that xdg-email started; whether mail was sent is not known here.
    return true;
}

} // namespace pf
