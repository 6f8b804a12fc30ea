// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as the links of a table, one a line, each slice a
// row of its own. The tokenizer must cover the text whole, token after token,
// each attribute inside its tag; and every link as -w writes it must come out
// as an href and nothing else, holding the address as written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check/link_markup.h"
#include "common/tables.h"

namespace
{

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "link markup broke a rule: %s\n", what);
        std::abort();
    }
}

void check_tokens(const std::string &text)
{
    std::vector<markup_token> tokens = read_markup(text);
    std::size_t at = 0;
    for (const markup_token &t : tokens) {
        check(t.begin == at && t.end > t.begin && t.end <= text.size(), "tokens leave a gap");
        for (const markup_attribute &a : t.attributes)
            check(a.name_begin >= t.begin && a.name_begin <= a.end && a.end <= t.end,
                  "an attribute outside its tag");
        at = t.end;
    }
    check(at == text.size(), "tokens stop before the end");
}

// The address that an href written by link_for_page holds, its two escapes read.
std::string unescape(const std::string &value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); i++) {
        if (value.compare(i, 6, "&quot;") == 0) {
            out += '"';
            i += 5;
        } else if (value.compare(i, 5, "&amp;") == 0) {
            out += '&';
            i += 4;
        } else {
            out += value[i];
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    check_tokens(input);

    // Links as the reader delivers them: no NUL, carriage return or line feed.
    source_picture.width = 20;
    slice_table.count = 0;
    std::size_t start = 0;
    while (start <= input.size() && slice_table.count < 50) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        std::string link = input.substr(start, std::min<std::size_t>(end - start, 600));
        for (char &c : link)
            if (c == '\0' || c == '\r')
                c = 'x';
        slice_record &r = slice_table.records[slice_table.count];
        r.x1 = 0;
        r.x2 = 19;
        r.y1 = r.y2 = slice_table.count;
        std::memcpy(r.link, link.c_str(), link.size() + 1);
        slice_table.line_numbers[slice_table.count] = slice_table.count + 1;
        slice_table.count++;
        start = end + 1;
    }
    source_picture.height = slice_table.count;
    read_link_markup();
    for (int k = 0; k < slice_table.count; k++) {
        const link_finding &f = link_findings[static_cast<std::size_t>(k)];
        check(f.breaks == !f.problem.empty(), "a break without its reason");
        check(!f.swallowed || f.breaks, "a lost slice that does not break");
    }

    // Every link written for the page: intact, and its own address.
    std::string original[50];
    std::string change;
    for (int k = 0; k < slice_table.count; k++) {
        original[k] = slice_table.records[k].link;
        std::string written = link_for_page(k, change);
        check(written.size() < 6 * 600 + 1, "a written link too long");
        std::memcpy(slice_table.records[k].link, written.c_str(),
                    std::min(written.size(), link_size - 1));
        slice_table.records[k].link[std::min(written.size(), link_size - 1)] = '\0';
    }
    read_link_markup();
    for (int k = 0; k < slice_table.count; k++) {
        const link_finding &f = link_findings[static_cast<std::size_t>(k)];
        check(!f.breaks, "a link written for the page breaks it");
        if (std::strlen(slice_table.records[k].link) < link_size - 1 &&
            slice_table.records[k].link[0] != '\0' && !f.adds_attributes &&
            f.note.find("ends the href") == std::string::npos)
            check(unescape(slice_table.records[k].link) == original[k],
                  "a written link that is not the address as written");
    }
    return 0;
}
