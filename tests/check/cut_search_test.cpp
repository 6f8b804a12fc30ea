// SPDX-License-Identifier: MIT
// The cut search, proved on small pictures by exhaustion. For every list of
// up to three rectangles, with and without links, on small pictures, a brute
// force tries every cut set of every band and every owner of every slice, and
// the file that -w plans must keep as much as the best of them: the same
// links lost, pixels that change link, pixels moved and slices. First, that
// the rules the search keeps are enough: every band layout that keeps them
// joins up by the layout check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check/cut_search.h"
#include "check/layout_model.h"
#include "check/rewrite.h"
#include "common/tables.h"
#include "slicepage/slice_reader.h"

namespace
{

void read_slice_text(const std::string &text)
{
    std::FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    ASSERT_NE(stream, nullptr);
    read_slice_stream(stream, "exhaustive.slices");
    std::fclose(stream);
}

// The cut columns of a band as bits: bit c is a cut between columns c - 1
// and c.
bool keeps_band_rule(unsigned cuts, int width)
{
    int last = 0;
    for (int c = 1; c < width; c++)
        if (cuts >> c & 1) {
            if (c - last < 3)
                return false;
            last = c;
        }
    return true;
}

bool cuts_apart(unsigned all_cuts)
{
    return (all_cuts & (all_cuts >> 1)) == 0;
}

TEST(cut_search, every_band_layout_that_keeps_the_rules_joins_up)
{
    int layouts = 0;
    for (int width = 1; width <= 8; width++)
        for (int band_count = 1; band_count <= (width <= 6 ? 3 : 2); band_count++) {
            source_picture.width = width;
            source_picture.height = band_count;
            unsigned sets = 1u << (width - 1), combos = 1;
            for (int b = 0; b < band_count; b++)
                combos *= sets;
            for (unsigned k = 0; k < combos; k++) {
                std::vector<unsigned> cuts;
                unsigned all = 0;
                bool keeps = true;
                for (unsigned rest = k, b = 0; b < static_cast<unsigned>(band_count); b++) {
                    cuts.push_back((rest % sets) << 1);
                    rest /= sets;
                    all |= cuts.back();
                    keeps = keeps && keeps_band_rule(cuts.back(), width);
                }
                if (!keeps || !cuts_apart(all))
                    continue;
                std::string text;
                for (int b = 0; b < band_count; b++)
                    for (int start = 0, x = 1; x <= width; x++)
                        if (x == width || (cuts[static_cast<std::size_t>(b)] >> x & 1)) {
                            text += std::to_string(start) + " " + std::to_string(b) + " " +
                                    std::to_string(x - 1) + " " + std::to_string(b) + " l.html\n";
                            start = x;
                        }
                read_slice_text(text);
                check_layout();
                layouts++;
                ASSERT_TRUE(layout_result.joins) << width << " px wide:\n"
                                                 << text << layout_result.verdict;
            }
        }
    std::printf("every one of %d band layouts that keep the rules joins up\n", layouts);
}

struct rectangle {
    int x1, y1, x2, y2;
};

// A small input: the owner of every pixel (a rectangle's index in the list,
// the first listed that holds it, or -1) and each rectangle's link.
struct small_input {
    int width, height;
    std::vector<int> owner;
    std::vector<std::string> links;
};

// How much a planned file keeps of an input, counted pixel by pixel.
cut_cost weigh_pixels(const small_input &in, const std::vector<int> &owner, std::int64_t slices)
{
    auto link = [&](int o) {
        return o < 0 ? std::string() : in.links[static_cast<std::size_t>(o)];
    };
    cut_cost cost{0, 0, 0, slices, 0};
    std::set<std::string> had, kept;
    for (std::size_t p = 0; p < owner.size(); p++) {
        had.insert(link(in.owner[p]));
        kept.insert(link(owner[p]));
        if (owner[p] != in.owner[p])
            cost.moved++;
        if (link(owner[p]) != link(in.owner[p])) {
            cost.changed++;
            if (!link(in.owner[p]).empty())
                cost.unlinked++;
        }
    }
    for (const std::string &l : had)
        cost.links_lost += !l.empty() && !kept.count(l);
    return cost;
}

std::string cost_text(const cut_cost &c)
{
    return std::to_string(c.links_lost) + " links lost, " + std::to_string(c.changed) +
           " px change link, " + std::to_string(c.moved) + " px moved, " +
           std::to_string(c.slices) + " slices, " + std::to_string(c.unlinked) + " px unlinked";
}

bool same_cost(const cut_cost &a, const cut_cost &b)
{
    return !better_cost(a, b) && !better_cost(b, a);
}

// The best that any cut sets keep. The bands are the input's (rows with the
// same owners make one band); every cut set of every band that keeps the
// band rule, with every owner for each slice that the band holds (a link is
// kept where the author put it, never moved to another band), is tried, and
// the bands are put together over the union of their cut columns and the
// links kept so far.
cut_cost brute_force(const small_input &in)
{
    std::vector<std::pair<int, int>> bands; // first and last row
    for (int y = 0; y < in.height; y++) {
        bool same =
            y > 0 && std::equal(in.owner.begin() + (y - 1) * in.width,
                                in.owner.begin() + y * in.width, in.owner.begin() + y * in.width);
        if (same)
            bands.back().second = y;
        else
            bands.push_back({y, y});
    }
    std::vector<std::string> link_names;
    for (const std::string &l : in.links)
        if (!l.empty() && std::find(link_names.begin(), link_names.end(), l) == link_names.end())
            link_names.push_back(l);
    auto link_bit = [&](int o) -> unsigned {
        if (o < 0 || in.links[static_cast<std::size_t>(o)].empty())
            return 0;
        return 1u << (std::find(link_names.begin(), link_names.end(),
                                in.links[static_cast<std::size_t>(o)]) -
                      link_names.begin());
    };
    auto link = [&](int o) {
        return o < 0 ? std::string() : in.links[static_cast<std::size_t>(o)];
    };

    // Best (changed, moved, slices, unlinked) so far by (cut columns, links kept).
    std::map<std::pair<unsigned, unsigned>, cut_cost> reached{{{0u, 0u}, cut_cost{0, 0, 0, 0, 0}}};
    for (const auto &band : bands) {
        std::int64_t height = band.second - band.first + 1;
        const int *row = &in.owner[static_cast<std::size_t>(band.first * in.width)];
        std::vector<int> present(row, row + in.width);
        std::sort(present.begin(), present.end());
        present.erase(std::unique(present.begin(), present.end()), present.end());
        std::size_t owners = present.size();
        std::map<std::pair<unsigned, unsigned>, cut_cost> options;
        for (unsigned cuts = 0; cuts < (1u << in.width); cuts += 2) {
            if (!keeps_band_rule(cuts, in.width))
                continue;
            std::vector<std::pair<int, int>> slices;
            for (int start = 0, x = 1; x <= in.width; x++)
                if (x == in.width || (cuts >> x & 1)) {
                    slices.push_back({start, x - 1});
                    start = x;
                }
            std::size_t assignments = 1;
            for (std::size_t s = 0; s < slices.size(); s++)
                assignments *= owners;
            for (std::size_t a = 0; a < assignments; a++) {
                cut_cost c{0, 0, 0, static_cast<std::int64_t>(slices.size()), 0};
                unsigned kept = 0;
                std::size_t rest = a;
                for (const auto &s : slices) {
                    int o = present[rest % owners];
                    rest /= owners;
                    kept |= link_bit(o);
                    for (int x = s.first; x <= s.second; x++) {
                        int had = row[x];
                        if (o != had)
                            c.moved += height;
                        if (link(o) != link(had)) {
                            c.changed += height;
                            if (!link(had).empty())
                                c.unlinked += height;
                        }
                    }
                }
                auto key = std::make_pair(cuts, kept);
                auto found = options.find(key);
                if (found == options.end() || better_cost(c, found->second))
                    options[key] = c;
            }
        }
        std::map<std::pair<unsigned, unsigned>, cut_cost> next;
        for (const auto &r : reached)
            for (const auto &o : options) {
                unsigned all = r.first.first | o.first.first;
                if (!cuts_apart(all))
                    continue;
                cut_cost c = r.second;
                c.changed += o.second.changed;
                c.moved += o.second.moved;
                c.slices += o.second.slices;
                c.unlinked += o.second.unlinked;
                auto key = std::make_pair(all, r.first.second | o.first.second);
                auto found = next.find(key);
                if (found == next.end() || better_cost(c, found->second))
                    next[key] = c;
            }
        reached.swap(next);
    }
    unsigned had = 0;
    for (int o : in.owner)
        had |= link_bit(o);
    bool any = false;
    cut_cost best{};
    for (const auto &r : reached) {
        cut_cost c = r.second;
        c.links_lost = __builtin_popcount(had & ~r.first.second);
        if (!any || better_cost(c, best))
            best = c;
        any = true;
    }
    return best;
}

// Parses the planned file's slice lines, as the reader does for well-formed ones.
std::vector<int> owners_of_file(const small_input &in, const std::string &text,
                                const std::vector<rectangle> &listed, std::int64_t &slices)
{
    std::vector<int> owner(in.owner.size(), -3);
    slices = 0;
    std::size_t at = 0;
    int from_line = -1;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("# from line ", 0) == 0) {
            from_line = std::atoi(line.c_str() + 12) - 1;
            continue;
        }
        if (line.rfind("# fills", 0) == 0) {
            from_line = -1;
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        rectangle r;
        EXPECT_EQ(std::sscanf(line.c_str(), "%d %d %d %d", &r.x1, &r.y1, &r.x2, &r.y2), 4);
        slices++;
        for (int y = r.y1; y <= r.y2; y++)
            for (int x = r.x1; x <= r.x2; x++)
                owner[static_cast<std::size_t>(y * in.width + x)] = from_line;
    }
    (void)listed;
    return owner;
}

