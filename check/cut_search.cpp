// SPDX-License-Identifier: MIT
// The cut search: a walk over the picture's columns, left to right, that
// carries every band's open slice at once. At each column each band either
// goes on with its open slice or, when that slice is 3 px wide already and no
// band cut at the column before, starts a new one; the walk keeps the best of
// the ways that reach the same state. Because every band is walked at once,
// a cut shared by several bands moves in all of them together, and two cuts
// one column apart can never both be taken.
//
// Fine points: a band is walked column by column only near its own cuts
// (reach columns either side); elsewhere its slice stays the author's. The
// number of states kept at each step is bounded; on the small pictures of
// the tests the bound is never reached and the walk is exhaustive. Links lost
// come first in the order, but a state cannot know whether a link it has not
// kept yet will be kept further right, so the walk tracks, as bits, only the
// links that an earlier walk lost, and walks again until no new link is lost.
#include "check/cut_search.h"

#include <algorithm>
#include <unordered_map>

namespace
{

// A band's open slice in a state: its owner and how wide it is so far
// (at most 3: wider makes no difference to the rules). owner is no_owner
// before the band's first column.
constexpr int no_owner = -2;

struct open_slice {
    int owner;
    int width;
};

struct search_state {
    std::vector<open_slice> open; // one per band walked at this column, in band order
    bool cut_before, cut_here;    // a cut at the column before, at this column
    std::uint64_t kept;           // the tracked links kept so far, as bits
    cut_cost cost;                // links_lost holds minus the tracked links kept
    int last_event;
};

// A slice started: the events of a state form a chain back to the start.
struct cut_event {
    int parent;
    int band;
    std::int32_t x;
    int owner;
};

// Where a band is walked: runs of columns near its cuts.
struct column_run {
    std::int32_t first, last;
};

struct search_input {
    const std::vector<cut_band> *bands;
    const std::vector<std::string> *links;
    std::int32_t width;
    std::int32_t reach;
    std::size_t state_limit;
    std::vector<std::uint64_t> owner_bit; // by owner + 1
};

} // namespace

bool better_cost(const cut_cost &a, const cut_cost &b)
{
    if (a.links_lost != b.links_lost)
        return a.links_lost < b.links_lost;
    if (a.changed != b.changed)
        return a.changed < b.changed;
    if (a.moved != b.moved)
        return a.moved < b.moved;
    if (a.slices != b.slices)
        return a.slices < b.slices;
    return a.unlinked < b.unlinked;
}

static const std::string &link_of(const std::vector<std::string> &links, int owner)
{
    static const std::string none;
    return owner < 0 ? none : links[static_cast<std::size_t>(owner)];
}

static std::int64_t height_of(const cut_band &b)
{
    return std::int64_t{b.y2} - b.y1 + 1;
}

// The index of the segment of b that holds column x.
static std::size_t segment_at(const cut_band &b, std::int32_t x)
{
    auto after = std::upper_bound(b.segments.begin(), b.segments.end(), x,
                                  [](std::int32_t v, const cut_segment &s) { return v < s.x1; });
    return static_cast<std::size_t>(after - b.segments.begin()) - 1;
}

static int owner_at(const cut_band &b, std::int32_t x)
{
    return b.segments[segment_at(b, x)].owner;
}

// What one column of a band costs when owner holds it instead of the input's.
static void add_column_cost(cut_cost &cost, std::int64_t height, int owner, int input_owner,
                            const std::vector<std::string> &links)
{
    if (owner == input_owner)
        return;
    cost.moved += height;
    const std::string &had = link_of(links, input_owner);
    if (link_of(links, owner) != had) {
        cost.changed += height;
        if (!had.empty())
            cost.unlinked += height;
    }
}

cut_cost weigh_cuts(const std::vector<cut_band> &input, const std::vector<cut_band> &output,
                    const std::vector<std::string> &links)
{
    cut_cost cost{0, 0, 0, 0, 0};
    std::vector<std::string> had, kept;
    for (std::size_t b = 0; b < input.size(); b++) {
        for (const cut_segment &s : input[b].segments)
            if (!link_of(links, s.owner).empty())
                had.push_back(link_of(links, s.owner));
        for (const cut_segment &s : output[b].segments) {
            cost.slices++;
            if (!link_of(links, s.owner).empty())
                kept.push_back(link_of(links, s.owner));
            for (std::int32_t x = s.x1; x <= s.x2; x++)
                add_column_cost(cost, height_of(input[b]), s.owner, owner_at(input[b], x), links);
        }
    }
    std::sort(had.begin(), had.end());
    had.erase(std::unique(had.begin(), had.end()), had.end());
    std::sort(kept.begin(), kept.end());
    for (const std::string &link : had)
        cost.links_lost += !std::binary_search(kept.begin(), kept.end(), link);
    return cost;
}

