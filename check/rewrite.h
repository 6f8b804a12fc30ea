// SPDX-License-Identifier: MIT
// Rewrites a set of rectangles into a slice-coordinate file that joins up:
// bands from every top and bottom edge, each band cut at the edges of the
// slices in it, gaps filled with slices that have no link, and the cuts then
// chosen anew so that the table keeps its rules while the page keeps as much
// of the author's as it can.
#ifndef MOSARO_CHECK_REWRITE_H
#define MOSARO_CHECK_REWRITE_H

#include <string>
#include <vector>

// The fixed file's text for the slice file just read (slice_table, and the
// picture's size in source_picture), to be written to file_name. Ends the run
// with exit_check_unusable, writing nothing, when no such file can be made.
std::string plan_fixed_slice_file(const char *file_name, const char *slice_file,
                                  const char *picture_file);

// Writes the text that plan_fixed_slice_file made, lists every change on
// standard output and returns the run's status: exit_check_joins, for a file
// that joins up. Ends the run with exit_check_unusable when it cannot be written.
int write_fixed_slice_file(const char *file_name, const std::string &text);

// Makes the fixed file's text without writing it, and checks it: false, with
// the reason, when no file that joins up can be made. Leaves in slice_table
// the fixed file's slices.
bool plan_fixed_slices(const char *slice_file, const char *picture_file, std::string &text,
                       std::string &why);

// What the last plan_fixed_slices changed, one line each, the summary last.
const std::vector<std::string> &list_fixed_changes();

#endif
