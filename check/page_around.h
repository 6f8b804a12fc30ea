// SPDX-License-Identifier: MIT
// The page around the table: the header's document mode, the style that the
// header and footer bring to the table, and where a visitor's click lands.
// Folded into layout_result, so that "joins up" speaks of the whole page.
#ifndef MOSARO_CHECK_PAGE_AROUND_H
#define MOSARO_CHECK_PAGE_AROUND_H

#include <string>
#include <vector>

#include "check/document_mode.h"
#include "check/header_style.h"

struct page_around_findings {
    bool has_header;
    std::string header_name; // as given, for the report
    mode_finding mode;
    page_style style;
    bool mended;
    std::string mending_rule;       // "img{display:block} at header.html:4"
    std::vector<std::string> lines; // report lines, the header's mode first
    std::vector<std::string> notes; // without "note: "
    bool joins;
};

extern page_around_findings page_around;

// Reads the header and footer files (either may be nullptr) and fills
// page_around. Ends the run with exit_check_unusable when a file named
// cannot be read.
void read_page_around(const char *header_file, const char *footer_file);

// After check_layout: adds the page's problems to layout_result's verdict
// and its joins, and the click notes for the slices as placed.
void fold_page_around();

// "quirks mode (no header)", "no-quirks mode, mended by img{display:block} at h.html:4":
// what the verdict line says of the page.
std::string page_mode_text();

#endif
