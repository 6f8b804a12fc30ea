// SPDX-License-Identifier: MIT
// Child processes of a render, each the leader of its own process
// group. A child is only looked at (waitid with WNOWAIT) until its group has
// been ended, and reaped after that, so that the group's number cannot pass to
// another process while it may still be signalled.
#include "render/processes.h"

#include <atomic>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <ftw.h>

extern char **environ;

namespace
{

// The groups that are alive, for the exit and signal handlers. A handler may
// only read plain slots, so this is a fixed table of atomics, 0 for free.
constexpr int max_groups = 256;
std::atomic<pid_t> live_groups[max_groups];
// The process whose groups and folders these are: a child made by
// fork_child inherits the tables and the handlers, and must leave both alone.
std::atomic<pid_t> cleanup_owner(0);

void kill_live_groups()
{
    for (std::atomic<pid_t> &slot : live_groups) {
        pid_t group = slot.load();
        if (group > 0)
            kill(-group, SIGKILL);
    }
}

void reap_live_groups()
{
    for (std::atomic<pid_t> &slot : live_groups) {
        pid_t group = slot.exchange(0);
        if (group > 0)
            waitpid(group, nullptr, 0);
    }
}

// The scratch folders that are to go with the process, for the same
// handlers: a slot is 0 when free, 1 while it is being filled or emptied, 2
// when path holds a folder.
constexpr int max_scratch_folders = 64;
struct scratch_slot {
    std::atomic<int> state;
    char path[PATH_MAX];
};
scratch_slot scratch_folders[max_scratch_folders];

// Removes name (in the folder parent) and, when it is a folder, everything
// in it, with system calls alone, which a signal handler may make. A folder
// is read again from its start until nothing is left in it, since entries
// removed while it is read may make the reading skip others.
void remove_tree_now(int parent, const char *name, int depth)
{
    if (unlinkat(parent, name, 0) == 0 || errno != EISDIR || depth > 64)
        return;
    int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    for (int pass = 0; pass < 1000; pass++) {
        alignas(dirent64) char entries[4096];
        bool removed_any = false;
        lseek(folder, 0, SEEK_SET);
        for (;;) {
            ssize_t count = getdents64(folder, entries, sizeof entries);
            if (count <= 0)
                break;
            for (ssize_t at = 0; at < count;) {
                const dirent64 *entry = reinterpret_cast<const dirent64 *>(entries + at);
                at += entry->d_reclen;
                const char *entry_name = entry->d_name;
                if (std::strcmp(entry_name, ".") == 0 || std::strcmp(entry_name, "..") == 0)
                    continue;
                remove_tree_now(folder, entry_name, depth + 1);
                removed_any = true;
            }
        }
        if (!removed_any)
            break;
    }
    close(folder);
    unlinkat(parent, name, AT_REMOVEDIR);
}

void remove_scratch_folders_now()
{
    for (scratch_slot &slot : scratch_folders) {
        int set = 2;
        if (slot.state.compare_exchange_strong(set, 1)) {
            remove_tree_now(AT_FDCWD, slot.path, 0);
            slot.state.store(0);
        }
    }
}

// At exit every group still alive is killed and its leader reaped, and the
// scratch folders that are left go.
void end_live_groups_at_exit()
{
    if (getpid() != cleanup_owner.load())
        return;
    kill_live_groups();
    reap_live_groups();
    remove_scratch_folders_now();
}

// A process stopped by a signal (a timeout, Ctrl-C, SIGTERM, an abort) ends
// its browsers, waits for them, removes its scratch folders and then dies of
// the same signal.
void on_fatal_signal(int signal_number)
{
    int saved_errno = errno;
    if (getpid() == cleanup_owner.load()) {
        kill_live_groups();
        reap_live_groups();
        remove_scratch_folders_now();
    }
    errno = saved_errno;
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

} // namespace

void install_cleanup_handlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        cleanup_owner.store(getpid());
        std::atexit(end_live_groups_at_exit);
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS})
            std::signal(signal_number, on_fatal_signal);
    });
}

