// SPDX-License-Identifier: MIT
// The style that reaches mosaro's table from the header and footer files:
// <style> elements, style attributes, and <link rel="stylesheet"> and @import
// of local files (a remote sheet cannot be read, and is said so). Each
// declaration that can reach an element of the table (img, a, td, tr, table,
// tbody, body, html) and can change its geometry becomes a finding, with
// where it is written and what it does to the table, when that was measured.
//
// Selectors are judged by their subject: a type selector names its element,
// "*" and a compound without one may be any element; mosaro writes no class
// and no id, so a compound with one reaches only body and html of the table's
// elements (which the header writes). What cannot be ruled out is kept.
#ifndef MOSARO_CHECK_HEADER_STYLE_H
#define MOSARO_CHECK_HEADER_STYLE_H

#include <string>
#include <vector>

#include "check/document_mode.h"

enum style_effect {
    style_mends,       // takes the images off the text line in no-quirks mode
    style_harmless,    // measured (or plain) not to move any slice
    style_breaks,      // measured to tear the table, in every mode
    style_cannot_tell, // may change the table; not measured
};

// One declaration that can reach the table.
struct style_finding {
    std::vector<std::string> elements; // among img a td tr table tbody body html; empty:
                                       // only an element around the table
    std::string selector;              // as written; "style attribute of <body>" for one
    std::string property;              // lower case
    std::string value;                 // as written, without "!important"
    std::string file;                  // the file it is written in
    int line;
    bool important;
    bool style_attribute; // written in a style="" attribute
    bool certain;         // the selector reaches every image or cell (bare type
                          // selectors under plain ancestors), outside @media
    style_effect effect;
    std::string effect_text; // what it does to the table, or why it cannot be told
};

// A style sheet that is linked or imported but cannot be read.
struct unread_sheet {
    std::string file; // where the link is written
    int line;
    std::string address;
    std::string why; // "it is not a local file", "No such file or directory"
};

struct page_style {
    std::vector<style_finding> findings;
    std::vector<unread_sheet> unread;
};

// Reads one HTML file's text (a header or a footer), named file_name in the
// report, whose links are relative to folder, and adds what it finds to style.
void read_html_style(const std::string &html, const std::string &file_name,
                     const std::string &folder, page_style &style);

// Settles each finding's effect for the page's mode: a mending rule is only
// a mending rule when nothing competes with it, and what only matters while
// images sit on a text line is harmless when they do not.
void judge_page_style(page_style &style, document_mode mode);

// Whether the findings mend no-quirks mode: img{display:block}, td{font-size:0},
// or img{vertical-align:top} with td{line-height:0}; the text of the rule(s).
bool find_mending_rule(const page_style &style, std::string &which);

#endif
