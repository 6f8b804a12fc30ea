// SPDX-License-Identifier: MIT
// The arithmetic of the slice table: the spacer row's cells, each slice's
// colspan and where a new table row begins. The table writer prints what these
// give, and the layout check models the same table from them, so the two
// cannot drift apart. All of it reads slice_table, column_marks and the
// picture's width only.
#ifndef MOSARO_SLICEPAGE_TABLE_PLAN_H
#define MOSARO_SLICEPAGE_TABLE_PLAN_H

#include <cstdint>
#include <vector>

// The widths of the spacer row's cells, left to right. A column p is a start
// when its mark is set and differs from its left neighbour's; each start
// closes one cell, and the columns after the last start get none, so the
// cells add up to one less than the widest start plus one.
std::vector<std::int32_t> plan_spacer_row();

// The number of spacer columns that a slice from x1 to x2 spans (0 for a
// slice one column wide).
std::int32_t count_colspan(std::int32_t x1, std::int32_t x2);

// Whether slice k of slice_table opens a new table row: its left edge is not
// strictly to the right of the previous slice's. The first slice goes into the
// row that follows the spacer row.
bool begins_table_row(int k);

#endif
