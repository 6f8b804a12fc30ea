// SPDX-License-Identifier: MIT
// The browsers, displays and drivers that a render starts: each runs
// in a process group of its own, so that it can be ended with every helper it
// started, and every group is ended when the process ends, whether it
// returns, fails, or is stopped by a signal.
#ifndef MOSARO_RENDER_PROCESSES_H
#define MOSARO_RENDER_PROCESSES_H

#include <string>
#include <sys/types.h>
#include <vector>

struct child_process {
    pid_t pid = -1;       // also the number of its process group; -1 when none runs
    std::string log_path; // where its standard output and standard error go
    bool reaped = false;
    int wait_status = 0; // as waitpid gives it, once reaped
};

// Starts arguments[0] with the other arguments, this process's environment with
// the entries of environment ("NAME=value") added or replaced, standard input
// from /dev/null and both output streams into log_path. When pass_fd is not
// -1 the child gets it as file descriptor 3. The child is killed when the
// thread that started it ends, so a driver must be ended by the thread that
// started it. Returns false, with the reason in log, when no process started.
bool start_child(const std::vector<std::string> &arguments,
                 const std::vector<std::string> &environment, const std::string &log_path,
                 child_process &child, std::string &log, int pass_fd = -1);

// Forks this process into a child of its own group, as start_child does, but
// without a new program: returns 0 in the child (standard input from
// /dev/null, standard error into log_path, the default action for every
// signal, killed when this process dies) and its number here, or -1 with
// the reason in log. The child ends with _exit or exit; neither touches the
// groups or folders of this process.
pid_t fork_child(child_process &child, const std::string &log_path, std::string &log);

// Waits up to milliseconds for the child to end by itself; true when it has
// ended (then child.wait_status holds how). The child's group stays alive.
bool wait_for_child(child_process &child, int milliseconds);

// True while the child itself has not ended.
bool child_running(child_process &child);

// Ends whatever is left of the child's process group (SIGTERM, a short grace,
// then SIGKILL) and reaps the child. Does nothing when no child runs.
void end_child(child_process &child);

// Sets up, once, what ends every process group of this process and removes
// its scratch folders when it exits or is ended by SIGTERM, SIGINT, SIGHUP,
// SIGQUIT or a crash (then it dies of the same signal). start_child and
// remember_scratch_folder call it.
void install_cleanup_handlers();

// A folder that goes with the process when it exits or is ended by a
// signal, until it is forgotten; false when too many are remembered.
bool remember_scratch_folder(const std::string &path);
void forget_scratch_folder(const std::string &path);

// A TCP port on 127.0.0.1 that nobody listened on a moment ago; 0 when none.
int pick_free_port();

// Removes a folder and everything in it; quiet when it does not exist.
void remove_tree(const std::string &path);

#endif
