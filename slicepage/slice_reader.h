// SPDX-License-Identifier: MIT
// Reads the slice-coordinate file into slice_table and column_marks.
#ifndef MOSARO_SLICEPAGE_SLICE_READER_H
#define MOSARO_SLICEPAGE_SLICE_READER_H

#include <cstdint>
#include <cstdio>

// Longest line a read delivers; a longer physical line is read as several.
constexpr int max_line_length = 1022;

// How a read goes beyond the file format itself. Every field's zero value is
// mosaro's reading: no limit, every message, the name as given.
struct slice_reading_settings {
    std::int64_t max_bytes;               // read no further than this; 0: no limit
    std::int64_t max_lines_without_slice; // lines that give no slice; 0: no limit
    std::int64_t max_line_messages;       // then one line counting the rest; 0: no limit
    const char *shown_name;               // the file's name in messages; nullptr: as given
};
extern slice_reading_settings slice_reading;

// Reads the slice-coordinate file, keeping every coordinate inside source_picture
// (with a message for each one replaced). Ends the run with exit_no_slice_file
// when the file cannot be opened or read, or goes past a limit of slice_reading.
void read_slice_file(const char *slice_file);

// The same from an open stream; name is used in messages only. The first line
// read is line first_line_number (tests start the count near its limits).
void read_slice_stream(std::FILE *file, const char *name, std::int64_t first_line_number = 1);

#endif