namespace
{

void remember_group(pid_t group)
{
    for (std::atomic<pid_t> &slot : live_groups) {
        pid_t free_slot = 0;
        if (slot.compare_exchange_strong(free_slot, group))
            return;
    }
}

void forget_group(pid_t group)
{
    for (std::atomic<pid_t> &slot : live_groups) {
        pid_t expected = group;
        if (slot.compare_exchange_strong(expected, 0))
            return;
    }
}

// True once the child has ended; it stays a zombie, unreaped.
bool peek_exited(pid_t pid, int &wait_status)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != pid)
        return false;
    wait_status = info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8 : info.si_status;
    return true;
}

} // namespace

bool remember_scratch_folder(const std::string &path)
{
    install_cleanup_handlers();
    if (path.size() >= PATH_MAX)
        return false;
    for (scratch_slot &slot : scratch_folders) {
        int free_slot = 0;
        if (slot.state.compare_exchange_strong(free_slot, 1)) {
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.state.store(2);
            return true;
        }
    }
    return false;
}

void forget_scratch_folder(const std::string &path)
{
    for (scratch_slot &slot : scratch_folders) {
        int set = 2;
        if (slot.state.compare_exchange_strong(set, 1)) {
            bool same = path == slot.path;
            slot.state.store(same ? 0 : 2);
            if (same)
                return;
        }
    }
}

bool start_child(const std::vector<std::string> &arguments,
                 const std::vector<std::string> &environment, const std::string &log_path,
                 child_process &child, std::string &log, int pass_fd)
{
    install_cleanup_handlers();
    // Everything the child needs is made before fork: after it, in a process
    // with threads, the child may only make system calls.
    auto name_of = [](const std::string &variable) {
        return variable.substr(0, variable.find('=') + 1);
    };
    std::vector<std::string> variables;
    for (char **entry = environ; *entry; entry++) {
        std::string variable = *entry;
        bool replaced = false;
        for (const std::string &added : environment)
            replaced = replaced || name_of(added) == name_of(variable);
        if (!replaced)
            variables.push_back(variable);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> argument_copies = arguments;
    std::vector<char *> argv;
    for (std::string &argument : argument_copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The child is made as fork_child makes it; standard output goes to the
    // log as well, pass_fd becomes descriptor 3 and every other is closed.
    pid_t pid = fork_child(child, log_path, log);
    if (pid == 0) {
        dup2(2, 1);
        if (pass_fd >= 0 && dup2(pass_fd, 3) < 0)
            _exit(126);
        for (int fd = pass_fd >= 0 ? 4 : 3; fd < 1024; fd++)
            close(fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid > 0;
}

bool wait_for_child(child_process &child, int milliseconds)
{
    if (child.pid < 0)
        return true;
    for (int waited = 0;; waited += 10) {
        if (peek_exited(child.pid, child.wait_status))
            return true;
        if (waited >= milliseconds)
            return false;
        usleep(10000);
    }
}

bool child_running(child_process &child)
{
    return !wait_for_child(child, 0);
}

void end_child(child_process &child)
{
    if (child.pid < 0)
        return;
    if (!peek_exited(child.pid, child.wait_status)) {
        // A display server removes its lock file when it is asked to go.
        kill(-child.pid, SIGTERM);
        wait_for_child(child, 2000);
    }
    kill(-child.pid, SIGKILL);
    int wait_status = 0;
    if (waitpid(child.pid, &wait_status, 0) == child.pid)
        child.wait_status = wait_status;
    forget_group(child.pid);
    child.pid = -1;
}

pid_t fork_child(child_process &child, const std::string &log_path, std::string &log)
{
    install_cleanup_handlers();
    pid_t parent = getpid();
    child = child_process();
    child.log_path = log_path;
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(125);
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS})
            std::signal(signal_number, SIG_DFL);
        int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 2);
        return 0;
    }
    if (pid < 0) {
        log = std::string("fork failed: ") + std::strerror(errno);
        return -1;
    }
    setpgid(pid, pid);
    child.pid = pid;
    remember_group(pid);
    return pid;
}

int pick_free_port()
{
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return 0;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(sock, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(sock);
    return port;
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

void remove_tree(const std::string &path)
{
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}
