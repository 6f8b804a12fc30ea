// SPDX-License-Identifier: MIT
// The rewrite behind -w. Every pixel of the picture gets an owner: the first
// listed slice that holds it, or none (a filler slice without a link). The
// picture is cut into bands at every top and bottom edge, each band into
// segments at every change of owner; bands cut alike are joined again. Then
// the table's own traps are removed by moving cuts: a segment 1 or 2 px wide
// that is not the last of its band, and cuts of two bands one column apart.
// Every move is the one that hands over the fewest pixels, preferring pixels
// that keep their link, then pixels that had none.
#include "check/rewrite.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check/layout_model.h"
#include "check/link_markup.h"
#include "common/tables.h"
#include "output/display_text.h"
#include "output/output_file.h"
#include "slicepage/slice_comments.h"
#include "slicepage/slice_reader.h"

namespace
{

// A run of columns in a band with one owner: a slice index, or -1 for none.
struct segment {
    std::int32_t x1, x2;
    int owner;
};

struct band {
    std::int32_t y1, y2;
    std::vector<segment> segments;
};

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

// The traps left in the bands: every segment 1 or 2 px wide that is not the
// last of its band, and every pair of cut columns one apart (a cut at column
// c lies between columns c - 1 and c). cuts_at counts the bands cut at each
// column.
static long count_traps(const std::vector<int> &cuts_at, long narrow)
{
    long close = 0;
    for (std::size_t c = 0; c + 1 < cuts_at.size(); c++)
        close += cuts_at[c] > 0 && cuts_at[c + 1] > 0;
    return narrow + close;
}

static long count_narrow(const band &b)
{
    long narrow = 0;
    for (std::size_t s = 0; s + 1 < b.segments.size(); s++)
        narrow += width_of(b.segments[s]) < 3;
    return narrow;
}

static void count_cuts(const band &b, std::vector<int> &cuts_at, int step)
{
    for (std::size_t s = 1; s < b.segments.size(); s++)
        cuts_at[static_cast<std::size_t>(b.segments[s].x1)] += step;
}

// Moves the cut between segments left and left + 1 to column to, drops a
// segment that this empties and joins neighbours of one owner.
static void shift_cut(band &b, std::size_t left, std::int32_t to)
{
    b.segments[left].x2 = to - 1;
    b.segments[left + 1].x1 = to;
    std::vector<segment> kept;
    for (const segment &s : b.segments) {
        if (s.x1 > s.x2)
            continue;
        if (!kept.empty() && kept.back().owner == s.owner)
            kept.back().x2 = s.x2;
        else
            kept.push_back(s);
    }
    b.segments.swap(kept);
}

// One way to move a cut, and what it costs the page.
struct cut_move {
    std::size_t band_index;
    std::size_t left;    // the cut lies between segments left and left + 1
    std::int32_t to;     // the column it moves to
    int rank;            // 0 no link changes hands, 1 only pixels without a link do,
                         // 2 a link loses pixels, 3 a link loses all it had in the band
    std::int64_t pixels; // pixels that change hands
    long traps;          // traps left after the move
};

static cut_move weigh_move(std::size_t band_index, std::size_t left, std::int32_t to,
                           std::vector<int> &cuts_at, long narrow)
{
    const band &b = bands[band_index];
    const segment &l = b.segments[left], &r = b.segments[left + 1];
    std::int32_t from = r.x1;
    // Moving right takes columns from r to l; moving left, from l to r.
    const segment &loser = to > from ? r : l;
    const segment &gainer = to > from ? l : r;
    cut_move m{band_index, left, to, 2, 0, 0};
    m.pixels = std::int64_t{to > from ? to - from : from - to} * (b.y2 - b.y1 + 1);
    bool vanishes = to > from ? to > r.x2 : to <= l.x1;
    if (std::strcmp(owner_link(loser.owner), owner_link(gainer.owner)) == 0)
        m.rank = 0;
    else if (owner_link(loser.owner)[0] == '\0')
        m.rank = 1;
    else if (vanishes)
        m.rank = 3;
    band moved = b;
    shift_cut(moved, left, to);
    count_cuts(b, cuts_at, -1);
    count_cuts(moved, cuts_at, 1);
    m.traps = count_traps(cuts_at, narrow - count_narrow(b) + count_narrow(moved));
    count_cuts(moved, cuts_at, -1);
    count_cuts(b, cuts_at, 1);
    return m;
}

static bool better_move(const cut_move &a, const cut_move &b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (a.traps != b.traps)
        return a.traps < b.traps;
    return a.pixels < b.pixels;
}

static std::string span_columns(std::int32_t x1, std::int32_t x2, std::int32_t y1,
                                std::int32_t y2)
{
    return area_text({x1, y1, x2, y2});
}

// Carries out a move and reports it, with the pixels that change hands.
static void make_move(const cut_move &m, const char *why)
{
    band &b = bands[m.band_index];
    const segment &l = b.segments[m.left], &r = b.segments[m.left + 1];
    std::int32_t from = r.x1;
    int loser = m.to > from ? r.owner : l.owner;
    int gainer = m.to > from ? l.owner : r.owner;
    std::string handed = m.to > from ? span_columns(from, m.to - 1, b.y1, b.y2)
                                     : span_columns(m.to, from - 1, b.y1, b.y2);
    std::string text = span_rows(b) + ": the cut at column " + std::to_string(from) +
                       " moved to column " + std::to_string(m.to) + " (" + why + "): " + handed +
                       " (" + std::to_string(m.pixels) + " px) go from " + owner_text(loser) +
                       " to " + owner_text(gainer);
    if (std::strcmp(owner_link(loser), owner_link(gainer)) != 0)
        text += ", whose link differs";
    note_change(text);
    moves_made++;
    shift_cut(b, m.left, m.to);
}

// The cuts that a trap involves, as (band, left segment) pairs, and why.
static bool find_trap(const std::vector<int> &cuts_at,
                      std::vector<std::pair<std::size_t, std::size_t>> &cuts, const char *&why)
{
    cuts.clear();
    for (std::size_t bi = 0; bi < bands.size(); bi++) {
        const band &b = bands[bi];
        for (std::size_t s = 0; s + 1 < b.segments.size(); s++) {
            std::int32_t w = width_of(b.segments[s]);
            if (w >= 3)
                continue;
            why = w == 1 ? "a 1 px slice that is not the last of its band"
                         : "a 2 px slice that is not the last of its band";
            if (s > 0)
                cuts.push_back({bi, s - 1});
            cuts.push_back({bi, s});
            return true;
        }
    }
    for (std::size_t c = 0; c + 1 < cuts_at.size(); c++) {
        if (cuts_at[c] == 0 || cuts_at[c + 1] == 0)
            continue;
        why = "cuts of two bands one column apart";
        for (std::size_t bi = 0; bi < bands.size(); bi++) {
            const band &b = bands[bi];
            for (std::size_t s = 1; s < b.segments.size(); s++)
                if (b.segments[s].x1 == static_cast<std::int32_t>(c) ||
                    b.segments[s].x1 == static_cast<std::int32_t>(c + 1))
                    cuts.push_back({bi, s - 1});
        }
        return true;
    }
    return false;
}

// Mends the traps one at a time. Each move is the best of the nearby moves
// of the trap's cuts that leave fewer traps than before, so the count of traps
// falls with every move and the mending ends. Returns false when a trap has
// no such move.
static bool mend_traps()
{
    // A cut moves at most this far: enough to clear a 2 px slice beside a
    // cut of another band, and near enough that the author still sees the cut.
    constexpr std::int32_t reach = 4;
    std::vector<int> cuts_at(static_cast<std::size_t>(source_picture.width) + 1, 0);
    long narrow = 0;
    for (const band &b : bands) {
        count_cuts(b, cuts_at, 1);
        narrow += count_narrow(b);
    }
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    const char *why = "";
    while (find_trap(cuts_at, cuts, why)) {
        long traps = count_traps(cuts_at, narrow);
        bool found = false;
        cut_move best{};
        for (const auto &cut : cuts) {
            const band &b = bands[cut.first];
            const segment &l = b.segments[cut.second], &r = b.segments[cut.second + 1];
            for (std::int32_t to = std::max(l.x1, r.x1 - reach);
                 to <= std::min(r.x2 + 1, r.x1 + reach); to++) {
                if (to == r.x1)
                    continue;
                cut_move m = weigh_move(cut.first, cut.second, to, cuts_at, narrow);
                if (m.traps < traps && (!found || better_move(m, best))) {
                    best = m;
                    found = true;
                }
            }
        }
        if (!found)
            return false;
        band &b = bands[best.band_index];
        count_cuts(b, cuts_at, -1);
        narrow -= count_narrow(b);
        make_move(best, why);
        count_cuts(b, cuts_at, 1);
        narrow += count_narrow(b);
    }
    return true;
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

// The fixed file's text: a comment on where it came from, then each slice
// after a comment naming the line it came from.
static bool make_fixed_text(const char *slice_file, const char *picture_file, std::size_t &count,
                            std::string &text, std::string &why)
{
    count = count_segments();
    std::vector<int> pieces(inputs.size(), 0);
    text = written_by_comment(slice_file, picture_file,
                              " (" + std::to_string(source_picture.width) + " x " +
                                  std::to_string(source_picture.height) + " pixels): " +
                                  std::to_string(count) + " slices in " +
                                  std::to_string(bands.size()) + " bands, each band left to right.");
    for (const band &b : bands) {
        for (const segment &s : b.segments) {
            if (s.owner < 0)
                text += "# fills pixels that no slice holds\n";
            else
                text += "# from line " + std::to_string(slice_table.line_numbers[s.owner]) + "\n";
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

    // Mending never adds a slice and seldom takes many away: a file far past
    // the limit is refused before the search.
    std::size_t count = count_segments();
    if (count > 2 * static_cast<std::size_t>(max_slices)) {
        why = too_many(count);
        return false;
    }
    if (!mend_traps()) {
        why = "no small move of its cuts avoids the table's traps";
        return false;
    }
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
