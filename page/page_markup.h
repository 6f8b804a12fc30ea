// SPDX-License-Identifier: MIT
// The page that mosaro-page writes: the slices' file names, the table with a
// text alternative on every image and the inline styles that keep it whole
// under the header's style sheet, and the spacer image.
#ifndef MOSARO_PAGE_PAGE_MARKUP_H
#define MOSARO_PAGE_PAGE_MARKUP_H

#include <string>
#include <vector>

// The name of the spacer image, which every page uses.
extern const char spacer_file_name[];

// The 1 x 1 transparent GIF that the spacer row stretches.
std::string spacer_gif();

// text with &, <, >, " and ' written as character references, so that it
// stays text inside an element or an attribute value in quotes.
std::string escape_html(const std::string &text);

// Whether text may name a file of the site folder: not empty, no '/', no
// leading '.', no control character, and short enough for any file system.
// Otherwise says why in why.
bool usable_file_name(const std::string &text, std::string &why);

// The file name of every slice of slice_table: NAME.jpg for a slice with
// #name (slice_comments), else PREFIX and its number. Ends the run with
// exit_check_unusable when a name cannot be used or two files would have
// the same name (page_name and the spacer image included).
std::vector<std::string> name_slice_files(const char *prefix, const char *page_name);

// The text alternative of each slice: its #alt text; for a linked slice
// without one, its link (with a warning, since a link needs a name); else "".
std::vector<std::string> choose_slice_alts();

// The table for slice_table and column_marks, planned as mosaro plans it:
// the spacer row and then the slices, each with its file, text alternative,
// link and size, every text escaped.
std::string make_page_table(const std::vector<std::string> &file_names,
                            const std::vector<std::string> &alts);

// The start and the end of a page without a header or footer file: an
// HTML document in standards mode, in English, titled with title.
std::string default_page_start(const std::string &title);
std::string default_page_end();

#endif
