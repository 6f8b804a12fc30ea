// SPDX-License-Identifier: MIT
// Models the table that mosaro writes for slice_table, as browsers lay it out,
// and finds every place where the page will not show the picture whole: a
// slice drawn away from its own place, pixels in no slice or in two, a table
// of the wrong size, or widths that each browser shares out by its own rules.
//
// The model takes only what is certain. Columns are as wide as their widest
// single-column cell (spacer cells included, colspan 0 counting as 1); a row
// is as tall as its tallest image, and a shorter image is centred in it; an
// image sits at the left of its cell. A cell wider than the columns it spans
// leaves the sharing of the extra width to the browser: such a page is never
// said to join up.
#ifndef MOSARO_CHECK_LAYOUT_MODEL_H
#define MOSARO_CHECK_LAYOUT_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A rectangle of picture pixels, both ends included.
struct pixel_area {
    std::int32_t x1, y1, x2, y2;
};

// Where the browser draws one slice of slice_table.
struct slice_placement {
    int table_row;         // 0 is the first row after the spacer row
    int first_column;      // of the table grid
    int columns;           // spanned, colspan 0 counting as 1
    std::int64_t x;        // drawn left edge in page pixels (the table at 0, 0)
    std::int64_t y_halves; // drawn top edge in half pixels: centring can halve
    bool x_known;          // false when it depends on a browser's sharing of width
    bool out_of_place;     // drawn anywhere but its own place, or not wholly
};

struct overlap_record {
    int first, second; // slice indices, first listed first
    pixel_area area;
};

// What check_layout finds; filled once per run.
struct layout_findings {
    bool stops; // mosaro ends the run with an error at slice stop_slice
    int stop_slice;
    std::vector<slice_placement> placements;
    std::vector<std::string> problems; // one line each, in slice order, then the rest
    std::vector<pixel_area> uncovered; // picture pixels in no slice
    std::vector<overlap_record> overlaps;
    int slices_out_of_place;
    bool shares_width; // some cell is wider than its columns
    bool table_size_right;
    std::int64_t table_width, table_height; // when known
    std::int64_t picture_top;       // the table row where the picture's row 0 belongs
    std::vector<std::string> notes; // what changes nothing in the layout but is worth saying
    std::string verdict;            // "joins up" or "does not join up: ..."
    bool joins;
};

extern layout_findings layout_result;

// Set by a program that writes every link escaped, so that a link is only
// an address; off, each link is read as the markup that mosaro makes of it.
extern bool layout_links_escaped;

// "columns 9-12, rows 0-4", "column 9, row 3".
std::string area_text(const pixel_area &area);

// "row 3" or "rows 3-7", with one and many naming the unit.
std::string span_text(const char *one, const char *many, std::int64_t a, std::int64_t b);

// "1 slice", "3 slices".
std::string count_text(std::size_t n, const char *one, const char *many);

// How a report names slice k of slice_table: "line 7, slice 5".
std::string slice_name(int k);

// Models the page for slice_table, column_marks and the picture's size in
// source_picture, and fills layout_result.
void check_layout();

#endif
