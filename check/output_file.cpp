// SPDX-License-Identifier: MIT
#include "check/output_file.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/tables.h"

[[noreturn]] static void refuse_write(const char *file_name)
{
    fatal(exit_check_unusable, "Error: could not write file %s\n", file_name);
}

// Writes and closes file; false when any of it failed.
static bool write_and_close(std::FILE *file, const std::string &text)
{
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = std::fflush(file) == 0 && written;
    return std::fclose(file) == 0 && written;
}

void write_output_file(const char *file_name, const std::string &text)
{
    struct stat status;
    if (lstat(file_name, &status) == 0 && !S_ISREG(status.st_mode)) {
        std::FILE *file = std::fopen(file_name, "wb");
        if (!file || !write_and_close(file, text))
            refuse_write(file_name);
        return;
    }

    std::string temporary = std::string(file_name) + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        refuse_write(file_name);
    // mkstemp makes the file for its owner alone; give it the mode that a
    // file made by fopen would have.
    mode_t mask = umask(0);
    umask(mask);
    std::FILE *file = fchmod(fd, 0666 & ~mask) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file)
        close(fd);
    if (!file || !write_and_close(file, text) || rename(name.data(), file_name) != 0) {
        unlink(name.data());
        refuse_write(file_name);
    }
}
