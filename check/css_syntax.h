// SPDX-License-Identifier: MIT
// A reader of style sheets as the CSS Syntax rules tokenize and parse them:
// comments, strings and their escapes, numbers and dimensions, url(), blocks
// nested to any depth, at-rules with and without a block, and style rules
// whose blocks hold declarations and nested rules. It keeps no cascade and
// knows no property; it only says what a sheet holds, with line numbers.
//
// The text is untrusted: every loop moves forward, every index is checked
// against the text's length, and nesting deeper than max_css_depth is read as
// plain component values without being looked into.
#ifndef MOSARO_CHECK_CSS_SYNTAX_H
#define MOSARO_CHECK_CSS_SYNTAX_H

#include <cstddef>
#include <string>
#include <vector>

constexpr int max_css_depth = 64;

enum css_token_type {
    css_ident,
    css_function, // text is the name, without the "("
    css_at_keyword,
    css_hash,
    css_string,
    css_bad_string,
    css_url,
    css_bad_url,
    css_delim,
    css_number,
    css_percentage,
    css_dimension, // text is the unit
    css_whitespace,
    css_cdo,
    css_cdc,
    css_colon,
    css_semicolon,
    css_comma,
    css_open_square,
    css_close_square,
    css_open_paren,
    css_close_paren,
    css_open_curly,
    css_close_curly
};

struct css_token {
    css_token_type type;
    std::string text;   // the value with escapes resolved; a delim's one character
    std::string source; // the token as written (a comment before it left out)
    double number;      // for numbers, percentages and dimensions
    int line;           // counted from first_line of the text given
};

// Tokenizes text, whose first line is first_line.
std::vector<css_token> tokenize_css(const std::string &text, int first_line);

// One declaration: "name: value [!important]".
struct css_declaration {
    std::string name;  // lower-cased unless a custom property
    std::string value; // as written, spaces folded, without "!important"
    std::vector<css_token> value_tokens;
    bool important;
    int line;
};

// A rule of a sheet. A style rule has a prelude (its selectors) and a block
// of declarations and nested rules; an at-rule has its name, its prelude and,
// when it has a block, that block read as rules (conditional and layer rules)
// or as declarations (the others), both kept.
struct css_rule {
    bool at_rule;
    std::string name; // at-rule name, lower-cased, without "@"
    std::vector<css_token> prelude;
    bool has_block;
    std::vector<css_declaration> declarations;
    std::vector<css_rule> rules;
    int line;
};

// Reads a whole style sheet.
std::vector<css_rule> parse_css_sheet(const std::string &text, int first_line);

// Reads a style attribute's value: a list of declarations.
std::vector<css_declaration> parse_css_declarations(const std::string &text, int first_line);

// The tokens written back as text, spaces folded: "td > img", "max-width:100%".
std::string css_text(const std::vector<css_token> &tokens, std::size_t begin, std::size_t end);

#endif
