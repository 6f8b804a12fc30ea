// SPDX-License-Identifier: MIT
// The CSS tokenizer and parser: the tokenizer's states are functions over a
// cursor that only moves forward, and the parser works on the token list with
// every block's closing token found beforehand, so it never needs to look back.
#include "check/css_syntax.h"

#include <cstdint>
#include <cstdlib>

namespace
{

// The text after the input preprocessing: CR LF, CR and FF become LF and NUL
// becomes U+FFFD, so a 0 byte can stand for the end of the text.
std::string preprocess(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\r') {
            out += '\n';
            // The LF of a CR LF pair is skipped so that the pair counts as one line: "a\r\nb"
            // becomes "a\nb".
            if (i + 1 < text.size() && text[i + 1] == '\n')
                i++;
        } else if (c == '\f')
            out += '\n';
        else if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

// A reading position in preprocessed text. It holds a reference, so the string must outlive it.
// The line number grows only in take, so code that moves the position directly must not step over
// a newline.
struct cursor {
    const std::string &text;
    std::size_t at;
    int line;
};

// Looks ahead without moving. Past the end it gives a 0 byte, which is no digit, space or ident
// character, so loops over those classes stop there without a separate end test.
char peek(const cursor &c, std::size_t ahead = 0)
{
    return c.at + ahead < c.text.size() ? c.text[c.at + ahead] : '\0';
}

bool at_end(const cursor &c)
{
    return c.at >= c.text.size();
}

// At the end of the text this returns 0 and stays put, so taking one character too many does no
// harm.
char take(cursor &c)
{
    char ch = peek(c);
    if (!at_end(c)) {
        c.at++;
        if (ch == '\n')
            c.line++;
    }
    return ch;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_hex(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// Bytes from 0x80 up count as letters, so UTF-8 names pass through byte by byte without being
// decoded. The cast matters where char is signed and such bytes would be negative.
bool is_ident_start(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool is_ident_char(char c)
{
    return is_ident_start(c) || is_digit(c) || c == '-';
}

// A backslash at the very end is also valid, because peek then gives 0 as the second character;
// consume_escape turns it into U+FFFD.
bool valid_escape(char first, char second)
{
    return first == '\\' && second != '\n';
}

// Decides from three characters whether a name begins here, without consuming them. "-a" and "--"
// begin one, "-5" does not.
bool starts_ident(char a, char b, char c)
{
    if (a == '-')
        return is_ident_start(b) || b == '-' || valid_escape(b, c);
    if (is_ident_start(a))
        return true;
    return valid_escape(a, b);
}

// A sign or a dot counts only with a digit behind it: "+.5" begins a number, while "+a" and "."
// alone do not.
bool starts_number(char a, char b, char c)
{
    if (a == '+' || a == '-')
        return is_digit(b) || (b == '.' && is_digit(c));
    if (a == '.')
        return is_digit(b);
    return is_digit(a);
}

// The argument must satisfy is_hex. Setting bit 0x20 turns a capital letter into a small one, so
// 'F' becomes 'f' and gives 5 + 10 = 15.
std::uint32_t hex_value(char c)
{
    if (is_digit(c))
        return static_cast<std::uint32_t>(c - '0');
    return static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
}

// Writes a code point in one to four bytes, six bits in each continuation byte. For 0xE9 the first
// byte is 0xC0 | 3 = 0xC3 and the second 0x80 | 0x29 = 0xA9. It does not check for surrogates or
// too large values; consume_escape replaces them first.
void append_utf8(std::string &out, std::uint32_t code)
{
    if (code < 0x80)
        out += static_cast<char>(code);
    else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// After a backslash that makes a valid escape: up to six hex digits and one
// white space after them, or the next character as itself.
void consume_escape(cursor &c, std::string &out)
{
    if (at_end(c)) {
        append_utf8(out, 0xFFFD);
        return;
    }
    if (!is_hex(peek(c))) {
        // For a multi-byte character this takes the first byte; the caller's loop then copies the
        // others, which are 0x80 or higher.
        out += take(c);
        return;
    }
    std::uint32_t code = 0;
    // Six digits give at most 0xFFFFFF, so code cannot overflow. The limit also ends the escape:
    // "\000041B" reads as "A" followed by "B".
    for (int n = 0; n < 6 && is_hex(peek(c)); n++)
        code = code * 16 + hex_value(take(c));
    // The space only separates the escape from what follows, so "\41 B" yields "AB".
    if (is_space(peek(c)))
        take(c);
    // Zero, surrogates and values beyond Unicode have no valid encoding, so the replacement
    // character stands in.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = 0xFFFD;
    append_utf8(out, code);
}

// Reads a name with its escapes resolved, so the result can differ from the source text. It does
// not check that a name begins here and returns an empty string if none does; callers test that
// beforehand.
std::string consume_ident_sequence(cursor &c)
{
    std::string name;
    for (;;) {
        if (is_ident_char(peek(c)))
            name += take(c);
        else if (valid_escape(peek(c), peek(c, 1))) {
            take(c);
            consume_escape(c, name);
        } else
            return name;
    }
}

// The caller has already taken the opening quote. Text that ends before the closing quote still
// gives an ordinary string token, while a bare newline makes it a bad one.
void consume_string(cursor &c, char quote, css_token &token)
{
    token.type = css_string;
    for (;;) {
        if (at_end(c))
            return;
        char ch = peek(c);
        if (ch == quote) {
            take(c);
            return;
        }
        if (ch == '\n') {
            token.type = css_bad_string; // the newline stays for the next token
            return;
        }
        take(c);
        if (ch == '\\') {
            // A backslash as the last character adds nothing; the next turn of the loop sees the
            // end and returns.
            if (at_end(c))
                continue;
            if (peek(c) == '\n')
                take(c); // a line continued
            else
                consume_escape(c, token.text);
        } else
            token.text += ch;
    }
}

// Skips to the closing parenthesis so that the rest of a broken address does not turn into tokens.
// Escapes are consumed whole, so an escaped ")" does not end the skipping.
void consume_bad_url_remnants(cursor &c)
{
    while (!at_end(c)) {
        char ch = take(c);
        if (ch == ')')
            return;
        if (valid_escape(ch, peek(c))) {
            std::string ignored;
            consume_escape(c, ignored);
        }
    }
}

bool non_printable(char ch)
{
    unsigned char u = static_cast<unsigned char>(ch);
    return u <= 0x08 || u == 0x0B || (u >= 0x0E && u <= 0x1F) || u == 0x7F;
}

// Reads an unquoted address after "url(" has been taken. The text ending early still gives a
// css_url token.
void consume_url(cursor &c, css_token &token)
{
    token.type = css_url;
    while (is_space(peek(c)))
        take(c);
    for (;;) {
        if (at_end(c))
            return;
        char ch = take(c);
        if (ch == ')')
            return;
        if (is_space(ch)) {
            while (is_space(peek(c)))
                take(c);
            // White space may only stand before the closing parenthesis: "url(a )" is good, "url(a
            // b)" is bad. At the end of the text the take has no effect, so one branch serves both
            // cases.
            if (at_end(c) || peek(c) == ')') {
                take(c);
                return;
            }
            token.type = css_bad_url;
            consume_bad_url_remnants(c);
            return;
        }
        if (ch == '"' || ch == '\'' || ch == '(' || non_printable(ch)) {
            token.type = css_bad_url;
            consume_bad_url_remnants(c);
            return;
        }
        if (ch == '\\') {
            // This fails only for a backslash before a newline, which an unquoted address cannot
            // contain.
            if (valid_escape(ch, peek(c)))
                consume_escape(c, token.text);
            else {
                token.type = css_bad_url;
                consume_bad_url_remnants(c);
                return;
            }
        } else
            token.text += ch;
    }
}

void consume_ident_like(cursor &c, css_token &token)
{
    token.text = consume_ident_sequence(c);
    std::string lower;
    for (char ch : token.text)
        lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    if (lower == "url" && peek(c) == '(') {
        take(c);
        // The spaces are only looked over, not taken. For a quoted address they must remain, so
        // that the function token is followed by its own white space and string tokens.
        std::size_t ahead = 0;
        while (is_space(peek(c, ahead)))
            ahead++;
        char next = peek(c, ahead);
        if (next == '"' || next == '\'') {
            token.type = css_function;
            return;
        }
        // The text held the name "url" until now; from here it collects the address.
        token.text.clear();
        consume_url(c, token);
        return;
    }
    if (peek(c) == '(') {
        take(c);
        token.type = css_function;
        return;
    }
    token.type = css_ident;
}

// Expects starts_number to have held at the cursor. The characters are gathered first and
// converted once, and what follows decides between dimension, percentage and plain number.
void consume_numeric(cursor &c, css_token &token)
{
    std::string repr;
    if (peek(c) == '+' || peek(c) == '-')
        repr += take(c);
    while (is_digit(peek(c)))
        repr += take(c);
    // A dot without a digit behind it is left for the next token, so "1." is the number 1 and a
    // delimiter.
    if (peek(c) == '.' && is_digit(peek(c, 1))) {
        repr += take(c);
        while (is_digit(peek(c)))
            repr += take(c);
    }
    char e = peek(c);
    // An exponent needs a digit, perhaps after a sign. Thus "1e3" is 1000, while the e of "1em" is
    // left to begin the unit.
    if ((e == 'e' || e == 'E') &&
        (is_digit(peek(c, 1)) ||
         ((peek(c, 1) == '+' || peek(c, 1) == '-') && is_digit(peek(c, 2))))) {
        // The first take is the e, the second the sign or the first digit.
        repr += take(c);
        repr += take(c);
        while (is_digit(peek(c)))
            repr += take(c);
    }
    token.number = std::strtod(repr.c_str(), nullptr);
    if (starts_ident(peek(c), peek(c, 1), peek(c, 2))) {
        token.type = css_dimension;
        token.text = consume_ident_sequence(c);
    } else if (peek(c) == '%') {
        take(c);
        token.type = css_percentage;
    } else
        token.type = css_number;
}

void skip_comments(cursor &c)
{
    while (peek(c) == '/' && peek(c, 1) == '*') {
        take(c);
        take(c);
        while (!at_end(c) && !(peek(c) == '*' && peek(c, 1) == '/'))
            take(c);
        take(c);
        take(c);
    }
}

// Reads one token and must not be called at the end of the text or on a comment. Each path moves
// the cursor forward, which tokenize_css relies on to finish. The order of the tests matters
// wherever two kinds begin with the same character.
void consume_token(cursor &c, css_token &token)
{
    char ch = peek(c);
    if (is_space(ch)) {
        while (is_space(peek(c)))
            take(c);
        token.type = css_whitespace;
        return;
    }
    if (ch == '"' || ch == '\'') {
        take(c);
        consume_string(c, ch, token);
        return;
    }
    if (ch == '#' && (is_ident_char(peek(c, 1)) || valid_escape(peek(c, 1), peek(c, 2)))) {
        take(c);
        token.type = css_hash;
        token.text = consume_ident_sequence(c);
        return;
    }
    if (starts_number(ch, peek(c, 1), peek(c, 2))) {
        consume_numeric(c, token);
        return;
    }
    // This has to come before the ident test, which would take the "--" of "-->" as a name.
    if (ch == '-' && peek(c, 1) == '-' && peek(c, 2) == '>') {
        c.at += 3;
        token.type = css_cdc;
        return;
    }
    if (ch == '<' && peek(c, 1) == '!' && peek(c, 2) == '-' && peek(c, 3) == '-') {
        c.at += 4;
        token.type = css_cdo;
        return;
    }
    if (ch == '@' && starts_ident(peek(c, 1), peek(c, 2), peek(c, 3))) {
        take(c);
        token.type = css_at_keyword;
        token.text = consume_ident_sequence(c);
        return;
    }
    if (starts_ident(ch, peek(c, 1), peek(c, 2))) {
        consume_ident_like(c, token);
        return;
    }
    // What remains is a single character. One without a type of its own, such as a "#" without a
    // name, becomes a delimiter that keeps the character as its text.
    take(c);
    switch (ch) {
    case '(':
        token.type = css_open_paren;
        break;
    case ')':
        token.type = css_close_paren;
        break;
    case '[':
        token.type = css_open_square;
        break;
    case ']':
        token.type = css_close_square;
        break;
    case '{':
        token.type = css_open_curly;
        break;
    case '}':
        token.type = css_close_curly;
        break;
    case ',':
        token.type = css_comma;
        break;
    case ':':
        token.type = css_colon;
        break;
    case ';':
        token.type = css_semicolon;
        break;
    default:
        token.type = css_delim;
        token.text = std::string(1, ch);
    }
}

} // namespace

std::vector<css_token> tokenize_css(const std::string &text, int first_line)
{
    std::string clean = preprocess(text);
    cursor c{clean, 0, first_line};
    std::vector<css_token> tokens;
    for (;;) {
        // Comments are skipped before the end test, so a comment at the end of the text produces
        // no token.
        skip_comments(c);
        if (at_end(c))
            return tokens;
        css_token token{css_delim, "", "", 0, c.line};
        std::size_t start = c.at;
        consume_token(c, token);
        // The source is the exact preprocessed text with quotes and escapes, whereas the token's
        // text has them resolved. css_text builds on the source.
        token.source = clean.substr(start, c.at - start);
        tokens.push_back(token);
    }
}

// ---- Parser ------------------------------------------------------------

namespace
{

// A function token already includes its "(", so it opens a block that ")" closes. A css_url token
// has consumed its own parenthesis and opens none.
bool opens_block(css_token_type t)
{
    return t == css_function || t == css_open_paren || t == css_open_square || t == css_open_curly;
}

css_token_type closer_of(css_token_type t)
{
    if (t == css_open_square)
        return css_close_square;
    if (t == css_open_curly)
        return css_close_curly;
    return css_close_paren;
}

// For every opening token, the index of its closing token, or the list's
// length when the text ends first. A closing token of the wrong kind is an
// ordinary token inside the block, as the parser's rules read it.
std::vector<std::size_t> match_blocks(const std::vector<css_token> &tokens)
{
    std::vector<std::size_t> match(tokens.size(), tokens.size());
    // The stack holds the indexes of blocks still open, and only the innermost can be closed. In
    // "( ] )" the "]" is passed over and entry 0 becomes 2. In "{ ( }" the "}" does not fit the
    // "(", so both blocks stay unclosed and keep the length 3.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < tokens.size(); i++) {
        css_token_type t = tokens[i].type;
        if (opens_block(t))
            open.push_back(i);
        else if (!open.empty() && t == closer_of(tokens[open.back()].type)) {
            match[open.back()] = i;
            open.pop_back();
        }
    }
    return match;
}

// Tokens with their matching indexes, entry for entry. Both are references, so the vectors must
// outlive this and the token list must not change once it has been matched.
struct token_list {
    const std::vector<css_token> &tokens;
    const std::vector<std::size_t> &match;
};

// The index after the component value that starts at i.
std::size_t next_value(const token_list &list, std::size_t i)
{
    // A whole block counts as one value, so a caller looking for ";" or "{" does not see those
    // inside parentheses or brackets.
    if (opens_block(list.tokens[i].type))
        return list.match[i] < list.tokens.size() ? list.match[i] + 1 : list.tokens.size();
    return i + 1;
}

// Copies the range without white space at either end; a range of nothing but white space gives an
// empty list.
std::vector<css_token> slice_tokens(const token_list &list, std::size_t begin, std::size_t end)
{
    while (begin < end && list.tokens[begin].type == css_whitespace)
        begin++;
    while (end > begin && list.tokens[end - 1].type == css_whitespace)
        end--;
    return std::vector<css_token>(list.tokens.begin() + static_cast<std::ptrdiff_t>(begin),
                                  list.tokens.begin() + static_cast<std::ptrdiff_t>(end));
}

// Changes ASCII letters only, so UTF-8 bytes stay intact and the locale has no influence.
std::string lower(const std::string &text)
{
    std::string out = text;
    for (char &ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch + 32);
    return out;
}

// Declared ahead because the recursion is mutual: a block holds rules, and reading a rule reads
// its block.
void read_block(const token_list &list, std::size_t begin, std::size_t end, int depth,
                std::vector<css_declaration> &declarations, std::vector<css_rule> &rules);

// An at-rule from i (its at-keyword) to its ";" or its block; returns the
// index after it. Inside a block, a "}" of the enclosing block ends it.
std::size_t read_at_rule(const token_list &list, std::size_t i, std::size_t end, int depth,
                         std::vector<css_rule> &rules)
{
    css_rule rule{true, lower(list.tokens[i].text), {}, false, {}, {}, list.tokens[i].line};
    std::size_t j = i + 1;
    std::size_t prelude_begin = j;
    while (j < end && list.tokens[j].type != css_semicolon &&
           list.tokens[j].type != css_open_curly && list.tokens[j].type != css_close_curly)
        j = next_value(list, j);
    // The prelude is what stands between the keyword and the token that stopped the loop. That
    // token is still unread here.
    rule.prelude = slice_tokens(list, prelude_begin, j);
    if (j < end && list.tokens[j].type == css_open_curly) {
        rule.has_block = true;
        std::size_t close = std::min(list.match[j], end);
        // The limit bounds the recursion. A rule at the limit is kept with its prelude, but its
        // block is stepped over and its lists stay empty.
        if (depth < max_css_depth)
            read_block(list, j + 1, close, depth + 1, rule.declarations, rule.rules);
        j = close < end ? close + 1 : end;
    } else if (j < end && list.tokens[j].type == css_semicolon)
        j++;
    rules.push_back(rule);
    return j;
}

// A qualified rule from i: its prelude up to "{" and that block. Without a
// block before stop (";" inside a block, or the end) nothing is kept.
std::size_t read_qualified_rule(const token_list &list, std::size_t i, std::size_t end, int depth,
                                bool nested, std::vector<css_rule> &rules)
{
    std::size_t j = i;
    while (j < end && list.tokens[j].type != css_open_curly) {
        // Inside a block the ";" drops what was read so far and reading resumes behind it. At the
        // top level it is part of the prelude, so "a; b {}" there is one rule.
        if (nested && list.tokens[j].type == css_semicolon)
            return j + 1;
        j = next_value(list, j);
    }
    if (j >= end)
        return end;
    css_rule rule{false, "", slice_tokens(list, i, j), true, {}, {}, list.tokens[i].line};
    // An unclosed block has the list's length as its match, and so reaches to end.
    std::size_t close = std::min(list.match[j], end);
    if (depth < max_css_depth)
        read_block(list, j + 1, close, depth + 1, rule.declarations, rule.rules);
    rules.push_back(rule);
    return close < end ? close + 1 : end;
}

// A declaration from i (an ident followed by ":"), up to the next ";" of
// this level; false when it holds a {} block and so is a nested rule instead
// (a custom property may hold one).
bool read_declaration(const token_list &list, std::size_t i, std::size_t end,
                      std::vector<css_declaration> &declarations, std::size_t &after)
{
    const css_token &name = list.tokens[i];
    bool custom = name.text.rfind("--", 0) == 0;
    std::size_t j = i + 1;
    while (j < end && list.tokens[j].type == css_whitespace)
        j++;
    // On this and the other false return, neither declarations nor after has been changed, so
    // read_block can read the same tokens again as a rule.
    if (j >= end || list.tokens[j].type != css_colon)
        return false;
    std::size_t value_begin = j + 1;
    std::size_t k = value_begin;
    while (k < end && list.tokens[k].type != css_semicolon) {
        // This tells a nested selector from a property: "a:hover {}" starts like a declaration
        // until its brace appears.
        if (list.tokens[k].type == css_open_curly && !custom)
            return false;
        k = next_value(list, k);
    }
    std::vector<css_token> value = slice_tokens(list, value_begin, std::min(k, end));
    bool important = false;
    // "! important" at the end, spaces allowed between.
    std::size_t n = value.size();
    if (n >= 2 && value[n - 1].type == css_ident && lower(value[n - 1].text) == "important") {
        std::size_t bang = n - 2;
        // For "red ! important" the value has five tokens and bang starts at 3, a space, then
        // moves to 2, the "!". Cutting there and dropping the trailing space leaves "red".
        while (bang > 0 && value[bang].type == css_whitespace)
            bang--;
        if (value[bang].type == css_delim && value[bang].text == "!") {
            important = true;
            value.resize(bang);
            while (!value.empty() && value.back().type == css_whitespace)
                value.pop_back();
        }
    }
    // Property names are made lower case for comparison, but custom ones are case-sensitive and
    // stay as written. The text is made after the cut, so it does not contain "!important". An
    // empty value is kept as well.
    css_declaration declaration{custom ? name.text : lower(name.text),
                                css_text(value, 0, value.size()), value, important, name.line};
    declarations.push_back(declaration);
    after = k < end ? k + 1 : end;
    return true;
}

// The contents of a block: declarations, at-rules and nested style rules.
void read_block(const token_list &list, std::size_t begin, std::size_t end, int depth,
                std::vector<css_declaration> &declarations, std::vector<css_rule> &rules)
{
    std::size_t i = begin;
    while (i < end) {
        css_token_type t = list.tokens[i].type;
        if (t == css_whitespace || t == css_semicolon) {
            i++;
            continue;
        }
        if (t == css_at_keyword) {
            i = read_at_rule(list, i, end, depth, rules);
            continue;
        }
        std::size_t after = i;
        // A declaration is tried first, and only an ident can begin one. If that fails, after is
        // ignored and the same position is read as a nested rule.
        if (t == css_ident && read_declaration(list, i, end, declarations, after)) {
            i = after;
            continue;
        }
        std::size_t next = read_qualified_rule(list, i, end, depth, true, rules);
        // Guarantees progress, so the loop ends whatever the rule reader returns.
        i = next > i ? next : i + 1;
    }
}

} // namespace

std::vector<css_rule> parse_css_sheet(const std::string &text, int first_line)
{
    std::vector<css_token> tokens = tokenize_css(text, first_line);
    // Matching needs the finished token list, because it stores indexes into it. Both vectors stay
    // in this function for as long as list refers to them.
    std::vector<std::size_t> match = match_blocks(tokens);
    token_list list{tokens, match};
    std::vector<css_rule> rules;
    std::size_t i = 0;
    while (i < tokens.size()) {
        css_token_type t = tokens[i].type;
        // The HTML comment markers "<!--" and "-->" are ignored here, between top-level rules, but
        // not inside blocks.
        if (t == css_whitespace || t == css_cdo || t == css_cdc) {
            i++;
            continue;
        }
        std::size_t next = t == css_at_keyword
                               ? read_at_rule(list, i, tokens.size(), 0, rules)
                               : read_qualified_rule(list, i, tokens.size(), 0, false, rules);
        i = next > i ? next : i + 1;
    }
    return rules;
}

std::vector<css_declaration> parse_css_declarations(const std::string &text, int first_line)
{
    std::vector<css_token> tokens = tokenize_css(text, first_line);
    std::vector<std::size_t> match = match_blocks(tokens);
    token_list list{tokens, match};
    std::vector<css_declaration> declarations;
    std::vector<css_rule> nested; // a style attribute keeps only its declarations
    // Depth 1 treats the text as the inside of a block, so ";" separates declarations although no
    // brace surrounds them.
    read_block(list, 0, tokens.size(), 1, declarations, nested);
    return declarations;
}

std::string css_text(const std::vector<css_token> &tokens, std::size_t begin, std::size_t end)
{
    std::string text;
    // An end beyond the list is cut to its length.
    for (std::size_t i = begin; i < end && i < tokens.size(); i++) {
        if (tokens[i].type == css_whitespace) {
            if (!text.empty() && text.back() != ' ')
                text += ' ';
        } else
            text += tokens[i].source;
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}
