// SPDX-License-Identifier: MIT
// The overlay: an SVG drawing of the slices over the picture, one SVG unit to a
// picture pixel, with what the layout check found painted on it. The picture is
// at 0, 0 and the table's spacer row at row -1, so a slice drawn elsewhere is
// shown where the browser will draw it; the canvas grows to hold those places
// and a key below them.
//
// Every text from the slice file goes through append_text, which writes the
// characters XML gives a meaning to as references and puts U+FFFD in place of
// whatever is not a character an XML file may hold: the file stays well formed
// whatever bytes a link has.
#include "check/overlay.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "check/layout_model.h"
#include "check/page_around.h"
#include "common/tables.h"
#include "output/display_text.h"
#include "output/output_file.h"

// Gaps and overlaps are drawn up to this many of each kind, and the key counts
// the rest: a file of many overlapping slices has hundreds of thousands, more
// than a browser draws in a moment.
constexpr std::size_t max_drawn_areas = 500;

// The key's lines are this many units apart, and their text about this wide
// per character, so that the canvas can be made wide enough for them.
constexpr double key_line_height = 18;
constexpr double key_character_width = 6.5;

static const char svg_style[] =
    "<style>\n"
    "  text { font-family: sans-serif; paint-order: stroke; stroke-linejoin: round; }\n"
    "  .halo { fill: none; stroke: #000000; stroke-opacity: 0.6; stroke-width: 3; }\n"
    "  .outline { fill: none; stroke: #ffffff; stroke-width: 1; }\n"
    "  .number { fill: #ffffff; stroke: #000000; stroke-width: 3; font-weight: bold; }\n"
    "  .link { fill: #ffff80; stroke: #000000; stroke-width: 2.5; }\n"
    "  .gap { fill: #ff00ff; fill-opacity: 0.6; stroke: #ff00ff; stroke-width: 2; }\n"
    "  .overlap { fill: #ff0000; fill-opacity: 0.6; stroke: #ff0000; stroke-width: 2; }\n"
    "  .moved { fill: #ff8800; fill-opacity: 0.3; stroke: #ff8800; stroke-width: 2; }\n"
    "  .refused { fill: #ff0000; fill-opacity: 0.3; stroke: #ff0000; stroke-width: 2;"
    " stroke-dasharray: 4 2; }\n"
    "  .landing { fill: none; stroke: #ff8800; stroke-width: 2; stroke-dasharray: 6 3; }\n"
    "  .path { stroke: #ff8800; stroke-width: 1.5; marker-end: url(#arrow); }\n"
    "  .note { fill: #ff8800; stroke: #000000; stroke-width: 3; font-weight: bold; }\n"
    "  .table { fill: none; stroke: #00c0ff; stroke-width: 1; stroke-dasharray: 2 2; }\n"
    "  .key { fill: #000000; font-size: 12px; }\n"
    "</style>\n";

// A coordinate in SVG units: an integer, or a half for a centred image.
static std::string number_text(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string result = text;
    if (result.size() > 2 && result.compare(result.size() - 2, 2, ".0") == 0)
        result.resize(result.size() - 2);
    return result;
}

static void append_replacement(std::string &svg)
{
    svg += "\xEF\xBF\xBD";
}

// The length of the well-formed UTF-8 sequence that begins at text[i] and holds
// a character XML allows, and in code_point that character; 0 when there is none.
static std::size_t measure_character(const std::string &text, std::size_t i,
                                     unsigned long &code_point)
{
    std::size_t length = measure_utf8_character(text, i, code_point);
    // The C0 controls, DEL, the C1 controls and the two non-characters that
    // XML leaves out are not characters an XML file may hold.
    bool allowed = length > 0 && code_point >= 0x20 && code_point != 0x7F &&
                   !(code_point >= 0x80 && code_point <= 0x9F) && code_point != 0xFFFE &&
                   code_point != 0xFFFF;
    return allowed ? length : 0;
}