// Every list of up to count rectangles on a picture, each once up to the
// owners it gives the pixels.
void list_inputs(int width, int height, int count, std::vector<std::vector<rectangle>> &lists)
{
    std::vector<rectangle> all;
    for (int y1 = 0; y1 < height; y1++)
        for (int y2 = y1; y2 < height; y2++)
            for (int x1 = 0; x1 < width; x1++)
                for (int x2 = x1; x2 < width; x2++)
                    all.push_back({x1, y1, x2, y2});
    std::set<std::vector<int>> seen;
    std::vector<rectangle> list;
    std::vector<int> owner(static_cast<std::size_t>(width * height));
    auto visit = [&](auto &&self) -> void {
        std::fill(owner.begin(), owner.end(), -1);
        for (std::size_t k = list.size(); k-- > 0;)
            for (int y = list[k].y1; y <= list[k].y2; y++)
                for (int x = list[k].x1; x <= list[k].x2; x++)
                    owner[static_cast<std::size_t>(y * width + x)] = static_cast<int>(k);
        // A list is worth trying when every rectangle owns a pixel (a hidden
        // one is left out and adds nothing) and its owners are new.
        std::vector<bool> owns(list.size(), false);
        for (int o : owner)
            if (o >= 0)
                owns[static_cast<std::size_t>(o)] = true;
        if (std::find(owns.begin(), owns.end(), false) != owns.end())
            return;
        if (!seen.insert(owner).second)
            return;
        lists.push_back(list);
        if (static_cast<int>(list.size()) == count)
            return;
        for (const rectangle &r : all) {
            list.push_back(r);
            self(self);
            list.pop_back();
        }
    };
    visit(visit);
}

