// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as a slice-coordinate file for mosaro-check, against
// a picture size that the first byte picks. The layout check must never say
// "joins up" for slices that do not tile the picture at their own places, and
// whenever the rewrite makes a file, that file must join up.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/diagnosis.h"
#include "check/layout_model.h"
#include "check/rewrite.h"
#include "check/slice_file_scan.h"
#include "common/tables.h"
#include "slicepage/slice_reader.h"
#include "tests/fuzz/fuzz_slices.h"

namespace
{
const std::int32_t picture_sizes[][2] = {{1, 1}, {2, 2},   {7, 3},    {20, 10},
                                         {37, 3}, {64, 48}, {300, 200}, {4095, 4095}};

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "layout check broke a rule: %s\n", what);
        std::abort();
    }
}

// On a small picture, counts the slices over every pixel, the way a reader of
// the verdict would: a page that joins up has each pixel in exactly one.
void check_tiling()
{
    std::int64_t width = source_picture.width, height = source_picture.height;
    if (width * height > 100000)
        return;
    std::vector<int> count(static_cast<std::size_t>(width * height), 0);
    for (int k = 0; k < slice_table.count; k++) {
        const slice_record &r = slice_table.records[k];
        check(r.x2 < width, "a slice past the right edge joins");
        const slice_placement &p = layout_result.placements[static_cast<std::size_t>(k)];
        check(p.x_known && p.x == r.x1 &&
                  p.y_halves == 2 * (std::int64_t{r.y1} + layout_result.picture_top),
              "a slice away from its place joins");
        for (std::int64_t y = r.y1; y <= r.y2; y++)
            for (std::int64_t x = r.x1; x <= r.x2; x++)
                count[static_cast<std::size_t>(y * width + x)]++;
    }
    for (int c : count)
        check(c == 1, "a page with a pixel in no slice or in two joins");
    check(layout_result.table_width == width &&
              layout_result.table_height == height + layout_result.picture_top,
          "a table of the wrong size joins");
}
// The diagnosis over the same bytes read a second time: every line of the
// model's report is kept, each once, under some cause, and a torn page has a
// cause and a summary.
void check_diagnosis(const std::uint8_t *data, std::size_t size)
{
    static char empty[1];
    std::FILE *file =
        size ? fmemopen(const_cast<std::uint8_t *>(data), size, "r") : fmemopen(empty, 1, "r");
    if (!file)
        std::abort();
    if (!size)
        std::fgetc(file);
    scan_slice_stream(file);
    std::fclose(file);
    diagnose_layout();
    std::vector<std::string> given = layout_result.problems, grouped = diagnosis_result.details;
    std::sort(given.begin(), given.end());
    std::sort(grouped.begin(), grouped.end());
    check(given == grouped, "a model line lost or doubled by the diagnosis");
    if (!layout_result.joins)
        check(!diagnosis_result.causes.empty() && !diagnosis_result.summary.empty(),
              "a torn page without a cause");
    slice_file_scan = slice_file_findings{};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!read_fuzz_slices(data, size, picture_sizes))
        return 0;
    check_layout();
    check(layout_result.placements.size() == static_cast<std::size_t>(slice_table.count),
          "placements");
    check(layout_result.joins == (layout_result.verdict == "joins up"), "verdict text");
    if (layout_result.joins)
        check_tiling();
    check_diagnosis(data + 1, size - 1);

    std::string text, why;
    if (plan_fixed_slices("fuzz.slices", "fuzz.jpg", text, why)) {
        check(layout_result.joins, "a rewritten file that does not join up");
        check_tiling();
    } else {
        check(!why.empty(), "a refusal without a reason");
    }
    return 0;
}
