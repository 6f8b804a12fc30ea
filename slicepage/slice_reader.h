// SPDX-License-Identifier: MIT
// Reads the slice-coordinate file into slice_table and column_marks.
#ifndef MOSARO_SLICEPAGE_SLICE_READER_H
#define MOSARO_SLICEPAGE_SLICE_READER_H

#include <cstdint>
#include <cstdio>

// Longest line a read delivers; a longer physical line is read as several.
constexpr int max_line_length = 1022;

// Reads the slice-coordinate file, keeping every coordinate inside source_picture
// (with a message for each one replaced). Ends the run with exit_no_slice_file
// when the file cannot be opened or read.
void read_slice_file(const char *slice_file);

// The same from an open stream; name is used in messages only. The first line
// read is line first_line_number (tests start the count near its limits).
void read_slice_stream(std::FILE *file, const char *name, std::int64_t first_line_number = 1);

#endif
