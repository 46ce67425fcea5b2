#include "platform/foundation/ProcessEnvironment.h"

#include "platform/foundation/ProcessWide.h"
#include "platform/foundation/StandardErrorRelay.h"

#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <string_view>
#include <unistd.h>

extern char** environ;

namespace pf {

namespace {

struct Change {
    std::optional<std::string> before; // the value before the program's own, if any
    std::optional<std::string> own;    // the value the program gave it (none: removed)
};

struct OwnEnvironment {
    std::mutex mutex;
    std::map<std::string, Change> changes;
};

std::map<std::string, std::string> currentEnvironment()
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text = *entry;
        size_t equals = text.find('=');
        if (equals != std::string_view::npos)
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

} // namespace

void setOwnEnvironment(const std::function<void()>& write)
{
    auto& own = processWide<OwnEnvironment>();
    std::lock_guard lock(own.mutex);
    const auto before = currentEnvironment();
    write();
    const auto after = currentEnvironment();
    auto note = [&own](const std::string& name, std::optional<std::string> was, std::optional<std::string> now) {
        // A variable changed twice keeps its first value as the one from before.
        own.changes.try_emplace(name, Change { std::move(was), std::nullopt }).first->second.own = std::move(now);
    };
    for (const auto& [name, value] : after)
        if (auto was = before.find(name); was == before.end() || was->second != value)
            note(name, was == before.end() ? std::nullopt : std::optional(was->second), value);
    for (const auto& [name, value] : before)
        if (!after.contains(name))
            note(name, value, std::nullopt);
}

std::vector<std::string> environmentForChildren()
{
    auto variables = currentEnvironment();
    {
        auto& own = processWide<OwnEnvironment>();
        std::lock_guard lock(own.mutex);
        for (const auto& [name, change] : own.changes) {
            auto now = variables.find(name);
            const std::optional<std::string> current = now == variables.end() ? std::nullopt : std::optional(now->second);
            if (current != change.own)
                continue; // changed again since: not the program's setting any more
            if (change.before)
                variables[name] = *change.before;
            else
                variables.erase(name);
        }
    }
    std::vector<std::string> entries;
    entries.reserve(variables.size());
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + value);
    return entries;
}

int startChildProcess(const std::vector<std::string>& arguments, pid_t* pid)
{
    if (arguments.empty())
        return EINVAL;
    std::vector<std::string> environment = environmentForChildren();
    std::vector<char*> argv, envp;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (const int error = standardErrorForChildren(); error != STDERR_FILENO)
        posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);
    // Whatever descriptor lacks close-on-exec (a library's, or one opened between another
    // thread's open and its fcntl) stays with this process.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // Signals as a program started afresh has them: a library's ignored SIGPIPE (GLib's sockets)
    // is not the child's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int error = ::posix_spawnp(pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

} // namespace pf
