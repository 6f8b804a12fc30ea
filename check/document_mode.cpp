// SPDX-License-Identifier: MIT
// The tokenizer states that can come before the doctype (data, tag open,
// markup declaration open, comments, bogus comments and the doctype states)
// and the identifier lists that choose the mode.
#include "check/document_mode.h"

#include <cstddef>

namespace
{

// Public identifiers that give quirks mode when the identifier starts with
// one of them, compared without regard to ASCII case.
const char *const quirks_prefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//"};

// Whole public identifiers that give quirks mode.
const char *const quirks_identifiers[] = {"-//w3o//dtd w3 html strict 3.0//en//",
                                          "-/w3c/dtd html 4.0 transitional/en", "html"};

// Compared whole and without regard to ASCII case. It is tried after the public identifier lists,
// so a doctype that those lists settle does not get this far.
const char quirks_system_identifier[] =
    "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd";

// Quirks mode without a system identifier (or with an empty one),
// limited-quirks mode with one.
const char *const html401_prefixes[] = {"-//w3c//dtd html 4.01 frameset//",
                                        "-//w3c//dtd html 4.01 transitional//"};

// These give limited-quirks mode whether or not a system identifier follows, unlike
// html401_prefixes, whose result turns on it.
const char *const limited_quirks_prefixes[] = {"-//w3c//dtd xhtml 1.0 frameset//",
                                               "-//w3c//dtd xhtml 1.0 transitional//"};

// What the table that mosaro writes begins with: an unclosed doctype or
// comment in the header runs on into it.
const char table_start[] = "<TABLE border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><TR>\n";

// Folds ASCII letters by arithmetic ('D' is 68, 68 + 32 = 100 is 'd') and leaves other bytes as
// they are, so neither the locale nor a UTF-8 byte can change a match.
char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A carriage return counts here because the header's bytes are read raw, with no newline
// conversion beforehand.
bool is_space(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Folds the text but not the prefix, so a new entry in the identifier lists must be written in
// lower case or it can never match. A text shorter than the prefix fails at the bounds test.
bool starts_with_folded(const std::string &text, const char *prefix)
{
    std::size_t i = 0;
    for (; prefix[i]; i++)
        if (i >= text.size() || fold(text[i]) != prefix[i])
            return false;
    return true;
}

// A prefix match plus equal length is equality: "htmlx" starts with "html", but 5 is not 4.
bool equals_folded(const std::string &text, const char *whole)
{
    return starts_with_folded(text, whole) && text.size() == std::string(whole).size();
}

// Folds both sides, so the word may be in either case. A position at or past the end gives false
// instead of reading outside the text.
bool matches_at(const std::string &text, std::size_t at, const char *word)
{
    for (std::size_t i = 0; word[i]; i++)
        if (at + i >= text.size() || fold(text[at + i]) != fold(word[i]))
            return false;
    return true;
}

// The has_ flags keep an identifier that is absent apart from one written as "", which
// judge_doctype words differently. The bools have no initial values here; read_doctype sets them
// before anything reads them.
struct doctype_token {
    std::string name, public_id, system_id;
    bool has_name, has_public, has_system, force_quirks;
};

// The doctype states from just after "<!DOCTYPE" to its ">" (or the end):
// returns the index after the token.
std::size_t read_doctype(const std::string &text, std::size_t i, doctype_token &token)
{
    // The caller passes a token it has not initialized, so this reset must come before the first
    // early return.
    token = doctype_token{};
    std::size_t n = text.size();
    // The text ended inside the doctype: the token is marked broken and the returned index n
    // leaves nothing more to scan.
    auto eof = [&]() {
        token.force_quirks = true;
        return n;
    };
    // Skips to just after the next ">" whatever stands between. Passing false leaves force_quirks
    // as it is; it does not clear a flag set earlier.
    auto bogus = [&](bool quirks) {
        if (quirks)
            token.force_quirks = true;
        while (i < n && text[i] != '>')
            i++;
        return i < n ? i + 1 : n;
    };
    // DOCTYPE and before DOCTYPE name states.
    while (i < n && is_space(text[i]))
        i++;
    if (i >= n)
        return eof();
    // "<!DOCTYPE>" has no name at all, and that alone makes it broken.
    if (text[i] == '>') {
        token.force_quirks = true;
        return i + 1;
    }
    // DOCTYPE name state.
    token.has_name = true;
    // The name is folded while it is read, which lets judge_doctype compare it with "html"
    // directly. Identifiers keep their case, since their comparisons fold.
    while (i < n && !is_space(text[i]) && text[i] != '>')
        token.name += fold(text[i++]);
    if (i >= n)
        return eof();
    // After DOCTYPE name state.
    while (i < n && is_space(text[i]))
        i++;
    if (i >= n)
        return eof();
    if (text[i] == '>')
        return i + 1;
    // No space is required after the keyword: PUBLIC"x" is read like PUBLIC "x", while a longer
    // word such as "publicity" stops at its seventh letter, which is no quote, and ends as bogus.
    bool is_public = matches_at(text, i, "public");
    if (!is_public && !matches_at(text, i, "system"))
        return bogus(true);
    // Both keywords are six letters long, so one step serves either.
    i += 6;
    // After the keyword, before the first identifier.
    for (int identifier = is_public ? 0 : 1; identifier < 2; identifier++) {
        // PUBLIC enters this loop at 0 and reads the public and then the system identifier; SYSTEM
        // enters at 1 and reads the system identifier alone. The space between two quoted
        // identifiers may be missing.
        while (i < n && is_space(text[i]))
            i++;
        if (i >= n)
            return eof();
        if (text[i] == '>') {
            // A ">" in place of the first identifier is broken, but after a complete public
            // identifier it is a proper end: PUBLIC "x"> leaves has_system false without forcing
            // quirks mode.
            if (identifier == 0 || is_public == false)
                token.force_quirks = true;
            return i + 1;
        }
        if (text[i] != '"' && text[i] != '\'')
            return bogus(true);
        char quote = text[i++];
        // The flag beside this is set before any character is read, so an identifier written as ""
        // counts as present and empty.
        std::string &value = identifier == 0 ? token.public_id : token.system_id;
        (identifier == 0 ? token.has_public : token.has_system) = true;
        while (i < n && text[i] != quote && text[i] != '>')
            value += text[i++];
        if (i >= n)
            return eof();
        if (text[i] == '>') {
            token.force_quirks = true; // an identifier cut short by ">"
            return i + 1;
        }
        i++;
        if (identifier == 1)
            break;
    }
    // After DOCTYPE system identifier state: anything else before ">" is
    // passed over without changing the mode.
    while (i < n && is_space(text[i]))
        i++;
    if (i >= n)
        return eof();
    // At this point i is either on the closing ">" or on stray text before it; the same skip
    // handles both.
    return bogus(false);
}

bool any_prefix(const std::string &id, const char *const *list, std::size_t count)
{
    for (std::size_t k = 0; k < count; k++)
        if (starts_with_folded(id, list[k]))
            return true;
    return false;
}

// Takes the length from the array's type, so lists can grow without a count kept beside them. It
// binds to arrays only; a plain pointer needs the overload with a count.
template <std::size_t count>
bool any_prefix(const std::string &id, const char *const (&list)[count])
{
    return any_prefix(id, list, count);
}

// Goes through the tests in order and returns at the first that settles the mode. A bare <!DOCTYPE
// html> has neither identifier, passes every test and comes out at the end as no-quirks mode.
mode_finding judge_doctype(const doctype_token &t, const std::string &written, int line)
{
    // The finding starts as quirks mode, so each early return that does not set a mode means
    // quirks.
    mode_finding found{quirks_mode, line, written};
    if (t.force_quirks) {
        found.reason += ": a doctype the parser reads as broken";
        return found;
    }
    if (t.name != "html") {
        found.reason += ": the doctype does not name html";
        return found;
    }
    bool system_missing = !t.has_system || t.system_id.empty();
    if (t.has_public) {
        // These must match whole: "html" as a prefix would catch any public identifier that merely
        // begins with that word.
        for (const char *whole : quirks_identifiers)
            if (equals_folded(t.public_id, whole))
                return found;
        if (any_prefix(t.public_id, quirks_prefixes))
            return found;
        // The HTML 4.01 prefixes are judged twice: "-//W3C//DTD HTML 4.01 Transitional//EN" alone
        // stops here in quirks mode, and with a system identifier that is not empty it goes on to
        // the limited-quirks test.
        if (system_missing && any_prefix(t.public_id, html401_prefixes)) {
            // Firefox still takes an empty system identifier for one.
            found.reason += t.has_system ? ": with an empty system identifier (Firefox: "
                                           "limited-quirks mode)"
                                         : ": without a system identifier";
            return found;
        }
        if (any_prefix(t.public_id, limited_quirks_prefixes) ||
            (!system_missing && any_prefix(t.public_id, html401_prefixes))) {
            found.mode = limited_quirks_mode;
            return found;
        }
    }
    if (t.has_system && equals_folded(t.system_id, quirks_system_identifier))
        return found;
    found.mode = no_quirks_mode;
    return found;
}

// Counts the newlines before the position, so a newline belongs to the line it ends and the first
// line is 1. A position past the end gives the last line.
int line_at(const std::string &text, std::size_t at)
{
    int line = 1;
    for (std::size_t i = 0; i < at && i < text.size(); i++)
        if (text[i] == '\n')
            line++;
    return line;
}

// The doctype as written, on one line and at most 160 characters.
std::string shown(const std::string &text, std::size_t begin, std::size_t end)
{
    std::string out;
    for (std::size_t i = begin; i < end && i < text.size(); i++) {
        char c = text[i];
        // A run of white space, line breaks included, becomes one space, which keeps a doctype
        // written over several lines on one line of the report.
        if (is_space(c)) {
            if (out.empty() || out.back() != ' ')
                out += ' ';
        } else
            out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    }
    // 157 bytes and three dots make exactly 160.
    if (out.size() > 160)
        out = out.substr(0, 157) + "...";
    return out;
}

// What stands before the doctype, for the reason: "a byte-order mark",
// "the text \"Hello\"", "the tag <html>".
std::string describe_text(const std::string &text, std::size_t at)
{
    if (matches_at(text, at, "\xEF\xBB\xBF"))
        return "a byte-order mark";
    // Stops after 20 bytes, at a line break or at the next tag, so "Hello<html>" is quoted as
    // "Hello".
    std::size_t end = at;
    while (end < text.size() && end - at < 20 && text[end] != '\n' && text[end] != '<')
        end++;
    return "the text \"" + shown(text, at, end) + "\"";
}

} // namespace

// The default branch serves quirks mode and any value outside the enum, so a name is always
// returned. The strings are literals and need no freeing.
const char *mode_name(document_mode mode)
{
    switch (mode) {
    case limited_quirks_mode:
        return "limited-quirks mode";
    case no_quirks_mode:
        return "no-quirks mode";
    default:
        return "quirks mode";
    }
}

// Each pass skips one thing the parser ignores before a doctype, or returns. The first thing it
// cannot ignore decides the mode, so nothing after that point is read.
mode_finding read_document_mode(const std::string &header)
{
    // The table's start is appended so that an unclosed construct runs into it as it would on the
    // page; table_at marks where the header's own bytes end.
    const std::string text = header + table_start;
    const std::size_t table_at = header.size();
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (is_space(c)) {
            i++;
            continue;
        }
        if (i >= table_at)
            return {quirks_mode, 0, "no doctype"};
        if (c != '<') {
            return {quirks_mode, line_at(text, i), describe_text(text, i) + " before the doctype"};
        }
        // With a position inside the text, compare shortens its length at the end, so these tests
        // need no bounds check of their own.
        if (text.compare(i, 4, "<!--") == 0) {
            // A comment: "<!-->" and "<!--->" end at once; else the first
            // "-->" or "--!>" ends it.
            std::size_t body = i + 4;
            if (text.compare(body, 1, ">") == 0) {
                i = body + 1;
                continue;
            }
            if (text.compare(body, 2, "->") == 0) {
                i = body + 2;
                continue;
            }
            // The search moves on by one, not two, so overlapping dashes are tried: in "a--->" the
            // first "--" is followed by "-", and the second, one further on, by ">".
            std::size_t close = text.find("--", body);
            while (close != std::string::npos && text.compare(close + 2, 1, ">") != 0 &&
                   text.compare(close + 2, 2, "!>") != 0)
                close = text.find("--", close + 1);
            if (close == std::string::npos || close >= table_at)
                return {quirks_mode, line_at(text, i),
                        "a comment that the header does not close, the table inside it"};
            // The loop above has already seen ">" or "!>" right after the dashes, so this search
            // cannot fail, and it passes over the "!" when there is one.
            i = text.find('>', close + 2) + 1;
            continue;
        }
        // Must come before the bogus comment test below, which would otherwise skip every doctype
        // as an unknown "<!".
        if (matches_at(text, i, "<!doctype")) {
            doctype_token token;
            // The 9 is the length of "<!doctype". An unclosed "<!DOCTYPE html" takes the table in:
            // its name becomes "html<table", the next word "border" is no keyword, and the token
            // is marked broken.
            std::size_t end = read_doctype(text, i + 9, token);
            return judge_doctype(token, shown(text, i, end), line_at(text, i));
        }
        if (text.compare(i, 2, "<!") == 0 || text.compare(i, 2, "<?") == 0 ||
            (text.compare(i, 2, "</") == 0 && i + 2 < text.size() && !is_alpha(text[i + 2]) &&
             text[i + 2] != '>')) {
            // A bogus comment, an XML declaration among them, up to the first ">".
            std::size_t close = text.find('>', i + 2);
            // Without a ">" in the header this ends after the table's first one. The index is then
            // past table_at, and the next pass reports that there is no doctype.
            i = close == std::string::npos ? text.size() : close + 1;
            continue;
        }
        if (text.compare(i, 3, "</>") == 0) {
            i += 3; // an end tag without a name is dropped
            continue;
        }
        // Start tags and end tags with a name both come here; either one before the doctype means
        // quirks mode.
        if (i + 1 < text.size() && (is_alpha(text[i + 1]) || text[i + 1] == '/')) {
            std::size_t end = i + 1;
            // Takes at most 30 bytes, the "<" included, and stops before any attribute. The ">" is
            // added back below when the name ran right up to it: "<html>" is shown whole, "<html
            // lang=en>" as "<html".
            while (end < text.size() && end - i < 30 && text[end] != '>' && !is_space(text[end]))
                end++;
            return {quirks_mode, line_at(text, i),
                    "the tag " + shown(text, i, end) +
                        (end < text.size() && text[end] == '>' ? ">" : "") + " before the doctype"};
        }
        // A "<" that opens no tag, as in "< 5", is ordinary text to the parser.
        return {quirks_mode, line_at(text, i), describe_text(text, i) + " before the doctype"};
    }
    return {quirks_mode, 0, "no doctype"};
}
