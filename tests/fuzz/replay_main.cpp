// SPDX-License-Identifier: MIT
// The main of every fuzz target when it is not built with libFuzzer: runs
// LLVMFuzzerTestOneInput on files, each in a child process of its own.
//
// mosaro ends the run with exit() on a fatal condition, so a documented exit
// status is an ordinary outcome here; a signal (a sanitizer report aborts), an
// undocumented status or a run of more than 10 seconds is a failure.
//
//   replay FILE-OR-DIRECTORY...    every file, each in a child; a summary line
//   replay --direct FILE           one file in this very process (AFL++, debugging)
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
extern "C" [[gnu::weak]] int LLVMFuzzerInitialize(int *argc, char ***argv);

// A sanitizer report must end in SIGABRT, never in a status that mosaro uses;
// the program keeps its tables until it exits, so leaks are not reports.
extern "C" const char *__asan_default_options()
{
    return "abort_on_error=1:detect_leaks=0";
}
extern "C" const char *__ubsan_default_options()
{
    return "halt_on_error=1:abort_on_error=1:print_stacktrace=1";
}

constexpr unsigned hang_seconds = 10;

static bool read_whole_file(const char *path, std::vector<std::uint8_t> &bytes)
{
    std::FILE *file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::uint8_t block[65536];
    std::size_t length;
    bytes.clear();
    while ((length = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.insert(bytes.end(), block, block + length);
    bool good = !std::ferror(file);
    std::fclose(file);
    return good;
}

[[noreturn]] static void run_direct(const char *path)
{
    std::vector<std::uint8_t> bytes;
    if (!read_whole_file(path, bytes)) {
        std::fprintf(stderr, "replay: cannot read %s\n", path);
        std::exit(125);
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    std::exit(0);
}

static bool documented_status(int status)
{
    return status == 0 || status == 1 || status == 101 || status == 102 || status == 103 ||
           status == 200;
}

// Runs one input in a child whose standard output and error go to /dev/null
// unless MOSARO_REPLAY_VERBOSE is set; returns false on a failure.
static bool replay_one(const std::string &path)
{
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        std::perror("replay: fork");
        return false;
    }
    if (child == 0) {
        if (!std::getenv("MOSARO_REPLAY_VERBOSE")) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            // Sanitizer reports still reach the terminal through a copy of stderr.
            if (!std::getenv("MOSARO_REPLAY_KEEP_STDERR"))
                dup2(null, 2);
        }
        alarm(hang_seconds);
        run_direct(path.c_str());
    }
    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(wait_status)) {
        int signal_number = WTERMSIG(wait_status);
        std::printf("FAIL %s: %s\n", path.c_str(),
                    signal_number == SIGALRM ? "hang (more than 10 s)" : strsignal(signal_number));
        return false;
    }
    int status = WEXITSTATUS(wait_status);
    if (!documented_status(status)) {
        std::printf("FAIL %s: exit status %d\n", path.c_str(), status);
        return false;
    }
    return true;
}

static void collect_inputs(const std::string &path, std::vector<std::string> &inputs)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        std::fprintf(stderr, "replay: no such input %s\n", path.c_str());
        std::exit(125);
    }
    if (!S_ISDIR(info.st_mode)) {
        inputs.push_back(path);
        return;
    }
    DIR *directory = opendir(path.c_str());
    if (!directory)
        return;
    std::vector<std::string> names;
    while (dirent *entry = readdir(directory)) {
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    }
    closedir(directory);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
        collect_inputs(path + "/" + name, inputs);
}

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    if (argc == 3 && std::strcmp(argv[1], "--direct") == 0)
        run_direct(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE-OR-DIRECTORY... | --direct FILE\n", argv[0]);
        return 125;
    }
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++)
        collect_inputs(argv[i], inputs);
    int failed = 0;
    for (const std::string &input : inputs)
        failed += replay_one(input) ? 0 : 1;
    std::printf("replay: %zu passed, %d failed\n", inputs.size() - failed, failed);
    return failed == 0 && !inputs.empty() ? 0 : 1;
}
