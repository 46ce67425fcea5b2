// Cold start of the game: each iteration spawns the program with --headless-first-frame, which
// launches the app on the headless host, renders the home screen's first frame, says so, runs what
// waits for that frame (the kits' start) and exits. The time is from the spawn to the "first frame"
// line. "FirstLaunch" starts with an empty app home each time (the device identifier is made and the
// registration sent, after the frame); "LaterLaunch" reuses one home.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string makeTemporaryFolder(const char* name)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// Runs the program once with the given homes: the clock runs from the spawn until the program
// says it has drawn its first frame; its exit is waited for outside the timing. False when it
// could not run or failed.
bool runOnce(benchmark::State* timing, const std::string& appHome, const std::string& deviceHome)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("TISKAVERUN_HOME=", 0) != 0 && entry.rfind("PF_DEVICE_HOME=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("TISKAVERUN_HOME=" + appHome);
    env.push_back("PF_DEVICE_HOME=" + deviceHome);
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = TISKAVERUN_PROGRAM;
    std::string option = "--headless-first-frame";
    char* argv[] = { program.data(), option.data(), nullptr };

    int output[2];
    if (pipe(output) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    pid_t pid;
    if (timing)
        timing->ResumeTiming();
    bool spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    ::close(output[1]);
    char said[32];
    bool drawn = spawned && ::read(output[0], said, sizeof said) > 0;
    if (timing)
        timing->PauseTiming();
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[0]);
    int status = 0;
    bool exited = spawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return drawn && exited;
}

void BM_FirstLaunch(benchmark::State& state)
{
    std::string root = makeTemporaryFolder("bench-start");
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string home = root + "/app" + std::to_string(run);
        std::string device = root + "/device" + std::to_string(run++);
        bool ok = runOnce(&state, home, device);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the program failed");
            break;
        }
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_FirstLaunch)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LaterLaunch(benchmark::State& state)
{
    std::string root = makeTemporaryFolder("bench-start");
    if (!runOnce(nullptr, root + "/app", root + "/device"))
        state.SkipWithError("the program failed");
    for (auto _ : state) {
        state.PauseTiming();
        bool ok = runOnce(&state, root + "/app", root + "/device");
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the program failed");
            break;
        }
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_LaterLaunch)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
