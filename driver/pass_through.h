// SPDX-License-Identifier: MIT
// Copies the header and footer files to standard output.
#ifndef MOSARO_DRIVER_PASS_THROUGH_H
#define MOSARO_DRIVER_PASS_THROUGH_H

// Copies the named file to standard output byte for byte. A file that cannot
// be opened or read is reported on standard error and the run goes on.
void copy_file_to_output(const char *file_name);

#endif
