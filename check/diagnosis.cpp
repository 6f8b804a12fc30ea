// SPDX-License-Identifier: MIT
// The diagnosis. Each cause is looked for on its own, in the order an author
// would mend them: what the file holds before any slice (a line too long, a
// line that is not four numbers, a line too short), a slice that mosaro
// refuses, end coordinates one past the slice, numbers past the picture, the
// order of the lines, slices that do not keep to their band, the table's
// traps, pixels in no slice, pixels in two, and a link that is HTML.
//
// Later causes look at the slices as they would be once the earlier ones are
// mended (X2 and Y2 one less, numbers inside the picture, the lines that were
// skipped read as meant), so that one mistake is named once: a strip that was
// forgotten is named as the rectangle to add, not as the pixels that the
// one-past ends happen to cover.
#include "check/diagnosis.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "check/layout_model.h"
#include "check/link_markup.h"
#include "check/slice_file_scan.h"
#include "common/tables.h"
#include "output/display_text.h"
#include "slicepage/slice_reader.h"

diagnosis_findings diagnosis_result;

namespace
{

// The kinds of cause, in the order the report lists them.
enum cause_kind {
    cause_long_line,
    cause_format,
    cause_short_line,
    cause_refused,
    cause_one_past,
    cause_past_right,
    cause_past_bottom,
    cause_below_zero,
    cause_order,
    cause_spans_bands,
    cause_band_rows,
    cause_trap,
    cause_gap,
    cause_overlap,
    cause_link,
    cause_page_around,
    cause_other,
    cause_kinds
};

// The causes found, each with the slices whose lines it explains.
struct cause_list {
    std::string text[cause_kinds];
    std::vector<int> slices[cause_kinds];
};

// The slices as the diagnosis sees them.
struct slice_view {
    pixel_area meant; // as it would be with the earlier causes mended
    bool kept;        // holds pixels once mended (a long line's rest does not count)
    bool right_past;  // X2 lies on the next slice's first column, or at the width
    bool bottom_past; // Y2 likewise
    std::int64_t file_line;
};

} // namespace

static cause_list found;
static std::vector<slice_view> views;
// The band edges of the slices as meant: rows where some slice starts and
// another ends just above, with 0 and the height.
static std::vector<std::int32_t> band_edges;

// "line 7", by the file's count.
static std::string line_of(int k)
{
    return "line " + std::to_string(views[static_cast<std::size_t>(k)].file_line);
}

// "line 3", "lines 3 and 5", "lines 3, 5, 7 and 4 more".
static std::string lines_text(std::vector<std::int64_t> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    constexpr std::size_t shown = 6;
    if (numbers.size() == 1)
        return "line " + std::to_string(numbers[0]);
    std::string text = "lines ";
    std::size_t listed = numbers.size() > shown ? shown - 1 : numbers.size() - 1;
    for (std::size_t i = 0; i < listed; i++)
        text += (i > 0 ? ", " : "") + std::to_string(numbers[i]);
    if (numbers.size() > shown)
        return text + " and " + std::to_string(numbers.size() - listed) + " more";
    return text + " and " + std::to_string(numbers.back());
}

// "a", "a and b", "a, b and c".
static std::string and_list(const std::vector<std::string> &items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); i++)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// Parts joined by "; ", at most shown of them and a count of the rest.
static std::string join_parts(const std::vector<std::string> &parts, const char *one,
                              const char *many)
{
    constexpr std::size_t shown = 4;
    std::string text;
    for (std::size_t i = 0; i < parts.size() && i < shown; i++)
        text += (i > 0 ? "; " : "") + parts[i];
    if (parts.size() > shown)
        text += "; and " + std::to_string(parts.size() - shown) + " more " +
                (parts.size() - shown == 1 ? one : many);
    return text;
}

static std::string rectangle_text(const pixel_area &a)
{
    return std::to_string(a.x1) + " " + std::to_string(a.y1) + " " + std::to_string(a.x2) + " " +
           std::to_string(a.y2);
}

