// SPDX-License-Identifier: MIT
// mosaro-check -w: the file it writes joins up by mosaro-check itself, and
// every pixel keeps the link of the first input slice that held it, except the
// pixels that a reported move handed over. Then each kind of change on a
// minimal file with its exact report and file, and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/browser/layouts.h"
#include "tests/support/harness.h"

namespace
{

// Both corners are inclusive: "0 0 9 9" covers 10 x 10 pixels, and a slice one pixel wide has x1
// equal to x2. The same type carries the areas read from a report's moves, where the link stays
// empty.
struct rectangle {
    int x1, y1, x2, y2;
    std::string link;
};

// Reads slice lines as mosaro does for well-formed ones: four numbers and the
// link after one more space; comments and short lines are passed over.
std::vector<rectangle> parse_slices(const std::string &text)
{
    std::vector<rectangle> slices;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The shortest line with four numbers, "0 0 0 0", has 7 characters, and 7 + 1 just passes
        // this test. An empty line is caught first, so line[0] is read only where there is a
        // character.
        if (line.empty() || line[0] == '#' || line.size() + 1 < 8)
            continue;
        rectangle r{};
        int used = 0;
        // The %n stores how many characters the four numbers took and does not count in sscanf's
        // result, so 4 means that all the numbers were read.
        if (std::sscanf(line.c_str(), "%d %d %d %d%n", &r.x1, &r.y1, &r.x2, &r.y2, &used) != 4)
            continue;
        // For "0 0 9 9 a.html" used is 7 and the link starts at 8, past one space. Further spaces
        // would belong to the link. A line that ends right after the fourth number keeps an empty
        // link; one that ends in a single space gets an empty one too, as substr may start at the
        // very end.
        if (static_cast<std::size_t>(used) < line.size())
            r.link = line.substr(static_cast<std::size_t>(used) + 1);
        slices.push_back(r);
    }
    return slices;
}

// The link under every pixel: the first listed slice that holds it, kept
// inside the picture; "\x01" where no slice does, and counts of slices.
std::vector<std::string> own_pixels(const std::vector<rectangle> &slices, int width, int height,
                                    std::vector<int> *count = nullptr)
{
    // The mark differs from the empty string on purpose: an empty link means that a slice without
    // a link holds the pixel, the mark that no slice does. Pixels are stored row by row, and the
    // cast makes the product a size_t before it can overflow an int.
    std::vector<std::string> owner(static_cast<std::size_t>(width) * height, "\x01");
    if (count)
        count->assign(owner.size(), 0);
    std::vector<bool> taken(owner.size(), false);
    for (const rectangle &r : slices) {
        // On a picture 20 wide, "-5 0 9 9" is cut to columns 0-9. A slice with its edges reversed,
        // such as "9 0 5 3", gives x1 9 and x2 5, so the loops never run and it claims nothing.
        int x1 = std::max(r.x1, 0), y1 = std::max(r.y1, 0);
        int x2 = std::min(r.x2, width - 1), y2 = std::min(r.y2, height - 1);
        for (int y = y1; y <= y2; y++)
            for (int x = x1; x <= x2; x++) {
                std::size_t at = static_cast<std::size_t>(y) * width + x;
                // Every slice over the pixel is counted, not just the one that wins it, so a gap
                // shows as 0 and an overlap as 2 or more. That lets the caller prove from 1
                // everywhere that the slices tile the picture.
                if (count)
                    (*count)[at]++;
                // The first slice wins even when it has no link: its empty link stays, and a
                // linked slice listed later cannot replace it.
                if (!taken[at]) {
                    owner[at] = r.link;
                    taken[at] = true;
                }
            }
    }
    return owner;
}