// Appends text as XML character data, fit for an attribute value too: & < > " '
// as references, each byte that begins no allowed character as U+FFFD.
static void append_text(std::string &svg, const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned long code_point;
        std::size_t length = measure_character(text, i, code_point);
        if (length == 0) {
            append_replacement(svg);
            i++;
            continue;
        }
        switch (code_point) {
        case '&':
            svg += "&amp;";
            break;
        case '<':
            svg += "&lt;";
            break;
        case '>':
            svg += "&gt;";
            break;
        case '"':
            svg += "&quot;";
            break;
        case '\'':
            svg += "&apos;";
            break;
        default:
            svg.append(text, i, length);
        }
        i += length;
    }
}

// The current folder as the shell names it ($PWD, when that is this folder),
// so that a name given through a linked folder stays in that folder.
static std::string current_folder()
{
    const char *pwd = std::getenv("PWD");
    struct stat named, here;
    if (pwd && pwd[0] == '/' && stat(pwd, &named) == 0 && stat(".", &here) == 0 &&
        named.st_dev == here.st_dev && named.st_ino == here.st_ino)
        return pwd;
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// The parts of a folder's absolute name, taken from the name as given: "." left
// out and ".." taking away the part before it, links not followed.
static std::vector<std::string> folder_parts(const std::string &folder)
{
    std::string path = folder[0] == '/' ? folder : current_folder() + "/" + folder;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

// One part of a path as it goes into a URI: letters, digits and - . _ ~ stay,
// every other byte becomes %XX (a ':' too, which would start a scheme).
static std::string percent_encode(const std::string &part)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : part) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0F];
        }
    }
    return encoded;
}

// The picture's name relative to the SVG's folder, as a URI reference: up from
// the SVG's folder to the folders both lie in, then down to the picture, all
// from the names as given, so that the two keep finding each other through
// the same folders, linked or not.
static std::string picture_reference(const char *svg_name, const char *picture_name)
{
    std::string svg_folder, svg_last, picture_folder, picture_last;
    split_name(svg_name, svg_folder, svg_last);
    split_name(picture_name, picture_folder, picture_last);
    std::vector<std::string> from = folder_parts(svg_folder), to = folder_parts(picture_folder);
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common])
        common++;
    std::string reference;
    for (std::size_t k = common; k < from.size(); k++)
        reference += "../";
    for (std::size_t k = common; k < to.size(); k++)
        reference += percent_encode(to[k]) + "/";
    return reference + percent_encode(picture_last);
}

// The region that the canvas shows, in picture pixels.
struct canvas_bounds {
    double left, top, right, bottom;
};

static void include_area(canvas_bounds &bounds, double x, double y, double width, double height)
{
    bounds.left = std::min(bounds.left, x);
    bounds.top = std::min(bounds.top, y);
    bounds.right = std::max(bounds.right, x + width);
    bounds.bottom = std::max(bounds.bottom, y + height);
}

static double slice_left(int k)
{
    return std::min(slice_table.records[k].x1, slice_table.records[k].x2);
}

static double slice_top(int k)
{
    return std::min(slice_table.records[k].y1, slice_table.records[k].y2);
}

static double slice_width(int k)
{
    const slice_record &r = slice_table.records[k];
    return std::abs(static_cast<double>(r.x2) - r.x1) + 1;
}

static double slice_height(int k)
{
    const slice_record &r = slice_table.records[k];
    return std::abs(static_cast<double>(r.y2) - r.y1) + 1;
}

// Where slice k lands when it lands elsewhere: its top in picture rows (the
// table's top is row -1, above the picture, where the spacer row is, or row 0
// for a picture too narrow for a spacer cell).
static double landing_top(int k)
{
    return layout_result.placements[k].y_halves / 2.0 - double(layout_result.picture_top);
}

static bool shows_landing(int k)
{
    const slice_placement &p = layout_result.placements[k];
    return !layout_result.stops && p.out_of_place && p.x_known;
}

