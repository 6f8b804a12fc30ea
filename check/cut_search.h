// SPDX-License-Identifier: MIT
// The search behind -w: new cuts for a picture's bands that keep the table's
// rules, chosen to keep as much of the author's page as can be kept. The
// rules are the ones every engine was measured to keep: in every band each
// slice but the last is at least 3 px wide, and no two cut columns of the
// whole picture lie one column apart (a cut at column c lies between columns
// c - 1 and c; two cuts at one column are one cut, shared by the bands it
// crosses).
#ifndef MOSARO_CHECK_CUT_SEARCH_H
#define MOSARO_CHECK_CUT_SEARCH_H

#include <cstdint>
#include <string>
#include <vector>

// A run of columns in a band with one owner: a slice index, or -1 for none.
struct cut_segment {
    std::int32_t x1, x2;
    int owner;
};

struct cut_band {
    std::int32_t y1, y2;
    std::vector<cut_segment> segments; // left to right, from column 0 to the last
};

// How much of the author's page a set of bands keeps, worst first: links
// that lose every pixel, pixels whose link changes, pixels that change
// owner, slices, and pixels that lose a link they had. Fewer is better in
// that order.
struct cut_cost {
    std::int64_t links_lost, changed, moved, slices, unlinked;
};

// Whether a is better than b by that order.
bool better_cost(const cut_cost &a, const cut_cost &b);

// What the bands keep of the owners in input (the same bands, the input's
// owners), with links[owner] the link of each owner ("" for none; filler -1
// has none).
cut_cost weigh_cuts(const std::vector<cut_band> &input, const std::vector<cut_band> &output,
                    const std::vector<std::string> &links);

// Whether bands keep the table's rules on a picture width px wide.
bool keeps_table_rules(const std::vector<cut_band> &bands, std::int32_t width);

// The bands, cut anew so that they keep the table's rules, with the least
// cost of all such cuts that the search reaches. Each band keeps its rows.
std::vector<cut_band> search_cuts(const std::vector<cut_band> &input, std::int32_t width,
                                  const std::vector<std::string> &links);

#endif
