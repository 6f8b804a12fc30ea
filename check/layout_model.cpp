// SPDX-License-Identifier: MIT
// The layout check: lays out the table that mosaro writes, the way browsers lay
// out a table of fixed-size images, and compares every slice's drawn place
// with its own place in the picture.
#include "check/layout_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "check/link_markup.h"
#include "check/slice_file_scan.h"
#include "common/tables.h"
#include "slicepage/table_plan.h"

layout_findings layout_result;
bool layout_links_escaped;

// More lines than these of one kind say nothing new to an author.
constexpr std::size_t max_area_lines = 20;
constexpr std::size_t max_overlap_records = 10000;

std::string slice_name(int k)
{
    return line_name(slice_table.line_numbers[k]) + ", slice " + std::to_string(k + 1);
}

std::string span_text(const char *one, const char *many, std::int64_t a, std::int64_t b)
{
    if (a == b)
        return std::string(one) + " " + std::to_string(a);
    return std::string(many) + " " + std::to_string(a) + "-" + std::to_string(b);
}

std::string area_text(const pixel_area &area)
{
    return span_text("column", "columns", area.x1, area.x2) + ", " +
           span_text("row", "rows", area.y1, area.y2);
}

// A distance in half pixels, as "3" or "2.5".
static std::string halves_text(std::int64_t halves)
{
    std::string text = std::to_string(halves / 2);
    if (halves % 2 != 0)
        text += ".5";
    return text;
}

static void add_problem(const std::string &text)
{
    layout_result.problems.push_back(text);
}

// Slices whose right edge lies left of their left edge, or whose bottom lies
// above their top: libjpeg refuses them and mosaro's run ends there.
static bool find_refused_slices()
{
    for (int k = 0; k < slice_table.count; k++) {
        const slice_record &r = slice_table.records[k];
        std::string why;
        if (r.x2 < r.x1)
            why = "its right edge (X2 " + std::to_string(r.x2) + ") lies left of its left edge (X1 " +
                  std::to_string(r.x1) + ")";
        else if (r.y2 < r.y1)
            why = "its bottom edge (Y2 " + std::to_string(r.y2) + ") lies above its top edge (Y1 " +
                  std::to_string(r.y1) + ")";
        else
            continue;
        if (!layout_result.stops) {
            layout_result.stops = true;
            layout_result.stop_slice = k;
        }
        add_problem(slice_name(k) + ": " + why +
                    ": libjpeg refuses the slice, and mosaro stops there with the page unfinished");
    }
    return layout_result.stops;
}

// Places every cell in the grid: cells follow each other in their row, each
// spanning its colspan (0 counting as 1). Returns the number of grid columns.
static int place_cells()
{
    int columns = 0;
    int row = 0;
    int cursor = 0;
    for (int k = 0; k < slice_table.count; k++) {
        if (begins_table_row(k)) {
            row++;
            cursor = 0;
        }
        slice_placement &p = layout_result.placements[k];
        p.table_row = row;
        p.first_column = cursor;
        p.columns = std::max<std::int32_t>(1, count_colspan(slice_table.records[k].x1,
                                                            slice_table.records[k].x2));
        cursor += p.columns;
        columns = std::max(columns, cursor);
    }
    return columns;
}

static std::int64_t slice_width(int k)
{
    return std::int64_t{slice_table.records[k].x2} - slice_table.records[k].x1 + 1;
}

static std::int64_t slice_height(int k)
{
    return std::int64_t{slice_table.records[k].y2} - slice_table.records[k].y1 + 1;
}

// Column widths: the widest single-column cell of each column, spacer cells
// included. A cell over several columns that is wider than they are leaves the
// browser to share out the difference.
static std::vector<std::int64_t> size_columns(const std::vector<std::int32_t> &spacer,
                                              int columns)
{
    std::vector<std::int64_t> widths(static_cast<std::size_t>(columns), 0);
    for (std::size_t c = 0; c < spacer.size(); c++)
        widths[c] = spacer[c];
    for (int k = 0; k < slice_table.count; k++) {
        const slice_placement &p = layout_result.placements[k];
        if (p.columns == 1)
            widths[static_cast<std::size_t>(p.first_column)] =
                std::max(widths[static_cast<std::size_t>(p.first_column)], slice_width(k));
    }
    for (int k = 0; k < slice_table.count; k++) {
        slice_placement &p = layout_result.placements[k];
        if (p.columns == 1)
            continue;
        std::int64_t sum = 0;
        for (int c = p.first_column; c < p.first_column + p.columns; c++)
            sum += widths[static_cast<std::size_t>(c)];
        if (slice_width(k) > sum) {
            layout_result.shares_width = true;
            p.out_of_place = true;
            add_problem(slice_name(k) + ": is " + std::to_string(slice_width(k)) +
                        " px wide, but the " + std::to_string(p.columns) +
                        " table columns its cell spans add up to " + std::to_string(sum) +
                        " px: each browser shares out the other " +
                        std::to_string(slice_width(k) - sum) + " px by its own rules");
        }
    }
    return widths;
}

