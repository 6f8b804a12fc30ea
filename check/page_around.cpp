// SPDX-License-Identifier: MIT
// Reads the header and footer as a browser meets them around mosaro's table
// and says what they do to it: the mode, every style rule that tears the
// table or cannot be told, every style sheet that cannot be read.
#include "check/page_around.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/layout_model.h"
#include "common/tables.h"
#include "output/display_text.h"

page_around_findings page_around;

namespace
{

// How far above its baseline a link's box reaches in the default 16 px font:
// the font's ascent, 14 to 15 px in the serif faces the engines use.
constexpr int link_ascent = 15;

std::string folder_of(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The whole file, or the end of the run.
std::string read_named_file(const char *file_name, const char *what)
{
    std::FILE *file = std::fopen(file_name, "rb");
    std::string text;
    if (file) {
        char block[8192];
        std::size_t length;
        while ((length = std::fread(block, 1, sizeof block, file)) > 0)
            text.append(block, length);
        bool failed = std::ferror(file) != 0;
        int error = errno;
        std::fclose(file);
        if (!failed)
            return text;
        errno = error;
    }
    fatal(exit_check_unusable, "mosaro-check: cannot read the %s file %s: %s\n", what,
          display_text(file_name).c_str(), std::strerror(errno));
}

std::string where(const std::string &file, int line)
{
    return display_text(file) + (line > 0 ? ":" + std::to_string(line) : std::string());
}

std::string rule_text(const style_finding &f)
{
    std::string declaration = f.property + ":" + f.value + (f.important ? " !important" : "");
    if (f.style_attribute)
        return f.selector + " {" + display_text(declaration) + "}";
    return display_text(f.selector) + "{" + display_text(declaration) + "}";
}

void add_mode_lines()
{
    page_around_findings &p = page_around;
    if (!p.has_header)
        return;
    const std::string file = p.header_name;
    p.lines.push_back(where(file, p.mode.line) + ": " + mode_name(p.mode.mode) + ": " +
                      display_text(p.mode.reason));
    if (p.mode.mode == no_quirks_mode && !p.mended)
        p.lines.push_back(
            where(file, p.mode.line) +
            ": in no-quirks mode each image sits on a text line, and no rule takes it "
            "off: a gap of about 4 px opens under every band (img{display:block} "
            "in the header mends it)");
}

void add_style_lines()
{
    for (const style_finding &f : page_around.style.findings) {
        if (f.effect != style_breaks && f.effect != style_cannot_tell)
            continue;
        page_around.lines.push_back(where(f.file, f.line) + ": " + rule_text(f) + ": " +
                                    f.effect_text);
    }
    for (const unread_sheet &u : page_around.style.unread)
        page_around.lines.push_back(where(u.file, u.line) + ": the style sheet " +
                                    display_text(u.address) + " cannot be read (" + u.why +
                                    "): what it does to the table cannot be told");
}

std::size_t count_effect(style_effect effect)
{
    return static_cast<std::size_t>(
        std::count_if(page_around.style.findings.begin(), page_around.style.findings.end(),
                      [effect](const style_finding &f) { return f.effect == effect; }));
}

// Whether a rule changes the text line that the images sit on: then the
// height of a link's box is not the default font's.
bool changes_text_line()
{
    for (const style_finding &f : page_around.style.findings) {
        std::string p = f.property;
        bool line = p == "font-size" || p == "font" || p == "line-height" || p == "vertical-align";
        for (const std::string &e : f.elements)
            if (line && e != "body" && e != "html" && e != "table")
                return true;
        if (line && (p == "font-size" || p == "font"))
            return true;
    }
    return false;
}

// Without a rule that takes the images off the text line, each image sits on
// the baseline of a line box, and its link's box reaches the font's ascent
// above that baseline: for an image lower than that, the link covers the
// bottom rows of what is drawn above it, and a click there follows this link
// (the later row is on top) in Blink and WebKit; Gecko keeps it on the image
// under it. img{display:block} leaves the link no box of its own, in every mode.
void add_click_notes()
{
    const page_around_findings &p = page_around;
    if (!layout_result.joins || !p.joins ||
        (p.mended && (p.mending_rule.find("{display:block}") != std::string::npos ||
                      p.mending_rule.find("{font-size:0}") != std::string::npos)))
        return;
    bool linked = false;
    for (int k = 0; k < slice_table.count; k++)
        linked = linked || slice_table.records[k].link[0];
    if (!linked)
        return;
    const char *mode = p.mode.mode == quirks_mode           ? "quirks mode"
                       : p.mode.mode == limited_quirks_mode ? "limited-quirks mode"
                                                            : "no-quirks mode";
    if (p.mode.mode == no_quirks_mode || changes_text_line()) {
        page_around.notes.push_back(std::string("in ") + mode +
                                    " with these style rules, whether a click near a band's edge "
                                    "lands on its own slice's link cannot be told "
                                    "(img{display:block} keeps every click on its slice)");
        return;
    }
    for (int k = 0; k < slice_table.count; k++) {
        const slice_record &lower = slice_table.records[k];
        std::int32_t height = lower.y2 - lower.y1 + 1;
        if (!lower.link[0] || height >= link_ascent)
            continue;
        pixel_area reach{lower.x1, lower.y1 - (link_ascent - height), lower.x2, lower.y1 - 1};
        for (int j = 0; j < slice_table.count; j++) {
            const slice_record &upper = slice_table.records[j];
            if (j == k || std::strcmp(upper.link, lower.link) == 0)
                continue;
            pixel_area overlap{std::max(reach.x1, upper.x1), std::max(reach.y1, upper.y1),
                               std::min(reach.x2, upper.x2), std::min(reach.y2, upper.y2)};
            if (overlap.x1 > overlap.x2 || overlap.y1 > overlap.y2)
                continue;
            std::string columns =
                overlap.x1 == upper.x1 && overlap.x2 == upper.x2
                    ? std::string()
                    : " (" + span_text("column", "columns", overlap.x1, overlap.x2) + ")";
            page_around.notes.push_back(
                std::string("in ") + mode + ", clicks on " +
                span_text("row", "rows", overlap.y1, overlap.y2) + " of slice " +
                std::to_string(j + 1) + columns + " go to " + display_text(lower.link) +
                ", the link of slice " + std::to_string(k + 1) +
                ", in Chromium and WebKit (its click area reaches above its "
                "image; Firefox keeps them on slice " +
                std::to_string(j + 1) + ")");
        }
    }
}

} // namespace

void read_page_around(const char *header_file, const char *footer_file)
{
    page_around_findings &p = page_around;
    p = page_around_findings{};
    std::string header;
    if (header_file) {
        p.has_header = true;
        p.header_name = header_file;
        header = read_named_file(header_file, "header");
    }
    p.mode = read_document_mode(header);
    std::string folder = folder_of(header_file ? header_file : footer_file ? footer_file : ".");
    if (header_file)
        read_html_style(header, header_file, folder, p.style);
    if (footer_file)
        read_html_style(read_named_file(footer_file, "footer"), footer_file, folder, p.style);
    judge_page_style(p.style, p.mode.mode);
    p.mended = find_mending_rule(p.style, p.mending_rule);
    add_mode_lines();
    add_style_lines();
    p.joins = (p.mode.mode != no_quirks_mode || p.mended) && count_effect(style_breaks) == 0 &&
              count_effect(style_cannot_tell) == 0 && p.style.unread.empty();
}

std::string page_mode_text()
{
    const page_around_findings &p = page_around;
    if (!p.has_header)
        return "no header: quirks mode";
    if (p.mode.mode == no_quirks_mode && p.mended)
        return std::string(mode_name(p.mode.mode)) + ", mended by " + display_text(p.mending_rule);
    return mode_name(p.mode.mode);
}

void fold_page_around()
{
    const page_around_findings &p = page_around;
    for (const std::string &line : p.lines)
        layout_result.problems.push_back(line);
    add_click_notes();
    std::vector<std::string> kinds;
    if (p.mode.mode == no_quirks_mode && !p.mended)
        kinds.push_back("no-quirks mode without a mending rule");
    std::size_t breaking = count_effect(style_breaks), unknown = count_effect(style_cannot_tell);
    if (breaking > 0)
        kinds.push_back(count_text(breaking, "style rule that tears the table",
                                   "style rules that tear the table"));
    if (unknown > 0)
        kinds.push_back(count_text(unknown, "style rule whose effect cannot be told",
                                   "style rules whose effect cannot be told"));
    if (!p.style.unread.empty())
        kinds.push_back(count_text(p.style.unread.size(), "style sheet that cannot be read",
                                   "style sheets that cannot be read"));
    if (layout_result.joins && p.joins) {
        layout_result.verdict = "joins up (" + page_mode_text() + ")";
        return;
    }
    std::string added;
    for (const std::string &kind : kinds)
        added += (added.empty() ? "" : ", ") + kind;
    if (layout_result.joins)
        layout_result.verdict = "does not join up: " + added;
    else if (!added.empty())
        layout_result.verdict += ", " + added;
    layout_result.joins = false;
}
