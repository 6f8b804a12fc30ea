// SPDX-License-Identifier: MIT
// Does mosaro's page of a layout join up in an engine? The page is made from
// a picture of grey noise, so that a slice drawn one pixel off never matches,
// and carries a script that reads the engine's own layout numbers (the table's
// and every slice's box) and paints them as pixels below the picture, so the
// one screenshot holds both the picture and the exact numbers.
//
// A page joins up when the table is exactly the picture's width and one pixel
// taller (the spacer row), every slice is laid out at its own place and size
// (X1, Y1 + 1, its width and height) and shows exactly its own decoded slice
// file there, and nothing of the page background shows inside the picture.
#ifndef MOSARO_TESTS_JOIN_CHECK_H
#define MOSARO_TESTS_JOIN_CHECK_H

#include <string>
#include <utility>
#include <vector>

#include "tests/browser/layouts.h"
#include "tests/browser/screenshot.h"

// Quirks mode: no document type. Standards mode: <!DOCTYPE html> and the CSS
// rule img{display:block} that the README gives.
enum class page_mode { quirks, standards };

constexpr page_mode every_mode[] = {page_mode::quirks, page_mode::standards};

const char *mode_name(page_mode mode); // "quirks" or "standards"

enum class join_outcome {
    joins,
    tears,
    no_answer // mosaro or the engine failed: neither joins nor tears
};

const char *outcome_name(join_outcome outcome); // "joins", "tears", "no answer"

struct join_verdict {
    join_outcome outcome = join_outcome::no_answer;
    std::string reason; // one line: why it tears, or what failed; "" when it joins
};

// Writes the layout's page with the built mosaro in a folder of its own,
// renders it with driver, checks it and removes the folder. Safe to call from
// several threads, each with its own driver.
join_verdict check_layout_joins(engine_driver &driver, const generated_layout &layout,
                                page_mode mode);

// As check_layout_joins, but with the author's own header (verbatim) and
// files (name, bytes; a name may hold one folder) written beside the page.
// The table may then stand at any whole pixel: the slices are judged from
// its corner. The test's page background is painted under the author's.
join_verdict check_header_joins(engine_driver &driver, const generated_layout &layout,
                                const std::string &header,
                                const std::vector<std::pair<std::string, std::string>> &files);

// The verdicts of every layout (in the order given) in one engine and mode,
// from workers threads, each with a driver of its own (workers 0: as many as
// this process may run on; a test that ctest runs beside others should take
// 1). Fails every layout with no_answer when the engine does not start.
std::vector<join_verdict> check_layouts_joins(engine_kind engine, page_mode mode,
                                              const std::vector<generated_layout> &layouts,
                                              int workers = 0);

#endif