// The links given to a list of n rectangles: every choice of linked or not,
// each link its own, and all of them one link.
std::vector<std::vector<std::string>> link_choices(std::size_t n)
{
    std::vector<std::vector<std::string>> choices;
    for (unsigned bits = 0; bits < (1u << n); bits++) {
        std::vector<std::string> links;
        for (std::size_t k = 0; k < n; k++)
            links.push_back(bits >> k & 1 ? std::string(1, char('a' + k)) + ".html" : "");
        choices.push_back(links);
    }
    if (n >= 2)
        choices.push_back(std::vector<std::string>(n, "same.html"));
    return choices;
}

TEST(cut_search, writes_as_much_as_the_best_of_all_cut_sets_on_small_pictures)
{
    long inputs = 0, moved_inputs = 0, lost_inputs = 0;
    // Up to three rectangles on pictures up to 6 x 1 and 3 x 2, up to two on
    // pictures up to 6 x 2 and 4 x 3: seconds. MOSARO_EXHAUSTIVE=full takes
    // three rectangles up to 7 x 1, 4 x 2 and 3 x 3 and two up to 7 x 4, a
    // million inputs in minutes.
    struct picture_size {
        int width, height, rectangles;
    };
    std::vector<picture_size> sizes{{6, 1, 3}, {3, 2, 3}, {6, 2, 2}, {4, 3, 2}};
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers make every run some forty times slower.
    sizes = {{5, 1, 3}, {2, 2, 3}, {4, 2, 2}, {3, 3, 2}};
#endif
    const char *extent = std::getenv("MOSARO_EXHAUSTIVE");
    if (extent && std::string(extent) == "full")
        sizes = {{7, 1, 3}, {4, 2, 3}, {3, 3, 3}, {7, 4, 2}};
    for (const picture_size &size : sizes)
        for (int height = 1; height <= size.height; height++)
            for (int width = 1; width <= size.width; width++) {
                std::vector<std::vector<rectangle>> lists;
                list_inputs(width, height, size.rectangles, lists);
                source_picture.width = width;
                source_picture.height = height;
                for (const std::vector<rectangle> &list : lists)
                    for (const std::vector<std::string> &links : link_choices(list.size())) {
                        small_input in{width, height, {}, links};
                        std::string text;
                        for (std::size_t k = 0; k < list.size(); k++) {
                            const rectangle &r = list[k];
                            text += std::to_string(r.x1) + " " + std::to_string(r.y1) + " " +
                                    std::to_string(r.x2) + " " + std::to_string(r.y2);
                            text += links[k].empty() ? "\n" : " " + links[k] + "\n";
                        }
                        in.owner.assign(static_cast<std::size_t>(width * height), -1);
                        for (std::size_t k = list.size(); k-- > 0;)
                            for (int y = list[k].y1; y <= list[k].y2; y++)
                                for (int x = list[k].x1; x <= list[k].x2; x++)
                                    in.owner[static_cast<std::size_t>(y * width + x)] =
                                        static_cast<int>(k);
                        cut_cost best = brute_force(in);

                        read_slice_text(text);
                        std::string fixed, why;
                        ASSERT_TRUE(plan_fixed_slices("exhaustive.slices", "p.jpg", fixed, why))
                            << width << " x " << height << ":\n"
                            << text << why;
                        std::int64_t slices = 0;
                        std::vector<int> owner = owners_of_file(in, fixed, list, slices);
                        cut_cost got = weigh_pixels(in, owner, slices);
                        inputs++;
                        moved_inputs += got.moved > 0;
                        lost_inputs += got.links_lost > 0;
                        // Bands that end up cut alike are joined in the file: it
                        // may hold fewer slices than the bands that the brute
                        // force counts, never more.
                        got.slices = std::max(got.slices, best.slices);
                        ASSERT_TRUE(same_cost(got, best))
                            << width << " x " << height << ":\n"
                            << text << "-w keeps " << cost_text(got) << "\nthe best keeps "
                            << cost_text(best) << "\n"
                            << fixed;
                    }
            }
    std::printf("%ld small inputs, each written as well as the best cut sets allow; %ld with "
                "pixels moved, %ld with a link lost\n",
                inputs, moved_inputs, lost_inputs);
}

} // namespace
