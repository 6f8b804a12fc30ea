// SPDX-License-Identifier: MIT
// The page's markup. The table is the one mosaro plans (the same spacer row,
// colspans and rows), and so the one the layout check judges; what differs
// is how it is written. Every image carries its size both as attributes and
// inline, with display:block so that it sits on no line of text, and the
// cells and the table carry what keeps a style sheet's padding, spacing and
// width away: inline declarations outweigh any rule of a style sheet that is
// not !important.
#include "page/page_markup.h"

#include <cinttypes>
#include <cstdio>
#include <set>

#include "common/tables.h"
#include "page/site_folder.h"
#include "slicepage/slice_comments.h"
#include "slicepage/table_plan.h"

const char spacer_file_name[] = "spacer.gif";

std::string spacer_gif()
{
    // GIF89a, 1 x 1, a two-colour table, a graphic control extension that
    // makes colour 0 transparent, and one pixel of colour 0.
    static const unsigned char bytes[] = {
        'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
        0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    return std::string(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

std::string escape_html(const std::string &text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// A file name as the path of a relative URL: every byte but letters, digits
// and "-._~" percent-encoded, so that '#', '?', '%' or a space in a name
// cannot change what the browser asks for.
static std::string file_url(const std::string &name)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string url;
    for (char c : name) {
        unsigned char byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            url += c;
        } else {
            url += '%';
            url += digits[byte >> 4];
            url += digits[byte & 15];
        }
    }
    return url;
}

bool usable_file_name(const std::string &text, std::string &why)
{
    if (text.empty())
        why = "it is empty";
    else if (text.find('/') != std::string::npos)
        why = "it holds '/'";
    else if (text[0] == '.')
        why = "it starts with '.'";
    else if (text.size() > 200)
        why = "it is longer than 200 bytes";
    else {
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                why = "it holds a control character";
                return false;
            }
        return true;
    }
    return false;
}

[[noreturn]] static void refuse_name(const std::string &where, const std::string &name,
                                     const std::string &why)
{
    fatal(exit_check_unusable, "mosaro-page: %s: the file name \"%s\" cannot be used: %s\n",
          where.c_str(), name.c_str(), why.c_str());
}

std::vector<std::string> name_slice_files(const char *prefix, const char *page_name)
{
    std::string why;
    if (!usable_file_name(page_name, why))
        refuse_name("--page", page_name, why);
    std::string prefix_text = prefix;
    if (prefix_text.find('/') != std::string::npos || prefix_text.rfind(".", 0) == 0)
        refuse_name("-p", prefix_text + "1.jpg", prefix_text.find('/') != std::string::npos
                                                      ? "it holds '/'"
                                                      : "it starts with '.'");
    std::set<std::string> taken{page_name, spacer_file_name, manifest_file_name};
    std::vector<std::string> names;
    for (int k = 0; k < slice_table.count; k++) {
        const slice_comment_record &comments = slice_comments[static_cast<std::size_t>(k)];
        std::string where = "line " + std::to_string(slice_table.line_numbers[k]) + ", slice " +
                            std::to_string(k + 1);
        std::string name;
        if (comments.has_name) {
            where = "line " + std::to_string(comments.name_line) + " (#name)";
            if (!usable_file_name(comments.name, why))
                refuse_name(where, comments.name, why);
            name = comments.name + ".jpg";
        } else {
            name = prefix_text + std::to_string(k + 1) + ".jpg";
            if (!usable_file_name(name, why))
                refuse_name(where, name, why);
        }
        if (!taken.insert(name).second)
            refuse_name(where, name, "another file of the page has that name");
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> choose_slice_alts()
{
    std::vector<std::string> alts;
    for (int k = 0; k < slice_table.count; k++) {
        const slice_comment_record &comments = slice_comments[static_cast<std::size_t>(k)];
        const char *link = slice_table.records[k].link;
        if (comments.has_alt) {
            alts.push_back(comments.alt);
        } else if (link[0] != '\0') {
            warning("mosaro-page: line %" PRId64 ", slice %d: a link without #alt text: its "
                    "text alternative is the link itself\n",
                    slice_table.line_numbers[k], k + 1);
            alts.push_back(link);
        } else {
            alts.push_back("");
        }
    }
    return alts;
}

// One image: its size as attributes and inline.
static std::string image_markup(const std::string &file, const std::string &alt,
                                std::int64_t width, std::int64_t height)
{
    std::string w = std::to_string(width), h = std::to_string(height);
    return "<img src=\"" + file_url(file) + "\" alt=\"" + escape_html(alt) + "\" width=\"" + w +
           "\" height=\"" + h + "\" style=\"display:block;width:" + w + "px;height:" + h +
           "px;border:0;max-width:none\">";
}

static const char cell_start[] = "<td style=\"padding:0\"";

std::string make_page_table(const std::vector<std::string> &file_names,
                            const std::vector<std::string> &alts)
{
    std::string page = "<table role=\"presentation\" border=\"0\" cellpadding=\"0\" "
                       "cellspacing=\"0\" style=\"border-spacing:0;width:auto\">\n";
    std::vector<std::int32_t> spacer = plan_spacer_row();
    if (!spacer.empty()) {
        page += "<tr>";
        for (std::int32_t width : spacer)
            page += std::string(cell_start) + ">" + image_markup(spacer_file_name, "", width, 1) +
                    "</td>";
        page += "</tr>\n";
    }
    for (int k = 0; k < slice_table.count; k++) {
        const slice_record &record = slice_table.records[k];
        if (k == 0)
            page += "<tr>\n";
        else if (begins_table_row(k))
            page += "</tr>\n<tr>\n";
        // A colspan of 0 is read as 1 by every engine, and written so here.
        std::int32_t span = count_colspan(record.x1, record.x2);
        std::string image = image_markup(file_names[static_cast<std::size_t>(k)],
                                         alts[static_cast<std::size_t>(k)],
                                         std::int64_t{record.x2} - record.x1 + 1,
                                         std::int64_t{record.y2} - record.y1 + 1);
        page += cell_start;
        if (span > 1)
            page += " colspan=\"" + std::to_string(span) + "\"";
        page += ">";
        if (record.link[0] != '\0')
            page += "<a href=\"" + escape_html(record.link) + "\">" + image + "</a>";
        else
            page += image;
        page += "</td>\n";
    }
    if (slice_table.count > 0)
        page += "</tr>\n";
    page += "</table>\n";
    return page;
}

std::string default_page_start(const std::string &title)
{
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           escape_html(title) + "</title>\n</head>\n<body>\n<main>\n";
}

std::string default_page_end()
{
    return "</main>\n</body>\n</html>\n";
}