// Compares each slice's drawn place and size with its own place in the picture.
static void place_slices(const std::vector<std::int64_t> &widths, std::int64_t spacer_height,
                         std::vector<std::int64_t> &row_heights)
{
    int rows = slice_table.count > 0 ? layout_result.placements.back().table_row + 1 : 1;
    row_heights.assign(static_cast<std::size_t>(rows), 0);
    for (int k = 0; k < slice_table.count; k++) {
        std::int64_t &height = row_heights[static_cast<std::size_t>(layout_result.placements[k].table_row)];
        height = std::max(height, slice_height(k));
    }
    std::vector<std::int64_t> row_tops(static_cast<std::size_t>(rows), spacer_height);
    for (int r = 1; r < rows; r++)
        row_tops[static_cast<std::size_t>(r)] =
            row_tops[static_cast<std::size_t>(r - 1)] + row_heights[static_cast<std::size_t>(r - 1)];
    std::vector<std::int64_t> column_lefts(widths.size() + 1, 0);
    for (std::size_t c = 0; c < widths.size(); c++)
        column_lefts[c + 1] = column_lefts[c] + widths[c];

    std::int32_t width = source_picture.width;
    for (int k = 0; k < slice_table.count; k++) {
        const slice_record &r = slice_table.records[k];
        slice_placement &p = layout_result.placements[k];
        std::string name = slice_name(k);
        const link_finding &markup = link_findings[static_cast<std::size_t>(k)];
        if (markup.breaks) {
            p.out_of_place = true;
            add_problem(name + ": " + markup.problem);
        } else if (!markup.note.empty()) {
            layout_result.notes.push_back(name + ": " + markup.note);
        }
        if (r.x1 >= width) {
            p.out_of_place = true;
            add_problem(name + ": lies wholly right of the picture (its last column is " +
                        std::to_string(width - 1) + "): mosaro fills it with the last column");
        } else if (r.x2 >= width) {
            p.out_of_place = true;
            add_problem(name + ": its right edge lies at column " + std::to_string(r.x2) +
                        ", past the picture's last column " + std::to_string(width - 1) +
                        ": mosaro repeats the last column there, and the table grows by " +
                        std::to_string(std::int64_t{r.x2} - width + 1) + " px");
        }

        // Across: a cell starts where its first column does; the image sits at its left.
        p.x_known = !layout_result.shares_width;
        if (p.x_known) {
            p.x = column_lefts[static_cast<std::size_t>(p.first_column)];
            std::int64_t cell = column_lefts[static_cast<std::size_t>(p.first_column + p.columns)] - p.x;
            if (p.x != r.x1) {
                p.out_of_place = true;
                std::int64_t d = p.x - r.x1;
                add_problem(name + ": starts at column " + std::to_string(r.x1) +
                            ", but its cell starts at column " + std::to_string(p.x) +
                            ": it will be drawn " + std::to_string(d < 0 ? -d : d) + " px too far " +
                            (d < 0 ? "left" : "right"));
            }
            if (cell > slice_width(k)) {
                p.out_of_place = true;
                add_problem(name + ": is " + std::to_string(slice_width(k)) +
                            " px wide, but its cell is " + std::to_string(cell) +
                            " px wide: the page shows through the " +
                            std::to_string(cell - slice_width(k)) + " px at its right");
            }
        }

        // Down: a row is as tall as its tallest image; a shorter one is centred.
        std::int64_t row_top = row_tops[static_cast<std::size_t>(p.table_row)];
        std::int64_t row_height = row_heights[static_cast<std::size_t>(p.table_row)];
        p.y_halves = 2 * row_top + (row_height - slice_height(k));
        std::int64_t d = p.y_halves - 2 * (std::int64_t{r.y1} + layout_result.picture_top);
        std::string off = d == 0 ? std::string()
                                 : ": it will be drawn " + halves_text(d < 0 ? -d : d) + " px too " +
                                       (d < 0 ? "high" : "low");
        if (row_height != slice_height(k)) {
            p.out_of_place = true;
            add_problem(name + ": is " + std::to_string(slice_height(k)) +
                        " px high, but its table row is " + std::to_string(row_height) +
                        " px high, and it is centred in it" +
                        (d == 0 ? ": the page shows through above and below it" : off));
        } else if (d != 0) {
            p.out_of_place = true;
            add_problem(name + ": starts at row " + std::to_string(r.y1) +
                        ", but its table row starts at row " +
                        std::to_string(row_top - layout_result.picture_top) + off);
        }
        if (p.out_of_place)
            layout_result.slices_out_of_place++;
    }
}

