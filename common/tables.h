// SPDX-License-Identifier: MIT
// The process-wide tables, limits and exit statuses that every subsystem shares,
// and the message helpers that end the run.
// Every table lives from the start of the process to its end; nothing is freed.
#ifndef MOSARO_COMMON_TABLES_H
#define MOSARO_COMMON_TABLES_H

#include <cstddef>
#include <cstdint>

// A picture may be at most max_picture_side - 1 pixels on a side, so that column
// index width still lies inside column_marks.
constexpr int max_picture_side = 4096;
constexpr int max_slices = 1000;
constexpr std::size_t link_size = 1028;

constexpr int exit_success = 0;
constexpr int exit_usage = 1; // help, missing option, quality, size, memory, a failed write
constexpr int exit_no_input = 101;     // the input picture cannot be opened or read
constexpr int exit_no_slice_out = 102; // a slice file cannot be created
constexpr int exit_no_slice_file = 103; // the slice-coordinate file cannot be read
constexpr int exit_bad_picture = 200;  // libjpeg cannot decode the input picture

// mosaro-check's own statuses.
constexpr int exit_check_joins = 0;    // the page joins up
constexpr int exit_check_tears = 1;    // it does not
constexpr int exit_check_unusable = 2; // usage, an unreadable input, a file not written

// The decoded input picture: rows[0] is the top scan line; every row holds
// 3 * width bytes of red, green and blue and one spare byte that is never read.
struct source_picture_table {
    std::int32_t width;
    std::int32_t height;
    unsigned char **rows;
};

// The slice being encoded: height rows of 3 * width bytes, red, green, blue.
struct slice_picture_table {
    std::int32_t width;
    std::int32_t height;
    unsigned char **rows;
};

// One rectangle of the slice-coordinate file, both ends included.
struct slice_record {
    std::int32_t x1;
    std::int32_t x2;
    std::int32_t y1;
    std::int32_t y2;
    char link[link_size]; // empty means no link
};

// A record's four numbers as the file gives them, before they are kept inside
// the picture.
struct given_coordinates {
    std::int32_t x1, y1, x2, y2;
};

struct slice_list {
    slice_record records[max_slices];
    int count;
    // The line of the slice-coordinate file that each record came from.
    std::int64_t line_numbers[max_slices];
    given_coordinates given[max_slices];
};

extern source_picture_table source_picture;
extern slice_picture_table slice_picture;
extern slice_list slice_table;
// 0 is unmarked; otherwise y1 + 1 of the last slice that named the column as x1 or x2.
extern std::int32_t column_marks[max_picture_side];

// Set by a program that ends every fatal condition with one status of its own
// (mosaro-check: 2 for any input it cannot use); 0 keeps each caller's status.
extern int fatal_status_override;

// Set by a program that tells of mosaro's refusals without being mosaro
// (mosaro-check: "mosaro will refuse this picture: "); it goes before each
// message that refuses the input picture. "" for mosaro itself.
extern const char *picture_refusal_prefix;

// Writes the message (which brings its own newline) to standard error and ends
// the run with status; whatever is on standard output and in slice files stays.
[[noreturn]] [[gnu::format(printf, 2, 3)]] void fatal(int status, const char *format, ...);
[[gnu::format(printf, 1, 2)]] void warning(const char *format, ...);

// Ends the run with exit_usage when the heap has no room for a request.
[[noreturn]] void out_of_memory();

// Refuses a picture wider or taller than max_picture_side - 1 pixels with exit_usage.
void check_picture_size(long long width, long long height);

// Converts text as atoi does (leading white space, an optional sign, decimal
// digits up to the first other character, 0 without digits), but a number
// beyond the 32-bit range becomes the nearest 32-bit limit.
std::int32_t convert_decimal(const char *text);

#endif
