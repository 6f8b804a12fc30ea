// SPDX-License-Identifier: MIT
// mosaro: cuts a JPEG picture into slices and writes the HTML table that puts
// them back together. main alone decides the order of a run.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "common/tables.h"
#include "driver/options.h"
#include "driver/page_output.h"
#include "picture/source_loader.h"

// The page leaves in a few large writes instead of one for every 4 KiB, also
// when standard output is a terminal; exit and the final flush empty it.
static char page_buffer[64 * 1024];

// A standard stream that the caller closed (mosaro ... >&-) is held on
// /dev/null, opened for reading only. Otherwise the next file opened would
// take its number and the page, or a message, would land in a slice file;
// this way every write to it fails, and a closed standard output still ends
// the run with status 1.
static void hold_closed_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            open("/dev/null", O_RDONLY); // takes the lowest free number, fd
    }
}

int main(int argc, char **argv)
{
    hold_closed_standard_streams();
    std::setvbuf(stdout, page_buffer, _IOFBF, sizeof page_buffer);
    run_settings settings = read_run_settings(argc, argv);

    // Nothing reaches standard output before the picture is decoded and accepted.
    load_source_picture(settings.input_picture);
    check_picture_size(source_picture.width, source_picture.height);

    write_whole_page(settings.header_file, settings.slice_file, settings.prefix,
                     settings.quality, settings.footer_file);

    // A page that did not reach standard output is no success, and some file
    // systems report a failed write only when the file is closed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0)
        fatal(exit_usage, "Error: could not write to standard output\n");
    return exit_success;
}