bool keeps_table_rules(const std::vector<cut_band> &bands, std::int32_t width)
{
    std::vector<bool> cut(static_cast<std::size_t>(width) + 1, false);
    for (const cut_band &b : bands) {
        if (b.segments.empty() || b.segments.front().x1 != 0 || b.segments.back().x2 != width - 1)
            return false;
        for (std::size_t s = 0; s < b.segments.size(); s++) {
            const cut_segment &g = b.segments[s];
            if (g.x2 < g.x1 || (s > 0 && g.x1 != b.segments[s - 1].x2 + 1))
                return false;
            if (s + 1 < b.segments.size() && g.x2 - g.x1 + 1 < 3)
                return false;
            if (s > 0)
                cut[static_cast<std::size_t>(g.x1)] = true;
        }
    }
    for (std::size_t c = 1; c + 1 < cut.size(); c++)
        if (cut[c] && cut[c + 1])
            return false;
    return true;
}

// The runs of columns where band b is walked: reach columns either side of
// each of its cuts, runs less than 3 columns apart made one, so that a band
// leaves a run with a slice at least 3 px wide by the time it comes back.
static std::vector<column_run> walked_runs(const cut_band &b, const search_input &in)
{
    std::vector<column_run> runs;
    for (std::size_t s = 1; s < b.segments.size(); s++) {
        std::int32_t e = b.segments[s].x1;
        column_run r{std::max(0, e - in.reach), std::min(in.width - 1, e + in.reach)};
        if (!runs.empty() && r.first <= runs.back().last + 3)
            runs.back().last = std::max(runs.back().last, r.last);
        else
            runs.push_back(r);
    }
    return runs;
}

// The owners a slice of band b that starts at column x may have: those of
// the input within reach of x. A slice may lie wholly beside its owner's
// pixels: a 1 px slice between two others keeps its link only by taking the
// columns of its neighbours.
static void window_owners(const cut_band &b, std::int32_t x, const search_input &in,
                          std::vector<int> &owners)
{
    owners.clear();
    std::int32_t first = std::max(0, x - in.reach), last = std::min(in.width - 1, x + in.reach);
    for (std::size_t s = segment_at(b, first); s < b.segments.size() && b.segments[s].x1 <= last;
         s++)
        if (std::find(owners.begin(), owners.end(), b.segments[s].owner) == owners.end())
            owners.push_back(b.segments[s].owner);
}

static std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 29);
}

static std::uint64_t state_key(const search_state &s)
{
    std::uint64_t h = mix(s.kept, (s.cut_before ? 1u : 0u) | (s.cut_here ? 2u : 0u));
    for (const open_slice &o : s.open)
        h = mix(h, (static_cast<std::uint64_t>(static_cast<std::uint32_t>(o.owner)) << 8) |
                       static_cast<std::uint64_t>(o.width));
    return h;
}

static bool better_state(const search_state &a, const search_state &b)
{
    return better_cost(a.cost, b.cost);
}

// Keeps the best state of each key, then the best limit of them; the order
// of equal states is the order they were made in. Each state carries every
// band being walked, so with many of them fewer states are kept: the work of
// a step stays within about state_budget open slices.
constexpr std::size_t state_budget = 6000;

static void keep_best(std::vector<search_state> &states, std::size_t limit)
{
    if (!states.empty() && !states[0].open.empty())
        limit = std::min(limit, std::max<std::size_t>(24, state_budget / states[0].open.size()));
    std::unordered_map<std::uint64_t, std::size_t> seen;
    seen.reserve(states.size() * 2);
    std::vector<search_state> kept;
    kept.reserve(states.size());
    for (search_state &s : states) {
        auto found = seen.emplace(state_key(s), kept.size());
        if (found.second)
            kept.push_back(std::move(s));
        else if (better_state(s, kept[found.first->second]))
            kept[found.first->second] = std::move(s);
    }
    if (kept.size() > limit) {
        std::stable_sort(kept.begin(), kept.end(), better_state);
        kept.resize(limit);
    }
    states.swap(kept);
}

