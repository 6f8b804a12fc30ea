// SPDX-License-Identifier: MIT
// What a browser makes of the links in mosaro's table. mosaro writes each link
// as it stands between <a href=" and ">, so a link is markup: a '"' in it ends
// the href attribute and what follows becomes attributes of the link, a tag,
// a comment, or a quoted value that runs on into the markup after it. The
// table's text is read here by the HTML tokenizer's own states, and each
// cell's tokens are compared with those of the cell that mosaro meant.
#ifndef MOSARO_CHECK_LINK_MARKUP_H
#define MOSARO_CHECK_LINK_MARKUP_H

#include <cstddef>
#include <string>
#include <vector>

enum class markup_token_kind {
    text,       // a run of characters
    start_tag,  // <name ...>
    end_tag,    // </name ...>
    comment,    // <!-- -->, or a bogus comment such as <!x> or </1>
    doctype,    // <!DOCTYPE ...>
    nothing,    // </>: read and dropped
    unfinished, // a tag, comment or doctype that the end of the text cuts off: dropped
};

struct markup_attribute {
    std::string name;            // lower case, as the tokenizer keeps it
    std::string value;           // as written: character references are left as they are
    std::size_t name_begin, end; // in the text; end is past the value's closing quote
    char quote;                  // '"', '\'' or 0 for an unquoted or missing value
    bool dropped;                // a second attribute of the same name: the first wins
};

struct markup_token {
    markup_token_kind kind;
    std::string name; // of a tag, lower case
    std::vector<markup_attribute> attributes;
    std::size_t begin, end; // in the text; the tokens follow each other without a gap
    bool in_quoted_value;   // unfinished inside a quoted attribute value
};

// Reads text from the data state to its end. Tokens cover the text whole, in order.
std::vector<markup_token> read_markup(const std::string &text);

// What one slice's link does to the page.
struct link_finding {
    bool breaks = false;          // the slice, or the page after it, is not drawn as planned
    bool swallowed = false;       // lost in the markup of an earlier slice's link
    std::string problem;          // why, when it breaks
    std::string note;             // harmless attributes it adds, a second href
    bool adds_attributes = false; // ends href and adds only attributes named for HTML that
                                  // change nothing in the layout, the tag ending as planned
    std::string added;            // "it adds target=\"_blank\", which changes nothing ..."
};

// Fills link_findings for slice_table, one a slice. The slice files are taken
// to be named by a prefix without quotes or angle brackets (mosaro's "pg").
void read_link_markup();

extern std::vector<link_finding> link_findings;

// How -w writes a link so that the page goes to the address as written and
// the markup stays whole: '"' as &quot;, and '&' as &amp; wherever it could
// begin a character reference. Links that only add harmless attributes stay,
// and so does every link when layout_links_escaped is set.
// Returns the link to write; sets change to what the report says ("" when the
// link is written unchanged and there is nothing to say).
std::string link_for_page(int k, std::string &change);

#endif
