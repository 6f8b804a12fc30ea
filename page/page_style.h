// SPDX-License-Identifier: MIT
// Which of the header's and footer's style rules still reach mosaro-page's
// table. mosaro-check's reading finds every declaration that can reach a
// table element; the page's inline declarations outweigh all of those on
// the properties they set (unless !important), and with every image off the
// text line, what only moves a line of text moves nothing. What is left
// (a rule with !important, zoom, a transform, a property the page does not
// set) is judged as mosaro-check judges it.
#ifndef MOSARO_PAGE_PAGE_STYLE_H
#define MOSARO_PAGE_PAGE_STYLE_H

#include <string>
#include <vector>

// Reads the style of header and footer (either may be nullptr for none;
// the texts are the files' bytes), and adds one report line for each rule
// that still tears the table or whose effect cannot be told to
// layout_result's problems, folding them into its verdict. Returns the
// warnings for style sheets that cannot be read (their effect cannot be
// told, but the inline styles hold against what such sheets usually set).
std::vector<std::string> judge_page_style_rules(const char *header_file, const std::string &header,
                                                const char *footer_file, const std::string &footer);

#endif
