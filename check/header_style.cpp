// SPDX-License-Identifier: MIT
// Finds the style in a header or footer: a small scanner of HTML tags (the
// tokenizer's data, tag, attribute, comment and raw-text states) hands every
// style sheet and style attribute to the CSS reader, and each declaration is
// judged by its selector's subject and a table of measured effects.
#include "check/header_style.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "check/css_syntax.h"

namespace
{

// The page itself is depth 0 and a sheet it links is depth 1, so sheets nest eight deep, and an
// import inside the eighth is reported instead of read.
constexpr int max_import_depth = 8;
// Also stops the reading itself, so a huge file is not first loaded whole and then refused.
constexpr std::size_t max_sheet_size = 16 * 1024 * 1024;

// The elements of mosaro's table and the two around it that a selector is tested against. "*" and
// a selector without a type stand for this whole list, and findings name their elements in this
// order.
const char *const table_elements[] = {"img", "a", "td", "tr", "table", "tbody", "body", "html"};

// Changes ASCII letters only and keeps the length, so an index found in the result is valid in the
// original too; find_end_tag relies on that.
std::string lower(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

bool is_space(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Expects a name already in lower case.
bool is_table_element(const std::string &name)
{
    for (const char *element : table_elements)
        if (name == element)
            return true;
    return false;
}

bool has(const std::vector<std::string> &list, const char *name)
{
    for (const std::string &item : list)
        if (item == name)
            return true;
    return false;
}

// ---- What a declaration does -------------------------------------------

// The property without a vendor prefix: -webkit-transform is transform.
std::string plain_property(const std::string &name)
{
    // Removes at most one prefix. A custom property such as "--width" matches none of them and
    // comes back whole, so it is not mistaken for a real property.
    for (const char *prefix : {"-webkit-", "-moz-", "-ms-", "-o-"})
        if (name.rfind(prefix, 0) == 0)
            return name.substr(std::strlen(prefix));
    return name;
}

// Asking rfind to start at 0 lets it look at position 0 alone, so it tests the beginning without
// searching the rest.
bool starts(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Properties that can change where an image or a cell is drawn.
bool is_geometry_property(const std::string &p)
{
    // A property missing here and from the prefix tests below is dropped by add_findings before it
    // is judged. Whole names are needed: "font" as a prefix would also take in font-family.
    static const char *const exact[] = {"display",
                                        "width",
                                        "height",
                                        "min-width",
                                        "min-height",
                                        "max-width",
                                        "max-height",
                                        "inline-size",
                                        "block-size",
                                        "min-inline-size",
                                        "min-block-size",
                                        "max-inline-size",
                                        "max-block-size",
                                        "line-height",
                                        "font-size",
                                        "font",
                                        "vertical-align",
                                        "box-sizing",
                                        "zoom",
                                        "transform",
                                        "scale",
                                        "rotate",
                                        "translate",
                                        "position",
                                        "top",
                                        "right",
                                        "bottom",
                                        "left",
                                        "float",
                                        "clear",
                                        "border-spacing",
                                        "border-collapse",
                                        "table-layout",
                                        "aspect-ratio",
                                        "writing-mode",
                                        "direction",
                                        "text-indent",
                                        "content",
                                        "visibility",
                                        "object-fit",
                                        "object-position",
                                        "all",
                                        "column-count",
                                        "columns",
                                        "column-width",
                                        "clip-path",
                                        "contain",
                                        "text-align"};
    for (const char *name : exact)
        if (p == name)
            return true;
    // Covers the shorthand, single sides, widths, styles and radii. Color changes no size, so
    // border-color and border-top-color are left out.
    if (starts(p, "border") && p.find("color") == std::string::npos)
        return true;
    return starts(p, "padding") || starts(p, "margin") || starts(p, "inset");
}

// Properties that reach the table from any element around it.
bool reaches_from_around(const std::string &p)
{
    // Used for selectors whose subject is outside the table. Something like zoom on a surrounding
    // div still acts on the table inside it, while that div's padding is ignored.
    static const char *const names[] = {"direction", "writing-mode", "zoom",       "transform",
                                        "scale",     "rotate",       "translate",  "column-count",
                                        "columns",   "column-width", "visibility", "text-indent"};
    for (const char *name : names)
        if (p == name)
            return true;
    return false;
}

// Properties that only matter while the images sit on a text line.
bool is_line_box_property(const std::string &p, const std::string &element)
{
    if (p == "line-height" || p == "font-size" || p == "font")
        return true;
    // On a cell, vertical-align places the cell's content and has nothing to do with a text line,
    // so it is left to classify's own branch.
    return p == "vertical-align" && (element == "img" || element == "a");
}

// True when the value is made of the given words alone, in either case, with at least one present.
// An empty value, a number or a function gives false, so callers treat what they do not recognize
// as unknown. The words must be in lower case.
bool only_idents(const std::vector<css_token> &value, std::initializer_list<const char *> words)
{
    bool any = false;
    for (const css_token &t : value) {
        if (t.type == css_whitespace)
            continue;
        if (t.type != css_ident)
            return false;
        bool found = false;
        for (const char *w : words)
            found = found || lower(t.text) == w;
        if (!found)
            return false;
        any = true;
    }
    return any;
}

// Every number in the value is 0 and there is one: "0", "0 0", "0px".
bool all_zero(const std::vector<css_token> &value)
{
    // Units do not matter, but any other token does: "0 auto" is not all zero, because of the
    // word. An empty value is false as well.
    bool any = false;
    for (const css_token &t : value) {
        if (t.type == css_whitespace)
            continue;
        if (t.type != css_number && t.type != css_dimension && t.type != css_percentage)
            return false;
        if (t.number != 0)
            return false;
        any = true;
    }
    return any;
}

// A border value that draws nothing: a style of none or hidden, or widths of 0.
bool no_border(const std::vector<css_token> &value)
{
    // "0 solid red" gives true: the 0 sets the flag and the words are passed over. "solid" alone
    // gives false, because no width of 0 was seen.
    bool zero_width = false;
    for (const css_token &t : value) {
        if (t.type == css_ident && (lower(t.text) == "none" || lower(t.text) == "hidden"))
            return true;
        if ((t.type == css_number || t.type == css_dimension) && t.number != 0)
            return false;
        if (t.type == css_number || t.type == css_dimension)
            zero_width = true;
    }
    return zero_width;
}

// Looks at the first token alone, so "100%" qualifies and a percentage inside calc() does not.
bool first_is_percentage(const std::vector<css_token> &value)
{
    return !value.empty() && value[0].type == css_percentage;
}

// The text goes into the report as it is, and add_findings compares it with the harmless wording,
// so the two must stay in step.
struct effect_result {
    style_effect effect;
    std::string text;
};

const char not_measured[] = "what it does to the table cannot be told";

// The effect of one declaration on one element of the table, in any mode;
// judge_page_style settles the ones that depend on the mode.
effect_result classify(const std::string &element, const std::string &raw_property,
                       const std::vector<css_token> &value)
{
    // The branches run in order and the first that fits the property returns, so the specific ones
    // must stay above the general ones. An empty element name stands for something around the
    // table: every flag below is then false.
    const std::string p = plain_property(raw_property);
    const bool cell = element == "td", image = element == "img", link = element == "a";
    const bool page = element == "body" || element == "html";
    const bool row = element == "tr" || element == "tbody", table = element == "table";
    auto harmless = [] { return effect_result{style_harmless, "harmless (measured)"}; };
    auto unknown = [] { return effect_result{style_cannot_tell, not_measured}; };
    auto breaks = [](const char *text) { return effect_result{style_breaks, text}; };

    if (p == "box-sizing" || p == "border-collapse" || p == "text-align")
        return harmless();
    // Must come before the vertical-align branch, which counts on images and links having been
    // handled here. What is harmless in this branch holds for one layout only, and
    // judge_page_style decides later whether it applies.
    if (is_line_box_property(p, element)) {
        if (cell && p == "font-size" && all_zero(value))
            return {style_mends,
                    "sets the cells' text to nothing, so the images sit on no text line"};
        return {style_harmless, "harmless while the images sit on no text line"};
    }
    // Only elements other than img and a get here. For a cell, keywords such as top are known,
    // while a length or percentage cannot be told; for the rest it is harmless.
    if (p == "vertical-align")
        return cell && !only_idents(value, {"top", "middle", "bottom", "baseline"}) ? unknown()
                                                                                    : harmless();
    // Takes padding-left and the other longhands too. Zero is tested first, so td{padding:0} is
    // harmless and td{padding:2px} pushes the slices apart. The table itself and outside elements
    // stay unknown.
    if (starts(p, "padding")) {
        if (all_zero(value) || page || row)
            return harmless();
        if (cell)
            return breaks("every cell grows by its padding (it overrides cellpadding=\"0\"): the "
                          "slices are drawn apart");
        if (image || link)
            return breaks("the padding moves the slices apart");
        return unknown();
    }
    // Margins do not apply to table cells and rows, and one on the table or the page moves the
    // picture as a whole, so only images and links can be parted by it.
    if (starts(p, "margin")) {
        if (all_zero(value) || page || row || cell || table)
            return harmless();
        if (image || link)
            return breaks("the margin moves the slices apart");
        return unknown();
    }
    if (starts(p, "border") && p != "border-spacing") {
        // Must precede the width tests: border-radius:5px would otherwise count as a border five
        // pixels wide.
        if (p.find("radius") != std::string::npos)
            return all_zero(value) ? harmless() : unknown();
        if (no_border(value) || page || row)
            return harmless();
        if (image)
            return breaks("a border around every slice (it overrides border=\"0\"): the slices "
                          "are drawn apart");
        if (cell)
            return breaks("a border around every cell: the slices are drawn apart");
        return unknown();
    }
    if (p == "border-spacing") {
        if (all_zero(value) || !table)
            return harmless();
        return breaks("a gap between the cells (it overrides cellspacing=\"0\"): the slices are "
                      "drawn apart");
    }
    if (p == "display") {
        // A block image makes no line box, so no space for text is left under it. Only this exact
        // value on img mends; the same value on a link is reported as unknown.
        if (image && only_idents(value, {"block"}))
            return {style_mends, "takes the images off the text line"};
        if (image && only_idents(value, {"none"}))
            return breaks("the slices are not shown");
        if ((image || link) && only_idents(value, {"inline"}))
            return harmless();
        // Each element's own default display changes nothing. Any other value, such as a cell
        // shown as a block, takes the table apart in ways not judged here.
        if ((cell && only_idents(value, {"table-cell"})) ||
            (element == "tr" && only_idents(value, {"table-row"})) ||
            (element == "tbody" && only_idents(value, {"table-row-group"})) ||
            (table && only_idents(value, {"table"})) || (page && only_idents(value, {"block"})))
            return harmless();
        return unknown();
    }
    // Exactly one token worth 1 or 100% leaves the size alone. "1.0" passes as the number 1, while
    // "1.1" and anything that cannot be read as a plain value count as scaling.
    if (p == "zoom") {
        if (only_idents(value, {"normal", "reset"}) ||
            (value.size() == 1 && ((value[0].type == css_number && value[0].number == 1) ||
                                   (value[0].type == css_percentage && value[0].number == 100))))
            return harmless();
        return breaks("the page is scaled: the slices land on fractional pixels and seams open");
    }
    if (p == "width" || p == "height" || starts(p, "min-") || starts(p, "max-") ||
        p == "inline-size" || p == "block-size") {
        if (page)
            return harmless();
        // Values that ask for no size: auto, none, or a minimum of 0. td{min-width:0} ends as
        // harmless by way of this flag.
        bool autoish =
            only_idents(value, {"auto", "none"}) || (starts(p, "min-") && all_zero(value));
        // Has to come before the general test for auto below. Auto drops the height the image was
        // given, and the spacer then follows its own proportions.
        if (image && p == "height" && only_idents(value, {"auto"}))
            return breaks("the 1 x 1 spacer image keeps its square shape: each spacer becomes as "
                          "high as its column is wide");
        if (image && p == "max-width" && first_is_percentage(value))
            return breaks("in a window narrower than the picture every slice is squeezed");
        if (table && p == "width" && !autoish)
            return breaks("the table gets a width of its own and the columns share out the "
                          "difference");
        // Width or height set to auto on an image overrides the size in the tag, so those two fall
        // through to unknown although auto is harmless elsewhere.
        if (autoish && !(image && (p == "width" || p == "height")))
            return harmless();
        return unknown();
    }
    // Each property with the values that leave the layout as it is by default. Only that pairing
    // is harmless: float:none passes, float:left goes on to the unknown result at the end.
    static const struct {
        const char *property;
        std::initializer_list<const char *> harmless_values;
    } defaults[] = {{"position", {"static"}},
                    {"float", {"none"}},
                    {"clear", {"none"}},
                    {"transform", {"none"}},
                    {"scale", {"none"}},
                    {"rotate", {"none"}},
                    {"translate", {"none"}},
                    {"direction", {"ltr"}},
                    {"writing-mode", {"horizontal-tb"}},
                    {"visibility", {"visible"}},
                    {"column-count", {"auto"}},
                    {"columns", {"auto"}},
                    {"column-width", {"auto"}},
                    {"table-layout", {"auto"}},
                    {"aspect-ratio", {"auto"}},
                    {"object-fit", {"fill"}},
                    {"clip-path", {"none"}},
                    {"contain", {"none"}},
                    {"content", {"normal", "none"}},
                    {"top", {"auto"}},
                    {"right", {"auto"}},
                    {"bottom", {"auto"}},
                    {"left", {"auto"}}};
    for (const auto &d : defaults)
        if (p == d.property && only_idents(value, d.harmless_values))
            return harmless();
    if (p == "text-indent" && all_zero(value))
        return harmless();
    if (starts(p, "inset") && only_idents(value, {"auto"}))
        return harmless();
    // Whatever no branch recognized is reported as undecided, so a new entry in
    // is_geometry_property is not taken for harmless by default.
    return unknown();
}

// ---- Selectors -----------------------------------------------------------

struct subject_reach {
    // The table elements the rule may style. Empty means that its subject is something else, such
    // as a div, which can still matter through reaches_from_around.
    std::vector<std::string> elements;
    // True when the selector surely hits every element of that kind, not merely some. Only such a
    // rule can be counted on to mend the page.
    bool certain;
    bool skip; // a pseudo-element that draws nothing of the table (::selection)
};

// Ancestors that every image and every cell of mosaro's table has.
bool is_plain_ancestor(const std::string &type)
{
    // img and a are missing on purpose: an image does not contain another, and not every slice
    // need have a link around it.
    return type == "html" || type == "body" || type == "table" || type == "tbody" || type == "tr" ||
           type == "td";
}

// One part of a selector between combinators. "td.x:hover" becomes type "td" with id_or_class and
// other set; those two flags are what makes a match uncertain.
struct compound_info {
    std::string type; // lower case; "*" or "" for none
    bool id_or_class = false;
    bool other = false; // attribute, pseudo-class, pseudo-element
    bool nesting = false;
    bool ignorable_pseudo_element = false;
};

// Reads one complex selector (tokens without top-level commas).
subject_reach reach_of_selector(const std::vector<css_token> &tokens, std::size_t begin,
                                std::size_t end, const subject_reach *parent)
{
    // There is always one compound more than there are combinators, and combinators[k] stands
    // between compounds k and k + 1. Starting with one empty compound keeps back() valid even for
    // an empty selector.
    std::vector<compound_info> compounds(1);
    std::vector<char> combinators;
    // Inside brackets or parentheses tokens are only counted, not read, so the td in :not(td) is
    // not taken for the subject.
    int depth = 0;
    // A space means "inside of" only if a simple selector follows it. Holding it back until the
    // next token drops trailing spaces and those around ">", "+" and "~".
    bool pending_space = false;
    auto empty = [](const compound_info &c) {
        return c.type.empty() && !c.id_or_class && !c.other && !c.nesting;
    };
    for (std::size_t i = begin; i < end; i++) {
        const css_token &t = tokens[i];
        if (depth > 0) {
            if (t.type == css_function || t.type == css_open_paren || t.type == css_open_square)
                depth++;
            else if (t.type == css_close_paren || t.type == css_close_square)
                depth--;
            continue;
        }
        if (t.type == css_whitespace) {
            pending_space = true;
            continue;
        }
        bool is_combinator =
            t.type == css_delim && (t.text == ">" || t.text == "+" || t.text == "~");
        // In "td > img" the ">" closes td and opens a new compound; the space after it finds that
        // compound empty and adds nothing. In "td img" the space itself is recorded, when img is
        // reached.
        if (is_combinator || pending_space) {
            if (!empty(compounds.back())) {
                combinators.push_back(is_combinator ? t.text[0] : ' ');
                compounds.emplace_back();
            } else if (is_combinator && !combinators.empty())
                combinators.back() = t.text[0];
            pending_space = false;
            if (is_combinator)
                continue;
        }
        compound_info &c = compounds.back();
        if (t.type == css_ident && c.type.empty() && !c.id_or_class && !c.other)
            c.type = lower(t.text);
        else if (t.type == css_delim && t.text == "*" && c.type.empty())
            c.type = "*";
        else if (t.type == css_delim && t.text == "|")
            c.type.clear(); // a namespace prefix: the name after it is the type
        else if (t.type == css_hash)
            c.id_or_class = true;
        else if (t.type == css_delim && t.text == ".")
            c.id_or_class = true, i++;
        else if (t.type == css_delim && t.text == "&")
            c.nesting = true;
        else if (t.type == css_colon) {
            bool element_pseudo = i + 1 < end && tokens[i + 1].type == css_colon;
            if (element_pseudo)
                i++;
            std::string name = i + 1 < end ? lower(tokens[i + 1].text) : "";
            // These four also exist in the old form with one colon. They do affect what is drawn,
            // so their rules are kept, though as uncertain ones.
            bool draws = name == "before" || name == "after" || name == "first-line" ||
                         name == "first-letter";
            if ((element_pseudo || draws) && !draws)
                c.ignorable_pseudo_element = true;
            c.other = true;
            // A function token already includes its opening parenthesis, so the depth starts at 1
            // and the arguments are skipped up to its match. Otherwise just the name is passed
            // over.
            if (i + 1 < end && tokens[i + 1].type == css_function) {
                i++;
                depth = 1;
            } else
                i++;
        } else {
            c.other = true;
            if (t.type == css_open_square || t.type == css_function || t.type == css_open_paren)
                depth = 1;
        }
    }
    subject_reach reach{{}, true, false};
    // The last compound is what the rule styles; the ones before it only limit where.
    const compound_info &subject = compounds.back();
    if (subject.ignorable_pseudo_element) {
        reach.skip = true;
        return reach;
    }
    // "&" stands for the parent rule's elements. Without a parent it falls to the next case and
    // may mean any of the table's elements.
    if (subject.nesting && parent && (subject.type.empty() || subject.type == "*"))
        reach.elements = parent->elements;
    else if (subject.type.empty() || subject.type == "*")
        reach.elements.assign(std::begin(table_elements), std::end(table_elements));
    else if (is_table_element(subject.type))
        reach.elements.push_back(subject.type);
    // Of these elements only body and html are taken to carry an id or class of the author's.
    // ".wide" therefore reaches those two, and "td.wide" is left with no element.
    if (subject.id_or_class) {
        std::vector<std::string> kept;
        for (const std::string &e : reach.elements)
            if (e == "body" || e == "html")
                kept.push_back(e);
        reach.elements = kept;
    }
    // Certain: bare type selectors, the subject an element every image or
    // cell is, its ancestors ones every image has, joined by spaces.
    reach.certain = !subject.id_or_class && !subject.other && !subject.type.empty() &&
                    subject.type != "*" && (!subject.nesting || (parent && parent->certain));
    // "body td img" stays certain. ".page img" does not, because the class may be absent, and
    // neither does "table > img", because any combinator but a space asks for more than being an
    // ancestor.
    for (std::size_t k = 0; k + 1 < compounds.size(); k++) {
        const compound_info &c = compounds[k];
        if (c.nesting && parent && parent->certain && c.type.empty() && !c.other && !c.id_or_class)
            continue;
        if (c.id_or_class || c.other || !is_plain_ancestor(c.type) || combinators[k] != ' ')
            reach.certain = false;
    }
    // A nested selector without "&" still applies only inside its parent, so an uncertain parent
    // makes it uncertain however plain it looks.
    if (!subject.nesting && parent && !parent->certain)
        reach.certain = false;
    return reach;
}

// ---- Walking sheets ----------------------------------------------------------

struct sheet_context {
    // Shared by every nested context, so findings from imported sheets land in the same lists as
    // those of the page.
    page_style &style;
    std::string file;
    // The base for relative addresses in this sheet; "." means that they are used without a folder
    // in front.
    std::string folder;
    int import_depth;
    // The sheets being read at this moment, not all that were ever read: a sheet linked twice is
    // read twice, and only one that leads back to itself is stopped.
    std::set<std::string> &open_sheets;
};

// Declared early because walk_rules calls it for an @import and it calls walk_rules again for the
// sheet it reads.
void read_sheet_file(sheet_context &context, const std::string &address,
                     const std::string &from_file, int from_line);

// Turns the declarations of one selector into findings, with an effect that does not yet take the
// document mode into account. A conditional rule is judged like any other but is not certain, so
// it cannot count as the page's mend.
void add_findings(sheet_context &context, const std::vector<css_declaration> &declarations,
                  const subject_reach &reach, const std::string &selector, bool conditional,
                  bool style_attribute)
{
    for (const css_declaration &d : declarations) {
        std::string p = plain_property(d.name);
        if (!is_geometry_property(p))
            continue;
        // For a subject outside the table, div{padding:5px} is dropped here while div{zoom:2} is
        // kept.
        if (reach.elements.empty() && !reaches_from_around(p))
            continue;
        // The values are matched by position, so their order must follow the fields of
        // style_finding. The last two are placeholders, replaced below.
        style_finding f{reach.elements,
                        selector,
                        d.name,
                        d.value,
                        context.file,
                        d.line,
                        d.important,
                        style_attribute,
                        reach.certain && !conditional,
                        style_harmless,
                        ""};
        if (reach.elements.empty()) {
            // An outside element is judged without a name, and only harmless or not is used from
            // the answer: zoom:2 comes back as breaking and is reported as undecided, since it is
            // not known whether the element surrounds the table.
            effect_result r = classify("", d.name, d.value_tokens);
            f.effect = r.effect == style_harmless ? style_harmless : style_cannot_tell;
            f.effect_text = r.effect == style_harmless
                                ? "harmless (measured)"
                                : "on an element around the table, what it does cannot be told";
        } else {
            // The worst effect over the elements the selector can reach.
            f.effect = style_harmless;
            f.effect_text = "harmless (measured)";
            // Stays true only if the declaration mends on every element reached.
            // "*{display:block}" mends the images but cannot be told for links, so the whole
            // finding is undecided.
            bool mends = true;
            for (const std::string &element : reach.elements) {
                effect_result r = classify(element, d.name, d.value_tokens);
                mends = mends && r.effect == style_mends;
                // Breaking replaces anything and undecided replaces all but breaking, so the
                // result does not depend on the order of the elements. Among several that break,
                // the last one supplies the text.
                if (r.effect == style_breaks ||
                    (r.effect == style_cannot_tell && f.effect != style_breaks)) {
                    f.effect = r.effect;
                    f.effect_text = r.text;
                } else if (r.effect == style_mends && f.effect == style_harmless) {
                    f.effect_text = r.text;
                } else if (f.effect == style_harmless && r.text != "harmless (measured)")
                    f.effect_text = r.text;
            }
            if (mends)
                f.effect = style_mends;
        }
        context.style.findings.push_back(f);
    }
}

// Decides whether rules in a group count as unconditional. A layer does; a media query does when
// it is just "screen" or "all". "screen, print" fails because of its comma, which errs towards
// uncertain. Every other group is a condition.
bool applies_on_screen(const css_rule &rule)
{
    if (rule.name == "layer")
        return true;
    if (rule.name != "media")
        return false;
    return only_idents(rule.prelude, {"screen", "all"});
}

// The address that an @import names: url(x), url("x") or "x".
std::string import_address(const std::vector<css_token> &prelude)
{
    // The address must be the first thing after any white space; whatever follows it is not looked
    // at. An empty result tells walk_rules to pass the import over.
    for (std::size_t i = 0; i < prelude.size(); i++) {
        const css_token &t = prelude[i];
        if (t.type == css_url || t.type == css_string)
            return t.text;
        // A quoted url("x") arrives as a function with a string inside, unlike the unquoted form,
        // which is a single token.
        if (t.type == css_function && lower(t.text) == "url") {
            for (std::size_t k = i + 1; k < prelude.size(); k++)
                if (prelude[k].type == css_string)
                    return prelude[k].text;
            return "";
        }
        if (t.type != css_whitespace)
            return "";
    }
    return "";
}

// Goes through rules and those nested in them by calling itself. The parent is null at the top of
// a sheet; below that it carries what the enclosing selector reaches, so that "&" and nested
// selectors can be resolved.
void walk_rules(sheet_context &context, const std::vector<css_rule> &rules,
                const subject_reach *parent, const std::string &parent_selector, bool conditional)
{
    for (const css_rule &rule : rules) {
        if (rule.at_rule) {
            if (rule.name == "import") {
                std::string address = import_address(rule.prelude);
                if (!address.empty())
                    read_sheet_file(context, address, context.file, rule.line);
                continue;
            }
            // At-rules not named here, such as font-face and keyframes, are skipped with their
            // contents, since what they hold are not rules for elements of the page.
            static const char *const groups[] = {"media",         "supports",      "container",
                                                 "layer",         "scope",         "document",
                                                 "-moz-document", "starting-style"};
            bool group = false;
            for (const char *g : groups)
                group = group || rule.name == g;
            if (!group)
                continue;
            // Once conditional, everything further in stays so, even inside a plain "@media
            // screen".
            bool inner_conditional = conditional || !applies_on_screen(rule);
            // Declarations written straight into a nested group belong to the selector around it,
            // as in td{@media print{padding:2px}}.
            if (parent)
                add_findings(context, rule.declarations, *parent, parent_selector,
                             inner_conditional, false);
            walk_rules(context, rule.rules, parent, parent_selector, inner_conditional);
            continue;
        }
        // Each selector of the list on its own.
        std::size_t begin = 0;
        // Collects what the whole selector list reaches, as the parent for nested rules. It is
        // certain only while each selector taken in is.
        subject_reach all{{}, true, false};
        const std::vector<css_token> &prelude = rule.prelude;
        int depth = 0;
        // Runs one step past the last token, because the last selector has no comma after it to
        // end it.
        for (std::size_t i = 0; i <= prelude.size(); i++) {
            if (i < prelude.size()) {
                // Only commas outside brackets divide the list, so ":is(td, th) img" stays one
                // selector. The depth does not go below 0 on a stray closing bracket.
                css_token_type t = prelude[i].type;
                if (t == css_function || t == css_open_paren || t == css_open_square)
                    depth++;
                else if ((t == css_close_paren || t == css_close_square) && depth > 0)
                    depth--;
                if (!(t == css_comma && depth == 0))
                    continue;
            }
            subject_reach reach = reach_of_selector(prelude, begin, i, parent);
            std::string selector = css_text(prelude, begin, i);
            begin = i + 1;
            if (reach.skip)
                continue;
            add_findings(context, rule.declarations, reach, selector, conditional, false);
            for (const std::string &e : reach.elements)
                if (!has(all.elements, e.c_str()))
                    all.elements.push_back(e);
            all.certain = all.certain && reach.certain;
        }
        walk_rules(context, rule.rules, &all, css_text(prelude, 0, prelude.size()), conditional);
    }
}

// The first line is passed on so that a style element's rules are reported with line numbers of
// the page, not counted from the start of the element.
void read_sheet_text(sheet_context &context, const std::string &css, int first_line)
{
    walk_rules(context, parse_css_sheet(css, first_line), nullptr, "", false);
}

// ---- Files -----------------------------------------------------------------

std::string percent_decoded(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); i++) {
        auto hex = [](char c) {
            if (c >= '0' && c <= '9')
                return c - '0';
            c = static_cast<char>(c | 0x20);
            return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        // Decodes only when two hex digits follow: "a%20b" becomes "a b", while "100%" and "%zz"
        // stay as written.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, a slash. The index moves by two here and the loop adds
            // the third step.
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else
            out += text[i];
    }
    return out;
}

// Whether the address names a scheme ("https:", "data:") or a host ("//").
bool is_remote(const std::string &address)
{
    if (starts(address, "//"))
        return true;
    // A scheme is a letter followed by letters, digits, "+", "-" or ".", up to a colon. In
    // "css/a:b.css" the slash stops the scan first, so it is a local path. A drive letter as in
    // "C:" reads as a scheme.
    std::size_t i = 0;
    while (i < address.size() &&
           (is_alpha(address[i]) || (i > 0 && (std::strchr("+-.", address[i]) ||
                                               (address[i] >= '0' && address[i] <= '9')))))
        i++;
    return i > 0 && i < address.size() && address[i] == ':';
}

std::string folder_of(const std::string &path)
{
    // "css/a.css" gives "css", "a.css" gives "." and "/a.css" gives "/".
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Appends to text, so the caller must pass it empty; why is set only when the result is false.
bool read_whole_file(const std::string &path, std::string &text, std::string &why)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    char block[8192];
    std::size_t length;
    // The size is tested after each read, so the text can exceed the limit by less than one block
    // before the loop ends. That excess is what the later test recognizes.
    while ((length = std::fread(block, 1, sizeof block, file)) > 0 && text.size() <= max_sheet_size)
        text.append(block, length);
    bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may set errno itself and hide the reason for the read error.
    int error = errno;
    std::fclose(file);
    if (failed) {
        why = std::strerror(error);
        return false;
    }
    if (text.size() > max_sheet_size) {
        why = "it is larger than 16 MB";
        return false;
    }
    return true;
}

// Either reads the sheet and adds its findings, or records it as unread with a reason and the line
// that named it. An unreadable sheet therefore does not stop the rest of the page from being read.
void read_sheet_file(sheet_context &context, const std::string &address,
                     const std::string &from_file, int from_line)
{
    std::string trimmed = address;
    while (!trimmed.empty() && is_space(trimmed.back()))
        trimmed.pop_back();
    while (!trimmed.empty() && is_space(trimmed.front()))
        trimmed.erase(0, 1);
    if (is_remote(trimmed)) {
        context.style.unread.push_back({from_file, from_line, address, "it is not a local file"});
        return;
    }
    // The folder that the web site's root stands for is not known here, so such an address cannot
    // be turned into a path.
    if (starts(trimmed, "/")) {
        context.style.unread.push_back(
            {from_file, from_line, address, "it names a path from the web site's root"});
        return;
    }
    // The query and fragment are cut off before decoding, so an encoded "%3F" or "%23" remains
    // part of the file's name.
    std::string path = percent_decoded(trimmed.substr(0, trimmed.find_first_of("?#")));
    if (path.empty())
        return; // the page itself: not a style sheet
    if (context.folder != ".")
        path = context.folder + "/" + path;
    // The set compares paths as text. A loop that spells its path differently each round, for
    // example through "../css/a.css", escapes it and is ended by the depth limit instead, with the
    // same message.
    if (context.import_depth >= max_import_depth || context.open_sheets.count(path)) {
        context.style.unread.push_back({from_file, from_line, address, "it imports itself"});
        return;
    }
    std::string text, why;
    if (!read_whole_file(path, text, why)) {
        context.style.unread.push_back({from_file, from_line, address, why});
        return;
    }
    // Held only while this sheet and its imports are read. Removing it afterwards lets another
    // sheet import the same file without being taken for a loop.
    context.open_sheets.insert(path);
    sheet_context inner{context.style, path, folder_of(path), context.import_depth + 1,
                        context.open_sheets};
    read_sheet_text(inner, text, 1);
    context.open_sheets.erase(path);
}

// ---- HTML ----------------------------------------------------------------------

struct html_attribute {
    std::string name, value;
    // Where the raw value begins in the page, after any quote, for finding its line. It stays 0
    // for an attribute without a value.
    std::size_t value_at;
};

std::string decode_references(const std::string &text)
{
    // The names keep their semicolon, so "&lt" without one is left alone. A name not in this list
    // stays in the text as written.
    static const struct {
        const char *name;
        const char *text;
    } named[] = {{"amp;", "&"},   {"lt;", "<"},   {"gt;", ">"},   {"quot;", "\""}, {"apos;", "'"},
                 {"colon;", ":"}, {"semi;", ";"}, {"lpar;", "("}, {"rpar;", ")"}};
    std::string out;
    for (std::size_t i = 0; i < text.size(); i++) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        bool done = false;
        for (const auto &n : named)
            if (text.compare(i + 1, std::strlen(n.name), n.name) == 0) {
                out += n.text;
                // Lands on the semicolon, and the loop steps past it: for "&amp;" at 0 the index
                // becomes 4 and then 5.
                i += std::strlen(n.name);
                done = true;
                break;
            }
        if (!done && i + 2 < text.size() && text[i + 1] == '#') {
            bool hex = text[i + 2] == 'x' || text[i + 2] == 'X';
            std::size_t k = i + (hex ? 3 : 2);
            unsigned long code = 0;
            std::size_t digits = 0;
            // At most seven digits are taken, which keeps the code below 2^28 even in hex, so it
            // fits an unsigned long of 32 bits.
            while (k < text.size() && digits < 7 &&
                   (hex ? std::isxdigit(static_cast<unsigned char>(text[k])) != 0
                        : (text[k] >= '0' && text[k] <= '9'))) {
                // For "&#x3a;" the code goes from 3 to 3 * 16 + 10 = 58, a colon.
                code = code * (hex ? 16 : 10) +
                       static_cast<unsigned long>(text[k] <= '9' ? text[k] - '0'
                                                                 : (text[k] | 0x20) - 'a' + 10);
                k++, digits++;
            }
            // Only ASCII codes are replaced, enough for CSS syntax and plain addresses. Others,
            // and a code of 0, are left as written.
            if (digits > 0 && code > 0 && code < 0x80) {
                out += static_cast<char>(code);
                // The semicolon is optional. Without one the index stays on the last digit, since
                // the loop moves it on to the next character.
                i = (k < text.size() && text[k] == ';') ? k : k - 1;
                done = true;
            }
        }
        if (!done)
            out += '&';
    }
    return out;
}

int line_of(const std::string &text, std::size_t at)
{
    int line = 1;
    for (std::size_t i = 0; i < at && i < text.size(); i++)
        line += text[i] == '\n';
    return line;
}

// A start or end tag from '<' at i; returns the index after its '>'.
std::size_t read_tag(const std::string &html, std::size_t i, std::string &name,
                     std::vector<html_attribute> &attributes)
{
    std::size_t n = html.size();
    // Reads the character after "<" unchecked, so the caller must make sure that there is one.
    i += html[i + 1] == '/' ? 2 : 1;
    name.clear();
    attributes.clear();
    while (i < n && !is_space(html[i]) && html[i] != '/' && html[i] != '>')
        name += html[i++];
    name = lower(name);
    for (;;) {
        // A slash between attributes is treated as white space, so "<link ... />" ends normally.
        while (i < n && (is_space(html[i]) || html[i] == '/'))
            i++;
        // The text ended inside the tag. The name and the attributes read so far stay filled in,
        // and the caller's loop ends because n is returned.
        if (i >= n)
            return n;
        if (html[i] == '>')
            return i + 1;
        html_attribute a{"", "", 0};
        // Taking one character whatever it is also guarantees that each round moves forward, so
        // the loop ends on any input.
        a.name += html[i++]; // a first '=' belongs to the name
        while (i < n && !is_space(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=')
            a.name += html[i++];
        a.name = lower(a.name);
        while (i < n && is_space(html[i]))
            i++;
        if (i < n && html[i] == '=') {
            i++;
            while (i < n && is_space(html[i]))
                i++;
            if (i < n && (html[i] == '"' || html[i] == '\'')) {
                char quote = html[i++];
                a.value_at = i;
                // A quoted value may contain ">" and line breaks. If its quote is not closed, it
                // takes the rest of the page.
                std::size_t close = html.find(quote, i);
                close = close == std::string::npos ? n : close;
                a.value = html.substr(i, close - i);
                i = close < n ? close + 1 : n;
            } else {
                a.value_at = i;
                // A slash does not end an unquoted value, so href=css/a.css is read whole.
                while (i < n && !is_space(html[i]) && html[i] != '>')
                    a.value += html[i++];
            }
        }
        a.value = decode_references(a.value);
        // Repeated attributes are all kept in the order written; the caller chooses which one
        // counts.
        attributes.push_back(a);
    }
}

// The index of "</name" closing a raw-text element, or the text's end.
std::size_t find_end_tag(const std::string &html, std::size_t from, const std::string &name)
{
    // The name must be in lower case to match this folded copy. Positions carry over to the
    // original, as folding keeps the length.
    std::string folded = lower(html);
    std::size_t at = from;
    for (;;) {
        at = folded.find("</" + name, at);
        if (at == std::string::npos)
            return html.size();
        // The name must end here: "</styles>" does not close a style element, and the search goes
        // on behind it.
        std::size_t after = at + 2 + name.size();
        if (after >= html.size() || is_space(html[after]) || html[after] == '/' ||
            html[after] == '>')
            return at;
        at = after;
    }
}

bool rel_is_stylesheet(const std::string &rel)
{
    std::string folded = lower(rel);
    std::size_t i = 0;
    while (i < folded.size()) {
        while (i < folded.size() && is_space(folded[i]))
            i++;
        std::size_t end = i;
        while (end < folded.size() && !is_space(folded[end]))
            end++;
        // rel holds a list of words, so "alternate stylesheet" qualifies. The word must match
        // whole, which rules out "stylesheets".
        if (folded.compare(i, end - i, "stylesheet") == 0 && end - i == 10)
            return true;
        i = end;
    }
    return false;
}

void read_style_attribute(sheet_context &context, const std::string &element,
                          const std::string &html, const html_attribute &a)
{
    // An element written in the header or footer is not one of the table's own, even if it is a td
    // or an img. Only body and html name elements that matter directly; the rest go on with an
    // empty list, as possible surroundings.
    subject_reach reach{{}, false, false};
    if (element == "body" || element == "html")
        reach.elements.push_back(element), reach.certain = true;
    add_findings(context, parse_css_declarations(a.value, line_of(html, a.value_at)), reach,
                 "style attribute of <" + element + ">", false, true);
}

} // namespace

// Scans the page once and adds to style, so header and footer can be read into the same one. The
// effects it leaves are provisional: judge_page_style has to run after everything has been read.
void read_html_style(const std::string &html, const std::string &file_name,
                     const std::string &folder, page_style &style)
{
    // Lives here because every nested context refers to it; it must outlast them all.
    std::set<std::string> open_sheets;
    sheet_context context{style, file_name, folder, 0, open_sheets};
    std::size_t n = html.size();
    std::size_t i = 0;
    std::string name;
    std::vector<html_attribute> attributes;
    while (i < n) {
        // A "<" as the very last character opens nothing, and leaving here makes the look at the
        // next character below valid.
        std::size_t lt = html.find('<', i);
        if (lt == std::string::npos || lt + 1 >= n)
            return;
        i = lt;
        if (html.compare(i, 4, "<!--") == 0) {
            std::size_t close = html.find("--", i + 4);
            if (html.compare(i + 4, 1, ">") == 0 || html.compare(i + 4, 2, "->") == 0) {
                // For "<!-->" this is just past the end; for "<!--->" it is on the ">", which the
                // next search for "<" passes over.
                i += 5;
                continue;
            }
            while (close != std::string::npos && html.compare(close + 2, 1, ">") != 0 &&
                   html.compare(close + 2, 2, "!>") != 0)
                close = html.find("--", close + 1);
            // An unclosed comment swallows the rest of the text, so no style after it takes
            // effect.
            if (close == std::string::npos)
                return;
            i = html.find('>', close + 2) + 1;
            continue;
        }
        char next = html[i + 1];
        if (next == '!' || next == '?' || (next == '/' && i + 2 < n && !is_alpha(html[i + 2]))) {
            std::size_t close = html.find('>', i + 1);
            i = close == std::string::npos ? n : close + 1;
            continue;
        }
        if (!is_alpha(next) && next != '/') {
            i++;
            continue;
        }
        bool end_tag = next == '/';
        i = read_tag(html, i, name, attributes);
        // Attributes on an end tag are ignored by the parser, and an end tag opens no raw text.
        if (end_tag)
            continue;
        for (const html_attribute &a : attributes)
            if (a.name == "style")
                read_style_attribute(context, name, html, a);
        if (name == "link") {
            std::string rel, href;
            std::size_t href_at = 0;
            bool has_href = false;
            // The first href counts even if it is empty, as a repeated attribute has no effect in
            // HTML.
            for (const html_attribute &a : attributes) {
                if (a.name == "rel" && rel.empty())
                    rel = a.value;
                if (a.name == "href" && !has_href)
                    href = a.value, href_at = a.value_at, has_href = true;
            }
            if (rel_is_stylesheet(rel) && has_href)
                read_sheet_file(context, href, file_name, line_of(html, href_at));
        }
        // Text in these is not markup: a "<style>" inside a script's string must not be read as a
        // sheet. noscript is among them because a browser with scripting on treats it this way.
        static const char *const raw_text[] = {"style",    "script",   "xmp",
                                               "iframe",   "noembed",  "noframes",
                                               "noscript", "textarea", "title"};
        for (const char *raw : raw_text) {
            if (name != raw)
                continue;
            std::size_t end = find_end_tag(html, i, name);
            if (name == "style")
                read_sheet_text(context, html.substr(i, end - i), line_of(html, i));
            // Stops on the "</" itself; the next pass reads the end tag and drops it.
            i = end;
            break;
        }
        // Nothing ends a plaintext element, so everything after it is text.
        if (name == "plaintext")
            return;
    }
}

// Looks for what takes every image off the text line: one rule that does it alone, or else two
// that do it together. It reads the effects that add_findings set, so it must run before
// judge_page_style changes them. which is written only on success.
bool find_mending_rule(const page_style &style, std::string &which)
{
    // These point into style.findings, which must not change while they are in use. A later match
    // replaces an earlier one.
    const style_finding *vertical_align = nullptr, *line_height = nullptr;
    for (const style_finding &f : style.findings) {
        // A rule that may miss some images, or that covers several kinds of element at once, is
        // not accepted as the mend.
        if (!f.certain || f.elements.size() != 1)
            continue;
        std::string p = plain_property(f.property);
        if (f.effect == style_mends && f.elements[0] == "img" && p == "display") {
            which = f.selector + "{display:block} at " + f.file + ":" + std::to_string(f.line);
            return true;
        }
        if (f.effect == style_mends && f.elements[0] == "td" && p == "font-size") {
            which = f.selector + "{font-size:0} at " + f.file + ":" + std::to_string(f.line);
            return true;
        }
        // Neither half is enough alone: aligning to the top leaves the line's own height, and a
        // line height of 0 leaves the image on the baseline. So they are only noted here and
        // tested after the loop.
        if (f.elements[0] == "img" && p == "vertical-align" && lower(f.value) == "top")
            vertical_align = &f;
        if (f.elements[0] == "td" && p == "line-height" && f.value == "0")
            line_height = &f;
    }
    if (vertical_align && line_height) {
        which = vertical_align->selector + "{vertical-align:top} at " + vertical_align->file + ":" +
                std::to_string(vertical_align->line) + " with " + line_height->selector +
                "{line-height:0} at " + line_height->file + ":" + std::to_string(line_height->line);
        return true;
    }
    return false;
}

// Settles the effects in place from the document mode and the mend that was found. It is meant to
// run once, after all sheets are in, because the mend is searched for among effects that this loop
// then overwrites.
void judge_page_style(page_style &style, document_mode mode)
{
    std::string which;
    bool mended = find_mending_rule(style, which);
    // Block images are off the text line for good, so with this kind of mend later line settings
    // no longer matter. The kind is told from the wording that find_mending_rule produced.
    bool by_block = mended && which.find("{display:block}") != std::string::npos;
    for (style_finding &f : style.findings) {
        std::string p = plain_property(f.property);
        bool line_box = false;
        for (const std::string &e : f.elements)
            line_box = line_box || is_line_box_property(p, e);
        // The mend is recognized by its text: selector, property, file and line must all occur in
        // which. For a mend of two rules, each of them matches and both are marked.
        bool in_mend = mended && f.certain &&
                       which.find(f.selector + "{" + p + ":") != std::string::npos &&
                       which.find(f.file + ":" + std::to_string(f.line)) != std::string::npos;
        if (in_mend) {
            f.effect = style_mends;
            continue;
        }
        if (f.effect == style_mends)
            f.effect = style_harmless; // a mending rule that may not reach every image
        if (line_box && f.effect != style_breaks) {
            // Line settings matter in one case: no-quirks mode with a mend that itself works
            // through font size or line height. There td{font-size:0} can be undone by
            // a{font-size:12px}; in the other cases there is nothing for the declaration to undo.
            if (mode != no_quirks_mode || by_block || !mended) {
                f.effect = style_harmless;
                f.effect_text = "harmless while the images sit on no text line";
            } else {
                f.effect = style_cannot_tell;
                f.effect_text = "it may undo " + which;
            }
        }
        // Indentation moves what sits on a line, and block images do not, so this mend settles
        // what classify left open.
        if (p == "text-indent" && f.effect == style_cannot_tell && by_block) {
            f.effect = style_harmless;
            f.effect_text = "harmless while the images sit on no text line";
        }
        // Which of two display rules wins is not worked out here, so img{display:inline}, harmless
        // by itself, becomes undecided beside a block rule. One that hides the images keeps its
        // breaking effect.
        if (p == "display" && by_block && has(f.elements, "img") && f.effect != style_breaks &&
            lower(f.value) != "block") {
            f.effect = style_cannot_tell;
            f.effect_text = "it competes with " + which;
        }
    }
}