// One step: band b (at index i of the open slices) takes column x in every
// state, going on with its slice or starting a new one.
static void walk_band(std::vector<search_state> &states, std::vector<cut_event> &events,
                      std::size_t b, std::size_t i, std::int32_t x, const search_input &in)
{
    const cut_band &band = (*in.bands)[b];
    std::int64_t height = height_of(band);
    int input_owner = owner_at(band, x);
    std::vector<int> owners;
    window_owners(band, x, in, owners);
    std::vector<search_state> next;
    next.reserve(states.size() * 2);
    for (const search_state &s : states) {
        const open_slice &o = s.open[i];
        if (o.owner != no_owner) {
            search_state t = s;
            t.open[i].width = std::min(o.width + 1, 3);
            add_column_cost(t.cost, height, o.owner, input_owner, *in.links);
            next.push_back(std::move(t));
        }
        bool may_cut = o.owner == no_owner || (o.width >= 3 && !s.cut_before);
        if (!may_cut)
            continue;
        for (int owner : owners) {
            if (owner == o.owner)
                continue;
            search_state t = s;
            t.open[i] = {owner, 1};
            if (o.owner != no_owner)
                t.cut_here = true;
            t.cost.slices++;
            std::uint64_t bit = in.owner_bit[static_cast<std::size_t>(owner + 1)];
            if (bit && !(t.kept & bit)) {
                t.kept |= bit;
                t.cost.links_lost--;
            }
            add_column_cost(t.cost, height, owner, input_owner, *in.links);
            events.push_back({s.last_event, static_cast<int>(b), x, owner});
            t.last_event = static_cast<int>(events.size()) - 1;
            next.push_back(std::move(t));
        }
    }
    states.swap(next);
    keep_best(states, in.state_limit);
}

// The walk itself. Returns false when no state reaches the right edge.
static bool walk_columns(const search_input &in, std::vector<cut_band> &result)
{
    const std::vector<cut_band> &bands = *in.bands;
    std::size_t band_count = bands.size();
    std::vector<std::vector<column_run>> runs(band_count);
    std::vector<std::size_t> next_run(band_count, 0);
    std::vector<std::int32_t> columns; // every column where some band is walked
    for (std::size_t b = 0; b < band_count; b++) {
        runs[b] = walked_runs(bands[b], in);
        for (const column_run &r : runs[b])
            for (std::int32_t x = r.first; x <= r.last; x++)
                columns.push_back(x);
    }
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());

    // Bands not walked at column 0 start with the author's slice there.
    search_state first{{}, false, false, 0, {0, 0, 0, 0, 0}, -1};
    for (std::size_t b = 0; b < band_count; b++) {
        bool walked = !runs[b].empty() && runs[b][0].first == 0;
        if (!walked) {
            first.cost.slices++;
            first.kept |= in.owner_bit[static_cast<std::size_t>(owner_at(bands[b], 0) + 1)];
        }
    }
    for (std::uint64_t k = first.kept; k; k &= k - 1)
        first.cost.links_lost--;
    std::vector<search_state> states{first};
    std::vector<cut_event> events;
    std::vector<std::size_t> walked; // bands walked now, in band order
    std::int32_t previous = -1;

    // A band leaves its run with a slice that goes on through columns where
    // it is not walked: that slice must be the author's there.
    auto leave_runs = [&](std::int32_t x) {
        std::vector<std::size_t> staying;
        for (std::size_t i = 0; i < walked.size(); i++) {
            std::size_t b = walked[i];
            const column_run &r = runs[b][next_run[b] - 1];
            if (r.last >= x) {
                staying.push_back(i);
                continue;
            }
            int owner = r.last + 1 < in.width ? owner_at(bands[b], r.last + 1) : no_owner;
            std::vector<search_state> kept;
            for (search_state &s : states)
                if (owner == no_owner || s.open[i].owner == owner)
                    kept.push_back(std::move(s));
            states.swap(kept);
        }
        if (staying.size() == walked.size())
            return;
        std::vector<std::size_t> now;
        for (std::size_t i : staying)
            now.push_back(walked[i]);
        for (search_state &s : states) {
            std::vector<open_slice> open;
            for (std::size_t i : staying)
                open.push_back(s.open[i]);
            s.open.swap(open);
        }
        walked.swap(now);
    };

    for (std::int32_t x : columns) {
        leave_runs(x);
        if (states.empty())
            return false;
        for (search_state &s : states) {
            s.cut_before = x == previous + 1 && s.cut_here;
            s.cut_here = false;
        }
        previous = x;
        // Bands whose run starts here join the walk with the author's slice
        // so far, or with none at column 0.
        bool joined = false;
        for (std::size_t b = 0; b < band_count; b++) {
            if (next_run[b] >= runs[b].size() || runs[b][next_run[b]].first != x)
                continue;
            next_run[b]++;
            joined = true;
            std::size_t at = static_cast<std::size_t>(
                std::lower_bound(walked.begin(), walked.end(), b) - walked.begin());
            walked.insert(walked.begin() + static_cast<std::ptrdiff_t>(at), b);
            open_slice o{no_owner, 0};
            if (x > 0) {
                o.owner = owner_at(bands[b], x - 1);
                o.width = next_run[b] == 1 ? std::min(x, 3) : 3;
            }
            std::uint64_t bit =
                o.owner == no_owner ? 0 : in.owner_bit[static_cast<std::size_t>(o.owner + 1)];
            for (search_state &s : states) {
                s.open.insert(s.open.begin() + static_cast<std::ptrdiff_t>(at), o);
                if (bit && !(s.kept & bit)) {
                    s.kept |= bit;
                    s.cost.links_lost--;
                }
            }
        }
        if (joined)
            keep_best(states, in.state_limit);
        for (std::size_t i = 0; i < walked.size(); i++)
            walk_band(states, events, walked[i], i, x, in);
        if (states.empty())
            return false;
    }
    leave_runs(in.width);
    if (states.empty())
        return false;

    const search_state *best = &states[0];
    for (const search_state &s : states)
        if (better_state(s, *best))
            best = &s;
    std::vector<std::vector<std::pair<std::int32_t, int>>> starts(band_count);
    for (int e = best->last_event; e >= 0; e = events[static_cast<std::size_t>(e)].parent) {
        const cut_event &ev = events[static_cast<std::size_t>(e)];
        starts[static_cast<std::size_t>(ev.band)].push_back({ev.x, ev.owner});
    }
    result.assign(band_count, cut_band{});
    for (std::size_t b = 0; b < band_count; b++) {
        std::vector<std::pair<std::int32_t, int>> &s = starts[b];
        std::reverse(s.begin(), s.end());
        if (s.empty() || s.front().first != 0)
            s.insert(s.begin(), {0, owner_at(bands[b], 0)});
        result[b].y1 = bands[b].y1;
        result[b].y2 = bands[b].y2;
        for (std::size_t k = 0; k < s.size(); k++) {
            std::int32_t end = k + 1 < s.size() ? s[k + 1].first - 1 : in.width - 1;
            result[b].segments.push_back({s[k].first, end, s[k].second});
        }
    }
    return true;
}

