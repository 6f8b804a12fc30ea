// SPDX-License-Identifier: MIT
// Faults for the failure table, preloaded into one run of mosaro (LD_PRELOAD):
// a read() or the close() of one named file fails with a chosen errno, as a
// disk that cannot be read or a file system that reports a lost write only at
// the close would make it fail.
//
// stdio calls read() and close() inside the C library, where no preloaded
// function can take their place. So the stream that mosaro opens on the named
// file is made here instead, with fopencookie over a descriptor of our own:
// stdio then calls the functions below where it would call read() and
// close(), once for every buffer it fills, and it sets the stream's error
// indicator on a failure exactly as it does for the kernel's. Standard output
// is not opened by name; for it ("-") the close fails after fclose has
// really closed it.
//
// A file written by descriptor (as every output of mosaro-check is) is taken
// another way: each descriptor opened for writing (not for appending) is
// noted, and its write(), fsync() or close() fails as MOSARO_FAULT_OUTPUT says.
//
// Settings, from the environment:
//   MOSARO_FAULT_FILE   the name exactly as mosaro passes it to fopen, or "-";
//                       "*/end" is any name that ends in "/end"
//   MOSARO_FAULT_CALL   "read", "write" or "close"; or "kill": the process
//                       ends itself with SIGKILL at that write() (at the
//                       open for 0), or at a renameat2() onto the file
//                       (before it for 0, after it for 1); anything else
//                       injects nothing
//   MOSARO_FAULT_AT     which read() or write() fails, counted from 1 (default 1)
//   MOSARO_FAULT_ERRNO  the error number (default EIO)
//   MOSARO_FAULT_LOG    a file that gets one line for each stream taken over
//                       and each fault injected, so a test sees that both happened
//   MOSARO_FAULT_OUTPUT "write", "fsync" or "close": that call fails on every
//                       descriptor opened for writing; "sigterm", "sigint" or
//                       "sighup": the first write() to one writes half its
//                       bytes, then the process sends itself that signal
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

struct named_stream {
    int fd;
    long reads;
    long writes;
    const char *name;
};

static const char *setting(const char *name, const char *otherwise)
{
    const char *value = getenv(name);
    return value && value[0] ? value : otherwise;
}

static int is_fault_file(const char *name)
{
    const char *file = setting("MOSARO_FAULT_FILE", "");
    if (file[0] == '*') {
        size_t length = strlen(name), end = strlen(file + 1);
        return length >= end && strcmp(name + length - end, file + 1) == 0;
    }
    return strcmp(name, file) == 0;
}

static int is_fault_call(const char *call)
{
    return strcmp(setting("MOSARO_FAULT_CALL", ""), call) == 0;
}

static int fault_errno(void)
{
    return atoi(setting("MOSARO_FAULT_ERRNO", "5"));
}

// Appends one line to the log, without stdio: the log must not be one of
// the streams it reports on.
__attribute__((format(printf, 1, 2))) static void log_line(const char *format, ...)
{
    const char *path = getenv("MOSARO_FAULT_LOG");
    if (!path || !path[0])
        return;
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (length > 0 && write(fd, line, (size_t)length) < 0)
        length = 0;
    close(fd);
}

static void *next_symbol(const char *name)
{
    void *symbol = dlsym(RTLD_NEXT, name);
    if (!symbol)
        abort();
    return symbol;
}

static ssize_t read_named(void *cookie, char *buffer, size_t size)
{
    struct named_stream *stream = cookie;
    stream->reads++;
    if (is_fault_call("read") && stream->reads == atol(setting("MOSARO_FAULT_AT", "1"))) {
        int error = fault_errno();
        log_line("read %ld of %s fails\n", stream->reads, stream->name);
        errno = error;
        return -1;
    }
    return read(stream->fd, buffer, size);
}

static ssize_t write_named(void *cookie, const char *buffer, size_t size)
{
    struct named_stream *stream = cookie;
    stream->writes++;
    if (stream->writes == atol(setting("MOSARO_FAULT_AT", "1"))) {
        if (is_fault_call("kill")) {
            log_line("write %ld of %s: killed\n", stream->writes, stream->name);
            raise(SIGKILL);
        }
        if (is_fault_call("write")) {
            log_line("write %ld of %s fails\n", stream->writes, stream->name);
            errno = fault_errno();
            return -1;
        }
    }
    size_t done = 0;
    while (done < size) {
        ssize_t written = write(stream->fd, buffer + done, size - done);
        if (written < 0)
            return done ? (ssize_t)done : -1;
        done += (size_t)written;
    }
    return (ssize_t)done;
}