// Whether the table's outline is drawn: when it is laid out, and not the
// picture's size under the spacer row.
static bool shows_table()
{
    return !layout_result.stops && slice_table.count > 0 && !layout_result.shares_width &&
           !layout_result.table_size_right;
}

// The picture, every slice, every landing place and the table, in picture pixels.
static canvas_bounds find_bounds()
{
    canvas_bounds bounds{0, 0, double(source_picture.width), double(source_picture.height)};
    for (int k = 0; k < slice_table.count; k++) {
        include_area(bounds, slice_left(k), slice_top(k), slice_width(k), slice_height(k));
        if (shows_landing(k))
            include_area(bounds, double(layout_result.placements[k].x), landing_top(k),
                         slice_width(k), slice_height(k));
    }
    if (shows_table())
        include_area(bounds, 0, -double(layout_result.picture_top),
                     double(layout_result.table_width), double(layout_result.table_height));
    return bounds;
}

static void append_rectangle(std::string &svg, const char *style, double x, double y, double width,
                             double height)
{
    svg += "<rect class=\"" + std::string(style) + "\" x=\"" + number_text(x) + "\" y=\"" +
           number_text(y) + "\" width=\"" + number_text(width) + "\" height=\"" +
           number_text(height) + "\"/>\n";
}

static void append_area(std::string &svg, const char *style, const pixel_area &area)
{
    append_rectangle(svg, style, area.x1, area.y1, static_cast<double>(area.x2) - area.x1 + 1,
                     static_cast<double>(area.y2) - area.y1 + 1);
}

// A label's text size: as large as reads well, as small as fits the slice.
static double label_size(int k)
{
    return std::max(6.0, std::min(14.0, std::min(slice_height(k) / 2, slice_width(k) / 2)));
}

static void append_label(std::string &svg, const char *style, double x, double y, double size,
                         const std::string &text, const std::string &clip)
{
    svg += "<text class=\"" + std::string(style) + "\" x=\"" + number_text(x) + "\" y=\"" +
           number_text(y) + "\" font-size=\"" + number_text(size) + "\"";
    if (!clip.empty())
        svg += " clip-path=\"url(#" + clip + ")\"";
    svg += ">";
    append_text(svg, text);
    svg += "</text>\n";
}

// Slice k's outline at its own place in the picture, a tooltip with its line
// and link, its number, and its link under the number, cut off at its right.
static void append_slice(std::string &svg, int k)
{
    const slice_record &r = slice_table.records[k];
    double x = slice_left(k), y = slice_top(k), width = slice_width(k), height = slice_height(k);
    std::string clip = "clip" + std::to_string(k + 1);
    svg += "<g id=\"slice" + std::to_string(k + 1) + "\">\n<title>";
    append_text(svg, "line " + std::to_string(slice_table.line_numbers[k]) + ", slice " +
                         std::to_string(k + 1) + ": " + std::to_string(r.x1) + " " +
                         std::to_string(r.y1) + " " + std::to_string(r.x2) + " " +
                         std::to_string(r.y2) + (r.link[0] ? " " : "") + r.link);
    svg += "</title>\n<clipPath id=\"" + clip + "\">";
    append_rectangle(svg, "outline", x, y, width, height);
    svg += "</clipPath>\n";
    append_rectangle(svg, "halo", x, y, width, height);
    append_rectangle(svg, "outline", x, y, width, height);
    double size = label_size(k);
    append_label(svg, "number", x + 3, y + size + 1, size, std::to_string(k + 1), "");
    if (r.link[0])
        append_label(svg, "link", x + 3, y + 2.2 * size + 1, 0.85 * size, r.link, clip);
    svg += "</g>\n";
}

