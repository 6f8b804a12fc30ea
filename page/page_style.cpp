// SPDX-License-Identifier: MIT
// The header's style rules against mosaro-page's inline styles.
#include "page/page_style.h"

#include <cstring>

#include "check/document_mode.h"
#include "check/header_style.h"
#include "check/layout_model.h"
#include "output/display_text.h"

// The properties that page_markup writes inline on each element.
static bool set_inline(const std::string &element, const std::string &property)
{
    // The prefix test also takes the longhands, since the inline border:0 sets border-left-width
    // and its like as well.
    if (element == "img")
        return property == "display" || property == "width" || property == "height" ||
               property == "max-width" || property.rfind("border", 0) == 0;
    if (element == "td")
        return property.rfind("padding", 0) == 0;
    if (element == "table")
        return property == "border-spacing" || property == "width";
    return false;
}

// What moves only a line of text: no image of the page sits on one.
static bool moves_text_lines_only(const std::string &property)
{
    // Names are compared whole, so each longhand such as font-size needs its own entry beside
    // font.
    static const char *const names[] = {"vertical-align", "line-height", "font", "font-size",
                                        "font-family", "font-weight", "font-style",
                                        "letter-spacing", "word-spacing", "white-space",
                                        "text-align", "text-indent"};
    for (const char *name : names)
        if (property == name)
            return true;
    return false;
}

// Whether the declaration reaches an element of the page where no inline
// declaration outweighs it.
static bool still_reaches(const style_finding &f)
{
    // Must come first: an !important rule beats a normal inline declaration, so it counts even for
    // a property that the tests below would clear.
    if (f.important)
        return true;
    if (moves_text_lines_only(f.property))
        return false;
    // With no element named, there is nothing to check against the inline styles, so the finding
    // is kept.
    if (f.elements.empty())
        return true;
    // One uncovered element is enough. A padding rule that reaches both td and img is outweighed
    // on td, but img has no inline padding, so the rule still counts.
    for (const std::string &element : f.elements)
        if (!set_inline(element, f.property))
            return true;
    return false;
}

// A line of 0 or less means no known line, and the file then stands alone.
static std::string where(const std::string &file, int line)
{
    return display_text(file) + (line > 0 ? ":" + std::to_string(line) : std::string());
}

static std::string rule_text(const style_finding &f)
{
    std::string declaration = f.property + ":" + f.value + (f.important ? " !important" : "");
    if (f.style_attribute)
        return f.selector + " {" + display_text(declaration) + "}";
    return display_text(f.selector) + "{" + display_text(declaration) + "}";
}

static std::string folder_of(const char *path)
{
    // "parts/head.html" gives "parts", "/head.html" gives "/", and a bare "head.html" gives ".".
    std::string text = path;
    std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : text.substr(0, slash));
}

std::vector<std::string> judge_page_style_rules(const char *header_file, const std::string &header,
                                                const char *footer_file, const std::string &footer)
{
    // Header and footer are gathered into one page_style and judged together, as they end up in
    // one page.
    page_style style;
    if (header_file)
        read_html_style(header, header_file, folder_of(header_file), style);
    // The footer is read against the header's folder when there is a header, so "parts/head.html"
    // with "other/foot.html" uses "parts" for both.
    if (footer_file)
        read_html_style(footer, footer_file, folder_of(header_file ? header_file : footer_file),
                        style);
    judge_page_style(style, read_document_mode(header_file ? header : std::string()).mode);

    std::size_t reaching = 0;
    for (const style_finding &f : style.findings) {
        // Only rules that break the table or whose effect cannot be told are of interest, and of
        // these only the ones that the inline styles leave standing.
        if ((f.effect != style_breaks && f.effect != style_cannot_tell) || !still_reaches(f))
            continue;
        reaching++;
        layout_result.problems.push_back(where(f.file, f.line) + ": " + rule_text(f) + ": " +
                                         f.effect_text + " (the page's inline styles do not "
                                         "outweigh it)");
    }
    // Unread sheets only add warnings; they are not counted in reaching and leave the verdict
    // alone.
    std::vector<std::string> warnings;
    for (const unread_sheet &u : style.unread)
        warnings.push_back("mosaro-page: " + where(u.file, u.line) + ": the style sheet " +
                           display_text(u.address) + " cannot be read (" + u.why +
                           "): the page's inline styles hold against what it sets unless it "
                           "uses !important, zoom or a transform");
    // layout_result must already hold the layout check's outcome. A verdict that the table joins
    // is replaced, since it no longer holds, while a failing one keeps its text and gets the count
    // appended. joins is cleared last because the choice between the two reads it.
    if (reaching > 0) {
        std::string kind = count_text(reaching, "style rule that still reaches the table",
                                      "style rules that still reach the table");
        if (layout_result.joins)
            layout_result.verdict = "does not join up: " + kind;
        else
            layout_result.verdict += ", " + kind;
        layout_result.joins = false;
    }
    return warnings;
}