static bool intersect(const pixel_area &a, const pixel_area &b)
{
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

static bool rows_meet(const pixel_area &a, const pixel_area &b)
{
    return a.y1 <= b.y2 && b.y1 <= a.y2;
}

static bool columns_meet(const pixel_area &a, const pixel_area &b)
{
    return a.x1 <= b.x2 && b.x1 <= a.x2;
}

static void name_cause(cause_kind kind, const std::string &text)
{
    found.text[kind] = text;
}

static void claim(cause_kind kind, int k)
{
    found.slices[kind].push_back(k);
}

std::string row_clamp_note()
{
    std::int32_t height = source_picture.height;
    bool past = false;
    for (int k = 0; k < slice_table.count; k++)
        past = past || slice_table.given[k].y1 >= height || slice_table.given[k].y2 >= height;
    if (!past)
        return "";
    std::string last = std::to_string(height - 1);
    std::string text = "a Y1 or Y2 of " + std::to_string(height) +
                       " or more lies past the picture's last row, " + last + ": mosaro makes it ";
    if (height < 2)
        return text + "0, that row itself";
    return text + std::to_string(height - 2) +
           ", two rows short of the height rather than one, so row " + last +
           " is in no slice; write " + last + " (-w does)";
}

// Which slice a model line speaks of, by the name it starts with.
static int slice_of_line(const std::string &line, const std::map<std::string, int> &names)
{
    std::size_t colon = line.find(": ");
    if (colon == std::string::npos)
        return -1;
    auto it = names.find(line.substr(0, colon));
    return it == names.end() ? -1 : it->second;
}

// The areas in no rectangle, found as the model finds them: the picture cut
// at every edge, each free cell grown right and then down.
static std::vector<pixel_area> free_areas(const std::vector<pixel_area> &areas)
{
    std::vector<std::int32_t> xs{0, source_picture.width};
    std::vector<std::int32_t> ys{0, source_picture.height};
    for (const pixel_area &a : areas) {
        xs.push_back(a.x1);
        xs.push_back(a.x2 + 1);
        ys.push_back(a.y1);
        ys.push_back(a.y2 + 1);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::size_t nx = xs.size() - 1, ny = ys.size() - 1;
    auto index = [](const std::vector<std::int32_t> &edges, std::int32_t v) {
        return static_cast<std::size_t>(std::lower_bound(edges.begin(), edges.end(), v) -
                                        edges.begin());
    };
    // Counts by corner differences, summed up: the work grows with the cells,
    // not with the cells each rectangle covers.
    std::vector<std::int32_t> count((nx + 1) * (ny + 1), 0);
    for (const pixel_area &a : areas) {
        std::size_t i1 = index(xs, a.x1), i2 = index(xs, a.x2 + 1);
        std::size_t j1 = index(ys, a.y1), j2 = index(ys, a.y2 + 1);
        count[j1 * (nx + 1) + i1]++;
        count[j1 * (nx + 1) + i2]--;
        count[j2 * (nx + 1) + i1]--;
        count[j2 * (nx + 1) + i2]++;
    }
    std::vector<char> held(nx * ny, 0);
    for (std::size_t j = 0; j < ny; j++) {
        for (std::size_t i = 0; i < nx; i++) {
            std::int32_t &v = count[j * (nx + 1) + i];
            if (i > 0)
                v += count[j * (nx + 1) + i - 1];
            if (j > 0)
                v += count[(j - 1) * (nx + 1) + i];
            if (i > 0 && j > 0)
                v -= count[(j - 1) * (nx + 1) + i - 1];
            held[j * nx + i] = v > 0;
        }
    }
    std::vector<pixel_area> gaps;
    for (std::size_t j = 0; j < ny; j++) {
        for (std::size_t i = 0; i < nx; i++) {
            if (held[j * nx + i])
                continue;
            std::size_t i2 = i;
            while (i2 + 1 < nx && !held[j * nx + i2 + 1])
                i2++;
            std::size_t j2 = j;
            for (bool free_row = true; free_row && j2 + 1 < ny;) {
                for (std::size_t c = i; c <= i2 && free_row; c++)
                    free_row = !held[(j2 + 1) * nx + c];
                if (free_row)
                    j2++;
            }
            for (std::size_t b = j; b <= j2; b++)
                for (std::size_t c = i; c <= i2; c++)
                    held[b * nx + c] = 1;
            gaps.push_back({xs[i], ys[j], xs[i2 + 1] - 1, ys[j2 + 1] - 1});
        }
    }
    return gaps;
}

// Step 1: what the file holds that mosaro reads otherwise than meant.
static void find_file_causes()
{
    const slice_file_findings &scan = slice_file_scan;
    std::vector<std::string> parts;
    for (const long_line_record &line : scan.long_lines) {
        std::int64_t last_read = line.first_read + line.reads - 1;
        parts.push_back(
            "line " + std::to_string(line.file_line) + " is " + std::to_string(line.length) +
            " characters, more than the " + std::to_string(max_line_length) +
            " (line end included) that mosaro reads at once: it reads " +
            (line.reads == 2
                 ? "its last " + std::to_string(line.last_length) +
                       " as a line of its own, its line " + std::to_string(last_read)
                 : "it as " + std::to_string(line.reads) + " lines, its lines " +
                       std::to_string(line.first_read) + "-" + std::to_string(last_read)));
    }
    if (!parts.empty()) {
        name_cause(cause_long_line,
                   join_parts(parts, "long line", "long lines") +
                       "; later lines are named here as in the file, with mosaro's count beside "
                       "them: shorten the line");
        for (int k = 0; k < slice_table.count; k++)
            if (line_name(slice_table.line_numbers[k]).rfind("line ", 0) != 0)
                claim(cause_long_line, k);
    }

    static const char *reason_names[format_reasons] = {
        "commas",          "tabs",      "semicolons", "a decimal point", "a minus sign",
        "too few numbers", "other text"};
    static const char *count_names[format_reasons] = {
        "commas",          "tabs",      "semicolons", "a decimal point", "a minus sign",
        "too few numbers", "other text"};
    parts.clear();
    std::vector<std::string> shorts;
    bool last_line_short = false;
    std::map<std::int64_t, int> slice_at_line;
    for (int k = 0; k < slice_table.count; k++)
        slice_at_line[slice_table.line_numbers[k]] = k;
    for (const line_trouble &t : scan.troubles) {
        if (t.short_line) {
            shorts.push_back("line " + std::to_string(t.file_line) + " (\"" + t.text + "\")");
            last_line_short = last_line_short || t.last_without_line_feed;
            continue;
        }
        std::string found_text;
        for (int r = 0; r < format_reasons; r++)
            if (t.reasons & (1u << r))
                found_text += (found_text.empty() ? "" : " and ") + std::string(reason_names[r]);
        parts.push_back("line " + std::to_string(t.file_line) + " has " + found_text + " (\"" +
                        t.text + "\")" + (t.skipped ? "" : ", read as a slice all the same"));
        auto it = slice_at_line.find(t.read_line);
        if (!t.skipped && it != slice_at_line.end())
            claim(cause_format, it->second);
    }
    if (!parts.empty()) {
        std::string counts;
        std::int64_t skipped = 0;
        for (int r = 0; r < format_reasons; r++) {
            if (scan.skipped_for[r] == 0)
                continue;
            skipped += scan.skipped_for[r];
            counts += (counts.empty() ? "" : ", ") + std::to_string(scan.skipped_for[r]) + " for " +
                      count_names[r];
        }
        std::string text = "X1 Y1 X2 Y2 are four whole numbers separated by single spaces: " +
                           join_parts(parts, "line", "lines");
        if (skipped > 0)
            text += "; mosaro skips " +
                    count_text(static_cast<std::size_t>(skipped), "line", "lines") + " (" + counts +
                    ")";
        name_cause(cause_format, text);
    }
    if (!shorts.empty())
        name_cause(cause_short_line,
                   join_parts(shorts, "line", "lines") + (shorts.size() == 1 ? " is" : " are") +
                       " shorter than 8 characters, the line end counted" +
                       (last_line_short ? ", and the last line has none" : "") + ": mosaro skips " +
                       (shorts.size() == 1 ? "it" : "them") +
                       (last_line_short ? "; end the file with a line feed" : ""));
}

// Step 2: slices libjpeg refuses. Nothing after the first is modelled.
static void find_refused()
{
    std::vector<std::string> parts;
    for (int k = 0; k < slice_table.count; k++) {
        const slice_record &r = slice_table.records[k];
        if (r.x2 < r.x1)
            parts.push_back(line_of(k) + " has X2 " + std::to_string(r.x2) + " left of its X1 " +
                            std::to_string(r.x1));
        else if (r.y2 < r.y1)
            parts.push_back(line_of(k) + " has Y2 " + std::to_string(r.y2) + " above its Y1 " +
                            std::to_string(r.y1));
        else
            continue;
        claim(cause_refused, k);
    }
    for (int k = 0; k < slice_table.count; k++)
        claim(cause_refused, k);
    name_cause(cause_refused, join_parts(parts, "slice", "slices") +
                                  ": libjpeg refuses such a slice, and mosaro stops at the first "
                                  "with the page unfinished: swap the two numbers");
}

// Step 3: end coordinates one past the slice. An X2 that is the next slice's
// X1 in the same rows (a 1-pixel overlap along the shared edge) or the
// picture's width; a Y2 likewise.
static void find_one_past()
{
    int n = slice_table.count;
    for (int k = 0; k < n; k++) {
        const slice_record &a = slice_table.records[k];
        const given_coordinates &g = slice_table.given[k];
        slice_view &v = views[static_cast<std::size_t>(k)];
        v.right_past = g.x2 == source_picture.width;
        v.bottom_past = g.y2 == source_picture.height;
        for (int j = 0; j < n && !(v.right_past && v.bottom_past); j++) {
            const slice_record &b = slice_table.records[j];
            if (j == k)
                continue;
            pixel_area pa{a.x1, a.y1, a.x2, a.y2}, pb{b.x1, b.y1, b.x2, b.y2};
            if (b.x1 == a.x2 && b.x1 > a.x1 && rows_meet(pa, pb))
                v.right_past = true;
            if (b.y1 == a.y2 && b.y1 > a.y1 && columns_meet(pa, pb))
                v.bottom_past = true;
        }
    }
    // An author writes both ends alike: a slice with one end one past has the
    // other one past too, unless a slice starts just after it or it is the
    // picture's last column or row.
    for (int k = 0; k < n; k++) {
        slice_view &v = views[static_cast<std::size_t>(k)];
        if (v.right_past == v.bottom_past)
            continue;
        const slice_record &a = slice_table.records[k];
        bool right_fits = a.x2 >= source_picture.width - 1,
             bottom_fits = a.y2 >= source_picture.height - 1;
        for (int j = 0; j < n; j++) {
            const slice_record &b = slice_table.records[j];
            pixel_area pa{a.x1, a.y1, a.x2, a.y2}, pb{b.x1, b.y1, b.x2, b.y2};
            right_fits = right_fits || (b.x1 == a.x2 + 1 && rows_meet(pa, pb));
            bottom_fits = bottom_fits || (b.y1 == a.y2 + 1 && columns_meet(pa, pb));
        }
        v.right_past = v.right_past || !right_fits;
        v.bottom_past = v.bottom_past || !bottom_fits;
    }
    std::vector<std::int64_t> lines;
    bool columns = false, rows = false, past_height = false;
    int example = -1;
    for (int k = 0; k < n; k++) {
        const slice_view &v = views[static_cast<std::size_t>(k)];
        if (!v.right_past && !v.bottom_past)
            continue;
        lines.push_back(v.file_line);
        columns = columns || v.right_past;
        rows = rows || v.bottom_past;
        past_height =
            past_height || (v.bottom_past && slice_table.given[k].y2 >= source_picture.height);
        if (example < 0)
            example = k;
        claim(cause_one_past, k);
    }
    if (example < 0)
        return;
    const slice_view &e = views[static_cast<std::size_t>(example)];
    std::int32_t end =
        e.bottom_past ? slice_table.given[example].y2 : slice_table.given[example].x2;
    std::string what = columns && rows ? "X2 and Y2 are the slice's own last column and row: "
                       : columns       ? "X2 is the slice's own last column: "
                                       : "Y2 is the slice's own last row: ";
    std::string text = what + lines_text(lines) + (lines.size() == 1 ? " ends" : " end") +
                       " one further (write " + std::to_string(end - 1) + ", not " +
                       std::to_string(end) + ")";
    if (past_height)
        text += "; " + row_clamp_note();
    name_cause(cause_one_past, text);
}

// Step 4: numbers past the picture, once for each kind, with what mosaro
// makes of them. An end one past the picture is the cause above.
static void find_past_picture()
{
    std::int32_t width = source_picture.width, height = source_picture.height;
    std::vector<std::string> right, bottom, below;
    for (int k = 0; k < slice_table.count; k++) {
        const given_coordinates &g = slice_table.given[k];
        const slice_view &v = views[static_cast<std::size_t>(k)];
        std::string numbers[3];
        auto note = [&](int kind, const char *name, std::int32_t value) {
            numbers[kind] += (numbers[kind].empty() ? "" : ", ") + std::string(name) + " " +
                             std::to_string(value);
        };
        if (g.x1 >= width)
            note(0, "X1", g.x1);
        if (g.x2 > width || (g.x2 == width && !v.right_past))
            note(0, "X2", g.x2);
        if (g.y1 >= height)
            note(1, "Y1", g.y1);
        if (g.y2 > height || (g.y2 == height && !v.bottom_past))
            note(1, "Y2", g.y2);
        const std::int32_t values[4] = {g.x1, g.y1, g.x2, g.y2};
        static const char *names[4] = {"X1", "Y1", "X2", "Y2"};
        for (int c = 0; c < 4; c++)
            if (values[c] < 0)
                note(2, names[c], values[c]);
        std::vector<std::string> *lists[3] = {&right, &bottom, &below};
        cause_kind kinds[3] = {cause_past_right, cause_past_bottom, cause_below_zero};
        for (int kind = 0; kind < 3; kind++) {
            if (numbers[kind].empty())
                continue;
            lists[kind]->push_back(line_of(k) + " (" + numbers[kind] + ")");
            claim(kinds[kind], k);
        }
    }
    std::string last_column = std::to_string(width - 1);
    if (!right.empty())
        name_cause(cause_past_right,
                   join_parts(right, "line", "lines") + ": past the picture's last column, " +
                       last_column + ": mosaro makes a column past it " + std::to_string(width) +
                       ", one past, and repeats the last column there, so the table grows: write "
                       "at most " +
                       last_column);
    if (!bottom.empty())
        name_cause(cause_past_bottom,
                   join_parts(bottom, "line", "lines") + ": " + row_clamp_note());
    if (!below.empty())
        name_cause(cause_below_zero, join_parts(below, "line", "lines") +
                                         ": before the picture's first column or row: mosaro "
                                         "makes a number below 0 into 0: write 0");
}

// The slices once the causes above are mended: ends one less where they are
// one past, everything inside the picture, and the rest of a long line left out.
static void mend_slices()
{
    for (int k = 0; k < slice_table.count; k++) {
        slice_view &v = views[static_cast<std::size_t>(k)];
        const given_coordinates &g = slice_table.given[k];
        std::int32_t x2 = g.x2 - (v.right_past ? 1 : 0);
        std::int32_t y2 = g.y2 - (v.bottom_past ? 1 : 0);
        std::int32_t w = source_picture.width - 1, h = source_picture.height - 1;
        v.meant = {std::clamp(g.x1, 0, w), std::clamp(g.y1, 0, h), std::clamp(x2, 0, w),
                   std::clamp(y2, 0, h)};
        v.kept = v.meant.x1 <= v.meant.x2 && v.meant.y1 <= v.meant.y2 && g.x1 <= w && g.y1 <= h &&
                 line_name(slice_table.line_numbers[k]).rfind("line ", 0) == 0;
    }
}

// Step 5: the order of the lines. mosaro starts a table row wherever a slice
// does not lie right of the one before, so bands must come top to bottom and
// each band left to right.
static void find_order()
{
    int n = slice_table.count;
    std::vector<int> listed, by_band, by_column;
    for (int k = 0; k < n; k++)
        if (views[static_cast<std::size_t>(k)].kept)
            listed.push_back(k);
    auto rec = [](int k) -> const pixel_area & { return views[static_cast<std::size_t>(k)].meant; };
    by_band = listed;
    std::stable_sort(by_band.begin(), by_band.end(), [&](int a, int b) {
        return rec(a).y1 != rec(b).y1 ? rec(a).y1 < rec(b).y1 : rec(a).x1 < rec(b).x1;
    });
    if (by_band == listed)
        return;
    by_column = listed;
    std::stable_sort(by_column.begin(), by_column.end(), [&](int a, int b) {
        return rec(a).x1 != rec(b).x1 ? rec(a).x1 < rec(b).x1 : rec(a).y1 < rec(b).y1;
    });
    for (std::size_t i = 0; i < listed.size(); i++)
        if (listed[i] != by_band[i])
            claim(cause_order, listed[i]);
    std::string text;
    if (by_column == listed) {
        text = "the slices are listed column by column";
    } else {
        // Runs of lines with one top row, as the author wrote the bands.
        bool runs_in_order = true, runs_left_to_right = true;
        std::string out_of_order, shuffled;
        for (std::size_t i = 1; i < listed.size(); i++) {
            const pixel_area &a = rec(listed[i - 1]), &b = rec(listed[i]);
            if (a.y1 == b.y1) {
                if (b.x1 <= a.x1 && runs_left_to_right) {
                    runs_left_to_right = false;
                    shuffled = "the band of " + span_text("row", "rows", b.y1, b.y2) +
                               " is not listed left to right: " + line_of(listed[i]) + " (column " +
                               std::to_string(b.x1) + ") comes after " + line_of(listed[i - 1]) +
                               " (column " + std::to_string(a.x1) + ")";
                }
            } else if (b.y1 < a.y1 && runs_in_order) {
                runs_in_order = false;
                out_of_order = line_of(listed[i]) + " (" + span_text("row", "rows", b.y1, b.y2) +
                               ") comes after " + line_of(listed[i - 1]) + " (" +
                               span_text("row", "rows", a.y1, a.y2) + ")";
            }
        }
        if (!runs_in_order && runs_left_to_right)
            text = "the bands are listed out of order: " + out_of_order;
        else if (runs_in_order && !runs_left_to_right)
            text = shuffled;
        else
            text = "the slices are not listed band by band: " + out_of_order;
    }
    name_cause(cause_order,
               text + "; mosaro needs bands top to bottom, each left to right (-w lists them so)");
}

static std::vector<pixel_area> meant_areas();
static std::string mend_gap(const pixel_area &gap);

// The band edges of the slices as meant, and of the slices the report will
// ask to add (a strip forgotten is a band of its own).
static void find_band_edges()
{
    std::vector<std::int32_t> tops, bottoms;
    for (const slice_view &v : views) {
        if (!v.kept)
            continue;
        tops.push_back(v.meant.y1);
        bottoms.push_back(v.meant.y2 + 1);
    }
    std::vector<pixel_area> gaps = free_areas(meant_areas());
    for (std::size_t g = 0; g < gaps.size() && g < 100; g++) {
        if (mend_gap(gaps[g]).rfind("add the slice ", 0) != 0)
            continue;
        tops.push_back(gaps[g].y1);
        bottoms.push_back(gaps[g].y2 + 1);
    }
    std::sort(bottoms.begin(), bottoms.end());
    band_edges = {0, source_picture.height};
    for (std::int32_t top : tops)
        if (std::binary_search(bottoms.begin(), bottoms.end(), top))
            band_edges.push_back(top);
    std::sort(band_edges.begin(), band_edges.end());
    band_edges.erase(std::unique(band_edges.begin(), band_edges.end()), band_edges.end());
}

// Step 6: slices over two bands or more, and slices that hold only part of
// their band's rows. A slice that keeps to part of its band is mended to the
// whole band for the steps that follow.
static void find_band_causes()
{
    find_band_edges();
    // A band whose rows some slice within it holds whole: a slice there that
    // holds fewer rows falls short of its band (elsewhere a strip is missing).
    std::vector<char> held_whole(band_edges.size(), 0);
    for (const slice_view &v : views) {
        auto e = std::lower_bound(band_edges.begin(), band_edges.end(), v.meant.y1);
        if (v.kept && e != band_edges.end() && *e == v.meant.y1 && e + 1 != band_edges.end() &&
            *(e + 1) == v.meant.y2 + 1)
            held_whole[static_cast<std::size_t>(e - band_edges.begin())] = 1;
    }
    std::vector<std::string> spans, parts;
    for (int k = 0; k < slice_table.count; k++) {
        slice_view &v = views[static_cast<std::size_t>(k)];
        if (!v.kept)
            continue;
        auto first = std::upper_bound(band_edges.begin(), band_edges.end(), v.meant.y1);
        auto last = std::upper_bound(band_edges.begin(), band_edges.end(), v.meant.y2);
        if (first != last) {
            std::vector<std::string> bands, cuts;
            std::int32_t from = v.meant.y1;
            // "rows 0-59 and 60-139": the word once when every band is several rows.
            bool several = true;
            for (auto edge = first; edge != last; ++edge) {
                several = several && *edge - 1 > from;
                bands.push_back(span_text("row", "rows", from, *edge - 1));
                cuts.push_back(std::to_string(*edge));
                from = *edge;
            }
            several = several && v.meant.y2 > from;
            bands.push_back(span_text("row", "rows", from, v.meant.y2));
            if (several)
                for (std::size_t b = 1; b < bands.size(); b++)
                    bands[b] = bands[b].substr(5);
            const char *link = slice_table.records[k].link;
            spans.push_back(line_of(k) + (link[0] ? " (" + display_text(link) + ")" : "") +
                            " spans the bands of " + and_list(bands) + ": split it at " +
                            (cuts.size() > 1 ? "rows " : "row ") + and_list(cuts));
            claim(cause_spans_bands, k);
            // The slices drawn elsewhere beside it are drawn elsewhere because of it.
            for (int j = 0; j < slice_table.count; j++)
                if (j != k && layout_result.placements[static_cast<std::size_t>(j)].out_of_place &&
                    rows_meet(views[static_cast<std::size_t>(j)].meant, v.meant))
                    claim(cause_spans_bands, j);
            continue;
        }
        std::int32_t top = *(first - 1), bottom = *first - 1;
        if ((v.meant.y1 == top && v.meant.y2 == bottom) ||
            !held_whole[static_cast<std::size_t>(first - 1 - band_edges.begin())])
            continue;
        bool covered = false; // a slice inside another is an overlap, named as such
        for (int j = 0; j < slice_table.count && !covered; j++)
            covered = j != k && views[static_cast<std::size_t>(j)].kept &&
                      intersect(views[static_cast<std::size_t>(j)].meant, v.meant);
        if (covered)
            continue;
        std::string give;
        if (v.meant.y1 != top)
            give = "Y1 " + std::to_string(top);
        if (v.meant.y2 != bottom)
            give += (give.empty() ? "" : " and ") + std::string("Y2 ") + std::to_string(bottom);
        parts.push_back(line_of(k) + " holds " + span_text("row", "rows", v.meant.y1, v.meant.y2) +
                        " of the band of " + span_text("row", "rows", top, bottom) + ": give it " +
                        give);
        claim(cause_band_rows, k);
        v.meant.y1 = top;
        v.meant.y2 = bottom;
    }
    if (!spans.empty())
        name_cause(cause_spans_bands, join_parts(spans, "slice", "slices") + " (-w does)");
    if (!parts.empty())
        name_cause(cause_band_rows, join_parts(parts, "slice", "slices") +
                                        "; every slice of a band has the band's Y1 and Y2");
}

// The slices of the band from top to bottom, left to right.
static std::vector<int> band_slices(std::int32_t top, std::int32_t bottom)
{
    std::vector<int> in_band;
    for (int k = 0; k < slice_table.count; k++) {
        const slice_view &v = views[static_cast<std::size_t>(k)];
        if (v.kept && v.meant.y1 == top && v.meant.y2 == bottom)
            in_band.push_back(k);
    }
    std::stable_sort(in_band.begin(), in_band.end(), [](int a, int b) {
        return views[static_cast<std::size_t>(a)].meant.x1 <
               views[static_cast<std::size_t>(b)].meant.x1;
    });
    return in_band;
}

// Step 7: the table format's traps: a slice 1 or 2 pixels wide that is not
// the last of its band, and cuts of two bands one column apart.
static void find_traps()
{
    std::vector<std::string> parts;
    std::vector<std::vector<int>> bands;
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    for (std::size_t e = 0; e + 1 < band_edges.size(); e++) {
        bands.push_back(band_slices(band_edges[e], band_edges[e + 1] - 1));
        rows.push_back({band_edges[e], band_edges[e + 1] - 1});
    }
    auto claim_band = [](const std::vector<int> &band) {
        for (int k : band)
            claim(cause_trap, k);
    };
    for (std::size_t b = 0; b < bands.size(); b++) {
        const std::vector<int> &band = bands[b];
        for (std::size_t s = 0; s + 1 < band.size(); s++) {
            const pixel_area &a = views[static_cast<std::size_t>(band[s])].meant;
            std::int32_t width = a.x2 - a.x1 + 1;
            if (width > 2)
                continue;
            parts.push_back(line_of(band[s]) + " is " + std::to_string(width) +
                            " px wide and not the last of its band (" +
                            span_text("row", "rows", rows[b].first, rows[b].second) +
                            "), which mosaro's table cannot hold: move the cut at column " +
                            std::to_string(a.x2 + 1) + " to column " + std::to_string(a.x1 + 3));
            claim_band(band);
            break;
        }
    }
    // A cut at column c lies between columns c - 1 and c.
    std::map<std::int32_t, std::pair<std::size_t, int>> cuts; // column: band, slice right of it
    for (std::size_t b = 0; b < bands.size(); b++)
        for (std::size_t s = 1; s < bands[b].size(); s++)
            cuts.insert({views[static_cast<std::size_t>(bands[b][s])].meant.x1, {b, bands[b][s]}});
    for (std::size_t b = 0; b < bands.size(); b++) {
        for (std::size_t s = 1; s < bands[b].size(); s++) {
            int k = bands[b][s];
            std::int32_t c = views[static_cast<std::size_t>(k)].meant.x1;
            auto other = cuts.find(c - 1);
            if (other == cuts.end() || other->second.first == b)
                continue;
            std::size_t ob = other->second.first;
            parts.push_back("the cut at column " + std::to_string(c - 1) + " in " +
                            span_text("row", "rows", rows[ob].first, rows[ob].second) +
                            " and the one at column " + std::to_string(c) + " in " +
                            span_text("row", "rows", rows[b].first, rows[b].second) +
                            " are one column apart, which mosaro's table cannot hold: move the cut "
                            "at column " +
                            std::to_string(c) + " (" + line_of(k) + ") to column " +
                            std::to_string(c - 1) + ", or 2 columns or more away");
            claim_band(bands[b]);
            claim_band(bands[ob]);
        }
    }
    if (!parts.empty())
        name_cause(cause_trap, join_parts(parts, "trap", "traps") + " (-w moves such cuts)");
}

// What to change so that no slice leaves the area bare: a neighbour that
// meets it along a whole side grows over it (either of two, when both do),
// or else a slice is added.
static std::string mend_gap(const pixel_area &gap)
{
    std::vector<std::string> ways;
    for (int k = 0; k < slice_table.count && ways.size() < 2; k++) {
        const slice_view &v = views[static_cast<std::size_t>(k)];
        if (!v.kept)
            continue;
        const pixel_area &m = v.meant;
        bool same_rows = m.y1 == gap.y1 && m.y2 == gap.y2;
        bool same_columns = m.x1 == gap.x1 && m.x2 == gap.x2;
        if (same_rows && m.x2 + 1 == gap.x1)
            ways.push_back("give " + line_of(k) + " X2 " + std::to_string(gap.x2));
        else if (same_rows && m.x1 == gap.x2 + 1)
            ways.push_back("give " + line_of(k) + " X1 " + std::to_string(gap.x1));
        else if (same_columns && m.y2 + 1 == gap.y1)
            ways.push_back("give " + line_of(k) + " Y2 " + std::to_string(gap.y2));
        else if (same_columns && m.y1 == gap.y2 + 1)
            ways.push_back("give " + line_of(k) + " Y1 " + std::to_string(gap.y1));
    }
    if (ways.empty())
        return "add the slice " + rectangle_text(gap);
    return ways.size() == 1 ? ways[0] : ways[0] + " or " + ways[1].substr(5);
}

// Step 8: the pixels that no slice holds once the causes above are mended,
// with the lines that skipped slices would have given read as meant.
static std::vector<pixel_area> meant_areas()
{
    std::vector<pixel_area> areas;
    for (const slice_view &v : views)
        if (v.kept)
            areas.push_back(v.meant);
    std::int32_t w = source_picture.width - 1, h = source_picture.height - 1;
    for (const line_trouble &t : slice_file_scan.troubles) {
        if (!t.skipped || !t.guessed)
            continue;
        pixel_area g{std::clamp(t.guess.x1, 0, w), std::clamp(t.guess.y1, 0, h),
                     std::clamp(t.guess.x2, 0, w), std::clamp(t.guess.y2, 0, h)};
        if (g.x1 <= g.x2 && g.y1 <= g.y2)
            areas.push_back(g);
    }
    return areas;
}

static std::vector<pixel_area> find_gaps()
{
    std::vector<pixel_area> gaps = free_areas(meant_areas());
    // Only the areas listed need a way to mend them; the rest are counted.
    std::vector<std::string> parts;
    for (const pixel_area &gap : gaps)
        parts.push_back(parts.size() < 4 ? area_text(gap) + " (" + mend_gap(gap) + ")" : "");
    if (gaps.size() == 1)
        name_cause(cause_gap, "no slice holds " + area_text(gaps[0]) + ": " + mend_gap(gaps[0]) +
                                  " (-w fills it, without a link)");
    else if (!gaps.empty())
        name_cause(cause_gap, "no slice holds " + count_text(gaps.size(), "area", "areas") + ": " +
                                  join_parts(parts, "area", "areas") +
                                  " (-w fills them, without a link)");
    return gaps;
}

// Step 9: pixels in two slices once the causes above are mended.
static void find_overlaps()
{
    std::vector<std::string> parts;
    std::size_t pairs = 0;
    for (int a = 0; a < slice_table.count && pairs < 1000; a++) {
        const slice_view &va = views[static_cast<std::size_t>(a)];
        if (!va.kept)
            continue;
        for (int b = a + 1; b < slice_table.count && pairs < 1000; b++) {
            const slice_view &vb = views[static_cast<std::size_t>(b)];
            if (!vb.kept || !intersect(va.meant, vb.meant))
                continue;
            const pixel_area &p = va.meant, &q = vb.meant;
            pixel_area both{std::max(p.x1, q.x1), std::max(p.y1, q.y1), std::min(p.x2, q.x2),
                            std::min(p.y2, q.y2)};
            std::string mend;
            bool same_rows = p.y1 == q.y1 && p.y2 == q.y2;
            bool same_columns = p.x1 == q.x1 && p.x2 == q.x2;
            if (same_rows && same_columns)
                mend = "leave out one of them";
            else if (same_rows && p.x1 < q.x1 && p.x2 < q.x2)
                mend = "end " + line_of(a) + " at column " + std::to_string(q.x1 - 1) +
                       " or start " + line_of(b) + " at column " + std::to_string(p.x2 + 1);
            else if (same_rows && q.x1 < p.x1 && q.x2 < p.x2)
                mend = "end " + line_of(b) + " at column " + std::to_string(p.x1 - 1) +
                       " or start " + line_of(a) + " at column " + std::to_string(q.x2 + 1);
            else if (same_columns && p.y1 < q.y1 && p.y2 < q.y2)
                mend = "end " + line_of(a) + " at row " + std::to_string(q.y1 - 1) + " or start " +
                       line_of(b) + " at row " + std::to_string(p.y2 + 1);
            else if (same_columns && q.y1 < p.y1 && q.y2 < p.y2)
                mend = "end " + line_of(b) + " at row " + std::to_string(p.y1 - 1) + " or start " +
                       line_of(a) + " at row " + std::to_string(q.y2 + 1);
            else
                mend = "give them up in one of the two";
            parts.push_back(line_of(a) + " and " + line_of(b) + " both hold " + area_text(both) +
                            ": " + mend);
            pairs++;
        }
    }
    if (!parts.empty())
        name_cause(cause_overlap, join_parts(parts, "overlap", "overlaps") +
                                      " (-w leaves such pixels with the slice listed first)");
}

// Step 10: links that a browser reads as markup and not as an address alone.
static void find_links()
{
    std::vector<std::int64_t> lines;
    for (int k = 0; k < slice_table.count; k++) {
        if (static_cast<std::size_t>(k) >= link_findings.size() ||
            !link_findings[static_cast<std::size_t>(k)].breaks)
            continue;
        lines.push_back(views[static_cast<std::size_t>(k)].file_line);
        claim(cause_link, k);
    }
    if (!lines.empty())
        name_cause(cause_link, (lines.size() == 1 ? "the link of " : "the links of ") +
                                   lines_text(lines) + (lines.size() == 1 ? " is" : " are") +
                                   " read by browsers as markup, not as an address alone (the "
                                   "lines below say how): write a '\"' in a link as &quot; (-w "
                                   "does)");
}

// Which cause each model line comes under: the first cause, in claiming
// order, that names its slice; for an area, the cause whose mending covers
// it; and the first cause of all for the table's size.
static std::vector<int> group_details(const std::vector<pixel_area> &gaps_meant)
{
    static const cause_kind claiming[] = {cause_long_line,  cause_refused,     cause_format,
                                          cause_order,      cause_spans_bands, cause_band_rows,
                                          cause_trap,       cause_link,        cause_one_past,
                                          cause_past_right, cause_past_bottom, cause_below_zero};
    static const cause_kind structural[] = {
        cause_order,      cause_spans_bands, cause_band_rows,  cause_trap, cause_one_past,
        cause_past_right, cause_past_bottom, cause_below_zero, cause_gap,  cause_overlap,
        cause_long_line,  cause_format,      cause_short_line};
    int n = slice_table.count;
    std::vector<int> owner(static_cast<std::size_t>(n), -1);
    for (cause_kind kind : claiming)
        for (int k : found.slices[kind])
            if (owner[static_cast<std::size_t>(k)] < 0 && !found.text[kind].empty())
                owner[static_cast<std::size_t>(k)] = kind;
    int fallback = -1;
    for (cause_kind kind : structural)
        if (fallback < 0 && !found.text[kind].empty())
            fallback = kind;
    int first = -1;
    for (int kind = 0; kind < cause_kinds; kind++)
        if (first < 0 && !found.text[kind].empty())
            first = kind;

    std::map<std::string, int> names;
    for (int k = 0; k < n; k++)
        names[slice_name(k)] = k;
    const std::vector<std::string> &problems = layout_result.problems;
    std::vector<int> groups(problems.size(), -1);
    std::size_t gap_line = 0, overlap_line = 0;
    for (std::size_t p = 0; p < problems.size(); p++) {
        const std::string &line = problems[p];
        int group = -1;
        static const std::string gap_end = ": in no slice: the page shows through there";
        static const std::string overlap_end = ": the table cannot draw a pixel twice";
        auto ends_with = [&](const std::string &end) {
            return line.size() >= end.size() &&
                   line.compare(line.size() - end.size(), end.size(), end) == 0;
        };
        if (line.rfind("and ", 0) == 0 && p > 0) {
            group = groups[p - 1];
        } else if (ends_with(gap_end) && gap_line < layout_result.uncovered.size()) {
            const pixel_area &gap = layout_result.uncovered[gap_line++];
            bool meant = std::any_of(gaps_meant.begin(), gaps_meant.end(),
                                     [&](const pixel_area &g) { return intersect(g, gap); });
            if (meant && !found.text[cause_gap].empty())
                group = cause_gap;
            for (const line_trouble &t : slice_file_scan.troubles)
                if (group < 0 && t.skipped && t.guessed && intersect(t.guess, gap))
                    group = t.short_line ? cause_short_line : cause_format;
            for (int k : found.slices[cause_band_rows])
                if (group < 0 && intersect(views[static_cast<std::size_t>(k)].meant, gap))
                    group = cause_band_rows;
        } else if (ends_with(overlap_end) && overlap_line < layout_result.overlaps.size()) {
            const overlap_record &o = layout_result.overlaps[overlap_line++];
            const slice_view &a = views[static_cast<std::size_t>(o.first)],
                             &b = views[static_cast<std::size_t>(o.second)];
            if (a.kept && b.kept && intersect(a.meant, b.meant))
                group = cause_overlap;
            else if (!a.kept || !b.kept)
                group = owner[static_cast<std::size_t>(a.kept ? o.second : o.first)];
        } else if (int k = slice_of_line(line, names); k >= 0) {
            group = owner[static_cast<std::size_t>(k)];
        } else if (line.rfind("the table will be ", 0) == 0) {
            group = first;
        } else {
            // A line about the header or footer around the table: it names
            // its file and line, and what to change there.
            if (found.text[cause_page_around].empty())
                name_cause(cause_page_around,
                           "the header or footer around the table changes how it is laid out: "
                           "the lines below name what to change there");
            group = cause_page_around;
        }
        if (group < 0 || found.text[group].empty())
            group = fallback;
        groups[p] = group;
    }
    return groups;
}

void diagnose_layout()
{
    diagnosis_result = diagnosis_findings{};
    found = cause_list{};
    views.assign(static_cast<std::size_t>(slice_table.count), slice_view{});
    for (int k = 0; k < slice_table.count; k++)
        views[static_cast<std::size_t>(k)].file_line =
            file_line_number(slice_table.line_numbers[k]);
    find_file_causes();
    if (layout_result.joins) {
        // The page joins up, but a line may still be read otherwise than
        // written (a link cut short, a number read up to a comma).
        for (const std::string &text : found.text)
            if (!text.empty())
                diagnosis_result.causes.push_back(text);
        if (!diagnosis_result.causes.empty())
            diagnosis_result.summary =
                "joins up, but with " +
                count_text(diagnosis_result.causes.size(), "cause", "causes") +
                " in the file's lines";
        diagnosis_result.details = layout_result.problems;
        return;
    }

    std::vector<pixel_area> gaps_meant;
    if (layout_result.stops) {
        find_refused();
    } else {
        find_one_past();
        find_past_picture();
        mend_slices();
        find_order();
        find_band_causes();
        find_traps();
        gaps_meant = find_gaps();
        find_overlaps();
        find_links();
    }
    std::vector<int> groups = group_details(gaps_meant);
    bool unexplained = std::find(groups.begin(), groups.end(), -1) != groups.end();
    if (unexplained) {
        std::vector<std::int64_t> lines;
        for (int k = 0; k < slice_table.count; k++)
            if (layout_result.placements[static_cast<std::size_t>(k)].out_of_place)
                lines.push_back(views[static_cast<std::size_t>(k)].file_line);
        name_cause(cause_other, lines.empty()
                                    ? std::string("the page does not join up for the "
                                                  "reasons below")
                                    : lines_text(lines) + ": drawn away from their place, for the "
                                                          "reasons below");
        for (int &group : groups)
            if (group < 0)
                group = cause_other;
    }

    std::size_t count = 0;
    for (int kind = 0; kind < cause_kinds; kind++) {
        if (found.text[kind].empty())
            continue;
        diagnosis_result.causes.push_back(found.text[kind]);
        count++;
    }
    for (int kind = 0; kind < cause_kinds; kind++)
        for (std::size_t p = 0; p < groups.size(); p++)
            if (groups[p] == kind)
                diagnosis_result.details.push_back(layout_result.problems[p]);

    // The verdict's first kind of trouble, after the causes counted.
    const std::string &verdict = layout_result.verdict;
    std::string head = "does not join up: ";
    std::string kinds = verdict.rfind(head, 0) == 0 ? verdict.substr(head.size()) : verdict;
    std::string first_kind = kinds.substr(0, kinds.find(", "));
    diagnosis_result.summary = head + count_text(count, "cause", "causes") + ", " + first_kind;
}