// A slice drawn elsewhere: its own place shaded, and either a dashed frame
// where it will be drawn, numbered at its foot, with an arrow to it, or, when
// each browser chooses the place by its own rules, a question mark.
static void append_move(std::string &svg, int k)
{
    const slice_placement &p = layout_result.placements[k];
    double x = slice_left(k), y = slice_top(k), width = slice_width(k), height = slice_height(k);
    std::string number = std::to_string(k + 1);
    svg += "<g id=\"moved" + number + "\">\n";
    append_rectangle(svg, "moved", x, y, width, height);
    double size = label_size(k);
    if (!p.x_known) {
        append_label(svg, "note", x + 3, y + height - 3, size, number + " ?", "");
        svg += "</g>\n";
        return;
    }
    double to_x = double(p.x), to_y = landing_top(k);
    append_rectangle(svg, "landing", to_x, to_y, width, height);
    if (to_x != x || to_y != y)
        svg += "<line class=\"path\" x1=\"" + number_text(x + width / 2) + "\" y1=\"" +
               number_text(y + height / 2) + "\" x2=\"" + number_text(to_x + width / 2) +
               "\" y2=\"" + number_text(to_y + height / 2) + "\"/>\n";
    append_label(svg, "note", to_x + 3, to_y + height - 3, size, number, "");
    svg += "</g>\n";
}

// What the key adds when more than max_drawn_areas areas of a kind were found.
static std::string undrawn_text(std::size_t count)
{
    if (count <= max_drawn_areas)
        return "";
    return " (the first " + std::to_string(max_drawn_areas) + " drawn, and " +
           std::to_string(count - max_drawn_areas) + " more found)";
}

// The key under the drawing: the verdict, then what each colour means, only
// for the colours the drawing uses. Returns its lines, for the canvas's size.
// The title and the key's first line: the verdict, and which file is drawn
// when it is not the input.
static std::string overlay_title(const char *drawn_file)
{
    if (!drawn_file)
        return "mosaro-check: " + layout_result.verdict;
    return "mosaro-check: " + display_text(drawn_file) +
           ", the file -w writes: " + layout_result.verdict;
}

static std::vector<std::pair<const char *, std::string>> key_lines(const char *drawn_file)
{
    std::vector<std::pair<const char *, std::string>> lines;
    lines.push_back({"", overlay_title(drawn_file)});
    // The header's mode and each style rule or sheet that stands in the way.
    for (const std::string &line : page_around.lines)
        lines.push_back({"", line});
    lines.push_back({"halo", "a slice, numbered in file order, its link under the number"});
    if (!layout_result.uncovered.empty())
        lines.push_back({"gap", "in no slice: the page shows through" +
                                    undrawn_text(layout_result.uncovered.size())});
    if (!layout_result.overlaps.empty())
        lines.push_back({"overlap", "in two slices" + undrawn_text(layout_result.overlaps.size())});
    if (layout_result.stops)
        lines.push_back({"refused", "a slice that libjpeg refuses: mosaro stops there"});
    if (layout_result.slices_out_of_place > 0)
        lines.push_back({"moved", "a slice that will not be drawn wholly at its own place"});
    bool landings = false;
    for (int k = 0; k < slice_table.count; k++)
        landings = landings || shows_landing(k);
    if (landings)
        lines.push_back({"landing", "where that slice will be drawn, numbered at its foot"});
    if (layout_result.shares_width)
        lines.push_back({"", "?: where it lands, each browser decides by its own rules"});
    if (shows_table())
        lines.push_back({"table", "the table that the browser lays out"});
    return lines;
}

// The key's swatches carry their colour's class and "swatch", so that nothing
// in the key passes for a mark in the drawing. Every line but the verdict is
// indented past the swatches.
static void append_key(std::string &svg,
                       const std::vector<std::pair<const char *, std::string>> &lines, double left,
                       double top)
{
    svg += "<g id=\"key\">\n";
    double y = top;
    for (std::size_t n = 0; n < lines.size(); n++) {
        const char *style = lines[n].first;
        double x = left + 6;
        if (style[0]) {
            std::string classes = std::string(style) + " swatch";
            append_rectangle(svg, classes.c_str(), x + 1, y - 10, 18, 10);
            if (std::string(style) == "halo")
                append_rectangle(svg, "outline swatch", x + 1, y - 10, 18, 10);
        }
        if (n > 0)
            x += 26;
        svg += "<text class=\"key\" x=\"" + number_text(x) + "\" y=\"" + number_text(y) + "\">";
        append_text(svg, lines[n].second);
        svg += "</text>\n";
        y += key_line_height;
    }
    svg += "</g>\n";
}