std::vector<std::string> split_lines(const std::string &text)
{
    // The newlines are dropped, and one at the very end adds no empty last line. Callers put their
    // own newline back when they print a line.
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

int number(const std::string &text)
{
    // The callers pass only runs of digits matched by the pattern in handed_over, so atoi's 0 for
    // text that is no number does not come up.
    return std::atoi(text.c_str());
}

// The rectangles named as handed over in the report's "go from" lines.
std::vector<rectangle> handed_over(const std::string &report)
{
    // Groups 2 and 4 match only when a range is given. The pixel count and "go from" set moves
    // apart from the report's other lines that name columns and rows: "columns 10-19, rows 0-4: in
    // no slice" does not match.
    static const std::regex move(
        R"(columns? (\d+)(?:-(\d+))?, rows? (\d+)(?:-(\d+))? \(\d+ px\) go from)");
    std::vector<rectangle> areas;
    for (auto m = std::sregex_iterator(report.begin(), report.end(), move);
         m != std::sregex_iterator(); ++m) {
        const std::smatch &g = *m;
        int x1 = number(g[1]), y1 = number(g[3]);
        // A single column or row ends where it starts. "column 9, rows 0-9 (10 px) go from"
        // becomes 9, 0, 9, 9, while "columns 10-11, rows 0-9 (20 px) go from" becomes 10, 0, 11,
        // 9.
        areas.push_back(
            {x1, y1, g[2].matched ? number(g[2]) : x1, g[4].matched ? number(g[4]) : y1, ""});
    }
    return areas;
}

// Gives some lines of a generated layout a link, so that moves can be seen.
std::string add_links(const std::string &text, std::mt19937 &random)
{
    std::istringstream in(text);
    std::string line, out;
    // Counts every line, comments included, so the number in a link is the line it stands on. As
    // no two lines get the same number, a pixel that ends up with the wrong slice's added link
    // shows up as a different link.
    int k = 0;
    while (std::getline(in, line)) {
        k++;
        // About two lines in three get a link, so linked and unlinked slices lie side by side. The
        // generator is drawn from only for slice lines, since the tests before it cut the
        // condition short; changing their order would change which lines are linked.
        if (!line.empty() && line[0] != '#' && random() % 3 != 0)
            line += " page" + std::to_string(k) + ".html";
        out += line + "\n";
    }
    return out;
}

struct tally {
    // Totals over all the inputs, for the summary printed at the end. No check depends on them,
    // and an ASSERT that fails leaves the test before they are printed.
    int inputs = 0, written = 0, slices_in = 0, slices_out = 0, moves = 0, inputs_with_moves = 0;
    long pixels_relinked = 0;
    std::string links_lost;
};

// The author's comment lines of a slice file, in order: every comment line
// but the ones mosaro-check writes of its own.
std::vector<std::string> author_comments(const std::string &text)
{
    // rfind with position 0 can match only at the start of the line, so comparing its result with
    // 0 asks whether the line begins with that text. An author's comment that began with one of
    // the three phrases would be left out of the input's list as well as the written file's.
    std::vector<std::string> comments;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("#", 0) == 0 && line.rfind("# from line ", 0) != 0 &&
            line.rfind("# fills pixels", 0) != 0 && line.rfind("# Written by mosaro-check", 0) != 0)
            comments.push_back(line);
    return comments;
}

