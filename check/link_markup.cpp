// SPDX-License-Identifier: MIT
// The tokenizer follows the HTML standard's states for data, tags, attributes,
// comments and doctypes; it keeps each token's place in the text rather than
// its decoded content, since what matters here is where markup begins and
// ends. Character references never hold a quote or a '>', so they are left
// undecoded. After a start tag whose element the tree builder reads as raw
// text (style, script, textarea, ...) the text up to its end tag is one run.
#include "check/link_markup.h"

#include <algorithm>
#include <cstring>

#include "check/layout_model.h"
#include "common/tables.h"
#include "output/display_text.h"
#include "slicepage/table_plan.h"
#include "slicepage/table_writer.h"

// Holds one finding per slice, at the slice's own index. read_link_markup refills it whole, and
// link_for_page reads it to choose between keeping and escaping a link, so reading has to come
// first. An index past its end means that the link was not read.
std::vector<link_finding> link_findings;

namespace
{

// Where read_markup stands between two characters. The state carries all the context that the next
// character needs, so a quote or a '>' in a link acts differently according to what the markup
// before it has left open.
enum class tokenizer_state {
    data,
    raw_text,
    tag_open,
    end_tag_open,
    tag_name,
    before_attribute_name,
    attribute_name,
    after_attribute_name,
    before_attribute_value,
    attribute_value_double,
    attribute_value_single,
    attribute_value_unquoted,
    after_attribute_value,
    self_closing_start_tag,
    markup_declaration_open,
    bogus_comment,
    comment_start,
    comment_start_dash,
    comment,
    comment_end_dash,
    comment_end,
    comment_end_bang,
    doctype,
};

// The five characters that HTML counts as white space. A vertical tab is not among them, so
// std::isspace would split tags in places where a browser does not.
bool is_space(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_alnum(char c)
{
    return is_alpha(c) || (c >= '0' && c <= '9');
}

// Folds ASCII letters and nothing else, whatever the locale, since HTML matches tag and attribute
// names without regard to ASCII case alone.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The references that a browser reads without their ';' (each also has a
// form with one), from the HTML standard's table of named references.
const char *const legacy_references[] = {
    "AElig",  "AMP",    "Aacute", "Acirc",  "Agrave", "Aring",  "Atilde", "Auml",   "COPY",
    "Ccedil", "ETH",    "Eacute", "Ecirc",  "Egrave", "Euml",   "GT",     "Iacute", "Icirc",
    "Igrave", "Iuml",   "LT",     "Ntilde", "Oacute", "Ocirc",  "Ograve", "Oslash", "Otilde",
    "Ouml",   "QUOT",   "REG",    "THORN",  "Uacute", "Ucirc",  "Ugrave", "Uuml",   "Yacute",
    "aacute", "acirc",  "acute",  "aelig",  "agrave", "amp",    "aring",  "atilde", "auml",
    "brvbar", "ccedil", "cedil",  "cent",   "copy",   "curren", "deg",    "divide", "eacute",
    "ecirc",  "egrave", "eth",    "euml",   "frac12", "frac14", "frac34", "gt",     "iacute",
    "icirc",  "iexcl",  "igrave", "iquest", "iuml",   "laquo",  "lt",     "macr",   "micro",
    "middot", "nbsp",   "not",    "ntilde", "oacute", "ocirc",  "ograve", "ordf",   "ordm",
    "oslash", "otilde", "ouml",   "para",   "plusmn", "pound",  "quot",   "raquo",  "reg",
    "sect",   "shy",    "sup1",   "sup2",   "sup3",   "szlig",  "thorn",  "times",  "uacute",
    "ucirc",  "ugrave", "uml",    "uuml",   "yacute", "yen",    "yuml"};

// Whether the '&' at link[at] begins a character reference that a browser
// decodes inside an attribute value that the link ends: '&#', a name ended
// by ';' (any name may be one), or one of the legacy names that are read
// without it when neither a letter, a digit nor '=' follows.
bool begins_reference(const std::string &link, std::size_t at)
{
    // The caller passes the place of a '&', so i is at most link.size() and the compare below
    // stays in range even for a '&' that ends the link.
    std::size_t i = at + 1;
    if (i < link.size() && link[i] == '#')
        return true;
    // Reads the longest run of letters and digits for the test for ';'. The legacy names below are
    // matched from i again, since one of them may be just the start of that run.
    std::size_t name_end = i;
    while (name_end < link.size() && is_alnum(link[name_end]))
        name_end++;
    if (name_end == i)
        return false;
    if (name_end < link.size() && link[name_end] == ';')
        return true;
    // A name that matches but fails the test on what follows does not end the search, as a longer
    // or shorter name may still fit. In "&notes" the name "not" is followed by 'e', so it is no
    // reference; in "&not-x" it is one.
    for (const char *name : legacy_references) {
        std::size_t n = std::strlen(name);
        if (link.compare(i, n, name) != 0)
            continue;
        // At the end of the link the next character on the page is the quote that closes the
        // value, so "&copy" at the very end is a reference, while "&copy=1" is not.
        char after = i + n < link.size() ? link[i + n] : '"';
        if (!is_alnum(after) && after != '=')
            return true;
    }
    return false;
}

// Expects word in lower case, as only the text's side is folded. at must not be past the end of
// text: the subtraction is unsigned and would wrap round to a huge length.
bool starts_with_nocase(const std::string &text, std::size_t at, const char *word)
{
    std::size_t n = std::strlen(word);
    if (text.size() - at < n)
        return false;
    for (std::size_t i = 0; i < n; i++)
        if (lower(text[at + i]) != word[i])
            return false;
    return true;
}

// Elements whose content the tree builder has the tokenizer read as text.
bool holds_raw_text(const std::string &name)
{
    // Compared with names that the tokenizer has already put in lower case. With noscript in the
    // list, the page is read as by a browser that runs scripts; one without scripts would read its
    // content as markup.
    static const char *const names[] = {"title",   "textarea", "style",  "xmp",      "iframe",
                                        "noembed", "noframes", "script", "noscript", "plaintext"};
    for (const char *n : names)
        if (name == n)
            return true;
    return false;
}

// The working state of one read_markup call. The states fill current piece by piece and emit moves
// it to the list, so at most one tag is under construction at a time.
struct tokenizer {
    // Kept by reference, and the tokens carry only offsets into it; whoever compares or quotes a
    // token later must use the same text that it was read from.
    const std::string &text;
    std::vector<markup_token> tokens;
    markup_token current{};
    // Where the '<' of the token being read stands. The data state sets it, so emit can cover the
    // whole tag or comment however many states it went through.
    std::size_t token_begin = 0;
    std::string raw_end; // the element whose end tag ends raw text; "" for none

    // Each character of text is a token of its own (a raw text run is one):
    // a cell's text never runs into the next cell's.
    void add_text(std::size_t begin, std::size_t end)
    {
        // An empty run gives no token, so "<style></style>" is just a start tag and an end tag.
        if (begin == end)
            return;
        markup_token t{};
        t.kind = markup_token_kind::text;
        t.begin = begin;
        t.end = end;
        tokens.push_back(t);
    }

    // Closes the token that runs from token_begin up to, but not including, end. Clearing current
    // afterwards keeps the name and attributes of one tag out of the next.
    void emit(markup_token_kind kind, std::size_t end)
    {
        current.kind = kind;
        current.begin = token_begin;
        current.end = end;
        // Has to look at the name before current is cleared below. The caller then finds raw_end
        // set and goes on in the raw_text state instead of data.
        if (kind == markup_token_kind::start_tag && holds_raw_text(current.name))
            raw_end = current.name;
        tokens.push_back(current);
        current = markup_token{};
        token_begin = end;
    }

    // The end of an attribute is the offset after its last character, closing quote included. It
    // starts equal to the beginning and the later states push it forward; the descriptions of a
    // broken link depend on it.
    void start_attribute(std::size_t at)
    {
        markup_attribute a{};
        a.name_begin = at;
        a.end = at;
        current.attributes.push_back(a);
    }

    // On leaving the attribute name: a name the tag already has is dropped.
    void finish_attribute_name()
    {
        // The attribute stays in the list with its mark, so the value that follows still has a
        // place to go and a message can quote it. For href="a" href="b" the second one is dropped
        // and the first one counts.
        markup_attribute &a = current.attributes.back();
        for (std::size_t i = 0; i + 1 < current.attributes.size(); i++)
            if (!current.attributes[i].dropped && current.attributes[i].name == a.name)
                a.dropped = true;
    }
};

} // namespace

// Reads text from the data state to its end in one pass. The tokens come out in the order of the
// text and touch one another, so each begins where the one before it ended; token_at and the step
// check in read_link_markup rely on that.
std::vector<markup_token> read_markup(const std::string &text)
{
    tokenizer t{text, {}, {}, 0, {}};
    tokenizer_state s = tokenizer_state::data;
    std::size_t n = text.size();
    std::size_t i = 0;
    // The attribute that was started last. It may be used only in states that come after
    // start_attribute, and the reference must not be held across another start, which can move the
    // vector's storage.
    auto attribute = [&]() -> markup_attribute & { return t.current.attributes.back(); };
    // A branch that changes s without advancing i hands the same character to the new state. Each
    // such chain has to reach a state that consumes it, or the loop would not end.
    while (i < n) {
        char c = text[i];
        switch (s) {
        case tokenizer_state::data:
            if (c == '<') {
                t.token_begin = i;
                s = tokenizer_state::tag_open;
            } else {
                t.add_text(i, i + 1);
            }
            i++;
            break;
        case tokenizer_state::raw_text: {
            // Up to "</name" followed by a space, '/' or '>'; plaintext never ends.
            std::size_t end = i;
            // Looks for the matching end tag only. In "<title>a</titles></title>" the first
            // "</title" is followed by 's' and is passed over, so the run is "a</titles>". A
            // "</title" that ends the text does not count either, having nothing after it.
            bool found = false;
            while (t.raw_end != "plaintext" && end < n) {
                end = text.find("</", end);
                if (end == std::string::npos)
                    break;
                std::size_t after = end + 2 + t.raw_end.size();
                if (starts_with_nocase(text, end + 2, t.raw_end.c_str()) && after < n &&
                    (is_space(text[after]) || text[after] == '/' || text[after] == '>')) {
                    found = true;
                    break;
                }
                end += 2;
            }
            // Without an end tag the run takes in the rest of the text, which is how one opened
            // element can swallow all the cells after it.
            if (!found)
                end = n;
            t.add_text(i, end);
            // Must be cleared here, or the next ordinary start tag would be taken for one that
            // opens raw text. The '<' of the end tag is left at i for the data state, which reads
            // it like any other tag.
            t.raw_end.clear();
            i = end;
            s = tokenizer_state::data;
            break;
        }
        case tokenizer_state::tag_open:
            if (c == '!') {
                s = tokenizer_state::markup_declaration_open;
                i++;
            } else if (c == '/') {
                s = tokenizer_state::end_tag_open;
                i++;
            } else if (is_alpha(c)) {
                // The letter itself is not consumed: tag_name reads it as the first one of the
                // name.
                t.current = markup_token{};
                t.current.kind = markup_token_kind::start_tag;
                s = tokenizer_state::tag_name;
            } else if (c == '?') {
                s = tokenizer_state::bogus_comment;
            } else {
                // A '<' before anything else, such as a digit or a space, is plain text. The
                // character after it is read again as data, so in "<<a" the second '<' can still
                // open a tag.
                t.add_text(t.token_begin, i);
                s = tokenizer_state::data;
            }
            break;
        case tokenizer_state::end_tag_open:
            if (is_alpha(c)) {
                t.current = markup_token{};
                t.current.kind = markup_token_kind::end_tag;
                s = tokenizer_state::tag_name;
            } else if (c == '>') {
                i++;
                // A browser drops "</>" altogether. It still gets a token here, so that the tokens
                // leave no gap in the text.
                t.emit(markup_token_kind::nothing, i);
                s = tokenizer_state::data;
            } else {
                s = tokenizer_state::bogus_comment;
            }
            break;
        case tokenizer_state::tag_name:
            if (is_space(c))
                s = tokenizer_state::before_attribute_name;
            else if (c == '/')
                s = tokenizer_state::self_closing_start_tag;
            else if (c == '>') {
                // Has to be read before emit, which resets current. The same order is kept
                // wherever a '>' ends a tag.
                bool start = t.current.kind == markup_token_kind::start_tag;
                t.emit(t.current.kind, i + 1);
                // An end tag never leads into raw text, even for an element that holds it: after
                // "</style>" the text is read as data.
                s = start && !t.raw_end.empty() ? tokenizer_state::raw_text : tokenizer_state::data;
            } else
                t.current.name += lower(c);
            i++;
            break;
        case tokenizer_state::before_attribute_name:
            if (is_space(c)) {
                i++;
            } else if (c == '/' || c == '>') {
                // Neither character starts an attribute. The next state consumes either of them
                // without touching the last attribute, so this also works for a tag that has none.
                s = tokenizer_state::after_attribute_name;
            } else if (c == '=') {
                // An '=' where a name is due becomes the first character of that name instead of
                // introducing a value.
                t.start_attribute(i);
                attribute().name += c;
                i++;
                s = tokenizer_state::attribute_name;
            } else {
                t.start_attribute(i);
                s = tokenizer_state::attribute_name;
            }
            break;
        case tokenizer_state::attribute_name:
            if (is_space(c) || c == '/' || c == '>') {
                // The name is complete here, so this is the moment to compare it with the earlier
                // ones, before a value or another attribute begins.
                t.finish_attribute_name();
                s = tokenizer_state::after_attribute_name;
            } else if (c == '=') {
                t.finish_attribute_name();
                i++;
                // Counting the '=' into the attribute lets attribute_text tell a name with a value
                // from a bare name.
                attribute().end = i;
                s = tokenizer_state::before_attribute_value;
            } else {
                attribute().name += lower(c);
                i++;
                attribute().end = i;
            }
            break;
        case tokenizer_state::after_attribute_name:
            if (is_space(c)) {
                i++;
            } else if (c == '/') {
                i++;
                s = tokenizer_state::self_closing_start_tag;
            } else if (c == '=') {
                // An '=' after spaces still belongs to the name before them, so "title = x" is one
                // attribute and not three.
                i++;
                attribute().end = i;
                s = tokenizer_state::before_attribute_value;
            } else if (c == '>') {
                i++;
                bool start = t.current.kind == markup_token_kind::start_tag;
                t.emit(t.current.kind, i);
                s = start && !t.raw_end.empty() ? tokenizer_state::raw_text : tokenizer_state::data;
            } else {
                t.start_attribute(i);
                s = tokenizer_state::attribute_name;
            }
            break;
        case tokenizer_state::before_attribute_value:
            if (is_space(c)) {
                i++;
            } else if (c == '"' || c == '\'') {
                // The quote is remembered because the two quoted states share their code and only
                // this character ends the value. The other kind of quote, a '<' or a '>' is then
                // simply part of it.
                attribute().quote = c;
                i++;
                attribute().end = i;
                s = c == '"' ? tokenizer_state::attribute_value_double
                             : tokenizer_state::attribute_value_single;
            } else if (c == '>') {
                // A '>' right after the '=' ends the tag and leaves the value empty, with quote
                // still unset.
                i++;
                bool start = t.current.kind == markup_token_kind::start_tag;
                t.emit(t.current.kind, i);
                s = start && !t.raw_end.empty() ? tokenizer_state::raw_text : tokenizer_state::data;
            } else {
                s = tokenizer_state::attribute_value_unquoted;
            }
            break;
        case tokenizer_state::attribute_value_double:
        case tokenizer_state::attribute_value_single:
            i++;
            // Moves past the closing quote too, though that quote is not added to the value. So
            // end - 1 is the place of the closing quote, which the messages point to.
            attribute().end = i;
            if (c == attribute().quote)
                s = tokenizer_state::after_attribute_value;
            else
                attribute().value += c;
            break;
        case tokenizer_state::attribute_value_unquoted:
            if (is_space(c)) {
                i++;
                s = tokenizer_state::before_attribute_name;
            } else if (c == '>') {
                i++;
                bool start = t.current.kind == markup_token_kind::start_tag;
                t.emit(t.current.kind, i);
                s = start && !t.raw_end.empty() ? tokenizer_state::raw_text : tokenizer_state::data;
            } else {
                // Without quotes the value goes on to a space or a '>'. A '/' or a quote in it is
                // an ordinary character, so "href=a/b" keeps its slash and the tag is not
                // self-closing.
                attribute().value += c;
                i++;
                attribute().end = i;
            }
            break;
        case tokenizer_state::after_attribute_value:
            if (is_space(c)) {
                i++;
                s = tokenizer_state::before_attribute_name;
            } else if (c == '/') {
                i++;
                s = tokenizer_state::self_closing_start_tag;
            } else if (c == '>') {
                i++;
                bool start = t.current.kind == markup_token_kind::start_tag;
                t.emit(t.current.kind, i);
                s = start && !t.raw_end.empty() ? tokenizer_state::raw_text : tokenizer_state::data;
            } else {
                // A character right after the closing quote starts a new attribute without a space
                // between them. This is the way a '"' within a link turns the rest of the link
                // into attributes.
                s = tokenizer_state::before_attribute_name;
            }
            break;
        case tokenizer_state::self_closing_start_tag:
            if (c == '>') {
                i++;
                bool start = t.current.kind == markup_token_kind::start_tag;
                t.emit(t.current.kind, i);
                // The slash changes nothing: "<title/>" opens raw text just as "<title>" does.
                s = start && !t.raw_end.empty() ? tokenizer_state::raw_text : tokenizer_state::data;
            } else {
                // A '/' that no '>' follows is skipped and acts like a space between attributes.
                s = tokenizer_state::before_attribute_name;
            }
            break;
        case tokenizer_state::markup_declaration_open:
            // i stands just after "<!". When neither "--" nor a doctype follows, nothing is
            // consumed, so the comment that is then assumed can end at once, as "<!>" does.
            if (text.compare(i, 2, "--") == 0) {
                i += 2;
                s = tokenizer_state::comment_start;
            } else if (starts_with_nocase(text, i, "doctype")) {
                i += 7;
                s = tokenizer_state::doctype;
            } else {
                s = tokenizer_state::bogus_comment;
            }
            break;
        case tokenizer_state::bogus_comment:
            i++;
            // Ends at the first '>', with no regard to dashes or quotes before it.
            if (c == '>') {
                t.emit(markup_token_kind::comment, i);
                s = tokenizer_state::data;
            }
            break;
        case tokenizer_state::comment_start:
        case tokenizer_state::comment_start_dash:
            // Covers the short forms: "<!-->" and "<!--->" are whole comments, while "<!----" has
            // its closing dashes already and needs just a '>'.
            if (c == '-' && s == tokenizer_state::comment_start) {
                i++;
                s = tokenizer_state::comment_start_dash;
            } else if (c == '-') {
                i++;
                s = tokenizer_state::comment_end;
            } else if (c == '>') {
                i++;
                t.emit(markup_token_kind::comment, i);
                s = tokenizer_state::data;
            } else {
                s = tokenizer_state::comment;
            }
            break;
        case tokenizer_state::comment:
            i++;
            if (c == '-')
                s = tokenizer_state::comment_end_dash;
            break;
        case tokenizer_state::comment_end_dash:
            if (c == '-') {
                i++;
                s = tokenizer_state::comment_end;
            } else {
                s = tokenizer_state::comment;
            }
            break;
        case tokenizer_state::comment_end:
            if (c == '>') {
                i++;
                t.emit(markup_token_kind::comment, i);
                s = tokenizer_state::data;
            } else if (c == '!') {
                i++;
                // A comment may also end with "--!>", so the '!' does not lead straight back into
                // the comment's text.
                s = tokenizer_state::comment_end_bang;
            } else if (c == '-') {
                // Further dashes keep the end within reach: "--->" closes a comment as "-->" does.
                i++;
            } else {
                s = tokenizer_state::comment;
            }
            break;
        case tokenizer_state::comment_end_bang:
            if (c == '-') {
                i++;
                s = tokenizer_state::comment_end_dash;
            } else if (c == '>') {
                i++;
                t.emit(markup_token_kind::comment, i);
                s = tokenizer_state::data;
            } else {
                s = tokenizer_state::comment;
            }
            break;
        case tokenizer_state::doctype:
            i++;
            // The first '>' ends the doctype, even one between quotes.
            if (c == '>') {
                t.emit(markup_token_kind::doctype, i);
                s = tokenizer_state::data;
            }
            break;
        }
    }

    // The end of the text in each state.
    switch (s) {
    case tokenizer_state::data:
    case tokenizer_state::raw_text:
        break;
    case tokenizer_state::tag_open:
    case tokenizer_state::end_tag_open:
        // A lone "<" or "</" at the end has opened nothing and is shown as text.
        t.add_text(t.token_begin, n);
        break;
    case tokenizer_state::markup_declaration_open:
    case tokenizer_state::bogus_comment:
    case tokenizer_state::comment_start:
    case tokenizer_state::comment_start_dash:
    case tokenizer_state::comment:
    case tokenizer_state::comment_end_dash:
    case tokenizer_state::comment_end:
    case tokenizer_state::comment_end_bang:
        // An unclosed comment counts as a comment up to the end, as in a browser: whatever stood
        // there is not drawn.
        t.emit(markup_token_kind::comment, n);
        break;
    case tokenizer_state::doctype:
        t.emit(markup_token_kind::doctype, n);
        break;
    default:
        // Must be set before emit copies current into the list. The kind becomes unfinished, but
        // the name and the attributes read so far are kept for describe_break.
        t.current.in_quoted_value = s == tokenizer_state::attribute_value_double ||
                                    s == tokenizer_state::attribute_value_single;
        t.emit(markup_token_kind::unfinished, n);
        break;
    }
    return t.tokens;
}

namespace
{

// none is for a known attribute that leaves the layout alone, inert for a name that HTML does not
// have, and harmful for one that changes the layout or might do so.
enum class attribute_effect { none, inert, harmful };

// What an attribute that a link adds does to the layout, and why for a harmful one.
attribute_effect judge_attribute(const std::string &name, std::string &why)
{
    // Works from a list of what is known to leave the layout alone; a name that could belong to
    // HTML and is on no list ends up harmful. why is set for harmful results only, so callers must
    // not read it otherwise.
    static const char *const harmless[] = {"href",     "target",   "rel",  "title",
                                           "download", "hreflang", "type", "referrerpolicy",
                                           "id",       "lang"};
    for (const char *h : harmless)
        if (name == h)
            return attribute_effect::none;
    // The bare prefixes "aria-" and "data-" do not pass: they fall through to the last case and
    // count as harmful.
    if ((name.compare(0, 5, "aria-") == 0 && name.size() > 5) ||
        (name.compare(0, 5, "data-") == 0 && name.size() > 5))
        return attribute_effect::none;
    if (name == "style") {
        why = "it styles the link, and with it the picture's place";
        return attribute_effect::harmful;
    }
    if (name == "hidden") {
        why = "it hides the link and its picture";
        return attribute_effect::harmful;
    }
    if (name == "popover") {
        why = "a popover is hidden until it is shown: the picture is not drawn";
        return attribute_effect::harmful;
    }
    if (name == "class") {
        why = "a style sheet may style the link by its class";
        return attribute_effect::harmful;
    }
    // No attribute of HTML has a name with other characters than these.
    bool html_like = !name.empty();
    for (char c : name)
        html_like = html_like && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    if (!html_like)
        return attribute_effect::inert;
    why = "what it does to the layout cannot be told";
    return attribute_effect::harmful;
}

// name="value", name='value', name=value or name, as the tag holds it.
std::string attribute_text(const markup_attribute &a, const std::string &text)
{
    std::size_t eq = text.find('=', a.name_begin);
    // The bound matters: for a bare "download" followed by lang="x" the search finds the '=' of
    // lang, which lies past this attribute's end.
    bool has_value = eq != std::string::npos && eq < a.end;
    if (!has_value)
        return a.name;
    if (a.quote == 0)
        return a.name + "=" + a.value;
    return a.name + "=" + a.quote + a.value + a.quote;
}

// One character of the link, 1 for its first.
std::string character_text(std::size_t at, std::size_t link_begin)
{
    // Both offsets count from the start of the whole text, so their difference is the place in the
    // link, and 1 is added for the reader.
    return "character " + std::to_string(at - link_begin + 1);
}

// Gives "a", "a and b" or "a, b and c", and an empty string for no items.
std::string join_list(const std::vector<std::string> &items)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); i++) {
        if (i > 0)
            out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

// Compares the tokens from..to-1 with those of a plan that was read from a string of its own.
// Offsets are therefore never compared with each other, just kinds, names, attributes and the
// characters they point to.
bool same_tokens(const std::vector<markup_token> &a, std::size_t from, std::size_t to,
                 const std::vector<markup_token> &expected, const std::string &text,
                 const std::string &expected_text, bool skip_link_attributes)
{
    // Tested first because the loop indexes both lists by the length of the plan.
    if (to - from != expected.size())
        return false;
    for (std::size_t j = 0; j < expected.size(); j++) {
        const markup_token &x = a[from + j];
        const markup_token &e = expected[j];
        if (x.kind != e.kind || x.name != e.name)
            return false;
        // For these two kinds the content lies in the text alone, each token's offsets being
        // applied to its own string.
        if (x.kind == markup_token_kind::text || x.kind == markup_token_kind::comment) {
            if (text.compare(x.begin, x.end - x.begin, expected_text, e.begin, e.end - e.begin) !=
                0)
                return false;
            continue;
        }
        if (skip_link_attributes && x.kind == markup_token_kind::start_tag && x.name == "a") {
            if (x.attributes.empty() || x.attributes[0].name != "href")
                return false;
            continue;
        }
        if (x.attributes.size() != e.attributes.size())
            return false;
        for (std::size_t m = 0; m < e.attributes.size(); m++)
            if (x.attributes[m].name != e.attributes[m].name ||
                x.attributes[m].value != e.attributes[m].value ||
                x.attributes[m].dropped != e.attributes[m].dropped)
                return false;
    }
    return true;
}

// The token that begins at offset, or tokens.size().
std::size_t token_at(const std::vector<markup_token> &tokens, std::size_t offset)
{
    // The binary search needs the tokens in order of begin, as read_markup gives them. An offset
    // inside a token yields tokens.size(), and that is how a cell swallowed by earlier markup is
    // noticed.
    auto it = std::lower_bound(tokens.begin(), tokens.end(), offset,
                               [](const markup_token &t, std::size_t o) { return t.begin < o; });
    if (it == tokens.end() || it->begin != offset)
        return tokens.size();
    return static_cast<std::size_t>(it - tokens.begin());
}

constexpr std::size_t href_opening = 9; // <a href="

// Why link k's cell does not come out as planned, its cell's tokens starting at first.
std::string describe_break(const std::vector<markup_token> &tokens, const std::string &text,
                           std::size_t first, std::size_t link_begin, std::size_t link_end)
{
    // Looks for the <a> tag at its planned place. The cases after it run from the gravest to the
    // mildest: a tag that never ends, one that ends too early, one that ends too late, and one
    // that ends in place but has a harmful attribute.
    std::size_t a = first;
    while (a < tokens.size() && tokens[a].begin < link_begin - href_opening)
        a++;
    if (a == tokens.size() || tokens[a].begin != link_begin - href_opening)
        return "its link turns the markup around it into something else: what a browser makes "
               "of it cannot be told";
    const markup_token &tag = tokens[a];
    std::size_t planned_end = link_end + 2; // the link, then mosaro's ">
    if (tag.kind == markup_token_kind::unfinished) {
        std::string what = "the <a> tag";
        if (tag.in_quoted_value && !tag.attributes.empty()) {
            // The first attribute that runs past the link is where it began.
            std::size_t m = 0;
            // mosaro's closing '"' stands at link_end, so an attribute that it closes has the end
            // link_end + 1. The first one beyond that is the one left open; for x" title='y that
            // is title, whose single quote mosaro's '"' does not close.
            while (m + 1 < tag.attributes.size() && tag.attributes[m].end <= link_end + 1)
                m++;
            const markup_attribute &last = tag.attributes[m];
            // For the link x" title= the quote found is the one at link_end, which mosaro writes,
            // so the message names that one instead of a character of the link.
            std::size_t open = text.find(last.quote, last.name_begin);
            what = "a quoted value (" + last.name + "=" + last.quote + "...) opened by the " +
                   last.quote +
                   (open < link_end ? " at its " + character_text(open, link_begin)
                                    : " that mosaro writes after it");
        }
        return "its link leaves " + what +
               " open to the end of the page: this slice and all that follows it are lost";
    }
    // The '>' that ended the tag is then one of the link's own. For a">b it is character 3:
    // tag.end is three past link_begin, while the planned end is six past it.
    if (tag.end < planned_end) {
        std::string opens;
        // Stops at the first token after the tag that begins within the link and is markup. Plain
        // characters leave opens empty, so the search goes on past them.
        for (std::size_t b = a + 1;
             b < tokens.size() && tokens[b].begin < link_end && opens.empty(); b++) {
            const markup_token &next = tokens[b];
            std::string where = " at its " + character_text(next.begin, link_begin);
            std::string runs = next.end > link_end ? ", which runs on past the link" : "";
            if (next.kind == markup_token_kind::comment)
                opens = ", and opens a comment" + where + runs;
            else if (next.kind == markup_token_kind::start_tag)
                opens = ", and opens a <" + next.name + "> tag" + where + runs;
            else if (next.kind == markup_token_kind::end_tag)
                opens = ", and writes a </" + next.name + "> tag" + where + runs;
            else if (next.kind == markup_token_kind::doctype)
                opens = ", and opens a doctype" + where + runs;
            else if (next.kind == markup_token_kind::unfinished)
                opens = ", and opens a tag" + where + " that runs to the end of the page";
        }
        return "its link ends the <a> tag with the '>' at its " +
               character_text(tag.end - 1, link_begin) + opens +
               ": the rest of it and mosaro's \"> become part of the page beside the picture";
    }
    if (tag.end > planned_end) {
        for (const markup_attribute &at : tag.attributes) {
            // An attribute closed by the link itself or by mosaro's '"' is not the cause; the
            // first one to reach further is.
            if (at.end <= link_end + 1)
                continue;
            std::string opened;
            if (at.name_begin >= link_end)
                opened = "mosaro's closing '\"' begins an attribute";
            else if (at.quote != 0 && text.find(at.quote, at.name_begin) >= link_end)
                opened = "mosaro's closing '\"' opens the value of " + at.name + "=";
            else
                opened = "its attribute " + at.name + " runs on past it";
            return "its link makes the <a> tag run on into the markup after it (" + opened +
                   "): the <img> tag of this slice becomes part of the <a> tag, and its picture "
                   "is not drawn";
        }
        return "its link makes the <a> tag run on into the markup after it: the picture is not "
               "drawn";
    }
    // The tag ends where it should: an attribute it adds does the harm.
    std::size_t href_end = tag.attributes.empty() ? link_end : tag.attributes[0].end;
    for (std::size_t m = 1; m < tag.attributes.size(); m++) {
        const markup_attribute &at = tag.attributes[m];
        std::string why;
        // A dropped attribute has no effect in a browser, so it cannot be the cause, whatever its
        // name. The first harmful one is enough for the message.
        if (at.dropped || judge_attribute(at.name, why) != attribute_effect::harmful)
            continue;
        return "its '\"' at " + character_text(href_end - 1, link_begin) +
               " ends the href attribute, and it adds " + attribute_text(at, text) + ": " + why;
    }
    return "its link turns the markup around it into something else: what a browser makes of "
           "it cannot be told";
}

// The note on a link that ends href and adds only attributes that change nothing.
std::string describe_harmless(const markup_token &tag, const std::string &text,
                              std::size_t link_begin, bool &named_only, std::string &added_text)
{
    // Stays true as long as the link adds nothing but known attributes. It is set before the early
    // return, so the caller can read it even when there is no note.
    named_only = true;
    if (tag.attributes.size() < 2)
        return "";
    std::vector<std::string> added, inert;
    std::string second_href;
    for (std::size_t m = 1; m < tag.attributes.size(); m++) {
        const markup_attribute &at = tag.attributes[m];
        std::string why;
        if (at.dropped) {
            // Only the first repeated href is quoted. Other repeated names are left out of the
            // note, but they too clear named_only.
            if (at.name == "href" && second_href.empty())
                second_href = attribute_text(at, text);
            named_only = false;
            continue;
        }
        if (judge_attribute(at.name, why) == attribute_effect::inert) {
            inert.push_back(at.name);
            named_only = false;
        } else
            added.push_back(attribute_text(at, text));
    }
    // For the link /a" title="b the closing quote is character 3 and the address that the browser
    // follows is just /a, so the note gives it.
    std::string note = "its '\"' at " + character_text(tag.attributes[0].end - 1, link_begin) +
                       " ends the href attribute: the link goes to \"" + tag.attributes[0].value +
                       "\"";
    if (!added.empty()) {
        added_text = "it adds " + join_list(added) + ", which change" +
                     (added.size() == 1 ? "s" : "") + " nothing in the layout";
        note += "; " + added_text;
    }
    if (!inert.empty())
        note += "; it adds " + join_list(inert) + ", which " +
                (inert.size() == 1 ? "is no attribute" : "are no attributes") + " of HTML and " +
                (inert.size() == 1 ? "does" : "do") + " nothing";
    if (!second_href.empty())
        note += "; its " + second_href + " is ignored, as a second href always is";
    return note;
}

} // namespace

