// SPDX-License-Identifier: MIT
// Writing the site folder whole, and refusing a folder of someone else's.
#include "page/site_folder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/tables.h"

const char manifest_file_name[] = ".mosaro-page";

// The manifest's first line; the names of the files follow, one a line.
static const char manifest_heading[] = "mosaro-page site folder";

// The run's one site folder.
static struct {
    std::string site;        // as given, without trailing '/'
    std::string work;        // the hidden work folder beside it
    std::string fresh;       // work/new, the new site folder
    bool site_exists = false;
    mode_t site_mode = 0;
    std::vector<std::string> files; // written into fresh, for the manifest
    int helper_pipe = -1;    // the helper removes work when this closes
    pid_t helper = -1;
} site_state;

[[noreturn]] static void refuse_folder(const char *why)
{
    fatal(exit_check_unusable, "mosaro-page: %s: %s\n", site_state.site.c_str(), why);
}

[[noreturn]] static void refuse_system(const char *what, const std::string &path)
{
    fatal(exit_check_unusable, "mosaro-page: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
}

// The folder's name without trailing slashes, and the folder it lies in.
static void split_site_path(const char *folder, std::string &parent, std::string &base)
{
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    site_state.site = path;
    std::size_t slash = path.rfind('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || base == "/" || base == "." || base == "..")
        refuse_folder("names no folder that can be replaced");
}

// The names that the manifest lists, or false when the file is no manifest.
static bool read_manifest(const std::string &path, std::set<std::string> &names)
{
    std::FILE *file = std::fopen(path.c_str(), "r");
    if (!file)
        return false;
    std::string text;
    char block[4096];
    std::size_t length;
    while ((length = std::fread(block, 1, sizeof block, file)) > 0 && text.size() < (1u << 20))
        text.append(block, length);
    bool read = !std::ferror(file);
    std::fclose(file);
    std::string heading = std::string(manifest_heading) + "\n";
    if (!read || text.compare(0, heading.size(), heading) != 0)
        return false;
    std::size_t at = heading.size();
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return false;
        names.insert(text.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

// Puts back an old folder that a two-step swap left aside in work, and
// removes work: what the helper does, here for a run that ended without it.
static void clean_work_folder(const std::string &work)
{
    std::string old = work + "/old";
    struct stat status;
    if (lstat(old.c_str(), &status) == 0 && lstat(site_state.site.c_str(), &status) != 0)
        rename(old.c_str(), site_state.site.c_str());
    nftw(work.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Work folders of earlier runs for the same folder whose helper is gone too
// (the whole process group killed, the machine stopped): each run holds a
// lock on its work folder until its helper ends, so one that can be locked
// is nobody's, and is cleaned up.
static void clean_earlier_work_folders(const std::string &parent, const std::string &prefix)
{
    DIR *dir = opendir(parent.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            stale.push_back((parent == "/" ? "" : parent) + "/" + name);
    }
    closedir(dir);
    for (const std::string &work : stale) {
        int fd = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            clean_work_folder(work);
        close(fd);
    }
}

void check_site_folder(const char *folder)
{
    std::string parent, base;
    split_site_path(folder, parent, base);
    clean_earlier_work_folders(parent, "." + base + ".mosaro-page-");
    struct stat status;
    if (lstat(site_state.site.c_str(), &status) != 0) {
        if (errno != ENOENT)
            refuse_system("cannot look at", site_state.site);
        return;
    }
    if (S_ISLNK(status.st_mode))
        refuse_folder("is a symbolic link; only a folder that mosaro-page wrote is replaced");
    if (!S_ISDIR(status.st_mode))
        refuse_folder("is not a folder; only a folder that mosaro-page wrote is replaced");
    site_state.site_exists = true;
    site_state.site_mode = status.st_mode & 07777;

    DIR *dir = opendir(site_state.site.c_str());
    if (!dir)
        refuse_system("cannot read the folder", site_state.site);
    std::vector<std::string> entries;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            entries.push_back(name);
    }
    closedir(dir);
    if (entries.empty())
        return;
    std::set<std::string> listed;
    if (!read_manifest(site_state.site + "/" + manifest_file_name, listed))
        refuse_folder("holds files that mosaro-page did not write (it has no manifest "
                      ".mosaro-page); it is left as it is");
    for (const std::string &name : entries) {
        if (name != manifest_file_name && listed.count(name) == 0)
            fatal(exit_check_unusable,
                  "mosaro-page: %s: holds %s, which mosaro-page did not write; the folder is "
                  "left as it is\n",
                  site_state.site.c_str(), name.c_str());
    }
}


// The helper: waits until the run closes its end of the pipe, or ends, then
// puts an old folder back that a two-step swap left aside, and removes the
// work folder. It ignores the signals of a terminal, which reach the whole
// process group, so that an interrupted run is cleaned up too.
[[noreturn]] static void run_helper(int pipe_end)
{
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    char byte;
    for (;;) {
        ssize_t got = read(pipe_end, &byte, 1);
        if (got > 0 || (got < 0 && errno == EINTR))
            continue;
        break;
    }
    clean_work_folder(site_state.work);
    _exit(0);
}

// At the end of any run that made a work folder: the helper is told to go
// on, and waited for, so that the work folder is gone when the run is over.
static void end_helper()
{
    if (site_state.helper_pipe >= 0)
        close(site_state.helper_pipe);
    site_state.helper_pipe = -1;
    if (site_state.helper > 0) {
        while (waitpid(site_state.helper, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    site_state.helper = -1;
}

void start_site_folder(const char *folder)
{
    std::string parent, base;
    split_site_path(folder, parent, base);
    std::string pattern = (parent == "/" ? "" : parent) + "/." + base + ".mosaro-page-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        refuse_system("cannot make a folder in", parent);
    site_state.work = name.data();
    site_state.fresh = site_state.work + "/new";
    // Held by this run and its helper (which shares the open file) until
    // both have ended.
    int lock = open(site_state.work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0 || flock(lock, LOCK_EX) != 0)
        refuse_system("cannot lock the folder", site_state.work);

    int ends[2];
    if (pipe(ends) != 0)
        refuse_system("cannot start the helper for", site_state.work);
    // Whatever stdio holds must not be written twice, by the helper too.
    std::fflush(nullptr);
    pid_t helper = fork();
    if (helper < 0)
        refuse_system("cannot start the helper for", site_state.work);
    if (helper == 0) {
        close(ends[1]);
        run_helper(ends[0]);
    }
    close(ends[0]);
    site_state.helper = helper;
    site_state.helper_pipe = ends[1];
    std::atexit(end_helper);

    if (mkdir(site_state.fresh.c_str(), 0777) != 0)
        refuse_system("cannot make the folder", site_state.fresh);
    if (site_state.site_exists && chmod(site_state.fresh.c_str(), site_state.site_mode) != 0)
        refuse_system("cannot set the mode of", site_state.fresh);
}

std::string site_file_path(const std::string &name)
{
    return site_state.fresh + "/" + name;
}

// Flushes a file or a folder to the disk.
static void sync_path(const std::string &path, int flags)
{
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0)
        refuse_system("could not flush", path);
    close(fd);
}

void keep_site_file(const std::string &name)
{
    site_state.files.push_back(name);
}

// Flushes every file of the new folder, and the folder, to the disk in one
// call for the whole file system: a flush for each file would wait for the
// disk once for each slice.
static void sync_fresh_folder()
{
    int fd = open(site_state.fresh.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || syncfs(fd) != 0)
        refuse_system("could not flush", site_state.fresh);
    close(fd);
}

void write_site_file(const std::string &name, const std::string &bytes)
{
    std::string path = site_file_path(name);
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        refuse_system("could not create", path);
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = std::fflush(file) == 0 && written;
    int error = errno;
    if (std::fclose(file) != 0 || !written) {
        if (written)
            error = errno;
        errno = error;
        refuse_system("could not write", path);
    }
    keep_site_file(name);
}

// Puts fresh in place of the old folder: one exchange where the file system
// has it, else the old folder aside into the work folder and fresh in its
// place (the helper puts the old one back if the run ends between the two).
static void swap_folders()
{
    const char *fresh = site_state.fresh.c_str();
    const char *site = site_state.site.c_str();
    unsigned flags = site_state.site_exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (renameat2(AT_FDCWD, fresh, AT_FDCWD, site, flags) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        refuse_system("could not put the new folder in place of", site_state.site);
    if (!site_state.site_exists) {
        if (rename(fresh, site) != 0)
            refuse_system("could not put the new folder in place of", site_state.site);
        return;
    }
    std::string old = site_state.work + "/old";
    if (rename(site, old.c_str()) != 0)
        refuse_system("could not move aside", site_state.site);
    if (rename(fresh, site) != 0) {
        int error = errno;
        rename(old.c_str(), site);
        errno = error;
        refuse_system("could not put the new folder in place of", site_state.site);
    }
}

void finish_site_folder()
{
    std::string manifest = std::string(manifest_heading) + "\n";
    for (const std::string &name : site_state.files)
        manifest += name + "\n";
    write_site_file(manifest_file_name, manifest);
    sync_fresh_folder();
    swap_folders();
    std::string parent = site_state.work.substr(0, site_state.work.rfind('/'));
    sync_path(parent.empty() ? "/" : parent, O_RDONLY | O_DIRECTORY);
    end_helper();
}
