// SPDX-License-Identifier: MIT
// Writes the HTML table that puts the slices back together, and the slice files.
#ifndef MOSARO_SLICEPAGE_TABLE_WRITER_H
#define MOSARO_SLICEPAGE_TABLE_WRITER_H

#include <string>

#include "slicepage/table_plan.h"

// Reads the slice-coordinate file, then writes the table and one JPEG file per
// slice. Ends the run with the reader's or the slice writer's status on failure.
void write_slice_page(const char *slice_file, const char *prefix, int quality);

// The bytes of the table that follow the mark list, for those who read the
// page as a browser will: each cell, the break between two rows, the end.
// A link goes in as it stands, between href=" and ">.
std::string slice_cell_markup(int k, const std::string &file_name);
std::string slice_file_name(const char *prefix, int k); // "pg" and 0: "pg1.jpg"
extern const char table_row_break[];
extern const char table_end[];

// Writes the table for slice_table and column_marks, each cell before its slice file.
void write_slice_table(const char *prefix, int quality);

#endif
