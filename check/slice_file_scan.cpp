// SPDX-License-Identifier: MIT
// The second look at the slice file: its bytes read in the same parts as
// mosaro's reader takes them (max_line_length characters at most, up to and
// including a line feed), each part compared with the slice it gave or the
// reason it gave none. The reader itself is left as it is; this only explains.
#include "check/slice_file_scan.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "common/tables.h"
#include "output/display_text.h"
#include "slicepage/slice_reader.h"

slice_file_findings slice_file_scan;

// More troubled lines than these are counted but not kept.
constexpr std::size_t max_troubles_kept = 1000;
// A line is shown in the report up to this many characters.
constexpr std::size_t shown_characters = 40;

// The line as the report shows it: up to its line end, escaped as every
// text from the file is, and cut short with "...".
static std::string shown_text(const std::string &part)
{
    std::string text = part.substr(0, std::min(part.find_first_of(std::string("\r\n\0", 3)), part.size()));
    return display_text_cut(text, shown_characters);
}

static unsigned reasons_in(const std::string &text, bool inner_minus_only)
{
    unsigned reasons = 0;
    for (std::size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == ',')
            reasons |= 1u << reason_commas;
        else if (c == '\t')
            reasons |= 1u << reason_tabs;
        else if (c == ';')
            reasons |= 1u << reason_semicolons;
        else if (c == '.')
            reasons |= 1u << reason_decimal_point;
        else if (c == '-' && (!inner_minus_only || i > 0))
            reasons |= 1u << reason_minus;
        else if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-' && c != ' ')
            reasons |= 1u << reason_other_text;
    }
    return reasons;
}

// The four fields as the reader splits them: at spaces only, up to a NUL.
static int split_at_spaces(const std::string &line, std::string fields[4])
{
    std::size_t p = 0;
    std::size_t end = std::min(line.find('\0'), line.size());
    for (int k = 0; k < 4; k++) {
        while (p < end && line[p] == ' ')
            p++;
        if (p >= end)
            return k;
        std::size_t start = p;
        while (p < end && line[p] != ' ')
            p++;
        fields[k] = line.substr(start, p - start);
    }
    return 4;
}

// What is wrong with the numbers of a line the reader made a slice of. A
// leading minus is a number before the picture, which the report names apart.
static unsigned field_reasons(const std::string &line)
{
    std::string fields[4];
    if (split_at_spaces(line, fields) < 4)
        return 0;
    std::string &last = fields[3];
    while (!last.empty() && (last.back() == '\n' || last.back() == '\r'))
        last.pop_back();
    unsigned reasons = 0;
    for (const std::string &field : fields)
        reasons |= reasons_in(field, true);
    return reasons;
}

// The rectangle a line means when its separators are read as spaces and its
// numbers as whole ones: four numbers, nothing else before the link.
static bool guess_rectangle(const std::string &line, pixel_area &area)
{
    std::int32_t values[4];
    std::size_t p = 0;
    for (int k = 0; k < 4; k++) {
        while (p < line.size() && std::strchr(" ,;\t", line[p]) && line[p] != '\0')
            p++;
        std::size_t start = p;
        if (p < line.size() && line[p] == '-')
            p++;
        std::size_t digits = p;
        while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p])))
            p++;
        if (p == digits || p - digits > 6)
            return false;
        values[k] = static_cast<std::int32_t>(
            std::strtol(line.substr(start, p - start).c_str(), nullptr, 10));
        if (p < line.size() && line[p] == '.') {
            p++;
            while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p])))
                p++;
        }
        if (p < line.size() && !std::strchr(" ,;\t\r\n", line[p]))
            return false;
    }
    area = {values[0], values[1], values[2], values[3]};
    return true;
}

static void keep_trouble(const line_trouble &trouble)
{
    if (slice_file_scan.troubles.size() < max_troubles_kept)
        slice_file_scan.troubles.push_back(trouble);
}

