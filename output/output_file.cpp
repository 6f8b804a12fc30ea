// SPDX-License-Identifier: MIT
#include "output/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/tables.h"
#include "output/display_text.h"

// Symbolic links followed at most this many times, as the kernel does.
constexpr int max_link_hops = 40;

// The temporary being written, for the signal handler to remove: its name is
// set before temporary_active, with the signals blocked.
static char temporary_name[4200];
static volatile std::sig_atomic_t temporary_active;
static bool handlers_installed;
static const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

static void remove_temporary_and_stop(int signal_number)
{
    if (temporary_active)
        unlink(temporary_name);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Installs the handler for each signal that is not ignored (a run under nohup
// keeps ignoring SIGHUP).
static void install_handlers()
{
    if (handlers_installed)
        return;
    handlers_installed = true;
    for (int signal_number : cleanup_signals) {
        struct sigaction old_action;
        if (sigaction(signal_number, nullptr, &old_action) != 0 || old_action.sa_handler == SIG_IGN)
            continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = remove_temporary_and_stop;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

static void block_signals(sigset_t &old_set)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : cleanup_signals)
        sigaddset(&set, signal_number);
    sigprocmask(SIG_BLOCK, &set, &old_set);
}

static bool fail(std::string &why, int error)
{
    why = std::strerror(error);
    return false;
}

void split_name(const std::string &name, std::string &folder, std::string &last)
{
    std::size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        last = name;
        return;
    }
    folder = slash == 0 ? "/" : name.substr(0, slash);
    last = name.substr(slash + 1);
}

// Follows symbolic links from name to the name of the file they end at, which
// need not exist. false (ELOOP) when there are too many.
static bool follow_links(const std::string &name, std::string &path, std::string &why)
{
    path = name;
    for (int hop = 0; hop < max_link_hops; hop++) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return true;
        std::vector<char> target(static_cast<std::size_t>(status.st_size) + 256);
        ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            return fail(why, errno);
        if (static_cast<std::size_t>(length) == target.size())
            return fail(why, ENAMETOOLONG);
        std::string next(target.data(), static_cast<std::size_t>(length));
        if (next.empty())
            return fail(why, ENOENT);
        if (next[0] != '/') {
            std::string folder, last;
            split_name(path, folder, last);
            next = folder + "/" + next;
        }
        path = next;
    }
    return fail(why, ELOOP);
}

// What a name leads to: a file that exists, or a last part in a folder.
struct file_identity {
    bool exists;
    bool folder_known;
    dev_t device;
    ino_t inode;
    std::string last; // for a file yet to be made
    std::string text; // the name followed, when nothing else is known
};

static file_identity identify(const char *name)
{
    file_identity id{false, false, 0, 0, "", name};
    // The kernel follows every link, those of /proc/self/fd to a pipe too.
    struct stat status;
    if (stat(name, &status) == 0) {
        id.exists = true;
        id.device = status.st_dev;
        id.inode = status.st_ino;
        return id;
    }
    std::string path, why;
    if (!follow_links(name, path, why))
        return id;
    id.text = path;
    if (stat(path.c_str(), &status) == 0) {
        id.exists = true;
        id.device = status.st_dev;
        id.inode = status.st_ino;
        return id;
    }
    std::string folder;
    split_name(path, folder, id.last);
    if (stat(folder.c_str(), &status) == 0) {
        id.folder_known = true;
        id.device = status.st_dev;
        id.inode = status.st_ino;
    }
    return id;
}

bool same_output_file(const char *a, const char *b)
{
    file_identity x = identify(a), y = identify(b);
    if (x.exists || y.exists)
        return x.exists && y.exists && x.device == y.device && x.inode == y.inode;
    if (x.folder_known && y.folder_known)
        return x.device == y.device && x.inode == y.inode && x.last == y.last;
    return x.text == y.text;
}

// Whether path is the file that standard output writes to.
static bool is_standard_output(const struct stat &status)
{
    struct stat out;
    return fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == status.st_dev &&
           out.st_ino == status.st_ino;
}

bool output_file_writable(const char *file_name, std::string &why)
{
    struct stat status;
    if (stat(file_name, &status) == 0 && !S_ISREG(status.st_mode)) {
        if (S_ISDIR(status.st_mode))
            return fail(why, EISDIR);
        if (is_standard_output(status) || euidaccess(file_name, W_OK) == 0)
            return true;
        return fail(why, errno);
    }
    std::string path;
    if (!follow_links(file_name, path, why))
        return false;
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return fail(why, EISDIR);
        if (euidaccess(path.c_str(), W_OK) != 0)
            return fail(why, errno);
        return true;
    }
    if (errno != ENOENT)
        return fail(why, errno);
    std::string folder, last;
    split_name(path, folder, last);
    if (last.empty())
        return fail(why, EISDIR);
    if (stat(folder.c_str(), &status) != 0)
        return fail(why, errno);
    if (!S_ISDIR(status.st_mode))
        return fail(why, ENOTDIR);
    if (euidaccess(folder.c_str(), W_OK | X_OK) != 0)
        return fail(why, errno);
    return true;
}

// Writes all of text to fd from its current place, through interruptions and
// short writes.
static bool write_all(int fd, const std::string &text, std::string &why)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail(why, errno);
        if (written == 0)
            return fail(why, EIO);
        done += static_cast<std::size_t>(written);
    }
    return true;
}

static bool close_checked(int fd, std::string &why)
{
    if (close(fd) != 0 && errno != EINTR)
        return fail(why, errno);
    return true;
}

