// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as the slice-coordinate file, read through fmemopen
// against a picture size that the first byte picks (1 x 1 up to 4095 x 4095).
// Then every stored record must lie inside the range rules and every column
// span is counted, so a record that escaped the rules reads past a table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/tables.h"
#include "slicepage/slice_reader.h"
#include "slicepage/table_writer.h"
#include "tests/fuzz/fuzz_slices.h"

namespace
{
const std::int32_t picture_sizes[][2] = {{1, 1}, {4095, 4095}, {1, 4095}, {4095, 1},
                                         {2, 2}, {400, 300},   {7, 3},    {4094, 2}};

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "slice reader broke a rule: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!read_fuzz_slices(data, size, picture_sizes))
        return 0;
    std::int32_t width = source_picture.width;
    std::int32_t height = source_picture.height;
    check(slice_table.count >= 0 && slice_table.count <= max_slices, "count");
    for (int k = 0; k < slice_table.count; k++) {
        const slice_record &record = slice_table.records[k];
        check(record.x1 >= 0 && record.x1 <= width && record.x2 >= 0 && record.x2 <= width,
              "x range");
        check(record.y1 >= 0 && record.y1 < height && record.y2 >= 0 && record.y2 < height,
              "y range");
        check(std::memchr(record.link, '\0', sizeof record.link) != nullptr, "link end");
        check(std::strlen(record.link) <= 1014, "link length");
        check(column_marks[record.x1] != 0 && column_marks[record.x2] != 0, "marks");
        std::int32_t span = count_colspan(record.x1, record.x2);
        check(span >= 0 && span <= width + 1, "colspan");
    }
    for (int i = width + 1; i < max_picture_side; i++)
        check(column_marks[i] == 0, "mark beyond the picture");
    return 0;
}
