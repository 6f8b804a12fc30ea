// SPDX-License-Identifier: MIT
// Makes slice layouts from a seed. Every random choice goes through one
// mt19937 and plain arithmetic (no standard distribution, whose results differ
// between libraries), so a seed means the same layouts on every machine.
//
// A correct band layout here: bands of slices with the same top and bottom
// row, listed top to bottom and left to right, tiling the picture, slices at
// least 3 pixels wide, and no cut of one band one column away from a cut of
// another. The other families each break one of these on purpose.
#include "tests/browser/layouts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace
{

struct rect {
    int x1, y1, x2, y2; // both ends included, as in the slice file
};

struct band {
    int y1, y2;
    std::vector<int> starts; // the X1 of each slice, left to right; starts[0] is 0
};

constexpr int min_slice_width = 3;

int pick(std::mt19937 &random, int low, int high)
{
    if (high <= low)
        return low;
    return low + static_cast<int>(random() % static_cast<std::uint32_t>(high - low + 1));
}

bool chance(std::mt19937 &random, int one_in)
{
    return random() % static_cast<std::uint32_t>(one_in) == 0;
}

// Picture sides spread over the whole range, with small ones as common as large.
int pick_side(std::mt19937 &random, int low, int high)
{
    return chance(random, 2) ? pick(random, low, std::min(high, low * 6)) : pick(random, low, high);
}

// A cut at column c (a slice starts there) must not lie one column away from
// a cut of another band.
bool cut_allowed(int c, const std::vector<band> &others)
{
    for (const band &other : others)
        for (int start : other.starts)
            if (start > 0 && (start == c - 1 || start == c + 1))
                return false;
    return true;
}

// Up to wanted slices across width, each at least min_slice_width wide, with
// the cuts that others allow.
std::vector<int> make_starts(std::mt19937 &random, int width, int wanted,
                             const std::vector<band> &others)
{
    std::vector<int> cuts;
    for (int attempt = 0; attempt < 200 && static_cast<int>(cuts.size()) + 1 < wanted; attempt++) {
        int c = pick(random, min_slice_width, width - min_slice_width);
        bool fits = c >= min_slice_width && c <= width - min_slice_width && cut_allowed(c, others);
        for (int cut : cuts)
            fits = fits && std::abs(cut - c) >= min_slice_width;
        if (fits)
            cuts.push_back(c);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.insert(cuts.begin(), 0);
    return cuts;
}

// The rows at which bands start, the first at 0.
std::vector<int> make_band_tops(std::mt19937 &random, int height, int wanted, int min_height)
{
    std::vector<int> tops = {0};
    for (int attempt = 0; attempt < 200 && static_cast<int>(tops.size()) < wanted; attempt++) {
        int top = pick(random, min_height, height - min_height);
        bool fits = top >= min_height && top <= height - min_height;
        for (int other : tops)
            fits = fits && std::abs(other - top) >= min_height;
        if (fits)
            tops.push_back(top);
    }
    std::sort(tops.begin(), tops.end());
    return tops;
}

std::vector<band> make_bands(std::mt19937 &random, int width, int height, int min_bands,
                             int min_band_height = 1)
{
    int band_count = pick(random, min_bands, std::max(min_bands, std::min(6, height / 4)));
    std::vector<int> tops = make_band_tops(random, height, band_count, min_band_height);
    std::vector<band> bands;
    for (std::size_t k = 0; k < tops.size(); k++) {
        band b;
        b.y1 = tops[k];
        b.y2 = (k + 1 < tops.size() ? tops[k + 1] : height) - 1;
        b.starts = make_starts(random, width, pick(random, 1, 8), bands);
        bands.push_back(b);
    }
    return bands;
}

std::vector<rect> slices_of(const std::vector<band> &bands, int width)
{
    std::vector<rect> slices;
    for (const band &b : bands)
        for (std::size_t k = 0; k < b.starts.size(); k++)
            slices.push_back(
                {b.starts[k], b.y1, (k + 1 < b.starts.size() ? b.starts[k + 1] : width) - 1, b.y2});
    return slices;
}

std::string slice_text(const std::string &name, const std::vector<rect> &slices,
                       std::mt19937 &random)
{
    std::string text = "# " + name + "\n";
    int number = 0;
    for (const rect &s : slices) {
        text += std::to_string(s.x1) + " " + std::to_string(s.y1) + " " + std::to_string(s.x2) +
                " " + std::to_string(s.y2);
        number++;
        // Some slices are links, as on a real page: a link wraps the image.
        if (chance(random, 3))
            text += " s" + std::to_string(number) + ".html";
        text += "\n";
    }
    return text;
}

struct layout_maker {
    std::mt19937 random;
    std::vector<generated_layout> layouts;
};

void add_layout(layout_maker &maker, const std::string &family, int width, int height,
                const std::vector<rect> &slices, layout_expectation expected)
{
    int index = 0;
    for (const generated_layout &made : maker.layouts)
        index += made.family == family;
    char number[16];
    std::snprintf(number, sizeof number, "_%02d", index + 1);
    generated_layout layout;
    layout.name = family + number;
    layout.family = family;
    layout.width = width;
    layout.height = height;
    layout.slice_text = slice_text(layout.name, slices, maker.random);
    layout.expected = expected;
    maker.layouts.push_back(layout);
}

void pick_picture(layout_maker &maker, int &width, int &height)
{
    width = pick_side(maker.random, 20, 1200);
    height = pick_side(maker.random, 20, 800);
}

// A band layout with at least min_bands bands and a band of two slices or more.
std::vector<band> make_split_bands(layout_maker &maker, int width, int height, int min_bands,
                                   int min_band_height = 1)
{
    for (;;) {
        std::vector<band> bands =
            make_bands(maker.random, width, height, min_bands, min_band_height);
        bool split = false;
        for (const band &b : bands)
            split = split || b.starts.size() > 1;
        if (split && static_cast<int>(bands.size()) >= min_bands)
            return bands;
    }
}

// Splits r at random into smaller rectangles, depth levels deep.
void guillotine_split(std::mt19937 &random, const rect &r, int depth, std::vector<rect> &out)
{
    int width = r.x2 - r.x1 + 1;
    int height = r.y2 - r.y1 + 1;
    bool can_cut_columns = width >= 2 * min_slice_width;
    bool can_cut_rows = height >= 2;
    if (depth == 0 || (!can_cut_columns && !can_cut_rows) || chance(random, 4)) {
        out.push_back(r);
        return;
    }
    if (can_cut_columns && (!can_cut_rows || chance(random, 2))) {
        int c = pick(random, r.x1 + min_slice_width, r.x2 + 1 - min_slice_width);
        guillotine_split(random, {r.x1, r.y1, c - 1, r.y2}, depth - 1, out);
        guillotine_split(random, {c, r.y1, r.x2, r.y2}, depth - 1, out);
    } else {
        int row = pick(random, r.y1 + 1, r.y2);
        guillotine_split(random, {r.x1, r.y1, r.x2, row - 1}, depth - 1, out);
        guillotine_split(random, {r.x1, row, r.x2, r.y2}, depth - 1, out);
    }
}

bool rows_overlap(const rect &a, const rect &b)
{
    return a.y1 <= b.y2 && b.y1 <= a.y2;
}

// Banded: the row ranges of the slices never partly overlap.
bool is_banded(const std::vector<rect> &slices)
{
    for (const rect &a : slices)
        for (const rect &b : slices)
            if (rows_overlap(a, b) && (a.y1 != b.y1 || a.y2 != b.y2))
                return false;
    return true;
}

bool starts_lower_than_left_neighbour(const std::vector<rect> &slices)
{
    for (const rect &s : slices)
        for (const rect &left : slices)
            if (left.x2 + 1 == s.x1 && rows_overlap(left, s) && left.y1 < s.y1)
                return true;
    return false;
}

void sort_row_by_row(std::vector<rect> &slices)
{
    std::sort(slices.begin(), slices.end(), [](const rect &a, const rect &b) {
        return a.y1 != b.y1 ? a.y1 < b.y1 : a.x1 < b.x1;
    });
}

void add_guillotine(layout_maker &maker)
{
    int width, height;
    std::vector<rect> slices;
    do {
        pick_picture(maker, width, height);
        slices.clear();
        guillotine_split(maker.random, {0, 0, width - 1, height - 1}, 4, slices);
    } while (is_banded(slices));
    sort_row_by_row(slices);
    add_layout(maker, "guillotine", width, height, slices,
               starts_lower_than_left_neighbour(slices) ? layout_expectation::tears
                                                        : layout_expectation::unknown);
}

void add_lower_than_left(layout_maker &maker)
{
    int width, height;
    pick_picture(maker, width, height);
    int left_width = pick(maker.random, min_slice_width, width / 3);
    std::vector<band> bands = make_bands(maker.random, width - left_width, height, 2);
    std::vector<rect> slices = {{0, 0, left_width - 1, height - 1}};
    for (const rect &s : slices_of(bands, width - left_width))
        slices.push_back({s.x1 + left_width, s.y1, s.x2 + left_width, s.y2});
    sort_row_by_row(slices);
    add_layout(maker, "lower_than_left", width, height, slices, layout_expectation::tears);
}

void add_shuffled(layout_maker &maker)
{
    int width, height;
    pick_picture(maker, width, height);
    std::vector<rect> slices = slices_of(make_split_bands(maker, width, height, 1), width);
    std::vector<rect> listed = slices;
    while (std::equal(listed.begin(), listed.end(), slices.begin(),
                      [](const rect &a, const rect &b) { return a.x1 == b.x1 && a.y1 == b.y1; }))
        for (std::size_t k = listed.size() - 1; k > 0; k--)
            std::swap(listed[k], listed[static_cast<std::size_t>(pick(maker.random, 0, int(k)))]);
    add_layout(maker, "shuffled", width, height, listed, layout_expectation::tears);
}

// A grid (every band cut at the same columns) listed column by column.
void add_by_column(layout_maker &maker)
{
    int width, height;
    pick_picture(maker, width, height);
    std::vector<band> bands;
    std::vector<int> starts;
    do
        starts = make_starts(maker.random, width, pick(maker.random, 2, 6), {});
    while (starts.size() < 2);
    for (int top : make_band_tops(maker.random, height, pick(maker.random, 2, 5), 1))
        bands.push_back({top, 0, starts});
    if (bands.size() < 2)
        bands.push_back({height / 2, 0, starts});
    std::sort(bands.begin(), bands.end(), [](const band &a, const band &b) { return a.y1 < b.y1; });
    for (std::size_t k = 0; k < bands.size(); k++)
        bands[k].y2 = (k + 1 < bands.size() ? bands[k + 1].y1 : height) - 1;
    std::vector<rect> slices = slices_of(bands, width);
    std::sort(slices.begin(), slices.end(), [](const rect &a, const rect &b) {
        return a.x1 != b.x1 ? a.x1 < b.x1 : a.y1 < b.y1;
    });
    add_layout(maker, "by_column", width, height, slices, layout_expectation::tears);
}

// A correct layout with one slice's X1 moved by shift: a gap (+1) or an
// overlap (-1) of one column between it and its left neighbour.
void add_column_misfit(layout_maker &maker, const std::string &family, int shift)
{
    int width, height;
    pick_picture(maker, width, height);
    std::vector<band> bands = make_split_bands(maker, width, height, 1);
    std::vector<rect> slices = slices_of(bands, width);
    std::vector<std::size_t> movable;
    for (std::size_t k = 1; k < slices.size(); k++)
        if (slices[k].x1 > slices[k - 1].x1)
            movable.push_back(k);
    rect &moved = slices[movable[static_cast<std::size_t>(
        pick(maker.random, 0, static_cast<int>(movable.size()) - 1))]];
    moved.x1 += shift;
    add_layout(maker, family, width, height, slices, layout_expectation::tears);
}

// A correct layout with one band's Y1 moved by shift (a one-row gap or
// overlap), or, for short_slice, one slice a row shorter than its band.
void add_row_misfit(layout_maker &maker, const std::string &family, int shift)
{
    int width, height;
    pick_picture(maker, width, height);
    std::vector<band> bands =
        make_split_bands(maker, width, height, family == "short_slice" ? 1 : 2, 2);
    std::vector<rect> slices = slices_of(bands, width);
    if (family == "short_slice") {
        std::vector<std::size_t> in_split_bands;
        for (std::size_t k = 0; k < slices.size(); k++) {
            bool shares_band = false;
            for (std::size_t other = 0; other < slices.size(); other++)
                shares_band = shares_band || (other != k && slices[other].y1 == slices[k].y1);
            if (shares_band)
                in_split_bands.push_back(k);
        }
        int chosen = pick(maker.random, 0, static_cast<int>(in_split_bands.size()) - 1);
        slices[in_split_bands[static_cast<std::size_t>(chosen)]].y2 -= 1;
    } else {
        int moved_top = bands[static_cast<std::size_t>(
                                  pick(maker.random, 1, static_cast<int>(bands.size()) - 1))]
                            .y1;
        for (rect &s : slices)
            if (s.y1 == moved_top)
                s.y1 += shift;
    }
    add_layout(maker, family, width, height, slices, layout_expectation::tears);
}

// Two bands, one cut at c and the other at c + 1.
void add_cuts_one_apart(layout_maker &maker)
{
    int width, height;
    pick_picture(maker, width, height);
    std::vector<band> bands = make_bands(maker.random, width, height, 2);
    std::size_t first = static_cast<std::size_t>(pick(maker.random, 0, int(bands.size()) - 2));
    std::size_t second = first + 1;
    int c = pick(maker.random, min_slice_width, width - min_slice_width - 1);
    std::vector<band> others;
    for (std::size_t k = 0; k < bands.size(); k++)
        if (k != first && k != second)
            others.push_back(bands[k]);
    bands[first].starts = {0, c};
    bands[second].starts = {0, c + 1};
    if (width >= 40) {
        // Further cuts away from c, to show that one close pair is enough.
        for (int extra : {c - 3 * min_slice_width, c + 4 * min_slice_width})
            if (extra >= min_slice_width && extra <= width - min_slice_width &&
                cut_allowed(extra, others))
                bands[first].starts.push_back(extra);
        std::sort(bands[first].starts.begin(), bands[first].starts.end());
    }
    add_layout(maker, "cuts_one_apart", width, height, slices_of(bands, width),
               layout_expectation::tears);
}

// A band with a slice of thin pixels first, in the middle or last; the other
// bands are cut afresh around its cuts.
void add_thin(layout_maker &maker, int thin, const std::string &where)
{
    int width, height;
    pick_picture(maker, width, height);
    std::vector<band> bands = make_bands(maker.random, width, height, 1);
    std::size_t chosen = static_cast<std::size_t>(pick(maker.random, 0, int(bands.size()) - 1));
    int c = where == "first"  ? 0
            : where == "last" ? width - thin
                              : pick(maker.random, min_slice_width, width - min_slice_width - thin);
    bands[chosen].starts = {0};
    for (int cut : {c, c + thin})
        if (cut > 0 && cut < width)
            bands[chosen].starts.push_back(cut);
    std::vector<band> cut_so_far = {bands[chosen]};
    for (std::size_t k = 0; k < bands.size(); k++) {
        if (k == chosen)
            continue;
        bands[k].starts = make_starts(maker.random, width, pick(maker.random, 1, 8), cut_so_far);
        cut_so_far.push_back(bands[k]);
    }
    std::string family = "thin_" + std::to_string(thin) + "_" + where;
    // A 1-pixel slice that is not last tears. A 2-pixel one tears on its own,
    // but the other bands' cuts can hold its column: then all three engines
    // join it up, so only the engines can say.
    layout_expectation expected = where == "last" ? layout_expectation::joins
                                  : thin == 1     ? layout_expectation::tears
                                                  : layout_expectation::unknown;
    add_layout(maker, family, width, height, slices_of(bands, width), expected);
}

// Coordinates beyond the picture, which mosaro replaces: X2 at or past the
// width (one column past the edge), Y2 at or past the height (height - 2), or
// negative X1 and Y1 (0, which leaves the layout correct).
void add_beyond(layout_maker &maker, const std::string &family)
{
    int width, height;
    pick_picture(maker, width, height);
    std::vector<band> bands = make_bands(maker.random, width, height, 1, 3);
    std::vector<rect> slices = slices_of(bands, width);
    layout_expectation expected = layout_expectation::tears;
    if (family == "x2_at_width" || family == "x2_past_width") {
        int past = family == "x2_at_width" ? 0 : pick(maker.random, 1, 50);
        for (rect &s : slices)
            if (s.x2 == width - 1 && (s.y1 == 0 || chance(maker.random, 2)))
                s.x2 = width + past;
    } else if (family == "y2_at_height" || family == "y2_past_height") {
        int past = family == "y2_at_height" ? 0 : pick(maker.random, 1, 50);
        for (rect &s : slices)
            if (s.y2 == height - 1)
                s.y2 = height + past;
    } else {
        for (rect &s : slices) {
            if (s.x1 == 0 && chance(maker.random, 2))
                s.x1 = -pick(maker.random, 1, 30);
            if (s.y1 == 0)
                s.y1 = -pick(maker.random, 1, 30);
        }
        expected = layout_expectation::joins;
    }
    add_layout(maker, family, width, height, slices, expected);
}

void add_no_slices(layout_maker &maker)
{
    int width, height;
    pick_picture(maker, width, height);
    add_layout(maker, "no_slices", width, height, {}, layout_expectation::unknown);
}

// A banner of which only its buttons are listed.
void add_buttons_only(layout_maker &maker)
{
    int width = pick(maker.random, 200, 900);
    int height = pick(maker.random, 60, 200);
    int count = pick(maker.random, 2, 6);
    int button_width = std::max(min_slice_width, width / (count + 1) - 8);
    int top = pick(maker.random, 0, height / 2);
    int bottom = std::min(height - 1, top + pick(maker.random, 10, 40));
    std::vector<rect> slices;
    for (int k = 0; k < count; k++) {
        int left = 4 + k * (button_width + 8);
        slices.push_back({left, top, left + button_width - 1, bottom});
    }
    add_layout(maker, "buttons_only", width, height, slices, layout_expectation::unknown);
}

// Two small layouts around a 1-pixel first slice, where the engines share out
// the missing pixel of the spacer row each by its own sub-pixel rules: over
// a band cut elsewhere the table comes out a fraction of a pixel too wide, and
// the 37 x 3 one is seen to join up in some engines and tear in others.
void add_sub_pixel_cases(layout_maker &maker)
{
    add_layout(maker, "sub_pixel", 20, 10,
               {{0, 0, 0, 4}, {1, 0, 19, 4}, {0, 5, 9, 9}, {10, 5, 19, 9}},
               layout_expectation::unknown);
    add_layout(maker, "sub_pixel", 37, 3,
               {{0, 0, 0, 0}, {1, 0, 34, 0}, {35, 0, 36, 0}, {0, 1, 18, 2}, {19, 1, 36, 2}},
               layout_expectation::unknown);
}

} // namespace

const char *expectation_name(layout_expectation expected)
{
    switch (expected) {
    case layout_expectation::joins:
        return "joins";
    case layout_expectation::tears:
        return "tears";
    case layout_expectation::unknown:
        return "unknown";
    }
    return "";
}

std::vector<generated_layout> generate_layouts(std::uint32_t seed, int correct_bands,
                                               int per_family)
{
    layout_maker maker;
    maker.random.seed(seed);
    for (int k = 0; k < correct_bands; k++) {
        int width, height;
        pick_picture(maker, width, height);
        add_layout(maker, "bands", width, height,
                   slices_of(make_bands(maker.random, width, height, 1), width),
                   layout_expectation::joins);
    }
    for (int k = 0; k < per_family; k++) {
        add_guillotine(maker);
        add_lower_than_left(maker);
        add_shuffled(maker);
        add_by_column(maker);
        add_column_misfit(maker, "gap_column", 1);
        add_column_misfit(maker, "overlap_column", -1);
        add_row_misfit(maker, "gap_row", 1);
        add_row_misfit(maker, "overlap_row", -1);
        add_row_misfit(maker, "short_slice", 0);
        add_cuts_one_apart(maker);
        for (int thin : {1, 2})
            for (const char *where : {"first", "middle", "last"})
                add_thin(maker, thin, where);
        for (const char *family :
             {"x2_at_width", "x2_past_width", "y2_at_height", "y2_past_height", "negative"})
            add_beyond(maker, family);
        add_no_slices(maker);
        add_buttons_only(maker);
    }
    if (per_family > 0)
        add_sub_pixel_cases(maker);
    return maker.layouts;
}

std::vector<generated_layout> generate_rewrite_inputs(std::uint32_t seed, int count)
{
    std::mt19937 random(seed);
    std::vector<generated_layout> inputs;
    for (int n = 0; n < count; n++) {
        generated_layout layout;
        char number[16];
        std::snprintf(number, sizeof number, "_%02d", n + 1);
        layout.name = std::string("random_rectangles") + number;
        layout.family = "random_rectangles";
        layout.width = pick_side(random, 3, 160);
        layout.height = pick_side(random, 2, 60);
        int rectangles = pick(random, 1, 8);
        for (int k = 0; k < rectangles; k++) {
            if (chance(random, 3))
                layout.slice_text += "# note " + std::to_string(k + 1) + "\n";
            int x1 = pick(random, 0, layout.width - 1), y1 = pick(random, 0, layout.height - 1);
            int x2 = pick(random, x1, std::min(layout.width - 1, x1 + pick(random, 0, 60)));
            int y2 = pick(random, y1, std::min(layout.height - 1, y1 + pick(random, 0, 30)));
            layout.slice_text += std::to_string(x1) + " " + std::to_string(y1) + " " +
                                 std::to_string(x2) + " " + std::to_string(y2);
            if (!chance(random, 4))
                layout.slice_text +=
                    " r" + std::to_string(chance(random, 6) ? 1 : k + 1) + ".html";
            layout.slice_text += "\n";
        }
        if (chance(random, 2))
            layout.slice_text += "# the end\n";
        inputs.push_back(layout);
    }
    return inputs;
}