// Reads each cell alone with a plain address, then the whole table with the real links, and
// compares the two cell by cell. Only the whole reading shows how a link affects the cells after
// it; the lone one shows what the cell should have been.
void read_link_markup()
{
    int count = slice_table.count;
    // Starts from blank findings, so nothing from an earlier table remains; a slice with nothing
    // to report keeps its blank one.
    link_findings.assign(static_cast<std::size_t>(count), link_finding{});
    // The table after the mark list, as mosaro writes it; each cell's own text
    // with its link replaced by one that is only an address.
    std::string text;
    std::vector<std::size_t> cell_begin, link_begin, link_end;
    std::vector<std::vector<markup_token>> planned;
    std::vector<std::string> planned_text;
    for (int k = 0; k < count; k++) {
        std::string head = begins_table_row(k) ? table_row_break : "";
        std::string file_name = slice_file_name("pg", k);
        std::string cell = slice_cell_markup(k, file_name);
        // Taken before the row break is added, so a break belongs to the cell that follows it and
        // is checked with that cell.
        cell_begin.push_back(text.size());
        std::size_t at = cell.find("<a href=\"");
        const char *link = slice_table.records[k].link;
        std::size_t length = std::strlen(link);
        // An offset into the whole text, hence the sizes of what comes before it. A cell without
        // an <a> tag gets 0, which is no real place.
        link_begin.push_back(
            at == std::string::npos ? 0 : text.size() + head.size() + at + href_opening);
        link_end.push_back(link_begin.back() + length);
        std::string plain = head + cell;
        // Counts on the link standing in the cell character for character: length is that of the
        // link in the slice table. Only the address is exchanged, so everything else in the plan
        // is as mosaro writes it.
        if (at != std::string::npos)
            plain.replace(at + head.size() + href_opening, length, "x");
        planned.push_back(read_markup(plain));
        planned_text.push_back(plain);
        text += head + cell;
    }
    std::size_t end_begin = text.size();
    text += table_end;
    std::vector<markup_token> tokens = read_markup(text);

    // The latest slice whose own markup broke, or -1. Cells that are lost after it are put down to
    // it, so the loop has to go in page order.
    int blamed = -1;
    for (int k = 0; k < count; k++) {
        link_finding &f = link_findings[static_cast<std::size_t>(k)];
        std::size_t first = token_at(tokens, cell_begin[static_cast<std::size_t>(k)]);
        std::size_t next_offset =
            k + 1 < count ? cell_begin[static_cast<std::size_t>(k + 1)] : end_begin;
        // No token begins where the cell does, so the cell lies inside something that opened
        // earlier. It is marked as broken too, but it does not become the one to blame.
        if (first == tokens.size()) {
            f.breaks = f.swallowed = true;
            f.problem = blamed >= 0
                            ? "lost in the markup that the link of " + slice_name(blamed) + " opens"
                            : "lost in the markup of an earlier link";
            continue;
        }
        std::size_t last = first;
        // Collects the tokens that lie wholly within the cell; one that crosses into the next cell
        // is left out.
        while (last < tokens.size() && tokens[last].end <= next_offset)
            last++;
        // Matching tokens are not enough: the next one must also begin exactly at the next cell. A
        // tag or comment that runs over the border fails here.
        bool ends_in_step = last < tokens.size() ? tokens[last].begin == next_offset
                                                 : tokens.back().end == next_offset;
        bool has_link = slice_table.records[k].link[0] != '\0';
        std::size_t lb = link_begin[static_cast<std::size_t>(k)];
        std::size_t le = link_end[static_cast<std::size_t>(k)];
        bool intact =
            ends_in_step && same_tokens(tokens, first, last, planned[static_cast<std::size_t>(k)],
                                        text, planned_text[static_cast<std::size_t>(k)], has_link);
        if (intact && has_link) {
            // The <a> tag: its first attribute is the href, the rest the link adds.
            std::size_t a = first;
            // Needs no bound because the tokens have just matched the plan, in which a cell with a
            // link has its <a> tag.
            while (tokens[a].kind != markup_token_kind::start_tag || tokens[a].name != "a")
                a++;
            const markup_token &tag = tokens[a];
            // The comparison passed over what the link adds, so it is judged here. A single
            // harmful attribute clears intact, and the cell then goes the way of a broken one even
            // though its tokens are in place.
            for (std::size_t m = 1; m < tag.attributes.size() && intact; m++) {
                std::string why;
                intact = tag.attributes[m].dropped ||
                         judge_attribute(tag.attributes[m].name, why) != attribute_effect::harmful;
            }
            if (intact) {
                bool named_only;
                f.note = describe_harmless(tag, text, lb, named_only, f.added);
                // Lets link_for_page keep the link unescaped. It takes at least one known
                // attribute and nothing inert or repeated among those added.
                f.adds_attributes = !f.added.empty() && named_only;
                const std::string &address = tag.attributes[0].value;
                // Since values are not decoded, an offset in the address is also one in the link.
                // "?a=1&b=2" passes without a note, "?a=1&copy" gets one, and only the first such
                // '&' is named.
                std::size_t amp = address.find('&');
                while (amp != std::string::npos && !begins_reference(address, amp))
                    amp = address.find('&', amp + 1);
                if (amp != std::string::npos)
                    f.note += std::string(f.note.empty() ? "its" : "; its") + " '&' at " +
                              character_text(lb + amp, lb) +
                              " begins a character reference: the page does not go to the "
                              "address as written";
                continue;
            }
        }
        if (intact)
            continue;
        f.breaks = true;
        // Set after the cell is found broken, so that it answers for the cells after it and for
        // the end of the table.
        blamed = k;
        f.problem = has_link ? describe_break(tokens, text, first, lb, le)
                             : "the markup around it turns into something else: what a browser "
                               "makes of it cannot be told";
    }
    // The end of the table, and with it what follows, must come out as written.
    std::vector<markup_token> end_planned = read_markup(table_end);
    std::size_t first = token_at(tokens, end_begin);
    // The trouble is added to a link's own message, so there must be one to blame.
    if (blamed >= 0 &&
        (first == tokens.size() ||
         !same_tokens(tokens, first, tokens.size(), end_planned, text, table_end, false))) {
        std::string &problem = link_findings[static_cast<std::size_t>(blamed)].problem;
        // A message that already says the rest of the page is lost includes the end of the table,
        // so nothing is added to it.
        if (problem.find("to the end of the page") == std::string::npos)
            problem += "; the end of the table does not come out as written";
    }
}