// Standard output already goes to this file: the text follows what is
// printed, never over it.
static bool write_through_standard_output(const std::string &text, std::string &why)
{
    if (std::fflush(stdout) != 0)
        return fail(why, errno);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return fail(why, errno ? errno : EIO);
    return true;
}

// A device or a FIFO: written where it is.
static bool write_device(const std::string &path, const std::string &text, std::string &why)
{
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(why, errno);
    if (!write_all(fd, text, why)) {
        close(fd);
        return false;
    }
    return close_checked(fd, why);
}

// A regular file that is not replaced: overwritten from its start once the
// room for the new text is reserved, then cut to the new length.
static bool write_in_place(const std::string &path, const struct stat &status,
                           const std::string &text, std::string &why)
{
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(why, errno);
    off_t size = static_cast<off_t>(text.size());
    if (size > status.st_size) {
        int error = posix_fallocate(fd, 0, size);
        if (error != 0 && error != EOPNOTSUPP && error != EINVAL) {
            if (ftruncate(fd, status.st_size) != 0) {
                // The old length could not be set back; the reason given is the first.
            }
            close(fd);
            return fail(why, error);
        }
    }
    bool written = write_all(fd, text, why) && (ftruncate(fd, size) == 0 || fail(why, errno)) &&
                   (fsync(fd) == 0 || fail(why, errno));
    if (!written) {
        close(fd);
        return false;
    }
    return close_checked(fd, why);
}

// A name of 14 bytes in folder that no file has: ".mosaro-" and six letters
// or digits. The file is made for writing with mode 0666 less the umask, and
// its name is left in temporary_name for the signal handler; -1 when none can
// be made.
static int make_temporary(const std::string &folder, std::string &name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    if (folder.size() + 16 > sizeof temporary_name) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            for (unsigned char &r : random)
                r = static_cast<unsigned char>(std::rand());
        }
        name = folder + "/.mosaro-";
        for (unsigned char r : random)
            name += letters[r % (sizeof letters - 1)];
        sigset_t old_set;
        block_signals(old_set);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        int error = errno;
        if (fd >= 0) {
            std::memcpy(temporary_name, name.c_str(), name.size() + 1);
            temporary_active = 1;
        }
        sigprocmask(SIG_SETMASK, &old_set, nullptr);
        if (fd >= 0 || error != EEXIST) {
            errno = error;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

static void drop_temporary(const std::string &name)
{
    sigset_t old_set;
    block_signals(old_set);
    unlink(name.c_str());
    temporary_active = 0;
    sigprocmask(SIG_SETMASK, &old_set, nullptr);
}

// Gives the temporary the old file's owner and group where the process may,
// and its mode; the set-user-ID and set-group-ID bits only with the owner and
// group they were given for.
static bool take_old_attributes(int fd, const struct stat &status, std::string &why)
{
    mode_t mode = status.st_mode & 07777;
    if (fchown(fd, status.st_uid, status.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(S_ISUID);
        if (fchown(fd, static_cast<uid_t>(-1), status.st_gid) != 0)
            mode &= ~static_cast<mode_t>(S_ISGID);
    }
    if (fchmod(fd, mode) != 0)
        return fail(why, errno);
    return true;
}

static void sync_folder(const std::string &folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

bool write_whole_file(const char *file_name, const std::string &text, std::string &why)
{
    // Standard output, a device or a FIFO is opened by the name given, which
    // the kernel follows (to a pipe or a terminal as well).
    struct stat status;
    if (stat(file_name, &status) == 0) {
        if (is_standard_output(status))
            return write_through_standard_output(text, why);
        if (S_ISDIR(status.st_mode))
            return fail(why, EISDIR);
        if (!S_ISREG(status.st_mode))
            return write_device(file_name, text, why);
    }
    std::string path;
    if (!follow_links(file_name, path, why))
        return false;
    bool exists = stat(path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT)
        return fail(why, errno);
    if (exists && !S_ISREG(status.st_mode))
        return fail(why, exists && S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    if (exists && euidaccess(path.c_str(), W_OK) != 0)
        return fail(why, errno);
    if (exists && status.st_nlink > 1)
        return write_in_place(path, status, text, why);

    std::string folder, last, temporary;
    split_name(path, folder, last);
    if (last.empty())
        return fail(why, EISDIR);
    install_handlers();
    int fd = make_temporary(folder, temporary);
    if (fd < 0) {
        int error = errno;
        if (exists && (error == EACCES || error == EPERM))
            return write_in_place(path, status, text, why);
        return fail(why, error);
    }
    bool written = (!exists || take_old_attributes(fd, status, why)) && write_all(fd, text, why) &&
                   (fsync(fd) == 0 || fail(why, errno));
    std::string close_why;
    bool closed = close_checked(fd, close_why);
    if (written && !closed)
        why = close_why;
    if (!written || !closed) {
        drop_temporary(temporary);
        return false;
    }
    sigset_t old_set;
    block_signals(old_set);
    int renamed = rename(temporary.c_str(), path.c_str());
    int error = errno;
    if (renamed != 0)
        unlink(temporary.c_str());
    temporary_active = 0;
    sigprocmask(SIG_SETMASK, &old_set, nullptr);
    if (renamed != 0)
        return fail(why, error);
    sync_folder(folder);
    return true;
}

void write_output_file(const char *file_name, const std::string &text, int failure_status)
{
    std::string why;
    if (!write_whole_file(file_name, text, why))
        fatal(failure_status, "Error: could not write file %s: %s\n",
              display_text(file_name).c_str(), why.c_str());
}
