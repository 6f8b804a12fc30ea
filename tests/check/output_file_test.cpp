// SPDX-License-Identifier: MIT
// How mosaro-check writes its files (-o, -w): one table of surroundings, each
// with its status, messages and the files afterwards (contents, mode, owner,
// links, no temporary left behind), some with a fault injected by the
// preloaded fault_injection.c or run as the unprivileged user nobody; then
// text from the author's inputs on the terminal and in -w's comments, the
// limits on reading a slice file, and the overlay's cap on what it draws.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/harness.h"

namespace
{

// Tests a command-line program from outside: it runs in a forked child with a chosen environment,
// user and standard output, and its exit status, both streams and the files it leaves are compared
// with what is expected. A table row goes through a fixed path: a fresh folder, a run without
// output files whose report is kept in current_report, the row's prepare step, the real run under
// umask 027, the comparisons, the row's after step and a search for leftovers. The report has to
// be taken before prepare, which may rewrite the inputs. The single tests at the end share the
// folder and the runner but bring their own slice files.
constexpr uid_t nobody = 65534;
// Plain numbers, so that no user database is needed: the same constants serve to give files away,
// to switch the child's identity and to compare st_uid and st_gid afterwards.
constexpr gid_t nogroup = 65534;

// Both ends of a coordinate range count, so columns 0 to 9 and 10 to 19 with rows 0 to 9 cover the
// 20 x 10 picture of make_case_folder without gap or overlap. The link on the first slice is
// optional, as the second line shows.
const std::string slices = "0 0 9 9 a.html\n10 0 19 9\n";
const std::string old_text = "old\n";

// The table fills this by position, as in {true, "", EIO, ""}, so a field added or moved here
// changes the meaning of those rows. With {} the defaults hold: the caller's own user, no fault,
// output captured.
struct run_setting {
    bool as_nobody = false;
    std::string fault;      // MOSARO_FAULT_OUTPUT, empty for none
    // Handed to the child just when fault is set; rows without a fault can therefore put any value
    // here.
    int fault_errno = EIO;
    std::string stdout_to; // a file in the folder that standard output goes to
};

// Runs mosaro-check in dir as run_program does, with the settings.
run_result run_check(const std::string &dir, const std::vector<std::string> &arguments,
                     const run_setting &setting)
{
    std::string binary = mosaro_check_binary();
    std::vector<std::string> words = {binary};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv holds pointers into the strings of words, so words must be complete before this loop: a
    // later insertion could move the strings and leave the pointers dangling. The variables below
    // follow the same order for the same reason.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    // The inherited environment is copied without the variables set below. Otherwise a fault left
    // over from outside would reach a run that asks for none, or two entries of one name would
    // leave it open which of them counts.
    for (char **entry = environ; *entry; entry++) {
        std::string variable = *entry;
        if (variable.rfind("LD_PRELOAD=", 0) != 0 && variable.rfind("ASAN_OPTIONS=", 0) != 0 &&
            variable.rfind("MOSARO_FAULT_", 0) != 0)
            variables.push_back(variable);
    }
    // Options already set are kept and extended: "a=1" becomes "a=1:verify_asan_link_order=0",
    // while an unset or empty value gives the new option alone, without a leading colon.
    // AddressSanitizer would otherwise refuse to start when a preloaded library comes ahead of its
    // runtime.
    const char *asan = std::getenv("ASAN_OPTIONS");
    variables.push_back("ASAN_OPTIONS=" + std::string(asan && asan[0] ? asan : "") +
                        (asan && asan[0] ? ":" : "") + "verify_asan_link_order=0");
    if (!setting.fault.empty()) {
        // The macro has to expand to a string literal, since it is joined to the text before it at
        // compile time.
        variables.push_back("LD_PRELOAD=" MOSARO_FAULT_INJECTION);
        variables.push_back("MOSARO_FAULT_OUTPUT=" + setting.fault);
        variables.push_back("MOSARO_FAULT_ERRNO=" + std::to_string(setting.fault_errno));
    }
    std::vector<char *> environment;
    for (std::string &variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    // Captured output goes to /tmp and not into dir, where it would mix with the files under test.
    // The process id keeps test processes running side by side apart; within one process the runs
    // follow one another and reuse the names. With stdout_to the file stays in the folder for the
    // row's after step to read.
    std::string out_path = setting.stdout_to.empty() ? "/tmp/.mosaro-test-out-" + std::to_string(getpid())
                                                     : dir + "/" + setting.stdout_to;
    std::string err_path = "/tmp/.mosaro-test-err-" + std::to_string(getpid());
    pid_t child = fork();
    if (child == 0) {
        // Opened before the change of user, so that nobody needs no right to create these files.
        // The run's umask applies to them too.
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // The codes 124 to 127 tell a failed set-up from a status of the program itself. _exit
        // leaves out the exit handlers and the stdio buffers copied from the test process, whose
        // text would otherwise be written twice.
        if (out < 0 || err < 0)
            _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        // The user id goes last: once root is given up, neither the group list nor the group can
        // be changed. Clearing the list matters because root's supplementary groups would survive
        // setuid and could still open doors that nobody does not have.
        if (setting.as_nobody &&
            (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0))
            _exit(124);
        // Done as the final user, so a folder that nobody cannot enter shows up as 125. The
        // relative names in the arguments are resolved from here.
        if (chdir(dir.c_str()) != 0)
            _exit(125);
        execve(binary.c_str(), argv.data(), environment.data());
        _exit(127);
    }
    int wait_status = 0;
    // Waiting before reading cannot lock up, because the child writes to files and not to pipes
    // that could fill.
    waitpid(child, &wait_status, 0);
    run_result result;
    result.signalled = WIFSIGNALED(wait_status);
    // A death by signal is folded into the status as a shell does it: SIGTERM, 15, gives 143. The
    // field signalled keeps it apart from a program that exits with 143 by itself.
    result.status = result.signalled ? 128 + WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
    // Left empty when the output went to a file in the folder, which is why such rows expect ""
    // and look into that file in their after step.
    result.out = setting.stdout_to.empty() ? read_file(out_path) : "";
    result.err = read_file(err_path);
    if (setting.stdout_to.empty())
        unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
}

// The names in folder (and in its folders) that a temporary would have.
std::vector<std::string> temporaries(const std::string &folder)
{
    std::vector<std::string> found;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return found;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Without this the recursion below would enter the same folder again and again.
        if (name == "." || name == "..")
            continue;
        // Three shapes count: the program's own prefix, a mkstemp template whose ending was not
        // filled in, and anything that goes on after "svg.". A finished "o.svg" does not match,
        // since no dot follows its svg, while "o.svg.a1b2" does.
        if (name.rfind(".mosaro-", 0) == 0 || name.find(".XXXXXX") != std::string::npos ||
            name.find("svg.") != std::string::npos)
            found.push_back(folder + "/" + name);
        struct stat status;
        // lstat and not stat, so that a symbolic link to a folder is not entered; the search stays
        // inside the tree and cannot run in a circle.
        if (lstat((folder + "/" + name).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            for (const std::string &inner : temporaries(folder + "/" + name))
                found.push_back(inner);
    }
    closedir(dir);
    return found;
}

// Looks at both ends, so a text that was cut short, or has something else before it, fails; the
// middle is not parsed. The size is tested first because size() - 7 on a shorter text would wrap
// round to a huge position, on which compare throws.
bool is_whole_svg(const std::string &text)
{
    return text.rfind("<?xml version=\"1.0\"", 0) == 0 && text.size() > 7 &&
           text.compare(text.size() - 7, 7, "</svg>\n") == 0;
}

// Follows symbolic links; a case that asks about the link itself calls lstat. If stat fails, the
// failure is recorded with the path and the caller goes on with zeros instead of undefined values.
struct stat status_of(const std::string &path)
{
    struct stat status;
    std::memset(&status, 0, sizeof status);
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

// A folder for one case: pic.jpg (20 x 10), s.txt, an empty folder, and the run's umask 027, so
// that a new file's mode (0640) is told from a kept one.
std::string make_case_folder()
{
    std::string dir = make_temp_dir();
    // Other users must be able to enter for the runs as nobody, whatever mode the folder was made
    // with.
    chmod(dir.c_str(), 0755);
    write_jpeg(dir + "/pic.jpg", make_block_picture(20, 10, 4));
    write_file(dir + "/s.txt", slices);
    mkdir((dir + "/folder").c_str(), 0755);
    return dir;
}

// Filled by position in the table. prepare is called without a test for null, so rows that need
// nothing pass the function nothing; after may be nullptr. An out that starts with the text of
// joins has that part replaced by the real report before the comparison.
struct output_case {
    std::string name;
    // Makes the surroundings in dir; returns why the case is skipped, or "".
    std::function<std::string(const std::string &dir)> prepare;
    std::vector<std::string> arguments; // after -i pic.jpg -c s.txt
    run_setting setting;
    int status;
    std::string out; // "*" for any
    std::string err;
    // Checks the files afterwards.
    std::function<void(const std::string &dir, const run_result &result)> after;
};

// googletest finds this by the type of its argument and names a failing case by it, instead of
// dumping the bytes of the struct.
void PrintTo(const output_case &c, std::ostream *out)
{
    *out << c.name;
}

// A prepare step for rows that use the folder as it comes; the empty text means that the case is
// not skipped.
std::string nothing(const std::string &)
{
    return "";
}

// Makes the file whose survival or replacement a row checks. The mode is set with chmod because
// the mode at creation would be cut by the umask. Giving it to another owner takes root, so for an
// ordinary user rows with owner 0 or nobody end as skipped, not failed.
std::string old_file(const std::string &dir, const std::string &name, mode_t mode, uid_t owner,
                     gid_t group)
{
    write_file(dir + "/" + name, old_text);
    chmod((dir + "/" + name).c_str(), mode);
    if (chown((dir + "/" + name).c_str(), owner, group) != 0)
        return "this user cannot give a file to nobody";
    return "";
}

// Returns the reason for skipping, or "" for root, so that a prepare step can pass the result
// straight on.
std::string need_root()
{
    return geteuid() == 0 ? "" : "the case needs root, to give files to nobody and run as nobody";
}

// A folder owned by nobody, for the cases that run as nobody.
std::string nobody_folder(const std::string &dir)
{
    // The first reason found is returned and stops the rest. The slice file changes hands along
    // with the folder, since it was made by the user running the tests.
    std::string why = need_root();
    if (!why.empty())
        return why;
    if (chown(dir.c_str(), nobody, nogroup) != 0 || chown((dir + "/s.txt").c_str(), nobody, nogroup) != 0)
        return "cannot give the folder to nobody";
    // nobody must reach the folder and the program.
    return nobody_cannot_reach({dir, mosaro_check_binary()});
}

// The report of the fixture, as the table writes it: its lines in a case's
// expected output stand for the report that the run in the case's own folder
// gives without -o or -w (current_report), whatever its wording.
const std::string joins = "joins up\n";
// Global so that the after steps, lambdas without captures, can read it. It is set anew for each
// row, before prepare.
std::string current_report;

// Compares contents alone. It is the check for failed runs: an output that cannot be completed
// must leave the earlier file readable as it was.
void kept_old(const std::string &dir, const std::string &name)
{
    EXPECT_EQ(read_file(dir + "/" + name), old_text) << name;
}

// Mounts a tmpfs of 16 KiB at dir/small in a mount namespace of this test
// process (which its runs share) and fills it; returns why not, or "".
std::string full_small_tmpfs(const std::string &dir)
{
    std::string small = dir + "/small";
    mkdir(small.c_str(), 0755);
    // The order matters: first a namespace of its own, then all mounts made private, and only then
    // the tmpfs. Without the second step the new mount could spread to the system outside. The
    // first failure ends the chain and the case is skipped, as happens without the privilege to
    // mount.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("mosaro-small", small.c_str(), "tmpfs", 0, "size=16k") != 0)
        return "no small tmpfs can be mounted here (see the injected ENOSPC cases)";
    // Written while there is still room; the filler then takes the rest.
    write_file(small + "/o.svg", old_text);
    int fd = open((small + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    std::string block(1024, 'x');
    // Blocks of 1024 bytes until one no longer fits, then single bytes for what a partial write
    // left. A failing write returns -1 and ends its loop.
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
    return "";
}

// The rows are built before a test has run, so no report is known yet: they carry joins in its
// place, and after steps that need the real text read current_report when they are called.
std::vector<output_case> output_cases()
{
    std::vector<output_case> cases;
    cases.push_back({"a new file gets 0666 less the umask", nothing, {"-o", "o.svg"}, {}, 0, joins,
                     "", [](const std::string &dir, const run_result &) {
                         EXPECT_TRUE(is_whole_svg(read_file(dir + "/o.svg")));
                         // The mask drops the file type from st_mode and keeps the permission,
                         // set-id and sticky bits. 0666 without the bits of 027 is 0640.
                         EXPECT_EQ(status_of(dir + "/o.svg").st_mode & 07777, 0640u);
                     }});
    cases.push_back({"an existing file keeps its mode 0600 and its owner and group",
                     [](const std::string &dir) {
                         std::string why = need_root();
                         return why.empty() ? old_file(dir, "o.svg", 0600, nobody, nogroup) : why;
                     },
                     {"-o", "o.svg"}, {}, 0, joins, "",
                     [](const std::string &dir, const run_result &) {
                         struct stat s = status_of(dir + "/o.svg");
                         EXPECT_TRUE(is_whole_svg(read_file(dir + "/o.svg")));
                         // 0600 can be told from the 0640 a new file would get, and the owner from
                         // the root user who runs the program, so neither can come out right by
                         // chance.
                         EXPECT_EQ(s.st_mode & 07777, 0600u);
                         EXPECT_EQ(s.st_uid, nobody);
                         EXPECT_EQ(s.st_gid, nogroup);
                     }});
    cases.push_back({"as nobody, a file of another group keeps its mode; the group becomes nobody's",
                     [](const std::string &dir) {
                         std::string why = nobody_folder(dir);
                         // Group 0 is one that nobody does not belong to once run_check has
                         // cleared the group list, so the system does not let the run hand a new
                         // file to it. The expected group is therefore nogroup, while the mode
                         // 0664 must survive the change.
                         return why.empty() ? old_file(dir, "o.svg", 0664, nobody, 0) : why;
                     },
                     {"-o", "o.svg"}, {true, "", EIO, ""}, 0, joins, "",
                     [](const std::string &dir, const run_result &) {
                         struct stat s = status_of(dir + "/o.svg");
                         EXPECT_TRUE(is_whole_svg(read_file(dir + "/o.svg")));
                         EXPECT_EQ(s.st_mode & 07777, 0664u);
                         EXPECT_EQ(s.st_uid, nobody);
                         EXPECT_EQ(s.st_gid, nogroup);
                     }});
    cases.push_back({"a file with a second hard link is written in place: both names see it",
                     [](const std::string &dir) {
                         write_file(dir + "/o.svg", old_text);
                         return link((dir + "/o.svg").c_str(), (dir + "/other.svg").c_str()) == 0
                                    ? ""
                                    : "no hard link here";
                     },
                     {"-o", "o.svg"}, {}, 0, joins, "",
                     [](const std::string &dir, const run_result &) {
                         EXPECT_TRUE(is_whole_svg(read_file(dir + "/other.svg")));
                         // Renaming a new file over o.svg would give it another inode and leave
                         // other.svg with the old text and a link count of 1. Equal inodes and a
                         // count of 2 rule that out.
                         EXPECT_EQ(status_of(dir + "/o.svg").st_ino,
                                   status_of(dir + "/other.svg").st_ino);
                         EXPECT_EQ(status_of(dir + "/o.svg").st_nlink, 2u);
                     }});
    cases.push_back({"a symbolic link to a file elsewhere stays a link; its target is replaced",
                     [](const std::string &dir) {
                         mkdir((dir + "/elsewhere").c_str(), 0755);
                         write_file(dir + "/elsewhere/target.svg", old_text);
                         return symlink("elsewhere/target.svg", (dir + "/o.svg").c_str()) == 0
                                    ? ""
                                    : "no symbolic link here";
                     },
                     {"-o", "o.svg"}, {}, 0, joins, "",
                     [](const std::string &dir, const run_result &) {
                         struct stat s;
                         // lstat looks at the link itself; stat would follow it and report a
                         // regular file even where the link is intact.
                         ASSERT_EQ(lstat((dir + "/o.svg").c_str(), &s), 0);
                         EXPECT_TRUE(S_ISLNK(s.st_mode));
                         EXPECT_TRUE(is_whole_svg(read_file(dir + "/elsewhere/target.svg")));
                     }});
    cases.push_back({"a symbolic link to a file not yet there makes it in the link's folder",
                     [](const std::string &dir) {
                         mkdir((dir + "/elsewhere").c_str(), 0755);
                         return symlink("elsewhere/new.svg", (dir + "/o.svg").c_str()) == 0
                                    ? ""
                                    : "no symbolic link here";
                     },
                     {"-o", "o.svg"}, {}, 0, joins, "",
                     [](const std::string &dir, const run_result &) {
                         EXPECT_TRUE(is_whole_svg(read_file(dir + "/elsewhere/new.svg")));
                     }});
    cases.push_back({"as nobody, a writable file in a folder that is not writable is written in place",
                     [](const std::string &dir) {
                         std::string why = nobody_folder(dir);
                         if (!why.empty())
                             return why;
                         mkdir((dir + "/locked").c_str(), 0755);
                         why = old_file(dir, "locked/o.svg", 0644, nobody, nogroup);
                         // The folder is closed after the file is in it. nobody may then open the
                         // file for writing but cannot create or rename anything beside it, which
                         // leaves writing in place as the one way to succeed.
                         chmod((dir + "/locked").c_str(), 0555);
                         return why;
                     },
                     {"-o", "locked/o.svg"}, {true, "", EIO, ""}, 0, joins, "",
                     [](const std::string &dir, const run_result &) {
                         EXPECT_TRUE(is_whole_svg(read_file(dir + "/locked/o.svg")));
                     }});
    cases.push_back({"as nobody, a new file in a folder that is not writable is refused first",
                     [](const std::string &dir) {
                         std::string why = nobody_folder(dir);
                         mkdir((dir + "/locked").c_str(), 0555);
                         return why;
                     },
                     {"-w", "fixed.txt", "-o", "locked/o.svg"}, {true, "", EIO, ""}, 2, joins,
                     "Error: could not write file locked/o.svg: Permission denied\n",
                     [](const std::string &dir, const run_result &) {
                         // fixed.txt could have been written, and -w comes first on the command
                         // line. That it is absent shows that both targets are tested before
                         // either is written. The report on standard output still appears.
                         EXPECT_FALSE(file_exists(dir + "/fixed.txt"));
                         EXPECT_FALSE(file_exists(dir + "/locked/o.svg"));
                     }});
    cases.push_back({"as nobody, one's own 0444 file is refused, as cp refuses it, before any file",
                     [](const std::string &dir) {
                         std::string why = nobody_folder(dir);
                         // nobody owns the folder, so the system would permit a new file to be
                         // renamed over this one. The refusal has to come from a test of the
                         // file's own write permission.
                         return why.empty() ? old_file(dir, "o.svg", 0444, nobody, nogroup) : why;
                     },
                     {"-o", "new.svg", "-w", "o.svg"}, {true, "", EIO, ""}, 2, joins,
                     "Error: could not write file o.svg: Permission denied\n",
                     [](const std::string &dir, const run_result &) {
                         kept_old(dir, "o.svg");
                         EXPECT_FALSE(file_exists(dir + "/new.svg"));
                     }});
    cases.push_back({"as root, a 0444 file is replaced and stays 0444, as cp does",
                     [](const std::string &dir) {
                         std::string why = need_root();
                         // Root may write to a file whatever its permission bits say, so the same
                         // mode that stops nobody does not stop this run.
                         return why.empty() ? old_file(dir, "o.svg", 0444, 0, 0) : why;
                     },
                     {"-o", "o.svg"}, {}, 0, joins, "",
                     [](const std::string &dir, const run_result &) {
                         EXPECT_TRUE(is_whole_svg(read_file(dir + "/o.svg")));
                         EXPECT_EQ(status_of(dir + "/o.svg").st_mode & 07777, 0444u);
                     }});
    cases.push_back({"/dev/stdout with standard output redirected to a file: after the report",
                     nothing, {"-o", "/dev/stdout"}, {false, "", 0, "out.txt"}, 0, "", "",
                     [](const std::string &dir, const run_result &) {
                         std::string text = read_file(dir + "/out.txt");
                         // An assertion and not an expectation, because substr below throws when
                         // the text is shorter than the report. What follows the report must be a
                         // whole picture, so neither has overwritten the other.
                         ASSERT_EQ(text.rfind(current_report, 0), 0u) << text.substr(0, 80);
                         EXPECT_TRUE(is_whole_svg(text.substr(current_report.size())));
                     }});
    cases.push_back({"the very file standard output is redirected to: after the report", nothing,
                     {"-w", "out.txt"}, {false, "", 0, "out.txt"}, 0, "", "",
                     [](const std::string &dir, const run_result &) {
                         std::string text = read_file(dir + "/out.txt");
                         // Here the output is named by its path while standard output is already
                         // open on it. Truncating or replacing the file would lose the report, so
                         // report, slice file and the closing "wrote" line all have to be found in
                         // the one file.
                         EXPECT_EQ(text.rfind(current_report + "# Written by mosaro-check from s.txt",
                                              0),
                                   0u)
                             << text;
                         EXPECT_NE(text.find("wrote out.txt: 2 slices in 1 band"),
                                   std::string::npos);
                     }});
    // Writing to this Linux device fails with ENOSPC, so a full disk can be tried without any
    // privilege. No file is left to look at, hence the nullptr.
    cases.push_back({"/dev/full", nothing, {"-o", "/dev/full"}, {}, 2, joins,
                     "Error: could not write file /dev/full: No space left on device\n", nullptr});
    cases.push_back({"a full small tmpfs", full_small_tmpfs, {"-o", "small/o.svg"}, {}, 2, joins,
                     "Error: could not write file small/o.svg: No space left on device\n",
                     [](const std::string &dir, const run_result &) {
                         kept_old(dir, "small/o.svg");
                     }});
    struct fault {
        const char *call;
        int error;
        const char *reason;
    };
    // A failure may show up as late as fsync or close, when the write calls have succeeded, so the
    // old file may be given up only after both. After an error on o.svg the second output,
    // fixed.txt, must not appear either.
    for (const fault &f : {fault{"write", ENOSPC, "No space left on device"},
                           fault{"write", EIO, "Input/output error"},
                           fault{"fsync", ENOSPC, "No space left on device"},
                           fault{"fsync", EIO, "Input/output error"},
                           fault{"close", EIO, "Input/output error"}}) {
        cases.push_back({std::string(f.reason) + " injected at the " + f.call,
                         [](const std::string &dir) { return old_file(dir, "o.svg", 0644, 0, 0); },
                         {"-o", "o.svg", "-w", "fixed.txt"}, {false, f.call, f.error, ""}, 2,
                         joins, std::string("Error: could not write file o.svg: ") + f.reason + "\n",
                         [](const std::string &dir, const run_result &) {
                             kept_old(dir, "o.svg");
                             EXPECT_FALSE(file_exists(dir + "/fixed.txt"));
                         }});
    }
    // The report is still in the buffer of standard output (a file) when the
    // signal ends the run.
    const std::pair<const char *, int> signals[] = {
        {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto &[signal_name, signal_number] : signals) {
        // The fault is named in lower case, so "SIGTERM" becomes "sigterm". The cast to unsigned
        // char is needed because tolower is undefined for negative values other than EOF.
        std::string fault = signal_name;
        for (char &c : fault)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        cases.push_back({std::string(signal_name) + " in the middle of the write",
                         [](const std::string &dir) { return old_file(dir, "o.svg", 0644, 0, 0); },
                         {"-o", "o.svg"}, {false, fault, 0, ""}, 128 + signal_number, "", "",
                         [](const std::string &dir, const run_result &result) {
                             // Tells a real death by signal from an ordinary exit with the same
                             // number. The test's later search for temporaries shows that the
                             // unfinished file was removed on the way out.
                             EXPECT_TRUE(result.signalled);
                             kept_old(dir, "o.svg");
                         }});
    }
    // 246 letters and ".txt" make 250 bytes, close to the 255 that Linux file systems commonly
    // allow for a name. A temporary named by adding more than five bytes to it could not be
    // created.
    cases.push_back({"a name of 250 bytes", nothing, {"-w", std::string(246, 'n') + ".txt"}, {}, 0,
                     "joins up\nwrote " + std::string(246, 'n') +
                         ".txt: 2 slices in 1 band, 0 cuts moved: joins up\n",
                     "", [](const std::string &dir, const run_result &) {
                         EXPECT_TRUE(file_exists(dir + "/" + std::string(246, 'n') + ".txt"));
                     }});
    // Neither file exists, so inodes cannot be compared and the names themselves have to be
    // resolved. The empty expected output shows that the clash is found before the report.
    cases.push_back({"two names for one file not yet there", nothing,
                     {"-o", "new.svg", "-w", "folder/../new.svg"}, {}, 2, "",
                     "mosaro-check: -o and -w name the same file\n",
                     [](const std::string &dir, const run_result &) {
                         EXPECT_FALSE(file_exists(dir + "/new.svg"));
                     }});
    cases.push_back({"a symbolic link and the name it leads to, neither there yet",
                     [](const std::string &dir) {
                         return symlink("new.svg", (dir + "/link.svg").c_str()) == 0 ? ""
                                                                                     : "no link";
                     },
                     {"-o", "link.svg", "-w", "./new.svg"}, {}, 2, "",
                     "mosaro-check: -o and -w name the same file\n",
                     [](const std::string &dir, const run_result &) {
                         EXPECT_FALSE(file_exists(dir + "/new.svg"));
                     }});
    cases.push_back({"/dev/stdout for both", nothing, {"-o", "/dev/stdout", "-w", "/proc/self/fd/1"},
                     {}, 2, "", "mosaro-check: -o and -w name the same file\n", nullptr});
    // A line feed is byte 10, octal 012, and is shown as \012 so that the message stays on one
    // line. The file on disk keeps the raw byte in its name.
    cases.push_back({"a name with a line feed, shown escaped", nothing, {"-w", "fi\nxed.txt"}, {},
                     0, "joins up\nwrote fi\\012xed.txt: 2 slices in 1 band, 0 cuts moved: joins up\n",
                     "", [](const std::string &dir, const run_result &) {
                         EXPECT_TRUE(file_exists(dir + "/fi\nxed.txt"));
                     }});
    cases.push_back({"a -w that cannot be made leaves -o's old file alone",
                     [](const std::string &dir) {
                         // Thirty thin rows under thirty thin columns need far
                         // more than 1000 slices.
                         std::string text;
                         for (int k = 0; k < 30; k++)
                             text += "0 " + std::to_string(10 * k) + " 299 " +
                                     std::to_string(10 * k + 3) + "\n";
                         // Columns 0 to 4, 10 to 14 and so on leave 30 gaps across the width of
                         // 300, so the 30 rows show through in 900 separate pieces, with as many
                         // empty areas between them.
                         for (int k = 0; k < 30; k++)
                             text += std::to_string(10 * k) + " 0 " + std::to_string(10 * k + 4) +
                                     " 299 x.html\n";
                         // This replaces the inputs from which current_report was already taken,
                         // so that report no longer fits the run. The row therefore accepts any
                         // output and looks for one phrase in the messages.
                         write_file(dir + "/s.txt", text);
                         write_jpeg(dir + "/pic.jpg", make_block_picture(300, 300, 4));
                         return old_file(dir, "o.svg", 0644, 0, 0);
                     },
                     {"-o", "o.svg", "-w", "fixed.txt"}, {}, 2, "*", "*",
                     [](const std::string &dir, const run_result &result) {
                         kept_old(dir, "o.svg");
                         EXPECT_FALSE(file_exists(dir + "/fixed.txt"));
                         EXPECT_NE(result.err.find("mosaro-check: fixed.txt not written: "),
                                   std::string::npos)
                             << result.err;
                     }});
    return cases;
}

class output_file : public ::testing::TestWithParam<output_case>
{
};

// Prepare follows the plain run because it may change the inputs, and a skip returns before the
// real run. The comparisons go on after a failure, so one run shows everything that differs.
TEST_P(output_file, ends_with_its_status_messages_and_files)
{
    const output_case &c = GetParam();
    std::string dir = make_case_folder();
    current_report = run_check(dir, {"-i", "pic.jpg", "-c", "s.txt"}, run_setting{}).out;
    std::string skip = c.prepare(dir);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::vector<std::string> arguments = {"-i", "pic.jpg", "-c", "s.txt"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // Set just around the run: the child inherits it through fork and exec, while the files made
    // by the fixture and by later cases keep the usual mask.
    mode_t mask = umask(027);
    run_result result = run_check(dir, arguments, c.setting);
    umask(mask);
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.out != "*") {
        std::string expected = c.out;
        if (expected.rfind(joins, 0) == 0)
            expected = current_report + expected.substr(joins.size());
        EXPECT_EQ(result.out, expected);
    }
    if (c.err != "*") {
        EXPECT_EQ(result.err, c.err);
    }
    if (c.after)
        c.after(dir, result);
    // Asked of failed and interrupted runs as well as good ones, and before the unmount below, so
    // that the small file system is searched too.
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    // Tied to the row by its name: whoever renames the row must change this text too, or the mount
    // stays for the cases that follow in this process.
    if (c.name == "a full small tmpfs")
        umount((dir + "/small").c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, output_file, ::testing::ValuesIn(output_cases()),
                         [](const ::testing::TestParamInfo<output_case> &info) {
                             // googletest accepts letters, digits and underscores in a test name
                             // and wants it unique. "/dev/full" becomes "_dev_full_12"; the index
                             // separates names that turn out alike, and it shifts when a row is
                             // inserted earlier.
                             std::string name;
                             for (char p : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(p)) ? p : '_';
                             return name + "_" + std::to_string(info.index);
                         });

} // namespace

namespace
{

// For tests that need no fault and no other user; the umask stays that of the test process.
run_result run_plain(const std::string &dir, const std::vector<std::string> &arguments)
{
    return run_check(dir, arguments, run_setting{});
}

// A link that would set a terminal's title and clear its screen, with bytes
// that are no UTF-8: the change lines show it escaped, and nothing of it
// reaches the terminal as it is.
TEST(output_text, a_link_in_a_change_line_reaches_the_terminal_escaped)
{
    std::string dir = make_case_folder();
    // X2 199 and Y2 49 lie outside the 20 x 10 picture and are brought back to 19 and 9. That
    // correction is what makes the program print a change line containing the link.
    write_file(dir + "/s.txt", "0 0 199 49 \033]0;owned\007\033[2J\xff\xfe\n");
    run_result result = run_plain(dir, {"-i", "pic.jpg", "-c", "s.txt", "-w", "fixed.txt"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Control bytes are shown as three octal digits and bytes that are no UTF-8 as \x with two
    // hexadecimal digits, while printable characters stay as they are.
    const std::string shown = "(link \"\\033]0;owned\\007\\033[2J\\xff\\xfe\")";
    EXPECT_NE(result.out.find("line 1, slice 1 " + shown + ": X2 199 lies beyond the picture: made 19"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find('\033'), std::string::npos);
    EXPECT_EQ(result.out.find('\xff'), std::string::npos);
    // The file itself keeps the link's bytes: mosaro puts them into the page.
    EXPECT_NE(read_file(dir + "/fixed.txt").find("0 0 19 9 \033]0;owned\007\033[2J\xff\xfe\n"),
              std::string::npos);
}

// The names in -w's first comment: escaped, and cut so that the comment stays
// one line that the reader takes whole, never a slice of its own.
TEST(output_text, names_in_the_written_comment_stay_on_one_line)
{
    std::string dir = make_case_folder();
    std::string deep = "folder";
    // Twelve folders are made: 6 + 12 x 101 = 1218 bytes. No single name exceeds 100 bytes, so the
    // system accepts the path although it is longer than a comment line may be. Parents come
    // first, as mkdir makes one level at a time.
    while (deep.size() < 1200) {
        deep += "/" + std::string(100, 'd');
        mkdir((dir + "/" + deep).c_str(), 0755);
    }
    // Copied unescaped into the comment, the part after the line feed would start a line of its
    // own and read as a slice from 1 1 to 5 5.
    std::string slice_name = deep + "/s\n1 1 5 5 x.txt";
    write_file(dir + "/" + slice_name, slices);
    run_result result = run_plain(dir, {"-i", "pic.jpg", "-c", slice_name, "-w", "fixed.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string text = read_file(dir + "/fixed.txt");
    std::string first = text.substr(0, text.find('\n') + 1);
    EXPECT_LE(first.size(), 1022u);
    EXPECT_EQ(first.rfind("# Written by mosaro-check from folder/ddd", 0), 0u) << first;
    // The dots mark where the name was cut; the picture, its size and the counts after it must not
    // be lost to a long name.
    EXPECT_NE(first.find("... for pic.jpg (20 x 10 pixels): 2 slices in 1 band"), std::string::npos)
        << first;
    // The real proof is reading the file back: the same report as for s.txt and no messages mean
    // that no part of the comment was taken for a slice.
    run_result reread = run_plain(dir, {"-i", "pic.jpg", "-c", "fixed.txt"});
    EXPECT_EQ(reread.status, 0);
    EXPECT_EQ(reread.out, run_plain(dir, {"-i", "pic.jpg", "-c", "s.txt"}).out);
    EXPECT_EQ(reread.err, "");

    write_file(dir + "/s\n1 1 5 5 x.txt", slices);
    result = run_plain(dir, {"-i", "pic.jpg", "-c", "s\n1 1 5 5 x.txt", "-w", "fixed.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    text = read_file(dir + "/fixed.txt");
    // Here the name is short enough to stand in full. The escape has a fixed three digits, so in
    // \0121 the last 1 belongs to the name.
    EXPECT_EQ(text.rfind("# Written by mosaro-check from s\\0121 1 5 5 x.txt for pic.jpg (20 x 10 "
                         "pixels): 2 slices in 1 band",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("\n1 1 5 5"), std::string::npos) << text;
}

// A slice file that never ends, or that holds no slice for a million lines, is
// not one: the run stops with status 2 after 20 messages and a count.
TEST(output_text, a_slice_file_without_end_is_read_no_further)
{
    std::string dir = make_case_folder();
    run_result zero = run_plain(dir, {"-i", "pic.jpg", "-c", "/dev/zero"});
    EXPECT_EQ(zero.status, 2);
    EXPECT_EQ(zero.out, "");
    std::string expected;
    // 65664 lines of 1022 bytes make 67108608 bytes, 256 below the limit, so that many lines are
    // judged. Twenty of them are written out and the other 65644 are counted.
    for (int line = 1; line <= 20; line++)
        expected += "Line " + std::to_string(line) + ": fewer than four coordinates, line skipped\n";
    // 64 MiB in lines of 1022 bytes: the 65 665th goes past.
    expected += "and 65644 more messages about lines of the slice-coordinate file\n"
                "Error: the slice-coordinate file /dev/zero goes on past 67108864 bytes: it is "
                "not read further\n";
    EXPECT_EQ(zero.err, expected);

    // One line above the limit. Empty lines bring no message of their own, so the error stands
    // alone.
    write_file(dir + "/empty-lines.txt", std::string(1000001, '\n'));
    run_result empty = run_plain(dir, {"-i", "pic.jpg", "-c", "empty-lines.txt"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "Error: the slice-coordinate file empty-lines.txt has more than 1000000 "
                         "lines that hold no slice: it is not read further\n");

    // Exactly at the limit, with the slices after it: a million such lines are still accepted, and
    // the report is the same as without them.
    write_file(dir + "/million.txt", std::string(1000000, '\n') + slices);
    run_result million = run_plain(dir, {"-i", "pic.jpg", "-c", "million.txt"});
    EXPECT_EQ(million.status, 0);
    EXPECT_EQ(million.out, run_plain(dir, {"-i", "pic.jpg", "-c", "s.txt"}).out);
}

// mosaro reads such a file as it always has: every message, to the end.
TEST(output_text, mosaro_itself_reads_without_those_limits)
{
    std::string dir = make_case_folder();
    std::string text;
    // Thirty messages and 1000001 empty lines exceed both limits of the checker, 20 and 1000000.
    // The slices stand at the very end, so the run succeeds only if the file is read through.
    for (int k = 0; k < 30; k++)
        text += "no coordinates here\n";
    write_file(dir + "/s.txt", text + std::string(1000001, '\n') + slices);
    run_result result =
        run_program(mosaro_binary(), dir, {"-i", "pic.jpg", "-c", "s.txt", "-p", "pg", "-q", "75"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string expected;
    for (int line = 1; line <= 30; line++)
        expected += "Line " + std::to_string(line) + ": fewer than four coordinates, line skipped\n";
    EXPECT_EQ(result.err, expected);
}

// The search moves on by one character after a match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count_of(const std::string &text, const std::string &part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

// 1000 slices that all overlap: 499 500 overlapping pairs, of which the check
// records 10 000 and the overlay draws 500, counting the rest.
TEST(output_text, the_overlay_draws_at_most_500_areas_of_a_kind)
{
    std::string dir = make_case_folder();
    std::string text;
    // The right edges run from 5 to 14 and repeat every ten slices, but all slices share columns 0
    // to 5 over the full height. Any two of them therefore overlap, which gives 1000 x 999 / 2
    // pairs.
    for (int k = 0; k < 1000; k++)
        text += "0 0 " + std::to_string(5 + k % 10) + " 9\n";
    write_file(dir + "/s.txt", text);
    run_result result = run_plain(dir, {"-i", "pic.jpg", "-c", "s.txt", "-o", "o.svg"});
    EXPECT_EQ(result.status, 1);
    std::string svg = read_file(dir + "/o.svg");
    EXPECT_TRUE(is_whole_svg(svg));
    EXPECT_EQ(count_of(svg, "<rect class=\"overlap\""), 500u);
    // The text counts from the 10000 recorded pairs, not from all that exist: 10000 - 500 = 9500.
    EXPECT_NE(svg.find("in two slices (the first 500 drawn, and 9500 more found)"), std::string::npos);
    EXPECT_LT(svg.size(), 2000000u);
}

} // namespace
