// SPDX-License-Identifier: MIT
// Renders generated layouts in every engine and mode and prints each verdict,
// then the layouts on which engines or modes disagree. Not a test: a tool for
// looking at what the engines do.
//
//   mosaro_layout_survey [-s seed] [-b band_layouts] [-f per_family]
//                        [-e engine] [-m mode] [-o layout_name] [-w workers]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/browser/join_check.h"
#include "tests/browser/layouts.h"

// Options are read first, then the layouts are generated once and rendered for one engine and mode
// pair after another. Verdicts print as they come in, and the outcome names are kept so that a
// second pass can compare the pairs. The exit status is 0 whatever the verdicts say.
int main(int argc, char **argv)
{
    std::uint32_t seed = 20240611;
    // With these defaults 49 layouts are made: 24 bands, 23 from one round of the other families
    // and 2 sub_pixel ones.
    int bands = 24, per_family = 1, workers = 0;
    std::string only_engine, only_mode, only_layout;
    int option;
    while ((option = getopt(argc, argv, "s:b:f:e:m:o:w:")) != -1) {
        switch (option) {
        case 's':
            seed = static_cast<std::uint32_t>(std::strtoul(optarg, nullptr, 10));
            break;
        case 'b':
            bands = std::atoi(optarg);
            break;
        case 'f':
            per_family = std::atoi(optarg);
            break;
        case 'e':
            only_engine = optarg;
            break;
        case 'm':
            only_mode = optarg;
            break;
        case 'o':
            only_layout = optarg;
            break;
        case 'w':
            workers = std::atoi(optarg);
            break;
        // getopt returns '?' for an unknown option or a missing argument, and both end here.
        default:
            std::fprintf(stderr,
                         "usage: %s [-s seed] [-b band_layouts] [-f per_family] "
                         "[-e engine] [-m mode] [-o layout] [-w workers]\n",
                         argv[0]);
            return 2;
        }
    }
    std::vector<generated_layout> layouts;
    // The whole set is generated before -o filters it, because all layouts draw from one random
    // sequence. To see the same gap_row_01 again, give the same -s and -b as well.
    for (const generated_layout &layout : generate_layouts(seed, bands, per_family))
        if (only_layout.empty() || layout.name == only_layout)
            layouts.push_back(layout);
    // For each layout, the outcome in each engine and mode.
    std::map<std::string, std::map<std::string, std::string>> outcomes;
    // Holds just the pairs that were run, in run order, so every column named here has an entry in
    // each layout's row.
    std::vector<std::string> columns;
    for (engine_kind engine : every_engine) {
        if (!only_engine.empty() && only_engine != engine_name(engine))
            continue;
        for (page_mode mode : every_mode) {
            if (!only_mode.empty() && only_mode != mode_name(mode))
                continue;
            std::string column = std::string(engine_name(engine)) + "/" + mode_name(mode);
            columns.push_back(column);
            std::vector<join_verdict> verdicts =
                check_layouts_joins(engine, mode, layouts, workers);
            for (std::size_t k = 0; k < layouts.size(); k++) {
                std::printf("%-16s %-20s %4d x %-4d %-8s %-9s %s\n", column.c_str(),
                            layouts[k].name.c_str(), layouts[k].width, layouts[k].height,
                            expectation_name(layouts[k].expected),
                            outcome_name(verdicts[k].outcome), verdicts[k].reason.c_str());
                // Only the outcome is kept, so two tears with different reasons count as
                // agreement, while "no answer" differs from both other outcomes.
                outcomes[layouts[k].name][column] = outcome_name(verdicts[k].outcome);
            }
            // Shows a finished pair's lines before the next slow run, even when stdout is a pipe.
            std::fflush(stdout);
        }
    }
    std::printf("\nlayouts on which the engines or modes differ:\n");
    int differing = 0;
    for (const generated_layout &layout : layouts) {
        const std::map<std::string, std::string> &row = outcomes[layout.name];
        bool same = true;
        // Every column is compared with the first: joins, joins, tears gives false at the third.
        // With one column or none, no layout can differ.
        for (const std::string &column : columns)
            same = same && row.at(column) == row.at(columns[0]);
        if (same)
            continue;
        differing++;
        std::printf("%s (%d x %d):", layout.name.c_str(), layout.width, layout.height);
        for (const std::string &column : columns)
            std::printf(" %s %s;", column.c_str(), row.at(column).c_str());
        // slice_text ends in its own newline, so none is added.
        std::printf("\n%s", layout.slice_text.c_str());
    }
    std::printf("%d of %zu\n", differing, layouts.size());
    return 0;
}