static int seek_named(void *cookie, off64_t *offset, int whence)
{
    struct named_stream *stream = cookie;
    off64_t at = lseek64(stream->fd, *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

// The descriptor is closed either way, as the kernel closes it when close()
// reports an error.
static int close_named(void *cookie)
{
    struct named_stream *stream = cookie;
    int result = close(stream->fd);
    if (is_fault_call("close")) {
        log_line("close of %s fails\n", stream->name);
        result = -1;
        errno = fault_errno();
    }
    free(stream);
    return result;
}

static int open_flags(const char *mode)
{
    int flags = strchr(mode, '+') ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    if (mode[0] == 'w')
        flags |= O_CREAT | O_TRUNC;
    if (mode[0] == 'a')
        flags |= O_CREAT | O_APPEND;
    if (strchr(mode, 'e'))
        flags |= O_CLOEXEC;
    return flags;
}

static FILE *open_named(const char *path, const char *mode)
{
    struct named_stream *stream = malloc(sizeof *stream + strlen(path) + 1);
    if (!stream)
        return NULL;
    stream->fd = open(path, open_flags(mode), 0666);
    if (stream->fd < 0) {
        int error = errno;
        free(stream);
        errno = error;
        return NULL;
    }
    stream->reads = 0;
    stream->writes = 0;
    stream->name = strcpy((char *)(stream + 1), path);
    cookie_io_functions_t functions = {read_named, write_named, seek_named, close_named};
    FILE *file = fopencookie(stream, mode, functions);
    if (!file) {
        close(stream->fd);
        free(stream);
        return NULL;
    }
    log_line("open %s\n", path);
    return file;
}

FILE *fopen(const char *path, const char *mode)
{
    if (is_fault_file(path) && is_fault_call("kill") && atol(setting("MOSARO_FAULT_AT", "1")) == 0) {
        log_line("open %s: killed\n", path);
        raise(SIGKILL);
    }
    if (is_fault_file(path) && mode[0] && strchr("rwa", mode[0]))
        return open_named(path, mode);
    FILE *(*next)(const char *, const char *) = NULL;
    void *symbol = next_symbol("fopen");
    memcpy(&next, &symbol, sizeof next);
    return next(path, mode);
}

FILE *fopen64(const char *path, const char *mode)
{
    return fopen(path, mode);
}

int fclose(FILE *file)
{
    int (*next)(FILE *) = NULL;
    void *symbol = next_symbol("fclose");
    memcpy(&next, &symbol, sizeof next);
    if (file != stdout || !is_fault_file("-"))
        return next(file);
    int result = next(file);
    if (is_fault_call("close")) {
        log_line("close of standard output fails\n");
        errno = fault_errno();
        return EOF;
    }
    log_line("close standard output\n");
    return result;
}

int renameat2(int old_dir, const char *old_path, int new_dir, const char *new_path,
              unsigned int flags)
{
    int (*next)(int, const char *, int, const char *, unsigned int) = NULL;
    void *symbol = next_symbol("renameat2");
    memcpy(&next, &symbol, sizeof next);
    int kill_at = is_fault_file(new_path) && is_fault_call("kill")
                      ? (int)atol(setting("MOSARO_FAULT_AT", "1"))
                      : -1;
    if (kill_at == 0) {
        log_line("rename onto %s: killed before\n", new_path);
        raise(SIGKILL);
    }
    int result = next(old_dir, old_path, new_dir, new_path, flags);
    if (kill_at == 1) {
        log_line("rename onto %s: killed after\n", new_path);
        raise(SIGKILL);
    }
    return result;
}

// ---- Outputs written by descriptor ---------------------------------------------

static unsigned char noted_output[4096];

static int is_output_fault(const char *call)
{
    return strcmp(setting("MOSARO_FAULT_OUTPUT", ""), call) == 0;
}

static int noted(int fd)
{
    return fd >= 0 && fd < (int)sizeof noted_output && noted_output[fd];
}

static int note_output(int fd, int flags)
{
    if (fd >= 0 && fd < (int)sizeof noted_output && setting("MOSARO_FAULT_OUTPUT", "")[0] &&
        (flags & O_ACCMODE) != O_RDONLY && !(flags & O_APPEND))
        noted_output[fd] = 1;
    return fd;
}

static int real_openat(int folder, const char *path, int flags, mode_t mode)
{
    int (*next)(int, const char *, int, ...) = NULL;
    void *symbol = next_symbol("openat");
    memcpy(&next, &symbol, sizeof next);
    return next(folder, path, flags, mode);
}

static mode_t mode_argument(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return note_output(real_openat(AT_FDCWD, path, flags, mode), flags);
}

int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return note_output(real_openat(AT_FDCWD, path, flags, mode), flags);
}

int openat(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return note_output(real_openat(folder, path, flags, mode), flags);
}

ssize_t write(int fd, const void *buffer, size_t size)
{
    ssize_t (*next)(int, const void *, size_t) = NULL;
    void *symbol = next_symbol("write");
    memcpy(&next, &symbol, sizeof next);
    if (noted(fd) && is_output_fault("write")) {
        log_line("write to descriptor %d fails\n", fd);
        errno = fault_errno();
        return -1;
    }
    int signal_number = is_output_fault("sigterm")  ? SIGTERM
                        : is_output_fault("sigint") ? SIGINT
                        : is_output_fault("sighup") ? SIGHUP
                                                    : 0;
    if (noted(fd) && signal_number && size > 1) {
        ssize_t written = next(fd, buffer, size / 2);
        log_line("signal %d after %zd bytes to descriptor %d\n", signal_number, written, fd);
        kill(getpid(), signal_number);
        return written;
    }
    return next(fd, buffer, size);
}

int fsync(int fd)
{
    int (*next)(int) = NULL;
    void *symbol = next_symbol("fsync");
    memcpy(&next, &symbol, sizeof next);
    if (noted(fd) && is_output_fault("fsync")) {
        log_line("fsync of descriptor %d fails\n", fd);
        errno = fault_errno();
        return -1;
    }
    return next(fd);
}

int close(int fd)
{
    int (*next)(int) = NULL;
    void *symbol = next_symbol("close");
    memcpy(&next, &symbol, sizeof next);
    int was_noted = noted(fd);
    if (was_noted)
        noted_output[fd] = 0;
    int result = next(fd);
    if (was_noted && is_output_fault("close")) {
        log_line("close of descriptor %d fails\n", fd);
        errno = fault_errno();
        return -1;
    }
    return result;
}
