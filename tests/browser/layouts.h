// SPDX-License-Identifier: MIT
// Slice layouts made from a seed, for rendering in browsers: correct band
// layouts, and the near misses that authors make or that the table format
// cannot show. The same seed always gives the same layouts.
#ifndef MOSARO_TESTS_LAYOUTS_H
#define MOSARO_TESTS_LAYOUTS_H

#include <cstdint>
#include <string>
#include <vector>

// What every engine must do with a layout's page: join up (a correct band
// layout), tear (one of the layouts known to break), or whatever it does
// (unknown: the layout is only measured).
enum class layout_expectation { joins, tears, unknown };

const char *expectation_name(layout_expectation expected);

struct generated_layout {
    std::string name;   // unique, usable in file and test names: "bands_07"
    std::string family; // what kind of layout: "bands", "gap_column", ...
    int width = 0;      // of the picture
    int height = 0;
    std::string slice_text; // the slice-coordinate file, one "X1 Y1 X2 Y2" line per slice
    layout_expectation expected = layout_expectation::unknown;
};

// Layouts made from seed: correct_bands correct band layouts (slices at least
// 3 pixels wide, pictures from 20 x 20 to 1200 x 800), then per_family layouts
// of each other family:
//   guillotine         cuts whose slices span several bands (tears when a slice
//                      starts lower than its left neighbour, else unknown)
//   lower_than_left    a slice over the whole height left of banded slices
//   shuffled, by_column  a correct tiling listed out of band order
//   gap_column, overlap_column, gap_row, overlap_row, short_slice
//                      a one-pixel gap or overlap between slices or bands, or a
//                      slice a row shorter than its band
//   cuts_one_apart     two bands whose cuts lie one column apart
//   thin_1_first, thin_1_middle, thin_1_last, thin_2_first, ... a 1- or 2-pixel
//                      slice first, in the middle or last in its band
//   x2_at_width, x2_past_width, y2_at_height, y2_past_height, negative
//                      coordinates beyond the picture, which mosaro replaces
//   no_slices          a file with only a comment
//   buttons_only       a banner with a few small rectangles and nothing else
// and, when per_family is not 0, once:
//   sub_pixel          two small layouts with a 1-pixel first slice, on which
//                      the engines' sub-pixel rules differ (unknown)
std::vector<generated_layout> generate_layouts(std::uint32_t seed, int correct_bands,
                                               int per_family);

// Inputs for mosaro-check -w made from seed, family "random_rectangles":
// count lists of 1 to 8 rectangles anywhere on pictures from 3 x 2 to
// 160 x 60, most of them with a link (now and then one link twice), and
// comment lines between the slice lines and after the last.
std::vector<generated_layout> generate_rewrite_inputs(std::uint32_t seed, int count);

#endif