// Looks at one part of a line: read_line is the reader's number for it, part
// its place in the physical line (0 for the first).
static void look_at_part(const std::string &text, std::int64_t read_line, std::int64_t file_line,
                         std::int64_t part, bool made_slice, bool at_end)
{
    if (part > 0)
        return; // the rest of a long line: named with the long line itself
    line_trouble t{file_line, read_line, !made_slice, false, false, 0, shown_text(text), false, {}};
    t.guessed = guess_rectangle(text, t.guess);
    if (made_slice) {
        t.reasons = field_reasons(text);
        if (t.reasons != 0)
            keep_trouble(t);
        return;
    }
    if (text[0] == '#')
        return;
    bool has_digit = std::any_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
    if (text.size() < 8) {
        if (!has_digit)
            return;
        t.short_line = true;
        t.last_without_line_feed = at_end && text.back() != '\n';
        keep_trouble(t);
        return;
    }
    if (slice_table.count == max_slices)
        return; // past the last slice the reader keeps: it says so itself
    std::string shown = text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
    t.reasons = reasons_in(shown, false) &
                ((1u << reason_commas) | (1u << reason_tabs) | (1u << reason_semicolons));
    if (t.reasons == 0) {
        std::string fields[4];
        t.reasons = split_at_spaces(shown, fields) < 4 && has_digit ? 1u << reason_too_few_numbers
                                                                    : 1u << reason_other_text;
    }
    for (int r = 0; r < format_reasons; r++)
        if (t.reasons & (1u << r)) {
            slice_file_scan.skipped_for[r]++;
            break;
        }
    keep_trouble(t);
}

void scan_slice_stream(std::FILE *file)
{
    slice_file_scan = slice_file_findings{};
    slice_file_scan.scanned = true;
    int next_slice = 0;
    std::int64_t file_line = 1, part = 0;
    std::size_t line_length = 0;
    std::int64_t bytes = 0;
    std::string text;
    for (std::int64_t read_line = 1;; read_line++) {
        text.clear();
        int c = EOF;
        while (text.size() < static_cast<std::size_t>(max_line_length)) {
            c = std::getc(file);
            if (c == EOF)
                break;
            text += static_cast<char>(c);
            if (c == '\n')
                break;
        }
        if (text.empty())
            break;
        // The reader gives up past its limit, and so does the second look.
        bytes += static_cast<std::int64_t>(text.size());
        if (slice_reading.max_bytes > 0 && bytes > slice_reading.max_bytes)
            break;
        bool line_ends = text.back() == '\n';
        bool at_end = false;
        if (!line_ends) {
            int after = std::getc(file);
            at_end = after == EOF;
            if (!at_end)
                std::ungetc(after, file);
            line_ends = at_end;
        }
        bool made_slice =
            next_slice < slice_table.count && slice_table.line_numbers[next_slice] == read_line;
        if (made_slice)
            next_slice++;
        look_at_part(text, read_line, file_line, part, made_slice, at_end);
        line_length += text.size();
        if (!line_ends) {
            part++;
            continue;
        }
        if (part > 0)
            slice_file_scan.long_lines.push_back(
                {file_line, read_line - part, part + 1, line_length, text.size()});
        file_line++;
        part = 0;
        line_length = 0;
    }
}

void scan_slice_file(const char *slice_file)
{
    slice_file_scan = slice_file_findings{};
    // A pipe or a device cannot be read a second time.
    struct stat status;
    if (stat(slice_file, &status) != 0 || !S_ISREG(status.st_mode))
        return;
    std::FILE *file = std::fopen(slice_file, "r");
    if (!file)
        return;
    scan_slice_stream(file);
    std::fclose(file);
}

// The long line that holds the reader's line, or the last one before it.
static const long_line_record *long_line_at_or_before(std::int64_t read_line, std::int64_t &extra)
{
    extra = 0;
    const long_line_record *found = nullptr;
    for (const long_line_record &line : slice_file_scan.long_lines) {
        if (line.first_read > read_line)
            break;
        found = &line;
        if (read_line >= line.first_read + line.reads)
            extra += line.reads - 1;
    }
    return found;
}

std::int64_t file_line_number(std::int64_t read_line)
{
    std::int64_t extra;
    const long_line_record *line = long_line_at_or_before(read_line, extra);
    if (line && read_line < line->first_read + line->reads)
        return line->file_line;
    return read_line - extra;
}

std::string line_name(std::int64_t read_line)
{
    std::int64_t extra;
    const long_line_record *line = long_line_at_or_before(read_line, extra);
    std::string mosaros = " (mosaro's line " + std::to_string(read_line) + ")";
    if (line && read_line < line->first_read + line->reads) {
        std::int64_t part = read_line - line->first_read;
        if (part == 0)
            return "line " + std::to_string(line->file_line) +
                   (line->file_line == read_line ? std::string() : mosaros);
        std::string of = line->reads == 2 ? "the rest of line "
                                          : "part " + std::to_string(part + 1) + " of line ";
        return of + std::to_string(line->file_line) + mosaros;
    }
    if (extra == 0)
        return "line " + std::to_string(read_line);
    return "line " + std::to_string(read_line - extra) + mosaros;
}