// Gives the text to write between the quotes of href, and in change a sentence for the user, left
// empty when the link goes out untouched or the page does its own escaping.
std::string link_for_page(int k, std::string &change)
{
    change.clear();
    std::string link = slice_table.records[k].link;
    // A page that escapes its links itself gets them as the author wrote them.
    if (layout_links_escaped)
        return link;
    // Links not read as markup (none were read for this table) are escaped.
    link_finding unread;
    // Binds to the finding or to the blank local one, and both outlive the uses below.
    const link_finding &f = static_cast<std::size_t>(k) < link_findings.size()
                                ? link_findings[static_cast<std::size_t>(k)]
                                : unread;
    // Here the quotes in the link are what separates its attributes; escaping them would make
    // those attributes part of the address.
    if (f.adds_attributes && !f.breaks) {
        change = slice_name(k) + ": its link " + display_text(link) + " is kept as written: " +
                 display_text(f.added);
        return link;
    }
    std::string written;
    for (std::size_t i = 0; i < link.size(); i++) {
        char c = link[i];
        // Within double quotes only a '"' can end the value, so '<' and '>' are written as they
        // are. A link that read_link_markup found to break the table also comes through here, and
        // so stays inside its href.
        if (c == '"')
            written += "&quot;";
        else if (c == '&' && begins_reference(link, i))
            written += "&amp;";
        else
            written += c;
    }
    if (written != link)
        change = slice_name(k) + ": its link " + display_text(link) + " is written " +
                 display_text(written) +
                 ", so that the page goes to the address as written and its markup stays whole";
    return written;
}
