// SPDX-License-Identifier: MIT
// Every file that a program of mosaro's writes, written the one careful way.
//
// The name is followed through symbolic links to the file it ends at, made or
// not. A regular file is then written to a temporary with a short name in that
// file's own folder, flushed to the disk, closed and only then renamed over
// it, so that a failure or a signal (SIGINT, SIGTERM, SIGHUP) leaves the old
// file whole and no temporary behind. An existing file keeps its mode, and its
// owner and group where the process may set them; a new one gets 0666 less
// the umask. A file that the process may not write is refused, as cp refuses
// it. A file with other hard links, or one in a folder where no temporary can
// be made, is written in place (as cp writes it), after the room for the new
// text is reserved. A device or a FIFO is written in place, and a name that
// leads to the file that standard output already writes to (/dev/stdout, or
// the file that standard output is redirected to) is written through standard
// output, after everything already printed.
#ifndef MOSARO_OUTPUT_OUTPUT_FILE_H
#define MOSARO_OUTPUT_OUTPUT_FILE_H

#include <string>

// The folder a name lies in, and its last part, as dirname and basename give
// them for a name that does not end in '/': "." for a name without one.
void split_name(const std::string &name, std::string &folder, std::string &last);

// Whether two names lead to one file: the same file when both exist, else the
// same last part of the name in the same folder, symbolic links followed.
bool same_output_file(const char *a, const char *b);

// Whether write_whole_file can be expected to write file_name: false, with
// the reason (strerror's text), when it cannot, so that a run can refuse
// before it writes anything.
bool output_file_writable(const char *file_name, std::string &why);

// Writes text as the whole of file_name: true when it is there whole; false,
// with the reason, when it could not be, with the old file as it was and
// nothing else left behind (a file written in place may be cut short when the
// disk fails in the middle of the write).
bool write_whole_file(const char *file_name, const std::string &text, std::string &why);

// write_whole_file, or the end of the run with failure_status and
// "Error: could not write file NAME: REASON" (the name as display_text shows it).
void write_output_file(const char *file_name, const std::string &text, int failure_status);

#endif
