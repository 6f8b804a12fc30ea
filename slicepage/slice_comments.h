// SPDX-License-Identifier: MIT
// The two comment lines that give the slice line after them a text
// alternative and a file name: "#alt TEXT" and "#name NAME". mosaro skips
// every line that starts with '#', and so does the reader unless a program
// asks for these: then it keeps them here, beside slice_table, one entry for
// each slice it reads.
#ifndef MOSARO_SLICEPAGE_SLICE_COMMENTS_H
#define MOSARO_SLICEPAGE_SLICE_COMMENTS_H

#include <cstdint>
#include <string>
#include <vector>

struct slice_comment_record {
    bool has_alt = false;
    std::string alt; // as written, up to the carriage return or line feed
    bool has_name = false;
    std::string name;
    std::int64_t name_line = 0; // the line of the #name comment
};

// Off unless a program sets it before reading: then every read of the slice
// file fills slice_comments.
extern bool keep_slice_comments;

// Entry k belongs to record k of slice_table; as long as slice_table.count
// after a read, when keep_slice_comments is set.
extern std::vector<slice_comment_record> slice_comments;

// Called by the reader: at the start of a read, for every line that starts
// with '#', and for each record it keeps (the comments seen since the last
// record go to it; a later #alt or #name before the same slice replaces an
// earlier one).
void start_slice_comments();
void take_comment_line(const char *line, std::int64_t line_number);
void attach_slice_comments(int k);

// Whether the file read had any #alt or #name line for a slice.
bool any_slice_comments();

#endif
