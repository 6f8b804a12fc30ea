// SPDX-License-Identifier: MIT
// Header and footer pass-through: every byte goes to standard output unchanged,
// with nothing added, so the table follows the header's last byte directly.
#include "driver/pass_through.h"

#include <cstdio>

#include "common/tables.h"

void copy_file_to_output(const char *file_name)
{
    std::FILE *file = std::fopen(file_name, "r");
    if (!file) {
        warning("Error: could not open file %s\n", file_name);
        return;
    }
    // Blocks through the same buffered stream give the same bytes as a copy
    // one byte at a time, without a call per byte.
    char block[8192];
    std::size_t length;
    while ((length = std::fread(block, 1, sizeof block, file)) > 0)
        std::fwrite(block, 1, length, stdout);
    // A directory opens but cannot be read; what was copied before an error stays.
    if (std::ferror(file))
        warning("Error: could not read file %s\n", file_name);
    std::fclose(file);
}
