// SPDX-License-Identifier: MIT
// Runs one command once and appends a line to a results file:
//   LABEL WALL_SECONDS CPU_SECONDS PEAK_KIB STATUS
// CPU is user plus system time of the command and all its children, and the
// peak is the largest resident set among them, both as getrusage reports them.
// Usage: measure RESULTS LABEL STDOUT_FILE COMMAND [ARGUMENT...]
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: measure RESULTS LABEL STDOUT_FILE COMMAND [ARGUMENT...]\n");
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);

    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child;
    if (posix_spawnp(&child, argv[4], &actions, nullptr, argv + 4, environ) != 0) {
        std::perror(argv[4]);
        return 2;
    }
    int status = 0;
    waitpid(child, &status, 0);
    clock_gettime(CLOCK_MONOTONIC, &end);

    // There was only one child, so the usage of all children is that of the
    // command and of everything it waited for in its turn.
    rusage all{};
    getrusage(RUSAGE_CHILDREN, &all);
    double wall = (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    double cpu = all.ru_utime.tv_sec + all.ru_utime.tv_usec / 1e6 + all.ru_stime.tv_sec +
                 all.ru_stime.tv_usec / 1e6;
    std::FILE *results = std::fopen(argv[1], "a");
    if (!results) {
        std::perror(argv[1]);
        return 2;
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::fprintf(results, "%s %.6f %.6f %ld %d\n", argv[2], wall, cpu, all.ru_maxrss, code);
    std::fclose(results);
    return code;
}
