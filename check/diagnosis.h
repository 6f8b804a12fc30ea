// SPDX-License-Identifier: MIT
// Between the layout model and the report: looks at all the problems of a
// page that does not join up together and names the mistakes an author makes
// (end coordinates one past the slice, slices out of band order, a slice over
// two bands, a strip forgotten, a line mosaro cannot read, ...), each once, in
// one line that says what to change. The model's own lines follow, grouped
// under the cause they come from.
#ifndef MOSARO_CHECK_DIAGNOSIS_H
#define MOSARO_CHECK_DIAGNOSIS_H

#include <cstdint>
#include <string>
#include <vector>

struct diagnosis_findings {
    std::string summary;              // "does not join up: 3 causes, 9 of 11 slices out of place"
    std::vector<std::string> causes;  // one line each, what to change
    std::vector<std::string> details; // layout_result.problems, grouped by cause
};

extern diagnosis_findings diagnosis_result;

// Reads layout_result, slice_table, slice_file_scan and source_picture, and
// fills diagnosis_result. For a page that joins up it holds no cause, and the
// details are the model's lines as they are.
void diagnose_layout();

// Why mosaro and -w keep a row past the picture at different rows, in the
// words both use: empty when no Y1 or Y2 of slice_table lies past the picture.
std::string row_clamp_note();

#endif
