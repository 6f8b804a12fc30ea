// SPDX-License-Identifier: MIT
// The rewrite behind -w. Every pixel of the picture gets an owner: the first
// listed slice that holds it, or none (a filler slice without a link). The
// picture is cut into bands at every top and bottom edge, each band into
// segments at every change of owner; bands cut alike are joined again. Then
// the cut search (check/cut_search.h) cuts the bands anew so that the table
// keeps its rules, keeping every link it can, then as many pixels' links and
// owners as it can; what it changes is reported, a link lost first.
#include "check/rewrite.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "check/cut_search.h"
#include "check/diagnosis.h"
#include "check/layout_model.h"
#include "check/link_markup.h"
#include "check/slice_file_scan.h"
#include "common/tables.h"
#include "output/display_text.h"
#include "output/output_file.h"
#include "slicepage/slice_comments.h"
#include "slicepage/slice_reader.h"

namespace
{

using segment = cut_segment;
using band = cut_band;

// The input as the rewrite reads it: each slice inside the picture, or left out.
struct input_slice {
    pixel_area area;
    bool kept;
};

} // namespace

static std::vector<input_slice> inputs;
static std::vector<band> bands;
static std::vector<std::string> changes;
static int moves_made;

// Who may be named in a change: "line 7, slice 5 (news.html)".
static std::string owner_text(int owner)
{
    if (owner < 0)
        return "a filler slice (no link)";
    const char *link = slice_table.records[owner].link;
    return slice_name(owner) +
           (link[0] ? " (link \"" + display_text(link) + "\")" : std::string(" (no link)"));
}

static const char *owner_link(int owner)
{
    return owner < 0 ? "" : slice_table.records[owner].link;
}

static void note_change(const std::string &text)
{
    changes.push_back(text);
}

// Keeps each given rectangle inside the picture, reporting every number that
// changes, and leaves out the ones that hold no pixel.
static void take_inputs()
{
    static const char *names[4] = {"X1", "Y1", "X2", "Y2"};
    inputs.assign(static_cast<std::size_t>(slice_table.count), input_slice{});
    for (int k = 0; k < slice_table.count; k++) {
        const given_coordinates &g = slice_table.given[k];
        std::int32_t given[4] = {g.x1, g.y1, g.x2, g.y2};
        std::int32_t limits[4] = {source_picture.width - 1, source_picture.height - 1,
                                  source_picture.width - 1, source_picture.height - 1};
        std::int32_t kept[4];
        std::string prefix = owner_text(k) + ": ";
        for (int n = 0; n < 4; n++) {
            kept[n] = std::clamp(given[n], 0, limits[n]);
            if (kept[n] != given[n])
                note_change(prefix + names[n] + " " + std::to_string(given[n]) + " lies " +
                            (given[n] < 0 ? "before" : "beyond") + " the picture: made " +
                            std::to_string(kept[n]));
        }
        input_slice &in = inputs[static_cast<std::size_t>(k)];
        in.area = {kept[0], kept[1], kept[2], kept[3]};
        in.kept = kept[0] <= kept[2] && kept[1] <= kept[3];
        if (!in.kept)
            note_change(prefix + (kept[0] > kept[2] ? "its right edge lies left of its left edge"
                                                    : "its bottom edge lies above its top edge") +
                        ": it holds no pixel and is left out");
    }
    if (std::string why = row_clamp_note(); !why.empty())
        note_change(why);
}

static std::size_t edge_index(const std::vector<std::int32_t> &edges, std::int32_t v)
{
    return static_cast<std::size_t>(std::lower_bound(edges.begin(), edges.end(), v) - edges.begin());
}

// The union-find step that skips cells already owned: next[i] is the first
// cell at or after i that may still be free.
static std::size_t next_free(std::vector<std::size_t> &next, std::size_t i)
{
    while (next[i] != i) {
        next[i] = next[next[i]];
        i = next[i];
    }
    return i;
}

