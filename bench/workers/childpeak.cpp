// childpeak: runs a program and reports how long it took from just before
// its spawn to its exit, and its own peak resident memory.
//
//   childpeak -- <program> [args...]
//
// Prints one JSON object on one line: {"us": <µs>, "maxrss_kb": <KiB>,
// "exit": <status>}; the program's standard output and error go to
// /dev/null. Exits 0 when the program did.
//
// Why a process of its own: the peak that wait4() reports for a child is at
// least the resident size of the process that spawned it, which Linux
// carries over into the child's figure when it starts the new program. From
// a large parent (the bench's driver holds more than curl ever does) the
// figure is the parent's, not the child's; this program stays smaller than
// anything it measures.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char *argv[])
{
    if (argc < 3 || std::strcmp(argv[1], "--") != 0) {
        std::fputs("usage: childpeak -- <program> [args...]\n", stderr);
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawnp(&pid, argv[2], &actions, nullptr, argv + 2, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "childpeak: cannot start %s: %s\n", argv[2], std::strerror(spawned));
        return 2;
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("{\"us\": %lld, \"maxrss_kb\": %ld, \"exit\": %d}\n",
        static_cast<long long>(elapsed), usage.ru_maxrss, exitStatus);
    return exitStatus == 0 ? 0 : 1;
}
