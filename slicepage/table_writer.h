// SPDX-License-Identifier: MIT
// Writes the HTML table that puts the slices back together, and the slice files.
#ifndef MOSARO_SLICEPAGE_TABLE_WRITER_H
#define MOSARO_SLICEPAGE_TABLE_WRITER_H

#include "slicepage/table_plan.h"

// Reads the slice-coordinate file, then writes the table and one JPEG file per
// slice. Ends the run with the reader's or the slice writer's status on failure.
void write_slice_page(const char *slice_file, const char *prefix, int quality);

// Writes the table for slice_table and column_marks, each cell before its slice file.
void write_slice_table(const char *prefix, int quality);

#endif