// The links of the input that the result has lost.
static std::vector<std::string> lost_links(const std::vector<cut_band> &input,
                                           const std::vector<cut_band> &result,
                                           const std::vector<std::string> &links)
{
    std::vector<std::string> had, kept, lost;
    for (const cut_band &b : input)
        for (const cut_segment &s : b.segments)
            had.push_back(link_of(links, s.owner));
    for (const cut_band &b : result)
        for (const cut_segment &s : b.segments)
            kept.push_back(link_of(links, s.owner));
    std::sort(had.begin(), had.end());
    had.erase(std::unique(had.begin(), had.end()), had.end());
    std::sort(kept.begin(), kept.end());
    for (const std::string &link : had)
        if (!link.empty() && !std::binary_search(kept.begin(), kept.end(), link))
            lost.push_back(link);
    return lost;
}

std::vector<cut_band> search_cuts(const std::vector<cut_band> &input, std::int32_t width,
                                  const std::vector<std::string> &links)
{
    // Bands that keep the rules already are kept whole: nothing changes hands,
    // and runs of one owner are as few slices as can be.
    if (keeps_table_rules(input, width))
        return input;
    search_input in;
    in.bands = &input;
    in.links = &links;
    in.width = width;
    in.reach = 6;
    in.state_limit = 400;
    in.owner_bit.assign(links.size() + 1, 0);
    std::vector<std::string> tracked;
    std::vector<cut_band> result;
    for (;;) {
        if (!walk_columns(in, result)) {
            // Nothing within reach: walk further and keep more states. With
            // reach the whole width every band is walked everywhere.
            if (in.reach >= width)
                return input;
            in.reach = std::min(width, in.reach * 4);
            in.state_limit *= 4;
            continue;
        }
        bool grew = false;
        for (const std::string &link : lost_links(input, result, links)) {
            if (std::find(tracked.begin(), tracked.end(), link) != tracked.end() ||
                tracked.size() == 64)
                continue;
            tracked.push_back(link);
            grew = true;
            std::uint64_t bit = std::uint64_t{1} << (tracked.size() - 1);
            for (std::size_t k = 0; k < links.size(); k++)
                if (links[k] == link)
                    in.owner_bit[k + 1] = bit;
        }
        if (!grew)
            return result;
    }
}
