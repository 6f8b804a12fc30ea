// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as a header file (its document mode and every style
// sheet and style attribute in it), as a style sheet, and as a style
// attribute's value. Linked sheets are looked for in a folder that does not
// exist, so nothing outside the input is read. Nothing here ends the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/css_syntax.h"
#include "check/document_mode.h"
#include "check/header_style.h"

namespace
{
void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "header reader broke a rule: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    mode_finding mode = read_document_mode(text);
    check(mode.line >= 0, "a line number below 1");

    std::vector<css_token> tokens = tokenize_css(text, 1);
    int line = 1;
    for (const css_token &t : tokens) {
        check(t.line >= line, "token lines go back");
        line = t.line;
    }
    css_text(tokens, 0, tokens.size());
    parse_css_sheet(text, 1);
    parse_css_declarations(text, 1);

    page_style style;
    read_html_style(text, "fuzz.html", "/nonexistent-mosaro-fuzz-folder", style);
    judge_page_style(style, mode.mode);
    std::string which;
    find_mending_rule(style, which);
    for (const style_finding &f : style.findings)
        check(!f.property.empty(), "a finding without a property");
    return 0;
}