// Gives every cell of the grid cut at all slice edges its first listed owner,
// and reports the overlaps and the gaps.
static void own_cells(std::vector<std::int32_t> &xs, std::vector<std::int32_t> &ys,
                      std::vector<int> &owner)
{
    xs = {0, source_picture.width};
    ys = {0, source_picture.height};
    for (const input_slice &in : inputs) {
        if (!in.kept)
            continue;
        xs.push_back(in.area.x1);
        xs.push_back(in.area.x2 + 1);
        ys.push_back(in.area.y1);
        ys.push_back(in.area.y2 + 1);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::size_t nx = xs.size() - 1, ny = ys.size() - 1;
    owner.assign(nx * ny, -1);
    std::vector<std::vector<std::size_t>> next(ny);
    for (auto &row : next) {
        row.resize(nx + 1);
        for (std::size_t i = 0; i <= nx; i++)
            row[i] = i;
    }
    std::vector<bool> owns_any(inputs.size(), false);
    for (std::size_t k = 0; k < inputs.size(); k++) {
        if (!inputs[k].kept)
            continue;
        const pixel_area &a = inputs[k].area;
        std::size_t i1 = edge_index(xs, a.x1), i2 = edge_index(xs, a.x2 + 1);
        std::size_t j1 = edge_index(ys, a.y1), j2 = edge_index(ys, a.y2 + 1);
        for (std::size_t j = j1; j < j2; j++) {
            for (std::size_t i = next_free(next[j], i1); i < i2; i = next_free(next[j], i + 1)) {
                owner[j * nx + i] = static_cast<int>(k);
                owns_any[k] = true;
                next[j][i] = i + 1;
            }
        }
    }

    // Overlaps, each pair once: the pixels stay with the slice listed first.
    std::size_t reported = 0, more = 0;
    for (std::size_t b = 0; b < inputs.size(); b++) {
        if (!inputs[b].kept)
            continue;
        for (std::size_t a = 0; a < b; a++) {
            if (!inputs[a].kept)
                continue;
            const pixel_area &p = inputs[a].area, &q = inputs[b].area;
            pixel_area both{std::max(p.x1, q.x1), std::max(p.y1, q.y1), std::min(p.x2, q.x2),
                            std::min(p.y2, q.y2)};
            if (both.x1 > both.x2 || both.y1 > both.y2)
                continue;
            if (reported++ < 20)
                note_change(owner_text(static_cast<int>(b)) + ": " + area_text(both) +
                            " also lie in " + owner_text(static_cast<int>(a)) +
                            ", listed first, and stay with it");
            else
                more++;
        }
        if (!owns_any[b])
            note_change(owner_text(static_cast<int>(b)) +
                        ": all its pixels lie in slices listed before it: it is left out");
    }
    if (more > 0)
        note_change("and " + count_text(more, "more overlap", "more overlaps") +
                    ", settled the same way");
}

static bool cut_alike(const band &a, const band &b)
{
    if (a.segments.size() != b.segments.size())
        return false;
    for (std::size_t s = 0; s < a.segments.size(); s++) {
        if (a.segments[s].x1 != b.segments[s].x1 || a.segments[s].owner != b.segments[s].owner)
            return false;
    }
    return true;
}

// Joins each band to the one above it when both are cut alike.
static void join_bands()
{
    std::vector<band> joined;
    for (band &b : bands) {
        if (!joined.empty() && cut_alike(joined.back(), b))
            joined.back().y2 = b.y2;
        else
            joined.push_back(b);
    }
    bands.swap(joined);
}

// One band per row of the grid, one segment per run of cells with one owner;
// the gaps, reported as the rectangles of the filler slices.
static void make_bands(const std::vector<std::int32_t> &xs, const std::vector<std::int32_t> &ys,
                       const std::vector<int> &owner)
{
    std::size_t nx = xs.size() - 1;
    bands.clear();
    for (std::size_t j = 0; j + 1 < ys.size(); j++) {
        band b{ys[j], ys[j + 1] - 1, {}};
        for (std::size_t i = 0; i < nx; i++) {
            int o = owner[j * nx + i];
            if (!b.segments.empty() && b.segments.back().owner == o)
                b.segments.back().x2 = xs[i + 1] - 1;
            else
                b.segments.push_back({xs[i], xs[i + 1] - 1, o});
        }
        bands.push_back(b);
    }
    join_bands();
    std::size_t gaps = 0;
    for (const band &b : bands) {
        for (const segment &s : b.segments) {
            if (s.owner >= 0)
                continue;
            if (gaps++ < 20)
                note_change(area_text({s.x1, b.y1, s.x2, b.y2}) +
                            ": in no slice: filled by a slice with no link");
        }
    }
    if (gaps > 20)
        note_change("and " + count_text(gaps - 20, "more filler slice", "more filler slices"));
}

static std::string span_rows(const band &b)
{
    return span_text("row", "rows", b.y1, b.y2);
}

static std::int32_t width_of(const segment &s)
{
    return s.x2 - s.x1 + 1;
}

static std::vector<std::string> owner_links()
{
    std::vector<std::string> links;
    for (int k = 0; k < slice_table.count; k++)
        links.push_back(slice_table.records[k].link);
    return links;
}

// The input's slice of band b that holds column x.
static const segment &input_segment(const band &b, std::int32_t x)
{
    std::size_t s = 0;
    while (s + 1 < b.segments.size() && b.segments[s + 1].x1 <= x)
        s++;
    return b.segments[s];
}

// Why the search moved the author's cut at column c of band b: one of the
// slices beside it is too narrow, or another band cuts one column away.
static std::string move_reason(std::size_t b, std::int32_t c)
{
    const band &in = bands[b];
    for (std::size_t s = 0; s + 1 < in.segments.size(); s++) {
        const segment &g = in.segments[s];
        if ((g.x2 + 1 == c || g.x1 == c) && width_of(g) < 3)
            return width_of(g) == 1 ? " (a 1 px slice that is not the last of its band)"
                                    : " (a 2 px slice that is not the last of its band)";
    }
    for (std::size_t other = 0; other < bands.size(); other++) {
        if (other == b)
            continue;
        for (const segment &g : bands[other].segments)
            if (g.x1 > 0 && (g.x1 == c - 1 || g.x1 == c + 1))
                return " (cuts of two bands one column apart)";
    }
    return "";
}

// Reports every run of columns of a band that changes owner, as a cut moved
// when it is one: "rows 0-9: the cut at column 10 moved to column 12 (why):
// columns 10-11, rows 0-9 (20 px) go from ... to ...".
static void report_moves(const std::vector<band> &found)
{
    for (std::size_t b = 0; b < bands.size(); b++) {
        const band &in = bands[b], &out = found[b];
        for (const segment &o : out.segments) {
            std::int32_t x = o.x1;
            while (x <= o.x2) {
                const segment &i = input_segment(in, x);
                std::int32_t end = std::min(i.x2, o.x2);
                if (i.owner == o.owner) {
                    x = end + 1;
                    continue;
                }
                // The author's cut at x moved right, or the one after end moved left.
                std::string cut;
                if (i.x1 == x && o.x1 < x)
                    cut = "the cut at column " + std::to_string(x) + " moved to column " +
                          std::to_string(end + 1) + move_reason(b, x) + ": ";
                else if (i.x2 == end && o.x2 > end)
                    cut = "the cut at column " + std::to_string(end + 1) + " moved to column " +
                          std::to_string(x) + move_reason(b, end + 1) + ": ";
                std::int64_t pixels = std::int64_t{end - x + 1} * (in.y2 - in.y1 + 1);
                std::string text = span_rows(in) + ": " + cut + area_text({x, in.y1, end, in.y2}) +
                                   " (" + std::to_string(pixels) + " px) go from " +
                                   owner_text(i.owner) + " to " + owner_text(o.owner);
                if (std::strcmp(owner_link(i.owner), owner_link(o.owner)) != 0)
                    text += ", whose link differs";
                note_change(text);
                moves_made++;
                x = end + 1;
            }
        }
    }
}

// Reports, before every other change, each linked slice whose link the
// found bands no longer hold anywhere.
static void report_lost_links(const std::vector<band> &found)
{
    std::vector<std::string> kept;
    for (const band &b : found)
        for (const segment &s : b.segments)
            kept.push_back(owner_link(s.owner));
    std::sort(kept.begin(), kept.end());
    std::vector<bool> had(inputs.size(), false);
    for (const band &b : bands)
        for (const segment &s : b.segments)
            if (s.owner >= 0)
                had[static_cast<std::size_t>(s.owner)] = true;
    std::vector<std::string> lost;
    for (std::size_t k = 0; k < inputs.size(); k++) {
        const char *link = owner_link(static_cast<int>(k));
        if (had[k] && link[0] && !std::binary_search(kept.begin(), kept.end(), std::string(link)))
            lost.push_back(owner_text(static_cast<int>(k)) +
                           ": gone from the page: every file that joins up gives all its "
                           "pixels to other slices");
    }
    changes.insert(changes.begin(), lost.begin(), lost.end());
}

// Cuts the bands anew by the search, and reports what that changes.
static void mend_bands()
{
    std::vector<band> found = search_cuts(bands, source_picture.width, owner_links());
    report_moves(found);
    report_lost_links(found);
    bands.swap(found);
}

// How many slices the bands hold now.
static std::size_t count_segments()
{
    std::size_t count = 0;
    for (const band &b : bands)
        count += b.segments.size();
    return count;
}

static std::string too_many(std::size_t count)
{
    return "a file that joins up needs " + std::to_string(count) + " slices, more than the " +
           std::to_string(max_slices) + " that mosaro reads";
}

// The #alt and #name lines that the slice had, for its piece-th piece: each
// piece keeps the text alternative, and the pieces after the first are
// named NAME-2, NAME-3 and so on, as file names must differ.
static std::string comment_lines(int owner, int piece)
{
    if (!keep_slice_comments)
        return "";
    const slice_comment_record &comments = slice_comments[static_cast<std::size_t>(owner)];
    std::string lines;
    if (comments.has_alt)
        lines += "#alt " + comments.alt + "\n";
    if (comments.has_name)
        lines += "#name " + comments.name + (piece > 1 ? "-" + std::to_string(piece) : "") + "\n";
    return lines;
}

// "# Written by mosaro-check from SLICES for PICTURE" and then tail, as one
// line that the reader takes whole: the names shown as display_text shows
// them, cut when both would not fit.
static std::string written_by_comment(const char *slice_file, const char *picture_file,
                                      const std::string &tail)
{
    std::string head = "# Written by mosaro-check from ", middle = " for ";
    std::size_t fixed = head.size() + middle.size() + tail.size() + 1;
    std::size_t room = static_cast<std::size_t>(max_line_length) > fixed
                           ? static_cast<std::size_t>(max_line_length) - fixed
                           : 0;
    std::string from = display_text(slice_file), of = display_text(picture_file);
    if (from.size() + of.size() > room) {
        std::size_t half = room / 2;
        if (from.size() <= half)
            of = display_text_cut(picture_file, room - from.size());
        else if (of.size() <= half)
            from = display_text_cut(slice_file, room - of.size());
        else {
            from = display_text_cut(slice_file, half);
            of = display_text_cut(picture_file, room - half);
        }
    }
    return head + from + middle + of + tail + "\n";
}

// Whether a comment line is an #alt or #name line, which the reader keeps
// with its slice and the written file gives every piece of it.
static bool is_slice_keyword(const std::string &line)
{
    for (const char *keyword : {"#alt", "#name"}) {
        std::size_t length = std::strlen(keyword);
        if (line.compare(0, length, keyword) == 0 &&
            (line.size() == length || std::strchr(" \t\r\n", line[length])))
            return true;
    }
    return false;
}

// The author's comment lines of the slice file, as the reader splits its
// lines, each with the number of its line; #alt and #name lines are not
// among them. Only a regular file is read again (a pipe has been read to its
// end, and a FIFO would wait for a writer).
static std::vector<std::pair<std::int64_t, std::string>>
read_author_comments(const char *slice_file)
{
    std::vector<std::pair<std::int64_t, std::string>> comments;
    struct stat st;
    if (stat(slice_file, &st) != 0 || !S_ISREG(st.st_mode))
        return comments;
    std::FILE *file = std::fopen(slice_file, "r");
    if (!file)
        return comments;
    std::string line;
    std::int64_t number = 1;
    for (;;) {
        int c = getc_unlocked(file);
        if (c != EOF)
            line += static_cast<char>(c);
        bool ends =
            c == EOF || c == '\n' || line.size() == static_cast<std::size_t>(max_line_length);
        if (!ends)
            continue;
        if (line.empty())
            break;
        if (line[0] == '#' && !is_slice_keyword(line)) {
            if (line.back() == '\n')
                line.pop_back();
            comments.push_back({number, line});
        }
        line.clear();
        number++;
        if (c == EOF)
            break;
    }
    std::fclose(file);
    return comments;
}

// The author's comments by the slice whose line each preceded, in the order
// written: a slice that the file no longer holds hands its comments on to the
// next one listed, and the last entry holds those after the last slice.
static std::vector<std::vector<std::string>> place_author_comments(const char *slice_file)
{
    std::size_t count = inputs.size();
    std::vector<std::vector<std::string>> notes(count + 1);
    std::vector<bool> present(count, false);
    for (const band &b : bands)
        for (const segment &s : b.segments)
            if (s.owner >= 0)
                present[static_cast<std::size_t>(s.owner)] = true;
    std::size_t k = 0;
    for (const auto &comment : read_author_comments(slice_file)) {
        while (k < count && slice_table.line_numbers[k] < comment.first)
            k++;
        std::size_t to = k;
        while (to < count && !present[to])
            to++;
        notes[to].push_back(comment.second);
    }
    return notes;
}

// The fixed file's text: a comment on where it came from, then each slice
// after the author's comments that preceded it and a comment naming the line
// it came from.
static bool make_fixed_text(const char *slice_file, const char *picture_file, std::size_t &count,
                            std::string &text, std::string &why)
{
    count = count_segments();
    std::vector<int> pieces(inputs.size(), 0);
    text = written_by_comment(slice_file, picture_file,
                              " (" + std::to_string(source_picture.width) + " x " +
                                  std::to_string(source_picture.height) +
                                  " pixels): " + count_text(count, "slice", "slices") + " in " +
                                  count_text(bands.size(), "band", "bands") +
                                  ", each band left to right.");
    std::vector<std::vector<std::string>> notes = place_author_comments(slice_file);
    for (const band &b : bands) {
        for (const segment &s : b.segments) {
            if (s.owner >= 0) {
                for (const std::string &note : notes[static_cast<std::size_t>(s.owner)])
                    text += note + "\n";
                notes[static_cast<std::size_t>(s.owner)].clear();
            }
            if (s.owner < 0)
                text += "# fills pixels that no slice holds\n";
            else
                text += "# from line " +
                        std::to_string(file_line_number(slice_table.line_numbers[s.owner])) + "\n";
            if (s.owner >= 0)
                text += comment_lines(s.owner, ++pieces[static_cast<std::size_t>(s.owner)]);
            std::string line = std::to_string(s.x1) + " " + std::to_string(b.y1) + " " +
                               std::to_string(s.x2) + " " + std::to_string(b.y2);
            std::string link_change;
            if (owner_link(s.owner)[0] != '\0')
                line += " " + link_for_page(s.owner, link_change);
            if (line.size() + 1 > static_cast<std::size_t>(max_line_length)) {
                why = "the slice from line " + std::to_string(slice_table.line_numbers[s.owner]) +
                      " makes a line longer than mosaro reads" +
                      (link_change.empty() ? "" : " once its link is written for the page");
                return false;
            }
            if (!link_change.empty() &&
                std::find(changes.begin(), changes.end(), link_change) == changes.end())
                note_change(link_change);
            text += line + "\n";
        }
    }
    for (const std::string &note : notes.back())
        text += note + "\n";
    return true;
}

// Reports the slices that the bands split, and a new order.
static void report_splits()
{
    std::vector<int> pieces(inputs.size(), 0);
    std::vector<int> order;
    for (const band &b : bands)
        for (const segment &s : b.segments)
            if (s.owner >= 0) {
                pieces[static_cast<std::size_t>(s.owner)]++;
                if (order.empty() || order.back() != s.owner)
                    order.push_back(s.owner);
            }
    for (std::size_t k = 0; k < inputs.size(); k++)
        if (pieces[k] > 1)
            note_change(owner_text(static_cast<int>(k)) + ": split into " +
                        std::to_string(pieces[k]) + " slices, one for each band it lies in");
    if (!std::is_sorted(order.begin(), order.end()))
        note_change("the slices are listed in band order: bands top to bottom, each left to right");
}

bool plan_fixed_slices(const char *slice_file, const char *picture_file, std::string &text,
                       std::string &why)
{
    changes.clear();
    moves_made = 0;
    take_inputs();
    std::vector<std::int32_t> xs, ys;
    std::vector<int> owner;
    own_cells(xs, ys, owner);
    make_bands(xs, ys, owner);

    // The search seldom takes many slices away: a file far past the limit is
    // refused before it.
    std::size_t count = count_segments();
    if (count > 2 * static_cast<std::size_t>(max_slices)) {
        why = too_many(count);
        return false;
    }
    mend_bands();
    join_bands();
    report_splits();
    if (!make_fixed_text(slice_file, picture_file, count, text, why))
        return false;
    if (count > static_cast<std::size_t>(max_slices)) {
        why = too_many(count);
        return false;
    }

    // The file must pass the same check as any other before it is written.
    std::FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    if (!stream)
        out_of_memory();
    read_slice_stream(stream, slice_file);
    std::fclose(stream);
    check_layout();
    if (!layout_result.joins) {
        why = "the rewritten slices would not join up either (" + layout_result.verdict + ")";
        return false;
    }
    changes.push_back(count_text(count, "slice", "slices") + " in " +
                      count_text(bands.size(), "band", "bands") + ", " +
                      count_text(static_cast<std::size_t>(moves_made), "cut", "cuts") +
                      " moved: joins up");
    return true;
}

std::string plan_fixed_slice_file(const char *file_name, const char *slice_file,
                                  const char *picture_file)
{
    std::string text, why;
    if (!plan_fixed_slices(slice_file, picture_file, text, why))
        fatal(exit_check_unusable, "mosaro-check: %s not written: %s\n",
              display_text(file_name).c_str(), why.c_str());
    return text;
}

int write_fixed_slice_file(const char *file_name, const std::string &text)
{
    write_output_file(file_name, text, exit_check_unusable);
    // The last change is the summary of the file written.
    for (std::size_t c = 0; c + 1 < changes.size(); c++)
        std::printf("%s\n", changes[c].c_str());
    std::printf("wrote %s: %s\n", display_text(file_name).c_str(), changes.back().c_str());
    return exit_check_joins;
}

const std::vector<std::string> &list_fixed_changes()
{
    return changes;
}
