// SPDX-License-Identifier: MIT
// The slice table's arithmetic, shared by the table writer and the layout check.
#include "slicepage/table_plan.h"

#include "common/tables.h"

std::vector<std::int32_t> plan_spacer_row()
{
    std::vector<std::int32_t> widths;
    std::int32_t run = 1;
    for (std::int32_t i = 0; i < source_picture.width; i++) {
        if (column_marks[i + 1] != 0 && column_marks[i + 1] != column_marks[i]) {
            widths.push_back(run);
            run = 0;
        }
        run++;
    }
    return widths;
}

std::int32_t count_colspan(std::int32_t x1, std::int32_t x2)
{
    std::int32_t count = 0;
    for (std::int32_t i = x1; i < x2; i++) {
        if (column_marks[i] != 0) {
            count++;
            // The right edge of one slice and the left edge of its neighbour
            // make one boundary when their marks are equal.
            if (column_marks[i + 1] == column_marks[i])
                i++;
        }
    }
    return count;
}

bool begins_table_row(int k)
{
    return k > 0 && slice_table.records[k - 1].x1 >= slice_table.records[k].x1;
}
