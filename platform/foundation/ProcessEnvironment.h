#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pf {

// Settings of the program's own that only the environment carries (the web engine's, read by the
// toolkit, the engine and the engine's processes) are not the player's: a program the game starts
// (the desktop's browser) gets the environment the game was started with.
//
// Runs `write`, which sets or removes variables (setenv, unsetenv), and records each variable it
// added, changed or removed, with its value before. Callable before main() (a static initialiser
// of any file), in any order with the other users of this file.
void setOwnEnvironment(const std::function<void()>& write);

// The process's environment ("NAME=value"), with each variable setOwnEnvironment recorded that still
// holds the value the program gave it given back its value from before (left out when it had none).
// A variable changed again since (by a test, say) is passed on as it is.
std::vector<std::string> environmentForChildren();

// Starts a program (found in PATH, as execvp finds it) with the arguments (the first is its name),
// as a child that gets this process's standard input and output, the standard error the process
// was started with (standardErrorForChildren: past the relay), no other descriptor, and
// environmentForChildren(). Its default signal handling and an empty signal mask. Returns 0 and
// its pid, or the error number (ENOENT: no such program).
int startChildProcess(const std::vector<std::string>& arguments, pid_t* pid);

} // namespace pf