// The slice's rectangle inside the picture, or false when none of it is.
static bool inside_picture(int k, pixel_area &area)
{
    const slice_record &r = slice_table.records[k];
    area = {r.x1, r.y1, std::min(r.x2, source_picture.width - 1),
            std::min(r.y2, source_picture.height - 1)};
    return area.x1 <= area.x2 && area.y1 <= area.y2;
}

// Finds the picture's pixels that lie in no slice, as few rectangles, and the
// pairs of slices that share pixels. The picture is cut at every slice edge,
// so the work grows with the number of distinct edges, not with the pixels.
static void find_coverage()
{
    std::vector<std::int32_t> xs{0, source_picture.width};
    std::vector<std::int32_t> ys{0, source_picture.height};
    pixel_area area;
    for (int k = 0; k < slice_table.count; k++) {
        if (!inside_picture(k, area))
            continue;
        xs.push_back(area.x1);
        xs.push_back(area.x2 + 1);
        ys.push_back(area.y1);
        ys.push_back(area.y2 + 1);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::size_t nx = xs.size() - 1;
    std::size_t ny = ys.size() - 1;
    if (nx == 0 || ny == 0)
        return;

    // Counts by corner differences, then summed: each cell's count of slices.
    std::vector<std::int32_t> count((nx + 1) * (ny + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::int32_t & { return count[j * (nx + 1) + i]; };
    auto index = [](const std::vector<std::int32_t> &edges, std::int32_t v) {
        return static_cast<std::size_t>(std::lower_bound(edges.begin(), edges.end(), v) - edges.begin());
    };
    for (int k = 0; k < slice_table.count; k++) {
        if (!inside_picture(k, area))
            continue;
        std::size_t i1 = index(xs, area.x1), i2 = index(xs, area.x2 + 1);
        std::size_t j1 = index(ys, area.y1), j2 = index(ys, area.y2 + 1);
        at(i1, j1)++;
        at(i2, j1)--;
        at(i1, j2)--;
        at(i2, j2)++;
    }
    bool any_overlap = false;
    for (std::size_t j = 0; j < ny; j++) {
        for (std::size_t i = 0; i < nx; i++) {
            std::int32_t v = at(i, j);
            if (i > 0)
                v += at(i - 1, j);
            if (j > 0)
                v += at(i, j - 1);
            if (i > 0 && j > 0)
                v -= at(i - 1, j - 1);
            at(i, j) = v;
        }
    }
    // Gaps, as rectangles grown right and then down from their top-left cell.
    std::vector<char> taken(nx * ny, 0);
    for (std::size_t j = 0; j < ny; j++) {
        for (std::size_t i = 0; i < nx; i++) {
            if (at(i, j) > 1)
                any_overlap = true;
            if (at(i, j) != 0 || taken[j * nx + i])
                continue;
            std::size_t i2 = i;
            while (i2 + 1 < nx && at(i2 + 1, j) == 0 && !taken[j * nx + i2 + 1])
                i2++;
            std::size_t j2 = j;
            for (;;) {
                if (j2 + 1 >= ny)
                    break;
                bool free_row = true;
                for (std::size_t c = i; c <= i2 && free_row; c++)
                    free_row = at(c, j2 + 1) == 0 && !taken[(j2 + 1) * nx + c];
                if (!free_row)
                    break;
                j2++;
            }
            for (std::size_t b = j; b <= j2; b++)
                for (std::size_t c = i; c <= i2; c++)
                    taken[b * nx + c] = 1;
            layout_result.uncovered.push_back({xs[i], ys[j], xs[i2 + 1] - 1, ys[j2 + 1] - 1});
        }
    }
    if (!any_overlap)
        return;
    pixel_area other;
    for (int a = 0; a < slice_table.count; a++) {
        if (!inside_picture(a, area))
            continue;
        for (int b = a + 1; b < slice_table.count; b++) {
            if (!inside_picture(b, other))
                continue;
            pixel_area both{std::max(area.x1, other.x1), std::max(area.y1, other.y1),
                            std::min(area.x2, other.x2), std::min(area.y2, other.y2)};
            if (both.x1 > both.x2 || both.y1 > both.y2)
                continue;
            layout_result.overlaps.push_back({a, b, both});
            if (layout_result.overlaps.size() == max_overlap_records)
                return;
        }
    }
}

std::string count_text(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Past max_overlap_records pairs the search stops: the count is a floor.
static std::string at_least()
{
    return layout_result.overlaps.size() == max_overlap_records ? "at least " : "";
}

static void report_coverage()
{
    const auto &gaps = layout_result.uncovered;
    for (std::size_t g = 0; g < gaps.size() && g < max_area_lines; g++)
        add_problem(area_text(gaps[g]) + ": in no slice: the page shows through there");
    if (gaps.size() > max_area_lines)
        add_problem("and " + count_text(gaps.size() - max_area_lines, "more area", "more areas") +
                    " in no slice");
    const auto &overlaps = layout_result.overlaps;
    for (std::size_t o = 0; o < overlaps.size() && o < max_area_lines; o++)
        add_problem(slice_name(overlaps[o].first) + " and " + slice_name(overlaps[o].second) +
                    ": both hold " + area_text(overlaps[o].area) +
                    ": the table cannot draw a pixel twice");
    if (overlaps.size() > max_area_lines)
        add_problem("and " + at_least() +
                    count_text(overlaps.size() - max_area_lines, "more overlap", "more overlaps"));
}

static void make_verdict()
{
    layout_findings &f = layout_result;
    f.joins = !f.stops && slice_table.count > 0 && !f.shares_width && f.slices_out_of_place == 0 &&
              f.uncovered.empty() && f.overlaps.empty() && f.table_size_right;
    if (f.joins) {
        f.verdict = "joins up";
        return;
    }
    std::vector<std::string> kinds;
    if (f.stops)
        kinds.push_back("mosaro stops at slice " + std::to_string(f.stop_slice + 1));
    else if (slice_table.count == 0)
        kinds.push_back("no slices");
    else {
        if (f.slices_out_of_place > 0)
            kinds.push_back(std::to_string(f.slices_out_of_place) + " of " +
                            std::to_string(slice_table.count) + " slices out of place");
        if (!f.uncovered.empty())
            kinds.push_back(count_text(f.uncovered.size(), "area", "areas") + " in no slice");
        if (!f.overlaps.empty())
            kinds.push_back(at_least() + count_text(f.overlaps.size(), "overlap", "overlaps"));
        if (!f.table_size_right && !f.shares_width)
            kinds.push_back("the table " + std::to_string(f.table_width) + " x " +
                            std::to_string(f.table_height) + " px instead of " +
                            std::to_string(source_picture.width) + " x " +
                            std::to_string(source_picture.height + f.picture_top));
    }
    f.verdict = "does not join up: ";
    for (std::size_t i = 0; i < kinds.size(); i++)
        f.verdict += (i > 0 ? ", " : "") + kinds[i];
}

void check_layout()
{
    layout_result = layout_findings{};
    layout_result.placements.assign(static_cast<std::size_t>(slice_table.count), slice_placement{});
    // A link written escaped is an address and nothing else. The links are
    // read even when a slice is refused: -w writes them all the same.
    if (layout_links_escaped)
        link_findings.assign(static_cast<std::size_t>(slice_table.count), link_finding{});
    else
        read_link_markup();
    if (find_refused_slices()) {
        make_verdict();
        return;
    }

    std::vector<std::int32_t> spacer = plan_spacer_row();
    int columns = std::max(place_cells(), static_cast<int>(spacer.size()));
    std::vector<std::int64_t> widths = size_columns(spacer, columns);
    // The spacer row is one pixel high when it has a cell, and nothing without.
    // The picture belongs under it. A picture 1 or 2 px wide has no spacer
    // cell, and every engine draws it whole at the table's top, the table as
    // high as the picture; a wider picture without a spacer cell has not been
    // seen to do the same, so it still counts as a row too high.
    std::int64_t spacer_height = spacer.empty() ? 0 : 1;
    layout_result.picture_top = source_picture.width <= 2 ? spacer_height : 1;
    std::vector<std::int64_t> row_heights;
    place_slices(widths, spacer_height, row_heights);
    find_coverage();
    report_coverage();

    layout_result.table_width = 0;
    for (std::int64_t w : widths)
        layout_result.table_width += w;
    layout_result.table_height = spacer_height;
    for (std::int64_t h : row_heights)
        layout_result.table_height += h;
    layout_result.table_size_right =
        !layout_result.shares_width && layout_result.table_width == source_picture.width &&
        layout_result.table_height == source_picture.height + layout_result.picture_top;
    if (!layout_result.table_size_right && !layout_result.shares_width)
        add_problem("the table will be " + std::to_string(layout_result.table_width) + " x " +
                    std::to_string(layout_result.table_height) + " px, but the picture needs " +
                    std::to_string(source_picture.width) + " x " +
                    std::to_string(source_picture.height + layout_result.picture_top) +
                    (layout_result.picture_top == 1
                         ? " (the picture under a spacer row 1 px high)"
                         : " (a picture this narrow has no spacer row)"));
    make_verdict();
}
