#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace tk::test {

// Runs a shell command; returns its exit status (-1 when it did not exit normally) and, in
// `output`, what it wrote to standard output and standard error.
inline int runCommand(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "re");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace tk::test