// The whole drawing, in the order it is painted: picture, outlines, what is
// drawn elsewhere, gaps and overlaps, the table, the key.
static std::string make_overlay(const char *file_name, const char *picture_file,
                                const char *drawn_file)
{
    canvas_bounds bounds = find_bounds();
    std::vector<std::pair<const char *, std::string>> lines = key_lines(drawn_file);
    double key_width = 0;
    for (const auto &line : lines)
        key_width = std::max(key_width, 40 + key_character_width * double(line.second.size()));
    double key_top = bounds.bottom + key_line_height;
    double width = std::max(bounds.right - bounds.left, key_width);
    double height = key_top + key_line_height * double(lines.size()) - bounds.top;

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" width=\"" +
                      number_text(width) + "\" height=\"" + number_text(height) + "\" viewBox=\"" +
                      number_text(bounds.left) + " " + number_text(bounds.top) + " " +
                      number_text(width) + " " + number_text(height) + "\">\n<title>";
    append_text(svg, overlay_title(drawn_file));
    svg += "</title>\n" + std::string(svg_style) +
           "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" "
           "markerWidth=\"8\" markerHeight=\"8\" orient=\"auto\">"
           "<path d=\"M0 0 L10 5 L0 10 z\" fill=\"#ff8800\"/></marker></defs>\n";
    svg += "<rect x=\"" + number_text(bounds.left) + "\" y=\"" + number_text(bounds.top) +
           "\" width=\"" + number_text(width) + "\" height=\"" + number_text(height) +
           "\" fill=\"#ffffff\"/>\n";
    std::string reference;
    append_text(reference, picture_reference(file_name, picture_file));
    svg += "<image x=\"0\" y=\"0\" width=\"" + std::to_string(source_picture.width) +
           "\" height=\"" + std::to_string(source_picture.height) +
           "\" preserveAspectRatio=\"none\" href=\"" + reference + "\" xlink:href=\"" + reference +
           "\"/>\n";

    for (int k = 0; k < slice_table.count; k++)
        append_slice(svg, k);
    for (int k = 0; k < slice_table.count; k++) {
        const slice_record &r = slice_table.records[k];
        if (r.x2 < r.x1 || r.y2 < r.y1)
            append_rectangle(svg, "refused", slice_left(k), slice_top(k), slice_width(k),
                             slice_height(k));
        else if (!layout_result.stops && layout_result.placements[k].out_of_place)
            append_move(svg, k);
    }
    // A gap or an overlap may be one pixel wide: it goes over the outlines.
    std::size_t gaps = std::min(layout_result.uncovered.size(), max_drawn_areas);
    for (std::size_t n = 0; n < gaps; n++)
        append_area(svg, "gap", layout_result.uncovered[n]);
    std::size_t overlaps = std::min(layout_result.overlaps.size(), max_drawn_areas);
    for (std::size_t n = 0; n < overlaps; n++)
        append_area(svg, "overlap", layout_result.overlaps[n].area);
    if (shows_table())
        append_rectangle(svg, "table", 0, -double(layout_result.picture_top),
                         double(layout_result.table_width), double(layout_result.table_height));
    append_key(svg, lines, bounds.left, key_top);
    svg += "</svg>\n";
    return svg;
}

std::string make_overlay_text(const char *file_name, const char *picture_file,
                              const char *drawn_file)
{
    return make_overlay(file_name, picture_file, drawn_file);
}

void write_overlay(const char *file_name, const char *picture_file)
{
    write_output_file(file_name, make_overlay(file_name, picture_file, nullptr),
                      exit_check_unusable);
}
