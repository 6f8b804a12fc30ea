// SPDX-License-Identifier: MIT
// What the slice-coordinate file holds byte for byte, beside what mosaro's
// reader makes of it: lines longer than one read (which the reader takes as
// several, so its line count drifts from the file's), lines too short to be
// read, and lines that are not four whole numbers separated by spaces.
#ifndef MOSARO_CHECK_SLICE_FILE_SCAN_H
#define MOSARO_CHECK_SLICE_FILE_SCAN_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "check/layout_model.h"

// Why a line is not four whole numbers separated by single spaces.
enum format_reason {
    reason_commas,
    reason_tabs,
    reason_semicolons,
    reason_decimal_point,
    reason_minus,
    reason_too_few_numbers,
    reason_other_text,
    format_reasons
};

// A physical line longer than the reader takes at once.
struct long_line_record {
    std::int64_t file_line;  // as an editor numbers it
    std::int64_t first_read; // the reader's number for its first part
    std::int64_t reads;      // parts the reader takes it in
    std::size_t length;      // its characters, the line feed included
    std::size_t last_length; // characters of its last part
};

// One line that mosaro skips or reads otherwise than the author meant.
struct line_trouble {
    std::int64_t file_line;
    std::int64_t read_line;      // the reader's number
    bool skipped;                // mosaro makes no slice of it
    bool short_line;             // skipped as shorter than 8 characters
    bool last_without_line_feed; // the file's last line, with no line end
    unsigned reasons;            // 1 << format_reason, for lines read or skipped
    std::string text;            // the line up to its line end, shortened
    bool guessed;                // the rectangle the author meant could be read
    pixel_area guess;            // X1 Y1 X2 Y2 as meant, read past the separators
};

struct slice_file_findings {
    bool scanned;
    std::vector<long_line_record> long_lines;
    std::vector<line_trouble> troubles;       // in file order
    std::int64_t skipped_for[format_reasons]; // lines skipped, by reason
};

extern slice_file_findings slice_file_scan;

// Reads the slice file's bytes as mosaro's reader takes them, after
// read_slice_file has filled slice_table, and fills slice_file_scan. A file
// that cannot be read again leaves it empty: the scan only adds to the report.
void scan_slice_file(const char *slice_file);
void scan_slice_stream(std::FILE *file);

// The file's own number for the reader's line number.
std::int64_t file_line_number(std::int64_t read_line);

// How the report names the reader's line: "line 7", or where the count
// differs, "line 7 (mosaro's line 8)" and "the rest of line 1 (mosaro's line 2)".
std::string line_name(std::int64_t read_line);

#endif