// The verdict test's families with links added, banners that list only
// their buttons among them, and random rectangles with links and comments.
TEST(check_rewrite, generated_inputs_come_back_joined_with_every_link_in_place)
{
    std::string dir = make_temp_dir();
    // A fixed seed gives the same links on every run, so an input that fails can be made again.
    std::mt19937 random(20261218);
    tally total;
    std::vector<generated_layout> inputs = generate_layouts(7, 30, 5);
    for (generated_layout &layout : inputs)
        layout.slice_text = add_links(layout.slice_text, random);
    // These are taken as they were generated; only the layouts above go through add_links.
    for (const generated_layout &layout : generate_rewrite_inputs(20261219, 120))
        inputs.push_back(layout);
    for (const generated_layout &layout : inputs) {
        SCOPED_TRACE(layout.name);
        std::string picture_path = dir + "/" + layout.name + ".jpg";
        write_jpeg(picture_path, make_block_picture(layout.width, layout.height), 60);
        const std::string &text = layout.slice_text;
        write_file(dir + "/in.slices", text);
        // All the inputs share one directory. Without this, a run that wrote nothing would leave
        // the previous input's file in place, and the checks below would judge that one.
        std::remove((dir + "/fixed.slices").c_str());

        // Two runs for each input: the first writes the file, the second reads it back as plain
        // input without -w. The verdict on the written file thus comes from a separate check, not
        // from the run that wrote it.
        run_result fixed =
            run_program(mosaro_check_binary(), dir,
                        {"-i", picture_path, "-c", "in.slices", "-w", "fixed.slices"});
        // Status 0 is wanted even where the input itself does not join up, because with -w it is
        // the written file that counts. The ASSERTs stop here, as everything below needs that
        // file.
        ASSERT_EQ(fixed.status, 0) << text << fixed.out << fixed.err;
        ASSERT_NE(fixed.out.find("\nwrote fixed.slices: "), std::string::npos) << fixed.out;
        run_result again =
            run_program(mosaro_check_binary(), dir, {"-i", picture_path, "-c", "fixed.slices"});
        EXPECT_EQ(again.status, 0) << again.out;
        // Besides the verdict, only the notes on where clicks land in quirks mode.
        std::string verdict = "joins up (no header: quirks mode)\n";
        // The sizes are unsigned: output shorter than the verdict would make the subtraction below
        // wrap round and substr throw.
        ASSERT_GE(again.out.size(), verdict.size()) << again.out;
        EXPECT_EQ(again.out.substr(again.out.size() - verdict.size()), verdict);
        // Steps from line start to line start until the verdict begins, and compares the first 30
        // characters of each line, the full length of the expected beginning. Any other remark
        // before the verdict fails the test.
        for (std::size_t at = 0; at < again.out.size() - verdict.size();
             at = again.out.find('\n', at) + 1)
            EXPECT_EQ(again.out.compare(at, 30, "note: in quirks mode, clicks o"), 0) << again.out;
        EXPECT_EQ(again.err, "");
        std::string written_text = read_file(dir + "/fixed.slices");
        // Only the number of comments is compared here. Their text and their place above the
        // slices are pinned by the exact files in change_cases.
        EXPECT_EQ(author_comments(written_text).size(), author_comments(text).size())
            << text << written_text;
        // A link that is gone from the page is not a failure in itself. It is collected for the
        // summary, so that a change which loses more links can be seen there.
        for (const std::string &line : split_lines(fixed.out))
            if (line.find(": gone from the page: ") != std::string::npos)
                total.links_lost += "  " + layout.name + ": " + line + "\n";

        std::vector<rectangle> given = parse_slices(text);
        std::vector<rectangle> written = parse_slices(read_file(dir + "/fixed.slices"));
        std::vector<int> count;
        // The input may have gaps, overlaps and coordinates outside the picture, and own_pixels
        // settles all three by first listed, first served. For the written file the counts are
        // wanted as well, to show that there is nothing left to settle.
        std::vector<std::string> before = own_pixels(given, layout.width, layout.height);
        std::vector<std::string> after = own_pixels(written, layout.width, layout.height, &count);
        std::vector<rectangle> moved = handed_over(fixed.out);
        int wrong = 0;
        for (int y = 0; y < layout.height; y++)
            for (int x = 0; x < layout.width; x++) {
                std::size_t at = static_cast<std::size_t>(y) * layout.width + x;
                // With exactly one slice on each pixel, the order of the written slices cannot
                // affect who owns what, and the comparison of links below means something. One bad
                // pixel therefore ends the whole test.
                ASSERT_EQ(count[at], 1) << "pixel " << x << "," << y << " in the written file";
                // A pixel that no input slice held must come out with no link, as the filler
                // slices have none.
                std::string expected = before[at] == "\x01" ? "" : before[at];
                if (after[at] == expected)
                    continue;
                // Counted before looking for a move, so the total takes in the pixels whose change
                // was reported.
                total.pixels_relinked++;
                bool reported = false;
                // A changed link is excused by place alone: the pixel must lie in some area that
                // the report says was handed over, edges included.
                for (const rectangle &m : moved)
                    reported = reported || (x >= m.x1 && x <= m.x2 && y >= m.y1 && y <= m.y2);
                // The first three unexplained pixels of an input are printed, each with the
                // report. Further ones only raise the count, since a misplaced slice could
                // otherwise fill the log with thousands of messages.
                if (!reported && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": link \"" << after[at]
                                  << "\" instead of \"" << expected << "\"\n"
                                  << fixed.out;
            }
        total.inputs++;
        total.written++;
        total.slices_in += static_cast<int>(given.size());
        total.slices_out += static_cast<int>(written.size());
        total.moves += static_cast<int>(moved.size());
        total.inputs_with_moves += moved.empty() ? 0 : 1;
    }
    std::printf("rewrite: %d inputs, %d files written, %d slices in, %d slices written, %d moves "
                "in %d inputs, %ld pixels that changed link\nlinks lost:\n%s",
                total.inputs, total.written, total.slices_in, total.slices_out, total.moves,
                total.inputs_with_moves, total.pixels_relinked,
                total.links_lost.empty() ? "  none\n" : total.links_lost.c_str());
}

struct change_case {
    const char *name;
    int width, height;
    const char *slices;
    const char *report; // standard output after the input's own report
    const char *fixed;  // the written file after its first comment line
};

// Pictures 20 x 10 unless said.
const change_case change_cases[] = {
    {"band_split_and_order", 20, 10, "0 0 9 9 a.html\n10 5 19 9\n10 0 19 4 c.html\n",
     "line 1, slice 1 (link \"a.html\"): split into 2 slices, one for each band it lies in\n"
     "the slices are listed in band order: bands top to bottom, each left to right\n"
     "wrote fixed.slices: 4 slices in 2 bands, 0 cuts moved: joins up\n",
     "# from line 1\n0 0 9 4 a.html\n# from line 3\n10 0 19 4 c.html\n"
     "# from line 1\n0 5 9 9 a.html\n# from line 2\n10 5 19 9\n"},
    {"gap_filled", 20, 10, "0 0 9 4 a.html\n0 5 19 9 b.html\n",
     "columns 10-19, rows 0-4: in no slice: filled by a slice with no link\n"
     "wrote fixed.slices: 3 slices in 2 bands, 0 cuts moved: joins up\n",
     "# from line 1\n0 0 9 4 a.html\n# fills pixels that no slice holds\n10 0 19 4\n"
     "# from line 2\n0 5 19 9 b.html\n"},
    {"overlap_goes_to_the_first", 20, 10, "0 0 10 9 a.html\n10 0 19 9 b.html\n",
     "line 2, slice 2 (link \"b.html\"): column 10, rows 0-9 also lie in line 1, slice 1 "
     "(link \"a.html\"), listed first, and stay with it\n"
     "wrote fixed.slices: 2 slices in 1 band, 0 cuts moved: joins up\n",
     "# from line 1\n0 0 10 9 a.html\n# from line 2\n11 0 19 9 b.html\n"},
    {"hidden_slice_left_out", 20, 10, "0 0 19 9\n# a button under the whole\n3 3 8 8 b.html\n",
     "line 3, slice 2 (link \"b.html\"): columns 3-8, rows 3-8 also lie in line 1, slice 1 (no "
     "link), listed first, and stay with it\n"
     "line 3, slice 2 (link \"b.html\"): all its pixels lie in slices listed before it: it is "
     "left out\n"
     "wrote fixed.slices: 1 slice in 1 band, 0 cuts moved: joins up\n",
     "# from line 1\n0 0 19 9\n# a button under the whole\n"},
    {"coordinates_kept_inside", 20, 10, "-5 0 9 9 a.html\n10 0 25 12\n",
     "line 1, slice 1 (link \"a.html\"): X1 -5 lies before the picture: made 0\n"
     "line 2, slice 2 (no link): X2 25 lies beyond the picture: made 19\n"
     "line 2, slice 2 (no link): Y2 12 lies beyond the picture: made 9\n"
     "a Y1 or Y2 of 10 or more lies past the picture's last row, 9: mosaro makes it 8, two rows "
     "short of the height rather than one, so row 9 is in no slice; write 9 (-w does)\n"
     "wrote fixed.slices: 2 slices in 1 band, 0 cuts moved: joins up\n",
     "# from line 1\n0 0 9 9 a.html\n# from line 2\n10 0 19 9\n"},
    {"empty_slice_left_out", 20, 10, "0 0 19 9\n9 0 5 3 b.html\n",
     "line 2, slice 2 (link \"b.html\"): its right edge lies left of its left edge: it holds no "
     "pixel and is left out\n"
     "wrote fixed.slices: 1 slice in 1 band, 0 cuts moved: joins up\n",
     "# from line 1\n0 0 19 9\n"},
    {"one_pixel_slice_widened_from_the_unlinked_side", 20, 10,
     "0 0 8 9 a.html\n9 0 9 9 b.html\n10 0 19 9\n",
     "rows 0-9: the cut at column 10 moved to column 12 (a 1 px slice that is not the last of "
     "its band): columns 10-11, rows 0-9 (20 px) go from line 3, slice 3 (no link) to line 2, "
     "slice 2 (link \"b.html\"), whose link differs\n"
     "wrote fixed.slices: 3 slices in 1 band, 1 cut moved: joins up\n",
     "# from line 1\n0 0 8 9 a.html\n# from line 2\n9 0 11 9 b.html\n# from line 3\n12 0 19 9\n"},
    {"one_pixel_gap_handed_to_a_neighbour", 20, 10, "0 0 8 9 a.html\n10 0 19 9 b.html\n",
     "column 9, rows 0-9: in no slice: filled by a slice with no link\n"
     "rows 0-9: the cut at column 9 moved to column 10 (a 1 px slice that is not the last of "
     "its band): column 9, rows 0-9 (10 px) go from a filler slice (no link) to line 1, slice 1 "
     "(link \"a.html\"), whose link differs\n"
     "wrote fixed.slices: 2 slices in 1 band, 1 cut moved: joins up\n",
     "# from line 1\n0 0 9 9 a.html\n# from line 2\n10 0 19 9 b.html\n"},
    {"link_lost_first_when_no_file_keeps_it", 5, 10,
     "0 0 1 9 a.html\n2 0 2 9 b.html\n3 0 4 9 c.html\n",
     "line 2, slice 2 (link \"b.html\"): gone from the page: every file that joins up gives all "
     "its pixels to other slices\n"
     "rows 0-9: the cut at column 2 moved to column 3 (a 2 px slice that is not the last of its "
     "band): column 2, rows 0-9 (10 px) go from line 2, slice 2 (link \"b.html\") to line 1, "
     "slice 1 (link \"a.html\"), whose link differs\n"
     "wrote fixed.slices: 2 slices in 1 band, 1 cut moved: joins up\n",
     "# from line 1\n0 0 2 9 a.html\n# from line 3\n3 0 4 9 c.html\n"},
    {"every_link_kept_that_a_file_can_keep", 30, 10,
     "0 0 0 9 a.html\n1 0 1 9 b.html\n2 0 29 9 c.html\n",
     "rows 0-9: the cut at column 1 moved to column 2 (a 1 px slice that is not the last of its "
     "band): column 1, rows 0-9 (10 px) go from line 2, slice 2 (link \"b.html\") to line 1, "
     "slice 1 (link \"a.html\"), whose link differs\n"
     "rows 0-9: the cut at column 2 moved to column 3 (a 1 px slice that is not the last of its "
     "band): column 2, rows 0-9 (10 px) go from line 3, slice 3 (link \"c.html\") to line 1, "
     "slice 1 (link \"a.html\"), whose link differs\n"
     "rows 0-9: columns 3-5, rows 0-9 (30 px) go from line 3, slice 3 (link \"c.html\") to line "
     "2, slice 2 (link \"b.html\"), whose link differs\n"
     "wrote fixed.slices: 3 slices in 1 band, 3 cuts moved: joins up\n",
     "# from line 1\n0 0 2 9 a.html\n# from line 2\n3 0 5 9 b.html\n"
     "# from line 3\n6 0 29 9 c.html\n"},
    {"author_comments_kept_above_their_slices", 20, 10,
     "# the banner\n# two lines\n0 0 9 9 a.html\n# the rest\n10 0 19 9\n# end\n",
     "wrote fixed.slices: 2 slices in 1 band, 0 cuts moved: joins up\n",
     "# the banner\n# two lines\n# from line 3\n0 0 9 9 a.html\n# the rest\n# from line 5\n"
     "10 0 19 9\n# end\n"},
    {"cuts_one_apart_moved_into_the_unlinked_slice", 20, 10,
     "0 0 9 4\n10 0 19 4 a.html\n0 5 10 9 b.html\n11 5 19 9\n",
     "rows 5-9: the cut at column 11 moved to column 12 (cuts of two bands one column apart): "
     "column 11, rows 5-9 (5 px) go from line 4, slice 4 (no link) to line 3, slice 3 (link "
     "\"b.html\"), whose link differs\n"
     "wrote fixed.slices: 4 slices in 2 bands, 1 cut moved: joins up\n",
     "# from line 1\n0 0 9 4\n# from line 2\n10 0 19 4 a.html\n"
     "# from line 3\n0 5 11 9 b.html\n# from line 4\n12 5 19 9\n"},
};

// Holds no state of its own: each case makes its directory, picture and slice file afresh in the
// test body, so the cases can run alone or in any order.
class check_rewrite_change : public testing::TestWithParam<change_case>
{
};

// Runs the program without -w and then with it on the same input. The first output must open the
// second word for word, and what follows is compared with the case's report. This keeps the layout
// report itself out of the table.
TEST_P(check_rewrite_change, reports_it_and_writes_the_file)
{
    const change_case &c = GetParam();
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/p.jpg", make_block_picture(c.width, c.height), 60);
    write_file(dir + "/in.slices", c.slices);
    // The status of this run is not checked, since inputs that join up and inputs that do not are
    // both in the table.
    run_result input = run_program(mosaro_check_binary(), dir, {"-i", "p.jpg", "-c", "in.slices"});
    run_result fixed = run_program(mosaro_check_binary(), dir,
                                   {"-i", "p.jpg", "-c", "in.slices", "-w", "fixed.slices"});
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    // An ASSERT, because the next line cuts the output at this length, and substr throws if the
    // output is shorter than that.
    ASSERT_EQ(fixed.out.substr(0, input.out.size()), input.out);
    EXPECT_EQ(fixed.out.substr(input.out.size()), c.report);
    std::string file = read_file(dir + "/fixed.slices");
    std::size_t first = file.find('\n');
    // Without a newline, first + 1 would wrap to 0 and the whole file would be compared with the
    // expected text.
    ASSERT_NE(first, std::string::npos);
    // The first line is checked only up to the opening bracket; what follows the bracket is left
    // free. The rest of the file has to match to the byte, comments included.
    EXPECT_EQ(
        file.substr(0, first).rfind("# Written by mosaro-check from in.slices for p.jpg (", 0), 0u)
        << file;
    EXPECT_EQ(file.substr(first + 1), c.fixed);
}

INSTANTIATE_TEST_SUITE_P(kinds, check_rewrite_change, testing::ValuesIn(change_cases),
                         [](const testing::TestParamInfo<change_case> &info) {
                             // The case's own name replaces the default index, so a failure ends
                             // in "/gap_filled" rather than a number and the case can be picked
                             // with a test filter.
                             return std::string(info.param.name);
                         });

// A slice that libjpeg refuses ends the layout check early; -w still writes
// every other slice's link for the page, a quote in it escaped.
TEST(check_rewrite, writes_the_links_of_a_file_with_a_refused_slice)
{
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/p.jpg", make_block_picture(20, 10), 60);
    // The first slice covers the whole 20 x 10 picture and the second runs from column 9 back to
    // 5, so it holds no pixel. Once the second is dropped, the first joins up alone.
    write_file(dir + "/in.slices", "0 0 19 9 a\"b\n9 0 5 3 b.html\n");
    run_result r = run_program(mosaro_check_binary(), dir,
                               {"-i", "p.jpg", "-c", "in.slices", "-w", "fixed.slices"});
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The newlines on both sides pin the whole line, so nothing may stand before the numbers or
    // after the escaped link.
    EXPECT_NE(read_file(dir + "/fixed.slices").find("\n0 0 19 9 a&quot;b\n"), std::string::npos);
}

// The second target spells the same file differently, so comparing the arguments as text would not
// be enough to pass. The third shows that the picture is protected like the slice file. Each
// refusal must come before any report, hence the empty standard output.
TEST(check_rewrite, refuses_to_overwrite_its_input)
{
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/p.jpg", make_block_picture(20, 10), 60);
    write_file(dir + "/in.slices", "0 0 9 9\n");
    for (const char *target : {"in.slices", "./in.slices", "p.jpg"}) {
        run_result r = run_program(mosaro_check_binary(), dir,
                                   {"-i", "p.jpg", "-c", "in.slices", "-w", target});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("mosaro-check: -w ") + target +
                             " names an input file; it is never overwritten\n");
    }
    EXPECT_EQ(read_file(dir + "/in.slices"), "0 0 9 9\n");
}

