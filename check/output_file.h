// SPDX-License-Identifier: MIT
// The files that mosaro-check writes: the overlay and the rewritten slice file.
#ifndef MOSARO_CHECK_OUTPUT_FILE_H
#define MOSARO_CHECK_OUTPUT_FILE_H

#include <string>

// Writes text to file_name, or ends the run with exit_check_unusable and
// "Error: could not write file NAME". A regular file (or a new one) is
// written beside its place and then renamed into it, so that a failed write
// leaves any old file whole; anything else (a device such as /dev/stdout, a
// pipe, a symbolic link) is written where it is.
void write_output_file(const char *file_name, const std::string &text);

#endif
