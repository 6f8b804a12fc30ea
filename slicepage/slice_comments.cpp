// SPDX-License-Identifier: MIT
// The #alt and #name comment lines, kept beside slice_table when asked for.
#include "slicepage/slice_comments.h"

#include <cstring>

bool keep_slice_comments;
std::vector<slice_comment_record> slice_comments;

// What the comments seen since the last slice line give the next one.
static slice_comment_record pending;

void start_slice_comments()
{
    slice_comments.clear();
    pending = slice_comment_record{};
}

// The text after the keyword: one space or tab, then everything up to the
// first carriage return or line feed. A keyword alone gives "".
static bool comment_text(const char *line, const char *keyword, std::string &text)
{
    std::size_t length = std::strlen(keyword);
    if (std::strncmp(line, keyword, length) != 0)
        return false;
    const char *rest = line + length;
    if (*rest != ' ' && *rest != '\t' && *rest != '\r' && *rest != '\n' && *rest != '\0')
        return false; // "#alternative" is an ordinary comment
    if (*rest == ' ' || *rest == '\t')
        rest++;
    text.assign(rest, std::strcspn(rest, "\r\n"));
    return true;
}

void take_comment_line(const char *line, std::int64_t line_number)
{
    std::string text;
    if (comment_text(line, "#alt", text)) {
        pending.has_alt = true;
        pending.alt = text;
    } else if (comment_text(line, "#name", text)) {
        pending.has_name = true;
        pending.name = text;
        pending.name_line = line_number;
    }
}

void attach_slice_comments(int k)
{
    slice_comments.resize(static_cast<std::size_t>(k) + 1);
    slice_comments[static_cast<std::size_t>(k)] = pending;
    pending = slice_comment_record{};
}

bool any_slice_comments()
{
    for (const slice_comment_record &comments : slice_comments)
        if (comments.has_alt || comments.has_name)
            return true;
    return false;
}