// A regular file is written beside its place and renamed into it, with the
// mode a new file gets; a device such as /dev/stdout is written where it is,
// never replaced. The overlay is written alike.
TEST(check_rewrite, writes_a_device_in_place_and_a_new_file_with_the_usual_mode)
{
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/p.jpg", make_block_picture(20, 10), 60);
    write_file(dir + "/in.slices", "0 0 9 9 a.html\n10 0 19 9\n");
    // The report and the written file share one stream here, so the slices are searched for inside
    // the output rather than compared with all of it.
    run_result piped = run_program(mosaro_check_binary(), dir,
                                   {"-i", "p.jpg", "-c", "in.slices", "-w", "/dev/stdout"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("# from line 1\n0 0 9 9 a.html\n# from line 2\n10 0 19 9\n"),
              std::string::npos)
        << piped.out;
    struct stat device;
    // lstat looks at the entry /dev/stdout itself, which is a symbolic link on Linux. stat would
    // follow it to this test's own output, which may well be a regular file. Had the program
    // renamed a file over the entry, it would now be a regular one.
    ASSERT_EQ(lstat("/dev/stdout", &device), 0);
    EXPECT_FALSE(S_ISREG(device.st_mode));

    // The mask can be read only by setting another, so it is put back at once. It belongs to the
    // whole process and is inherited by the programs run below.
    mode_t mask = umask(0);
    umask(mask);
    run_result written =
        run_program(mosaro_check_binary(), dir,
                    {"-i", "p.jpg", "-c", "in.slices", "-w", "fixed.slices", "-o", "overlay.svg"});
    EXPECT_EQ(written.status, 0) << written.err;
    for (const char *name : {"fixed.slices", "overlay.svg"}) {
        struct stat file;
        ASSERT_EQ(stat((dir + "/" + name).c_str(), &file), 0) << name;
        // With a mask of 022 the mode must be 0644. A temporary file made by mkstemp starts as
        // 0600 and would fail here if it were renamed without a change of mode.
        EXPECT_EQ(file.st_mode & 0777, 0666 & ~mask) << name;
    }
}

// With -w the overlay draws the file written, and its title says so.
TEST(check_rewrite, the_overlay_draws_the_file_written)
{
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/p.jpg", make_block_picture(20, 10), 60);
    // Column 9 is in no slice, so an overlay of the input would have a gap to show. In the written
    // file that one column goes to a neighbour, which leaves two slices: no gap, a second slice
    // and no third.
    write_file(dir + "/in.slices", "0 0 8 9 a.html\n10 0 19 9\n");
    run_result r =
        run_program(mosaro_check_binary(), dir,
                    {"-i", "p.jpg", "-c", "in.slices", "-w", "fixed.slices", "-o", "overlay.svg"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string svg = read_file(dir + "/overlay.svg");
    EXPECT_NE(svg.find("<title>mosaro-check: fixed.slices, the file -w writes: joins up</title>"),
              std::string::npos)
        << svg;
    EXPECT_EQ(svg.find("class=\"gap\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<g id=\"slice2\">"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("<g id=\"slice3\">"), std::string::npos) << svg;
}

// The rows are listed first and keep the crossings. Each is 4 pixels high and full width, which
// makes 30 bands of one slice. In each of the 30 bands below them, 30 columns of 5 pixels
// alternate with 30 gaps of 5, so 60 slices are needed: 30 + 30 x 60 = 1830. The input itself has
// only 60 slices, so it is the result that breaks the limit.
TEST(check_rewrite, refuses_a_file_of_more_than_1000_slices_and_leaves_the_old_one)
{
    // Thirty thin columns under thirty thin rows: each band between two rows
    // is cut sixty times, which needs far more than 1000 slices.
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/p.jpg", make_block_picture(300, 300), 60);
    std::string text;
    for (int k = 0; k < 30; k++)
        text += "0 " + std::to_string(10 * k) + " 299 " + std::to_string(10 * k + 3) + "\n";
    for (int k = 0; k < 30; k++)
        text += std::to_string(10 * k) + " 0 " + std::to_string(10 * k + 4) + " 299 x.html\n";
    write_file(dir + "/in.slices", text);
    // The old content must survive the refusal, so the program may not empty or remove the target
    // before it knows that the new file can be written.
    write_file(dir + "/fixed.slices", "old\n");
    run_result r = run_program(mosaro_check_binary(), dir,
                               {"-i", "p.jpg", "-c", "in.slices", "-w", "fixed.slices"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("does not join up"), std::string::npos);
    EXPECT_EQ(r.err, "mosaro-check: fixed.slices not written: a file that joins up needs 1830 "
                     "slices, more than the 1000 that mosaro reads\n");
    EXPECT_EQ(read_file(dir + "/fixed.slices"), "old\n");
}

} // namespace
