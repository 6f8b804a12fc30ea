// SPDX-License-Identifier: MIT
// The whole job: slice-coordinate file in, slice files and the table out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/cli/expected_text.h"
#include "tests/support/harness.h"

namespace {

// Runs the program on small generated pictures and checks the page, the messages, the exit status
// and the slice files. Most tests call make_fixture for a fresh directory with pic.jpg, then
// run_slices, which stores the slice text there and starts the program. The page is compared whole
// or taken apart by spacer_of and cells_of, whose results are matched with markup built by
// spacer_cell, cell and row_break. Slice files are decoded and measured against the decoded source
// picture.
const std::string golden_dir = MOSARO_GOLDEN_DIR;

// A directory with pic.jpg, a picture of flat blocks of width x height pixels.
std::string make_fixture(int width, int height, picture *source = nullptr)
{
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/pic.jpg", make_block_picture(width, height, 10), 95);
    // The reference is read back from the JPEG instead of taken from the generated blocks, because
    // encoding is lossy and the program sees only the decoded pixels. The check is an EXPECT since
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    if (source) {
        EXPECT_TRUE(decode_jpeg(dir + "/pic.jpg", *source));
    }
    return dir;
}

// File names are relative to dir, so the expected messages and links contain no temporary path.
// The quality of 80 must match the 80 that the tests pass to reencoding_rms.
run_result run_slices(const std::string &dir, const std::string &slices,
                      const std::string &prefix = "pg")
{
    write_file(dir + "/page.slices", slices);
    return run_mosaro(dir, {"-i", "pic.jpg", "-p", prefix, "-c", "page.slices", "-q", "80"});
}

// The cells: what stands between the mark list and the closing comment.
std::string cells_of(const std::string &page)
{
    // The search starts behind the banner, which has a comment of its own. The text looked for is
    // the row break that ends the spacer cells together with the opening of the mark list, so
    // later row breaks between cells do not match.
    std::size_t mark_list = page.find("</tr>\n<TR>\n\n<!-- ", banner.size());
    std::size_t begin = page.find(" -->\n", mark_list);
    std::size_t end = page.rfind(table_tail);
    // Tested before begin is moved, because npos + 5 would wrap round to 4 and look like a valid
    // position. The replacement text equals no expected cells, so a cut-off page shows up as a
    // plain mismatch.
    if (mark_list == std::string::npos || begin == std::string::npos || end == std::string::npos)
        return "(no table)";
    // Skips the five characters of the closing mark, line feed included.
    begin += 5;
    return page.substr(begin, end - begin);
}

// The spacer cells and the total-width comment after them.
std::string spacer_of(const std::string &page)
{
    // Only the lengths of banner and table_head are used here; their content is not checked. A
    // page that is too short has no row break behind this point and gives the replacement text.
    std::size_t begin = banner.size() + table_head.size();
    std::size_t end = page.find("</tr>\n<TR>\n", begin);
    return end == std::string::npos ? "(no table)" : page.substr(begin, end - begin);
}

// Has no line feed at its end, unlike cell: spacer cells follow each other directly, and the
// total-width comment brings its own.
std::string spacer_cell(int width)
{
    return "<TD><img src=\"spacer.gif\" width=\"" + std::to_string(width) +
           "\" height=\"1\"></td>";
}

// The link goes between the quotes unescaped, as the program is expected to write it; an empty
// link means an image without an anchor. Width and height are signed because a page can show zero
// or negative sizes before the slice fails.
std::string cell(int span, const std::string &name, int width, int height,
                 const std::string &link = "")
{
    std::string image = "<img src=\"" + name + "\" border=\"0\" width=\"" +
                        std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">";
    if (!link.empty())
        image = "<a href=\"" + link + "\">" + image + "</a>";
    return "<TD colspan=\"" + std::to_string(span) + "\">" + image + "</td>\n";
}

// The same text also closes the spacer row, which is why cells_of looks for the mark list behind
// it.
const std::string row_break = "</tr>\n<TR>\n";

TEST(worked_examples, three_slices_page_is_exact)
{
    picture source;
    std::string dir = make_fixture(200, 100, &source);
    run_result result = run_slices(dir, read_file(golden_dir + "/three_slices.slices"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The golden table holds no banner, so it is put in front here.
    EXPECT_EQ(result.out, banner + read_file(golden_dir + "/three_slices.table"));
    // Each row is x, y, width, height, not the two corners that a slice file uses: the second is
    // the lower left quarter of the 200 x 100 picture.
    const int rectangles[3][4] = {{0, 0, 200, 50}, {0, 50, 100, 50}, {100, 50, 100, 50}};
    for (int k = 0; k < 3; k++) {
        picture slice;
        std::string name = dir + "/pg" + std::to_string(k + 1) + ".jpg";
        ASSERT_TRUE(decode_jpeg(name, slice)) << name;
        EXPECT_EQ(slice.width, rectangles[k][2]);
        EXPECT_EQ(slice.height, rectangles[k][3]);
        EXPECT_LT(reencoding_rms(slice, source, rectangles[k][0], rectangles[k][1], 80, dir), 0.5);
    }
}

// Reduced coordinates are only reported: the status stays 0 and the page is complete.
TEST(worked_examples, front_page_with_reduced_coordinates_is_exact)
{
    std::string dir = make_fixture(400, 300);
    run_result result = run_slices(dir, read_file(golden_dir + "/front_page.slices"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, read_file(golden_dir + "/front_page.stderr"));
    EXPECT_EQ(result.out, banner + read_file(golden_dir + "/front_page.table"));
}

struct layout_case {
    const char *name;
    std::string slices;
    std::string spacer; // spacer cells and total-width comment
    std::string cells;
};

// A slice begins a new row when its left edge is not greater than that of the slice before it; the
// Y values play no part. A span counts the marks to the right of the left edge, up to and
// including the right edge, so a slice with X1 equal to X2 spans 0.
TEST(slice_table, rows_spans_and_spacer_follow_the_edges)
{
    // The total is the largest right edge plus one, here 199 + 1, while the spacer widths add up
    // to 199.
    const std::string total_200 = "\n<!-- total width = 200 -->\n";
    // The edge at 100 shows in the spacers only where the second slice has it: slices 0-99 and
    // 100-199 give 99, 1 and 99, but with 100-199 first the widths are 99 and 100.
    const layout_case cases[] = {
        {"no slices: comments and short lines only", "# nothing\n\n1 2 3\n",
         "\n<!-- total width = 1 -->\n", ""},
        {"one slice over the whole width", "0 0 199 99\n", spacer_cell(199) + total_200,
         cell(1, "pg1.jpg", 200, 100)},
        {"same left edge twice begins a row", "0 0 199 49\n0 50 199 99\n",
         spacer_cell(199) + total_200,
         cell(1, "pg1.jpg", 200, 50) + row_break + cell(1, "pg2.jpg", 200, 50)},
        {"smaller left edge begins a row", "100 0 199 49\n0 0 99 49\n",
         spacer_cell(99) + spacer_cell(100) + total_200,
         cell(1, "pg1.jpg", 100, 50) + row_break + cell(1, "pg2.jpg", 100, 50)},
        {"lower but to the right stays in the row", "0 0 99 49\n100 50 199 99\n",
         spacer_cell(99) + spacer_cell(1) + spacer_cell(99) + total_200,
         cell(1, "pg1.jpg", 100, 50) + cell(1, "pg2.jpg", 100, 50)},
        {"one column wide spans nothing", "5 0 5 9\n",
         spacer_cell(5) + "\n<!-- total width = 6 -->\n", cell(0, "pg1.jpg", 1, 10)},
    };
    for (const layout_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_fixture(200, 100);
        run_result result = run_slices(dir, c.slices);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(spacer_of(result.out), c.spacer);
        EXPECT_EQ(cells_of(result.out), c.cells);
    }
}

// An empty slice file is no error. The total width of 1 in empty_table is a largest right edge of
// 0 plus one.
TEST(slice_table, no_slices_gives_the_empty_table_and_no_file)
{
    std::string dir = make_fixture(200, 100);
    run_result result = run_slices(dir, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner + empty_table);
    EXPECT_FALSE(file_exists(dir + "/pg1.jpg"));
}

// The table tests below share this type but compare differently: range_rules_report_and_replace
// checks only the beginning of err and cells, the other test checks them whole.
struct line_case {
    const char *name;
    std::string slices;
    std::string err;
    std::string cells;
};

// Picture 20 x 10 (and 20 x 1 where the case says so).
TEST(slice_file, range_rules_report_and_replace)
{
    // On this 20 x 10 picture X may be as large as 20, and anything above becomes 20. Y may be at
    // most 9, and anything above becomes 8. Sizes are right minus left plus one: X from 20 to 0
    // gives -19, and Y from 9 to 8 gives 0. In the atoi case the fields are 2, 3, 0 and 0, hence
    // -1 and -2.
    const line_case cases[] = {
        {"x at width is accepted", "20 0 20 9\n", "", cell(0, "pg1.jpg", 1, 10)},
        {"x beyond width becomes width", "21 0 25 9\n",
         "Line 1: X1 value of 21 too large, reduced to 20\n"
         "Line 1: X2 value of 25 too large, reduced to 20\n",
         cell(0, "pg1.jpg", 1, 10)},
        {"y at height - 1 is accepted, at height becomes height - 2", "0 9 5 10\n",
         "Line 1: Y2 value of 10 too large, reduced to 8\n", cell(1, "pg1.jpg", 6, 0)},
        {"negative and signed numbers", "-7 +7 3 8\n",
         "Line 1: X1 value of -7 too small, value now 0.\n", cell(1, "pg1.jpg", 4, 2)},
        {"every field in order, too large before too small", "30 -1 -2 40\n",
         "Line 1: X1 value of 30 too large, reduced to 20\n"
         "Line 1: Y1 value of -1 too small, value now 0.\n"
         "Line 1: X2 value of -2 too small, value now 0.\n"
         "Line 1: Y2 value of 40 too large, reduced to 8\n",
         cell(0, "pg1.jpg", -19, 9)},
        {"numbers beyond 32 bits saturate", "99999999999 0 -99999999999 9\n",
         "Line 1: X1 value of 2147483647 too large, reduced to 20\n"
         "Line 1: X2 value of -2147483648 too small, value now 0.\n",
         cell(0, "pg1.jpg", -19, 10)},
        {"fields read as atoi reads them", "2px 3.9 0x20 abc\n", "", cell(0, "pg1.jpg", -1, -2)},
    };
    for (const line_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_fixture(20, 10);
        run_result result = run_slices(dir, c.slices);
        // Compared as a beginning only, and the status is left open, because slices of zero or
        // negative size make libjpeg end the run with a message of its own after these reports.
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
        // A run that fails stops before the end of the table, and cells_of would then find none.
        // The added tail gives it an end to find; a complete page then has two, so only the
        // beginning is compared.
        EXPECT_EQ(cells_of(result.out + table_tail).substr(0, c.cells.size()), c.cells);
        EXPECT_FALSE(result.signalled);
    }
}

// With a height of 1 the replacement value, height - 2, is -1. The check for too small comes
// second and lifts it to 0, so both Y values are reported twice and the slice is one pixel high.
TEST(slice_file, picture_one_pixel_high_puts_every_row_at_zero)
{
    std::string dir = make_fixture(20, 1);
    run_result result = run_slices(dir, "0 1 5 3\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Line 1: Y1 value of 1 too large, reduced to -1\n"
                          "Line 1: Y1 value of -1 too small, value now 0.\n"
                          "Line 1: Y2 value of 3 too large, reduced to -1\n"
                          "Line 1: Y2 value of -1 too small, value now 0.\n");
    EXPECT_EQ(cells_of(result.out), cell(1, "pg1.jpg", 6, 1));
}

TEST(slice_file, lines_fields_and_links_split_on_spaces_only)
{
    // The four coordinates and their spaces take 8 characters, so with this link a line has
    // exactly 1022, the longest piece that is read at once. Its line feed is then read as a short
    // line that still counts, which makes the next line number 3.
    const std::string long_link(1014, 'a');
    // A line needs eight characters, line feed included, to be looked at; shorter ones are skipped
    // silently, so "0 0 9" gets no report but eight spaces do. In " # 0 0 9 9" the # is a field
    // that reads as 0, which leaves the last 9 as the link. The string with NUL bytes is built
    // with a length, since it would otherwise end at the first of them.
    const line_case cases[] = {
        {"CR LF line ends", "0 0 9 9 a.html\r\n0 10 9 19\r\n0 20 9 29 \r\n", "",
         cell(1, "pg1.jpg", 10, 10, "a.html") + row_break + cell(1, "pg2.jpg", 10, 10) +
             row_break + cell(1, "pg3.jpg", 10, 10)},
        {"a tab is no separator", "5\t7 0 9 9 x\n", "", cell(1, "pg1.jpg", 5, 10, "x")},
        {"runs of spaces; the link keeps all but the first", "   0   0   9   9   a b  \n", "",
         cell(1, "pg1.jpg", 10, 10, "  a b  ")},
        {"two spaces before the link", "0 0 9 9  x.html\n", "",
         cell(1, "pg1.jpg", 10, 10, " x.html")},
        {"link with attributes is written as it stands", "0 0 9 9 a.html\" target=\"_top\n", "",
         cell(1, "pg1.jpg", 10, 10, "a.html\" target=\"_top")},
        {"eight characters make a slice line, seven do not", "1 2 3 4\n1 2 3 4", "",
         cell(1, "pg1.jpg", 3, 3)},
        {"only a leading # makes a comment", " # 0 0 9 9\n#0 0 9 9\n", "",
         cell(0, "pg1.jpg", 1, 10, "9")},
        {"comments and short lines count in line numbers", "# c\n\n0 0 99 9\n",
         "Line 3: X2 value of 99 too large, reduced to 50\n", cell(1, "pg1.jpg", 51, 10)},
        {"fewer than four fields: reported, no ordinal",
         "        \n1\t2\t3\t4\n0 0 9\n0 0 9 9\n",
         "Line 1: fewer than four coordinates, line skipped\n"
         "Line 2: fewer than four coordinates, line skipped\n",
         cell(1, "pg1.jpg", 10, 10)},
        {"a NUL byte ends the fields", std::string("0 0 9 9 a\0b\n0 0\0 5 5\n", 22),
         "Line 2: fewer than four coordinates, line skipped\n", cell(1, "pg1.jpg", 10, 10, "a")},
        {"1022 characters and a line feed are two lines",
         "0 0 9 9 " + long_link + "\n0 0 99 9\n",
         "Line 3: X2 value of 99 too large, reduced to 50\n",
         cell(1, "pg1.jpg", 10, 10, long_link) + row_break + cell(2, "pg2.jpg", 51, 10)},
        {"the piece after 1022 characters is a line of its own",
         "0 0 9 9 " + long_link + "0 0 8 8 b\n", "",
         cell(2, "pg1.jpg", 10, 10, long_link) + row_break + cell(1, "pg2.jpg", 9, 9, "b")},
        {"a long comment's rest is a comment only with its own #",
         "#" + std::string(1021, 'x') + "#0 0 9 9\n#" + std::string(1021, 'x') + "1 0 9 9 c\n",
         "", cell(1, "pg1.jpg", 9, 10, "c")},
    };
    for (const line_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_fixture(50, 50);
        run_result result = run_slices(dir, c.slices);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(cells_of(result.out), c.cells);
    }
}

TEST(slice_file, reading_stops_after_1000_slices)
{
    std::string dir = make_fixture(20, 10);
    std::string slices;
    for (int k = 0; k < 500; k++)
        slices += "0 0 0 0\n";
    slices += "# half way\n";
    for (int k = 0; k < 510; k++)
        slices += "0 0 0 0\n";
    run_result result = run_slices(dir, slices);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Line 1002: more than 1000 slices, the rest of the file is ignored\n");
    EXPECT_NE(result.out.find("\"pg1000.jpg\""), std::string::npos);
    EXPECT_EQ(result.out.find("\"pg1001.jpg\""), std::string::npos);
    EXPECT_TRUE(file_exists(dir + "/pg1000.jpg"));
    EXPECT_FALSE(file_exists(dir + "/pg1001.jpg"));
}

TEST(slice_files, hold_their_rectangles_exactly)
{
    picture source;
    std::string dir = make_fixture(203, 97, &source);
    // Both corners belong to the slice, so 3 to 117 is 115 pixels wide and 0,61 to 0,61 is a
    // single pixel. The set reaches the right and bottom edges, 202 and 96, of the 203 x 97
    // picture.
    const int rectangles[][4] = {// x1, y1, x2, y2
                                 {0, 0, 202, 13},  {0, 14, 2, 60},   {3, 14, 117, 60},
                                 {118, 14, 202, 60}, {0, 61, 0, 61}, {7, 61, 150, 96}};
    std::string slices;
    for (const auto &r : rectangles)
        slices += std::to_string(r[0]) + " " + std::to_string(r[1]) + " " +
                  std::to_string(r[2]) + " " + std::to_string(r[3]) + "\n";
    // This name belongs to the second rectangle, so the decoding below would fail if the old text
    // were still there.
    write_file(dir + "/pg2.jpg", "an older file that is replaced");
    run_result result = run_slices(dir, slices);
    ASSERT_EQ(result.status, 0) << result.err;
    int ordinal = 1;
    for (const auto &r : rectangles) {
        picture slice;
        std::string name = dir + "/pg" + std::to_string(ordinal++) + ".jpg";
        ASSERT_TRUE(decode_jpeg(name, slice)) << name;
        EXPECT_EQ(slice.width, r[2] - r[0] + 1) << name;
        EXPECT_EQ(slice.height, r[3] - r[1] + 1) << name;
        EXPECT_LT(reencoding_rms(slice, source, r[0], r[1], 80, dir), 0.5) << name;
        // A slice cut a few pixels off lies far from the right rectangle.
        if (r[0] > 3) {
            // Shows that the limit of 0.5 can tell rectangles apart. The condition picks the
            // slices that start at 118 and 7, where three pixels to the left is still inside the
            // picture.
            EXPECT_GT(reencoding_rms(slice, source, r[0] - 3, r[1], 80, dir), 5.0) << name;
        }
    }
}

// X may equal the width, so column 40 of a picture with columns 0 to 39 can be asked for, and it
// is expected to look like column 39.
TEST(slice_files, column_width_repeats_the_last_column)
{
    picture source;
    std::string dir = make_fixture(40, 20, &source);
    run_result result = run_slices(dir, "30 0 40 19\n40 0 40 19\n");
    ASSERT_EQ(result.status, 0) << result.err;
    // Supplies the height and the number of components; the width and pixels are then replaced to
    // make a reference of columns 30 to 40, which the source itself cannot provide.
    picture widened = crop(source, 30, 0, 10, 20);
    widened.width = 11;
    widened.pixels.clear();
    for (int y = 0; y < 20; y++) {
        for (int x = 30; x <= 40; x++) {
            // Three bytes per pixel, 40 pixels per row: for x = 40 and y = 2 this is (80 + 39) * 3
            // = 357, the start of the last pixel in that row.
            const std::uint8_t *pixel = &source.pixels[(y * 40 + (x < 40 ? x : 39)) * 3];
            widened.pixels.insert(widened.pixels.end(), pixel, pixel + 3);
        }
    }
    picture slice, edge;
    ASSERT_TRUE(decode_jpeg(dir + "/pg1.jpg", slice));
    ASSERT_TRUE(decode_jpeg(dir + "/pg2.jpg", edge));
    EXPECT_EQ(slice.width, 11);
    EXPECT_LT(reencoding_rms(slice, widened, 0, 0, 80, dir), 0.5);
    EXPECT_EQ(edge.width, 1);
    // Offset 10 in the widened picture is column 40 of the source, the repeated one.
    EXPECT_LT(reencoding_rms(edge, widened, 10, 0, 80, dir), 0.5);
}

// The cells include that of the failing slice, and good_files names the slices finished before it,
// which must still decode.
struct failure_case {
    const char *name;
    std::string slices;
    std::string prefix;
    int status;
    std::string err;
    std::string cells; // what stands after the mark list when the run ended
    std::vector<std::string> good_files;
};

TEST(slice_files, failures_keep_what_was_written)
{
    // A cell is written before its slice file is made, so the failing slice is on the page too.
    // Spans already count the edges of later slices: the first slice of the third case spans 2
    // because the second one ends at 5. Status 102 means a file that cannot be created, while
    // libjpeg's errors end with 1. A negative size is reported as too large because libjpeg's
    // dimensions are unsigned.
    const failure_case cases[] = {
        {"directory that does not exist", "0 0 9 9\n", "nodir/pg", 102,
         "can't open nodir/pg1.jpg\n", cell(1, "nodir/pg1.jpg", 10, 10), {}},
        {"second slice name is a directory", "0 0 9 9\n10 0 19 9 b.html\n", "pg", 102,
         "can't open pg2.jpg\n", cell(1, "pg1.jpg", 10, 10) + cell(1, "pg2.jpg", 10, 10, "b.html"),
         {"pg1.jpg"}},
        {"right edge left of the left edge", "0 0 9 9\n10 0 5 9\n", "p", 1,
         "Maximum supported image dimension is 65500 pixels\n",
         cell(2, "p1.jpg", 10, 10) + cell(0, "p2.jpg", -4, 10), {"p1.jpg"}},
        {"zero width", "10 0 9 9\n", "pg", 1, "Empty JPEG image (DNL not supported)\n",
         cell(0, "pg1.jpg", 0, 10), {}},
        {"bottom above the top", "0 9 9 5\n", "pg", 1,
         "Maximum supported image dimension is 65500 pixels\n", cell(1, "pg1.jpg", 10, -3), {}},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_fixture(20, 10);
        mkdir((dir + "/pg2.jpg").c_str(), 0755); // only the prefix pg meets it
        run_result result = run_slices(dir, c.slices, c.prefix);
        EXPECT_FALSE(result.signalled);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        // The page stops right after the failing slice's cell.
        std::size_t after_marks = result.out.find(" -->\n", result.out.find("</tr>\n<TR>\n"));
        // The page has no table_tail here, so cells_of cannot be used. The check has to stop the
        // test, as npos + 5 would wrap round and compare the wrong text.
        ASSERT_NE(after_marks, std::string::npos);
        EXPECT_EQ(result.out.substr(after_marks + 5), c.cells);
        for (const std::string &name : c.good_files) {
            picture slice;
            EXPECT_TRUE(decode_jpeg(dir + "/" + name, slice)) << name;
        }
    }
}

// The banner is already out when the slice file is opened, so it is all that the page holds. A
// directory is tried as well because POSIX systems can open one for reading and fail only at the
// first read.
TEST(slice_files, unreadable_slice_file_writes_none_of_the_table)
{
    std::string dir = make_fixture(20, 10);
    mkdir((dir + "/cuts").c_str(), 0755);
    for (const char *name : {"cuts", "missing.txt"}) {
        SCOPED_TRACE(name);
        run_result result =
            run_mosaro(dir, {"-i", "pic.jpg", "-p", "pg", "-c", name, "-q", "80"});
        EXPECT_EQ(result.status, 103);
        EXPECT_EQ(result.out, banner);
        EXPECT_EQ(result.err, unreadable_slice_file(name));
    }
}

TEST(slice_files, names_of_any_length_are_formed_exactly)
{
    std::string dir = make_fixture(20, 10);
    std::string prefix;
    for (int level = 0; level < 6; level++) {
        // Six levels of 201 characters and "pg" make a prefix of 1208, longer than a piece of the
        // slice file, while each single name stays within the usual limit of 255. The directories
        // are made one by one since mkdir creates only the last part of a path.
        prefix += std::string(200, 'd') + "/";
        mkdir((dir + "/" + prefix).c_str(), 0755);
    }
    prefix += "pg";
    run_result result = run_slices(dir, "0 0 9 9\n", prefix);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(cells_of(result.out), cell(1, prefix + "1.jpg", 10, 10));
    picture slice;
    EXPECT_TRUE(decode_jpeg(dir + "/" + prefix + "1.jpg", slice));
    // A name the system cannot create is refused as any other.
    std::string long_name(300, 'n');
    // One name of 300 characters and more exceeds what common file systems allow, and the message
    // must still give it in full.
    result = run_slices(dir, "0 0 9 9\n", long_name);
    EXPECT_EQ(result.status, 102);
    EXPECT_EQ(result.err, "can't open " + long_name + "1.jpg\n");
}

} // namespace
