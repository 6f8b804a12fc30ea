// SPDX-License-Identifier: MIT
// mosaro-check from the outside: each kind of problem on a minimal slice file,
// the measured layouts of the browser notes, usage errors and unreadable
// inputs, each with its exact standard output, standard error and status; then
// the overlay, read back by a small XML reader: well formed, its texts escaped,
// its picture found, and every slice drawn elsewhere marked where it lands.
//
// The expected lines come from the table rules, worked out by hand in the
// comment above each case: marks, spacer cells, colspans, column widths, rows.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/harness.h"

namespace
{

struct check_case {
    const char *name;
    int width, height;                  // of pic.jpg
    std::string slices;                 // the text of s.txt
    std::vector<std::string> arguments; // none: -i pic.jpg -c s.txt
    int status;
    std::string out;
    std::string err;
};

void PrintTo(const check_case &c, std::ostream *out)
{
    *out << c.name;
}

// Each text followed by a line feed.
std::string lines(const std::vector<std::string> &texts)
{
    std::string joined;
    for (const std::string &text : texts)
        joined += text + "\n";
    return joined;
}

std::string usage_error(const std::string &what)
{
    return "mosaro-check: " + what + "\nTry 'mosaro-check --help' for more information.\n";
}

const std::string unreadable_slices(const std::string &name)
{
    return "Error when trying to open the slice-coordinate file " + name +
           "\nPlease check to see that the file name is correct, and that it is a text only "
           "file\n";
}

// A directory with pic.jpg of the case's size, s.txt, a folder, a text file
// named like a picture and a picture one pixel too wide.
std::string make_fixture(int width, int height, const std::string &slices)
{
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/pic.jpg", make_block_picture(width, height, 4));
    write_file(dir + "/s.txt", slices);
    mkdir((dir + "/folder").c_str(), 0755);
    write_file(dir + "/text.jpg", "hello, not a picture\n");
    write_jpeg(dir + "/wide.jpg", make_block_picture(4096, 1, 4));
    return dir;
}

std::vector<std::string> default_arguments(const check_case &c)
{
    if (!c.arguments.empty())
        return c.arguments;
    return {"-i", "pic.jpg", "-c", "s.txt"};
}

// Picture 20 x 42, one slice a row, 10 and 11 px wide in turn: the table is
// 11 wide and every slice in place, and the pixels right of them are 22
// areas: row 0 from column 10, columns 11-19 of every other row as one, and
// column 10 of each even row from 2 on. Twenty are listed.
check_case many_gaps()
{
    check_case c{"areas in no slice past twenty", 20, 42, "", {}, 1, "", ""};
    for (int row = 0; row < 42; row++)
        c.slices += "0 " + std::to_string(row) + (row % 2 == 0 ? " 9 " : " 10 ") +
                    std::to_string(row) + "\n";
    std::vector<std::string> out = {
        "does not join up: 1 cause, 22 areas in no slice",
        "no slice holds 22 areas: columns 10-19, row 0 (give line 1 X2 19); columns 11-19, "
        "rows 1-41 (add the slice 11 1 19 41); column 10, row 2 (give line 3 X2 10); "
        "column 10, row 4 (give line 5 X2 10); and 18 more areas (-w fills them, without a "
        "link)",
        "columns 10-19, row 0: in no slice: the page shows through there",
        "columns 11-19, rows 1-41: in no slice: the page shows through there"};
    for (int row = 2; row <= 36; row += 2)
        out.push_back("column 10, row " + std::to_string(row) +
                      ": in no slice: the page shows through there");
    out.push_back("and 2 more areas in no slice");
    out.push_back("the table will be 11 x 43 px, but the picture needs 20 x 43 (the picture "
                  "under a spacer row 1 px high)");
    out.push_back(
        "does not join up: 22 areas in no slice, the table 11 x 43 px instead of 20 x 43");
    c.out = lines(out);
    return c;
}

// Picture 20 x 1, eight times the whole picture: eight rows of 1 px, slice
// k+1 drawn k px low, and 28 pairs that share every pixel; twenty are listed.
check_case many_overlaps()
{
    check_case c{"overlaps past twenty", 20, 1, "", {}, 1, "", ""};
    std::vector<std::string> out = {
        "does not join up: 1 cause, 7 of 8 slices out of place",
        "line 1 and line 2 both hold columns 0-19, row 0: leave out one of them; line 1 "
        "and line 3 both hold columns 0-19, row 0: leave out one of them; line 1 and line "
        "4 both hold columns 0-19, row 0: leave out one of them; line 1 and line 5 both "
        "hold columns 0-19, row 0: leave out one of them; and 24 more overlaps (-w leaves "
        "such pixels with the slice listed first)"};
    for (int k = 0; k < 8; k++) {
        c.slices += "0 0 19 0\n";
        if (k > 0)
            out.push_back("line " + std::to_string(k + 1) + ", slice " + std::to_string(k + 1) +
                          ": starts at row 0, but its table row starts at row " +
                          std::to_string(k) + ": it will be drawn " + std::to_string(k) +
                          " px too low");
    }
    int listed = 0;
    for (int a = 1; a <= 8; a++) {
        for (int b = a + 1; b <= 8 && listed < 20; b++, listed++)
            out.push_back("line " + std::to_string(a) + ", slice " + std::to_string(a) +
                          " and line " + std::to_string(b) + ", slice " + std::to_string(b) +
                          ": both hold columns 0-19, row 0: the table cannot draw a pixel twice");
    }
    out.push_back("and 8 more overlaps");
    out.push_back("the table will be 20 x 9 px, but the picture needs 20 x 2 (the picture under "
                  "a spacer row 1 px high)");
    out.push_back(
        "does not join up: 7 of 8 slices out of place, 28 overlaps, the table 20 x 9 px instead "
        "of 20 x 2");
    c.out = lines(out);
    return c;
}

const std::string wrong_table_20x11(int width, int height)
{
    return "the table will be " + std::to_string(width) + " x " + std::to_string(height) +
           " px, but the picture needs 20 x 11 (the picture under a spacer row 1 px high)";
}

// Pictures are 20 x 10 unless a case says otherwise. In the comments, marks
// are column: mark (Y1 + 1 of the last slice naming the column), starts are
// the spacer's cell ends (a set mark that differs from its left neighbour's)
// and widths the columns' widths.
const std::vector<check_case> check_cases = {
    // Marks 0, 9, 10, 19: 1; starts 9 and 19: cells 9 and 10; one column each,
    // widths 10 and 10; one row 10 high.
    {"two slices side by side join up", 20, 10, "0 0 9 9\n10 0 19 9\n", {}, 0, "joins up (no header: quirks mode)\n", ""},
    // Comments, an empty line and a short line count as lines but hold no slice.
    {"skipped lines and a 2 x 2 grid join up",
     20,
     10,
     "# a grid\n\nshort\n0 0 9 4\n10 0 19 4\n0 5 9 9\n10 5 19 9\n",
     {},
     0,
     "joins up (no header: quirks mode)\n",
     ""},
    // Marks 0, 18, 19: starts 18 (19 equals 18): one cell 18; the 1-px slice
    // has colspan 0, a column of its own: widths 19 and 1.
    {"a 1-px slice last in its band joins up",
     20,
     10,
     "0 0 18 9\n19 0 19 9\n",
     {},
     0,
     "joins up (no header: quirks mode)\n",
     ""},
    // Starts 17 only; the 2-px slice spans one column: widths 18 and 2.
    {"a 2-px slice last in its band joins up",
     20,
     10,
     "0 0 17 9\n18 0 19 9\n",
     {},
     0,
     "joins up (no header: quirks mode)\n",
     ""},

    // libjpeg refuses a slice whose edges cross, and nothing else is modelled.
    {"refused slices",
     20,
     10,
     "# upside down and back to front\n0 0 19 4\n0 9 19 5\n7 5 3 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, mosaro stops at slice 2",
            "line 3 has Y2 5 above its Y1 9; line 4 has X2 3 left of its X1 7: libjpeg "
            "refuses such a slice, and mosaro stops at the first with the page unfinished: "
            "swap the two numbers",
            "line 3, slice 2: its bottom edge (Y2 5) lies above its top edge (Y1 9): "
            "libjpeg refuses the slice, and mosaro stops there with the page unfinished",
            "line 4, slice 3: its right edge (X2 3) lies left of its left edge (X1 7): "
            "libjpeg refuses the slice, and mosaro stops there with the page unfinished",
            "does not join up: mosaro stops at slice 2"}),
     ""},
    // One slice, the whole picture: inside the quoted href, '<' and '>' are text.
    {"link with angle brackets",
     20,
     10,
     "0 0 19 9 <b>home</b>\n",
     {},
     0,
     "joins up (no header: quirks mode)\n",
     ""},
    // X1 and X2 become 20. Marks 0, 19, 20: starts 19 (20 equals 19): one cell
    // 19; the second slice is a second column 1 px wide at 20: table 21 wide.
    {"slice right of the picture",
     20,
     10,
     "0 0 19 9\n25 0 30 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 1 of 2 slices out of place",
            "line 2 (X1 25, X2 30): past the picture's last column, 19: mosaro makes a "
            "column past it 20, one past, and repeats the last column there, so the table "
            "grows: write at most 19",
            "line 2, slice 2: lies wholly right of the picture (its last column is 19): "
            "mosaro fills it with the last column",
            wrong_table_20x11(21, 11),
            "does not join up: 1 of 2 slices out of place, the table 21 x 11 px instead of "
            "20 x 11"}),
     "Line 2: X1 value of 25 too large, reduced to 20\nLine 2: X2 value of 30 too large, "
     "reduced to 20\n"},
    // Marks 0, 9, 10, 20: starts 9 and 20: cells 9 and 11; widths 10 and 11.
    {"X2 at the picture's width",
     20,
     10,
     "0 0 9 9\n10 0 20 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 1 of 2 slices out of place",
            "X2 is the slice's own last column: line 2 ends one further (write 19, not 20)",
            "line 2, slice 2: its right edge lies at column 20, past the picture's last "
            "column 19: mosaro repeats the last column there, and the table grows by 1 px",
            wrong_table_20x11(21, 11),
            "does not join up: 1 of 2 slices out of place, the table 21 x 11 px instead of "
            "20 x 11"}),
     ""},
    // Clamped to 0 0 9 9 and 10 0 20 8: the second slice repeats the last
    // column, is one row short of its row (centred: 0.5 px low) and leaves
    // row 9 of its columns bare.
    {"clamped coordinates with their line numbers",
     20,
     10,
     "# two slices\n-3 0 9 9\n10 -1 25 12\n",
     {},
     1,
     lines({"does not join up: 3 causes, 1 of 2 slices out of place",
            "line 3 (X2 25): past the picture's last column, 19: mosaro makes a column past "
            "it 20, one past, and repeats the last column there, so the table grows: write "
            "at most 19",
            "line 3 (Y2 12): a Y1 or Y2 of 10 or more lies past the picture's last row, 9: "
            "mosaro makes it 8, two rows short of the height rather than one, so row 9 is "
            "in no slice; write 9 (-w does)",
            "line 2 (X1 -3); line 3 (Y1 -1): before the picture's first column or row: "
            "mosaro makes a number below 0 into 0: write 0",
            "line 3, slice 2: its right edge lies at column 20, past the picture's last "
            "column 19: mosaro repeats the last column there, and the table grows by 1 px",
            "line 3, slice 2: is 9 px high, but its table row is 10 px high, and it is "
            "centred in it: it will be drawn 0.5 px too low",
            "columns 10-19, row 9: in no slice: the page shows through there",
            wrong_table_20x11(21, 11),
            "does not join up: 1 of 2 slices out of place, 1 area in no slice, the table 21 "
            "x 11 px instead of 20 x 11"}),
     "Line 2: X1 value of -3 too small, value now 0.\nLine 3: Y1 value of -1 too small, value "
     "now 0.\nLine 3: X2 value of 25 too large, reduced to 20\nLine 3: Y2 value of 12 too "
     "large, reduced to 8\n"},
    // A 1-column gap. Marks 0: 6, 8: 1, 10: 1, 19: 6: starts 8, 10, 19: cells
    // 8, 2, 9. The wide slice spans all three; widths max(8, 9) = 9, 10 and 9.
    {"drawn too far left, a cell wider than its image",
     20,
     10,
     "0 0 8 4\n10 0 19 4\n0 5 19 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 2 of 3 slices out of place",
            "no slice holds column 9, rows 0-4: give line 1 X2 9 or line 2 X1 9 (-w fills "
            "it, without a link)",
            "line 2, slice 2: starts at column 10, but its cell starts at column 9: it will "
            "be drawn 1 px too far left",
            "line 3, slice 3: is 20 px wide, but its cell is 28 px wide: the page shows "
            "through the 8 px at its right",
            "column 9, rows 0-4: in no slice: the page shows through there",
            wrong_table_20x11(28, 11),
            "does not join up: 2 of 3 slices out of place, 1 area in no slice, the table 28 "
            "x 11 px instead of 20 x 11"}),
     ""},
    // A 1-column overlap. Marks 0: 6, 10: 1, 19: 6: starts 10 and 19: cells 10
    // and 9; widths max(10, 11) = 11 and 10.
    {"drawn too far right, an overlap",
     20,
     10,
     "0 0 10 4\n10 0 19 4\n0 5 19 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 2 of 3 slices out of place",
            "X2 is the slice's own last column: line 1 ends one further (write 9, not 10)",
            "line 2, slice 2: starts at column 10, but its cell starts at column 11: it "
            "will be drawn 1 px too far right",
            "line 3, slice 3: is 20 px wide, but its cell is 21 px wide: the page shows "
            "through the 1 px at its right",
            "line 1, slice 1 and line 2, slice 2: both hold column 10, rows 0-4: the table "
            "cannot draw a pixel twice",
            wrong_table_20x11(21, 11),
            "does not join up: 2 of 3 slices out of place, 1 overlap, the table 21 x 11 px "
            "instead of 20 x 11"}),
     ""},
    // Marks 0, 9, 10, 19 all 6: cells 9 and 10, widths 10 and 10. The second
    // slice, 3 rows high from row 1, is centred in the 5-row first row: its
    // top lands on its own row, and rows 0 and 4 of its columns stay bare.
    {"centred in a taller row without moving",
     20,
     10,
     "0 0 9 4\n10 1 19 3\n0 5 9 9\n10 5 19 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 1 of 4 slices out of place",
            "line 2 holds rows 1-3 of the band of rows 0-4: give it Y1 0 and Y2 4; every "
            "slice of a band has the band's Y1 and Y2",
            "line 2, slice 2: is 3 px high, but its table row is 5 px high, and it is "
            "centred in it: the page shows through above and below it",
            "columns 10-19, row 0: in no slice: the page shows through there",
            "columns 10-19, row 4: in no slice: the page shows through there",
            "does not join up: 1 of 4 slices out of place, 2 areas in no slice"}),
     ""},
    // Bottom band first: the rows swap, each 5 high, the table the right size.
    {"drawn too high and too low",
     20,
     10,
     "0 5 9 9\n10 5 19 9\n0 0 9 4\n10 0 19 4\n",
     {},
     1,
     lines({"does not join up: 1 cause, 4 of 4 slices out of place",
            "the bands are listed out of order: line 3 (rows 0-4) comes after line 2 (rows "
            "5-9); mosaro needs bands top to bottom, each left to right (-w lists them so)",
            "line 1, slice 1: starts at row 5, but its table row starts at row 0: it will "
            "be drawn 5 px too high",
            "line 2, slice 2: starts at row 5, but its table row starts at row 0: it will "
            "be drawn 5 px too high",
            "line 3, slice 3: starts at row 0, but its table row starts at row 5: it will "
            "be drawn 5 px too low",
            "line 4, slice 4: starts at row 0, but its table row starts at row 5: it will "
            "be drawn 5 px too low",
            "does not join up: 4 of 4 slices out of place"}),
     ""},
    // A 1-px first slice over a band cut elsewhere. Marks 0: 6, 1: 1, 9: 6,
    // 10: 6, 19: 6: starts 1, 9, 19: cells 1, 8, 10. Slice 2 spans columns
    // 1-2 (18 px) and slice 3 columns 0-1 (9 px), each 1 px short.
    {"width shared by the browser",
     20,
     10,
     "0 0 0 4\n1 0 19 4\n0 5 9 9\n10 5 19 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 2 of 4 slices out of place",
            "line 1 is 1 px wide and not the last of its band (rows 0-4), which mosaro's "
            "table cannot hold: move the cut at column 1 to column 3 (-w moves such cuts)",
            "line 2, slice 2: is 19 px wide, but the 2 table columns its cell spans add up "
            "to 18 px: each browser shares out the other 1 px by its own rules",
            "line 3, slice 3: is 10 px wide, but the 2 table columns its cell spans add up "
            "to 9 px: each browser shares out the other 1 px by its own rules",
            "does not join up: 2 of 4 slices out of place"}),
     ""},
    many_gaps(),
    many_overlaps(),
    // No marks, no spacer cell, no row with an image: an empty table.
    {"no slices",
     20,
     10,
     "# nothing\n",
     {},
     1,
     lines({"does not join up: 1 cause, no slices",
            "no slice holds columns 0-19, rows 0-9: add the slice 0 0 19 9 (-w fills it, "
            "without a link)",
            "columns 0-19, rows 0-9: in no slice: the page shows through there",
            wrong_table_20x11(0, 0), "does not join up: no slices"}),
     ""},

    // The measured layouts of the browser notes, each with the table size the
    // engines laid out. Marks 0, 9: 1; 10, 19: 6: starts 9, 10, 19: cells 9,
    // 1, 9; slice 3 opens a row in column 0: widths 10, 10, 9; rows 10 and 5.
    {"a slice starts lower than its left neighbour",
     20,
     10,
     "0 0 9 9\n10 0 19 4\n10 5 19 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 2 of 3 slices out of place",
            "line 1 spans the bands of rows 0-4 and 5-9: split it at row 5 (-w does)",
            "line 2, slice 2: is 5 px high, but its table row is 10 px high, and it is "
            "centred in it: it will be drawn 2.5 px too low",
            "line 3, slice 3: starts at column 10, but its cell starts at column 0: it will "
            "be drawn 10 px too far left",
            "line 3, slice 3: starts at row 5, but its table row starts at row 10: it will "
            "be drawn 5 px too low",
            wrong_table_20x11(29, 16),
            "does not join up: 2 of 3 slices out of place, the table 29 x 16 px instead of "
            "20 x 11"}),
     ""},
    // Marks 0, 9: 6; 10, 19: 1: starts 9, 10, 19: cells 9, 1, 9; widths 10,
    // 10, 9; rows 10 and 5.
    {"a taller slice right of a shorter one",
     20,
     10,
     "0 0 9 4\n10 0 19 9\n0 5 9 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 2 of 3 slices out of place",
            "line 2 spans the bands of rows 0-4 and 5-9: split it at row 5 (-w does)",
            "line 1, slice 1: is 5 px high, but its table row is 10 px high, and it is "
            "centred in it: it will be drawn 2.5 px too low",
            "line 3, slice 3: starts at row 5, but its table row starts at row 10: it will "
            "be drawn 5 px too low",
            wrong_table_20x11(29, 16),
            "does not join up: 2 of 3 slices out of place, the table 29 x 16 px instead of "
            "20 x 11"}),
     ""},
    // Every new left edge not right of the last opens a row: rows 1 | 2 3 | 4,
    // each 5 high; widths 10 and 10.
    {"a correct grid listed column by column",
     20,
     10,
     "0 0 9 4\n0 5 9 9\n10 0 19 4\n10 5 19 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 2 of 4 slices out of place",
            "the slices are listed column by column; mosaro needs bands top to bottom, each "
            "left to right (-w lists them so)",
            "line 3, slice 3: starts at row 0, but its table row starts at row 5: it will "
            "be drawn 5 px too low",
            "line 4, slice 4: starts at column 10, but its cell starts at column 0: it will "
            "be drawn 10 px too far left",
            "line 4, slice 4: starts at row 5, but its table row starts at row 10: it will "
            "be drawn 5 px too low",
            wrong_table_20x11(20, 16),
            "does not join up: 2 of 4 slices out of place, the table 20 x 16 px instead of "
            "20 x 11"}),
     ""},
    // Marks 0: 6, 9: 1, 19: 6: starts 9 and 19 (10 equals 9); slice 3 spans
    // both columns; rows 4 and 5 high.
    {"a 1-row gap between bands",
     20,
     10,
     "0 0 9 3\n10 0 19 3\n0 5 19 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 1 of 3 slices out of place",
            "no slice holds columns 0-19, row 4: give line 3 Y1 4 (-w fills it, without a "
            "link)",
            "line 3, slice 3: starts at row 5, but its table row starts at row 4: it will "
            "be drawn 1 px too high",
            "columns 0-19, row 4: in no slice: the page shows through there",
            wrong_table_20x11(20, 10),
            "does not join up: 1 of 3 slices out of place, 1 area in no slice, the table 20 "
            "x 10 px instead of 20 x 11"}),
     ""},
    // Marks 0: 6, 9: 1, 10: 6, 11: 6, 19: 6: starts 9, 10, 19: a spacer cell 1
    // px wide at 9; widths 10, 10, 9.
    {"cuts 9|10 and 10|11 in two bands",
     20,
     10,
     "0 0 9 4\n10 0 19 4\n0 5 10 9\n11 5 19 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 2 of 4 slices out of place",
            "the cut at column 10 in rows 0-4 and the one at column 11 in rows 5-9 are one "
            "column apart, which mosaro's table cannot hold: move the cut at column 11 "
            "(line 4) to column 10, or 2 columns or more away (-w moves such cuts)",
            "line 3, slice 3: is 11 px wide, but its cell is 20 px wide: the page shows "
            "through the 9 px at its right",
            "line 4, slice 4: starts at column 11, but its cell starts at column 20: it "
            "will be drawn 9 px too far right",
            wrong_table_20x11(29, 11),
            "does not join up: 2 of 4 slices out of place, the table 29 x 11 px instead of "
            "20 x 11"}),
     ""},
    // Marks 0, 1, 19: starts 19 only (1 equals 0): one cell 19. The 1-px
    // slice has a column of its own, 19 wide from the spacer: widths 19, 19.
    {"a 1-px slice first in its band",
     20,
     10,
     "0 0 0 9\n1 0 19 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 2 of 2 slices out of place",
            "line 1 is 1 px wide and not the last of its band (rows 0-9), which mosaro's "
            "table cannot hold: move the cut at column 1 to column 3 (-w moves such cuts)",
            "line 1, slice 1: is 1 px wide, but its cell is 19 px wide: the page shows "
            "through the 18 px at its right",
            "line 2, slice 2: starts at column 1, but its cell starts at column 19: it will "
            "be drawn 18 px too far right",
            wrong_table_20x11(38, 11),
            "does not join up: 2 of 2 slices out of place, the table 38 x 11 px instead of "
            "20 x 11"}),
     ""},
    // Marks 0, 8, 9, 10, 19: starts 8 and 19: cells 8, 11; widths 9, 11, 10.
    {"a 1-px slice in the middle",
     20,
     10,
     "0 0 8 9\n9 0 9 9\n10 0 19 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 2 of 3 slices out of place",
            "line 2 is 1 px wide and not the last of its band (rows 0-9), which mosaro's "
            "table cannot hold: move the cut at column 10 to column 12 (-w moves such cuts)",
            "line 2, slice 2: is 1 px wide, but its cell is 11 px wide: the page shows "
            "through the 10 px at its right",
            "line 3, slice 3: starts at column 10, but its cell starts at column 20: it "
            "will be drawn 10 px too far right",
            wrong_table_20x11(30, 11),
            "does not join up: 2 of 3 slices out of place, the table 30 x 11 px instead of "
            "20 x 11"}),
     ""},
    // Marks 0, 1, 2, 19: starts 19 only: widths 19 and 18.
    {"a 2-px slice first in its band",
     20,
     10,
     "0 0 1 9\n2 0 19 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 2 of 2 slices out of place",
            "line 1 is 2 px wide and not the last of its band (rows 0-9), which mosaro's "
            "table cannot hold: move the cut at column 2 to column 3 (-w moves such cuts)",
            "line 1, slice 1: is 2 px wide, but its cell is 19 px wide: the page shows "
            "through the 17 px at its right",
            "line 2, slice 2: starts at column 2, but its cell starts at column 19: it will "
            "be drawn 17 px too far right",
            wrong_table_20x11(37, 11),
            "does not join up: 2 of 2 slices out of place, the table 37 x 11 px instead of "
            "20 x 11"}),
     ""},
    // Marks 0, 8, 9, 10, 11, 19: starts 8 and 19: widths 9, 11, 9.
    {"a 2-px slice in the middle",
     20,
     10,
     "0 0 8 9\n9 0 10 9\n11 0 19 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 2 of 3 slices out of place",
            "line 2 is 2 px wide and not the last of its band (rows 0-9), which mosaro's "
            "table cannot hold: move the cut at column 11 to column 12 (-w moves such cuts)",
            "line 2, slice 2: is 2 px wide, but its cell is 11 px wide: the page shows "
            "through the 9 px at its right",
            "line 3, slice 3: starts at column 11, but its cell starts at column 20: it "
            "will be drawn 9 px too far right",
            wrong_table_20x11(29, 11),
            "does not join up: 2 of 3 slices out of place, the table 29 x 11 px instead of "
            "20 x 11"}),
     ""},
    // Y2 10 becomes 8: rows 5 and 4, row 9 is lost.
    {"Y2 at the picture's height",
     20,
     10,
     "0 0 19 4\n0 5 19 10\n",
     {},
     1,
     lines({"does not join up: 1 cause, 1 area in no slice",
            "Y2 is the slice's own last row: line 2 ends one further (write 9, not 10); a "
            "Y1 or Y2 of 10 or more lies past the picture's last row, 9: mosaro makes it 8, "
            "two rows short of the height rather than one, so row 9 is in no slice; write 9 "
            "(-w does)",
            "columns 0-19, row 9: in no slice: the page shows through there",
            wrong_table_20x11(20, 10),
            "does not join up: 1 area in no slice, the table 20 x 10 px instead of 20 x 11"}),
     "Line 2: Y2 value of 10 too large, reduced to 8\n"},
    // Marks 0: 6, 9: 1, 10: 1, 19: 6: starts 9, 19; rows 5 and 5; slice 2 is
    // 4 high and centred half a pixel low, over a bare row 4.
    {"a slice one row shorter than its band",
     20,
     10,
     "0 0 9 4\n10 0 19 3\n0 5 19 9\n",
     {},
     1,
     lines({"does not join up: 1 cause, 1 of 3 slices out of place",
            "line 2 holds rows 0-3 of the band of rows 0-4: give it Y2 4; every slice of a "
            "band has the band's Y1 and Y2",
            "line 2, slice 2: is 4 px high, but its table row is 5 px high, and it is "
            "centred in it: it will be drawn 0.5 px too low",
            "columns 10-19, row 4: in no slice: the page shows through there",
            "does not join up: 1 of 3 slices out of place, 1 area in no slice"}),
     ""},
    // Picture 37 x 3. Marks 0: 2, 1: 1, 18: 2, 19: 2, 34: 1, 35: 1, 36: 2:
    // starts 1, 18, 34, 36: cells 1, 17, 16, 2. Slice 2 spans columns 1-2
    // (33 px) and slice 4 columns 0-1 (18 px): one engine of three tore.
    {"a layout that only some engines join",
     37,
     3,
     "0 0 0 0\n1 0 34 0\n35 0 36 0\n0 1 18 2\n19 1 36 2\n",
     {},
     1,
     lines({"does not join up: 1 cause, 2 of 5 slices out of place",
            "line 1 is 1 px wide and not the last of its band (row 0), which mosaro's table "
            "cannot hold: move the cut at column 1 to column 3 (-w moves such cuts)",
            "line 2, slice 2: is 34 px wide, but the 2 table columns its cell spans add up "
            "to 33 px: each browser shares out the other 1 px by its own rules",
            "line 4, slice 4: is 19 px wide, but the 2 table columns its cell spans add up "
            "to 18 px: each browser shares out the other 1 px by its own rules",
            "does not join up: 2 of 5 slices out of place"}),
     ""},

    // The command line.
    {"no picture",
     20,
     10,
     "",
     {"-c", "s.txt"},
     2,
     "",
     usage_error("no picture given (-i PICTURE)")},
    {"no slice file",
     20,
     10,
     "",
     {"-i", "pic.jpg"},
     2,
     "",
     usage_error("no slice-coordinate file given (-c SLICES)")},
    {"no arguments", 20, 10, "", {"-i"}, 2, "", usage_error("option needs a value: -i")},
    {"unknown letter",
     20,
     10,
     "",
     {"-i", "pic.jpg", "-x", "-c", "s.txt"},
     2,
     "",
     usage_error("unknown option: -x")},
    {"unknown long option",
     20,
     10,
     "",
     {"--picture=pic.jpg", "--frobnicate", "-c", "s.txt"},
     2,
     "",
     usage_error("unknown option: --frobnicate")},
    {"a value for a long option that takes none",
     20,
     10,
     "",
     {"--help=3"},
     2,
     "",
     usage_error("option takes no value: --help")},
    {"long option without its value, named as written",
     20,
     10,
     "",
     {"-i", "pic.jpg", "-c", "s.txt", "--overlay"},
     2,
     "",
     usage_error("option needs a value: --overlay")},
    {"unknown option before a missing picture",
     20,
     10,
     "",
     {"-z", "80"},
     2,
     "",
     usage_error("unknown option: -z")},
    {"missing value at the end",
     20,
     10,
     "",
     {"-i", "pic.jpg", "-c"},
     2,
     "",
     usage_error("option needs a value: -c")},
    {"stray argument",
     20,
     10,
     "",
     {"-i", "pic.jpg", "extra", "-c", "s.txt"},
     2,
     "",
     usage_error("unexpected argument: extra")},
    {"a value taken for an option's is no option",
     20,
     10,
     "",
     {"-i", "-c", "s.txt"},
     2,
     "",
     usage_error("unexpected argument: s.txt")},
    {"long options",
     20,
     10,
     "0 0 19 9\n",
     {"--picture", "pic.jpg", "--slices=s.txt"},
     0,
     "joins up (no header: quirks mode)\n",
     ""},
    {"version", 20, 10, "", {"--version"}, 0, "mosaro-check 1.0.0\n", ""},
    {"version before a usage error",
     20,
     10,
     "",
     {"--version", "-x"},
     0,
     "mosaro-check 1.0.0\n",
     ""},

    // Inputs that cannot be read: mosaro's own words, status 2.
    {"picture missing",
     20,
     10,
     "",
     {"-i", "nothere.jpg", "-c", "s.txt"},
     2,
     "",
     "can't open nothere.jpg\n"},
    {"picture not a JPEG",
     20,
     10,
     "",
     {"-i", "text.jpg", "-c", "s.txt"},
     2,
     "",
     "mosaro will refuse this picture: Not a JPEG file: starts with 0x68 0x65\n"},
    {"picture a directory",
     20,
     10,
     "",
     {"-i", "folder", "-c", "s.txt"},
     2,
     "",
     "Error: could not read file folder\n"},
    {"picture 4096 wide",
     20,
     10,
     "",
     {"-i", "wide.jpg", "-c", "s.txt"},
     2,
     "",
     "mosaro will refuse this picture: Sorry, but mosaro has been compiled only to handle "
     "pictures up to 4096 x 4096 pixels\n"},
    {"slice file missing",
     20,
     10,
     "",
     {"-i", "pic.jpg", "-c", "nothere.txt"},
     2,
     "",
     unreadable_slices("nothere.txt")},
    {"slice file a directory",
     20,
     10,
     "",
     {"-i", "pic.jpg", "-c", "folder"},
     2,
     "",
     unreadable_slices("folder")},
    {"picture read before the slice file",
     20,
     10,
     "",
     {"-i", "nothere.jpg", "-c", "folder"},
     2,
     "",
     "can't open nothere.jpg\n"},

    // Files the run would write that are its inputs, under any name.
    {"-o naming the picture",
     20,
     10,
     "0 0 19 9\n",
     {"-i", "pic.jpg", "-c", "s.txt", "-o", "pic.jpg"},
     2,
     "",
     "mosaro-check: -o pic.jpg names an input file; it is never overwritten\n"},
    {"-o naming the slice file by another path",
     20,
     10,
     "0 0 19 9\n",
     {"-i", "pic.jpg", "-c", "s.txt", "-o", "folder/../s.txt"},
     2,
     "",
     "mosaro-check: -o folder/../s.txt names an input file; it is never overwritten\n"},
    {"-w naming the slice file",
     20,
     10,
     "0 0 19 9\n",
     {"-i", "pic.jpg", "-c", "s.txt", "-w", "./s.txt"},
     2,
     "",
     "mosaro-check: -w ./s.txt names an input file; it is never overwritten\n"},
    {"-w naming the picture",
     20,
     10,
     "0 0 19 9\n",
     {"-w", "pic.jpg", "-i", "pic.jpg", "-c", "s.txt"},
     2,
     "",
     "mosaro-check: -w pic.jpg names an input file; it is never overwritten\n"},
    {"-o and -w naming one new file",
     20,
     10,
     "0 0 19 9\n",
     {"-i", "pic.jpg", "-c", "s.txt", "-o", "new.svg", "-w", "new.svg"},
     2,
     "",
     "mosaro-check: -o and -w name the same file\n"},
};

class check_command : public ::testing::TestWithParam<check_case>
{
};

TEST_P(check_command, writes_exact_report_and_status)
{
    const check_case &c = GetParam();
    std::string dir = make_fixture(c.width, c.height, c.slices);
    std::string picture_before = read_file(dir + "/pic.jpg");
    run_result result = run_program(mosaro_check_binary(), dir, default_arguments(c));
    EXPECT_FALSE(result.signalled);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    // No run touches its inputs, and a refused one writes nothing.
    EXPECT_EQ(read_file(dir + "/pic.jpg"), picture_before);
    EXPECT_EQ(read_file(dir + "/s.txt"), c.slices);
    if (c.status == 2) {
        EXPECT_FALSE(file_exists(dir + "/new.svg"));
    }
}

std::string case_name(const ::testing::TestParamInfo<check_case> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; p++)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(cases, check_command, ::testing::ValuesIn(check_cases), case_name);

TEST(check_command, help_goes_to_standard_output_with_status_0)
{
    std::string dir = make_fixture(20, 10, "");
    // --help wins over an incomplete command line read before it.
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"--help"}, {"-i", "nothere.jpg", "--help"}}) {
        run_result result = run_program(mosaro_check_binary(), dir, arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.rfind("Usage: mosaro-check -i PICTURE -c SLICES [-h HEADER] [-f FOOTER] "
                                   "[-o OVERLAY.svg]\n                    [-w FIXED] [--render ENGINE "
                                   "[--keep DIR] [-p PREFIX] [-q QUALITY]]\n",
                                   0),
                  0u);
        for (const char *option : {"-i, --picture FILE", "-c, --slices FILE", "-h, --header FILE",
                                   "-f, --footer FILE", "-o, --overlay FILE",
                                   "-w, --write FILE", "--render ENGINE", "--keep DIR",
                                   "-p, --prefix TEXT", "-q, --quality N", "--help", "--version"})
            EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
}

// An unreadable picture gets the words mosaro itself has for it.
TEST(check_command, unreadable_pictures_in_mosaro_s_own_words)
{
    std::string dir = make_fixture(20, 10, "0 0 19 9\n");
    // A file that cannot be read is said as mosaro says it; a picture that
    // mosaro reads and refuses, as its refusal.
    struct unreadable {
        const char *picture;
        const char *before;
    };
    for (unreadable u : {unreadable{"nothere.jpg", ""}, unreadable{"folder", ""},
                         unreadable{"text.jpg", "mosaro will refuse this picture: "},
                         unreadable{"wide.jpg", "mosaro will refuse this picture: "}}) {
        SCOPED_TRACE(u.picture);
        run_result result = run_program(mosaro_check_binary(), dir, {"-i", u.picture, "-c", "s.txt"});
        run_result own = run_mosaro(dir, {"-i", u.picture, "-p", "x", "-c", "s.txt", "-q", "80"});
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(own.status, 0);
        EXPECT_EQ(result.err, u.before + own.err);
    }
}

// A minimal XML reader, enough to tell whether the overlay is well formed and
// to read back its elements: names, attributes with their references decoded,
// and the text directly inside each element.
struct xml_element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    int parent; // index, -1 for the root
};

bool fail(std::string &error, const std::string &why)
{
    error = why;
    return false;
}

// Whether the bytes are UTF-8 holding only characters XML 1.0 allows.
bool holds_xml_characters(const std::string &bytes, std::string &error)
{
    for (std::size_t i = 0; i < bytes.size();) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        unsigned long code = lead < 0x80    ? lead
                             : lead >= 0xF0 ? lead & 7
                             : lead >= 0xE0 ? lead & 15
                                            : lead & 31;
        if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > bytes.size()) {
            error = "byte " + std::to_string(i) + " begins no UTF-8 character";
            return false;
        }
        for (std::size_t k = 1; k < length; k++) {
            unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                error = "byte " + std::to_string(i) + " begins a cut UTF-8 character";
                return false;
            }
            code = code << 6 | (next & 0x3F);
        }
        unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                       (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                       (code >= 0x10000 && code <= 0x10FFFF);
        if (!allowed || code < smallest[length]) {
            error = "byte " + std::to_string(i) + " is no XML character";
            return false;
        }
        i += length;
    }
    return true;
}

bool is_name_character(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' ||
           c == '.';
}

// Decodes references in text that ends at the first of the stop characters;
// false for a bare '&', an unknown entity or a '<'.
bool read_characters(const std::string &xml, std::size_t &i, const char *stop, std::string &out)
{
    static const std::map<std::string, std::string> entities = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
    while (i < xml.size() && !std::strchr(stop, xml[i])) {
        if (xml[i] == '<')
            return false;
        if (xml[i] != '&') {
            out += xml[i++];
            continue;
        }
        std::size_t end = xml.find(';', i);
        if (end == std::string::npos)
            return false;
        std::string name = xml.substr(i + 1, end - i - 1);
        if (entities.count(name) == 0)
            return false; // the overlay needs no numeric references
        out += entities.at(name);
        i = end + 1;
    }
    return i < xml.size();
}

void skip_space(const std::string &xml, std::size_t &i)
{
    while (i < xml.size() && std::isspace(static_cast<unsigned char>(xml[i])))
        i++;
}

bool read_name(const std::string &xml, std::size_t &i, std::string &name)
{
    std::size_t start = i;
    while (i < xml.size() && is_name_character(xml[i]))
        i++;
    name = xml.substr(start, i - start);
    return !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) && name[0] != '-';
}

// Reads the whole document into elements, or says where it is not well formed.
bool parse_xml(const std::string &xml, std::vector<xml_element> &elements, std::string &error)
{
    if (!holds_xml_characters(xml, error))
        return false;
    std::size_t i = 0;
    if (xml.compare(0, 5, "<?xml") == 0) {
        i = xml.find("?>");
        if (i == std::string::npos)
            return fail(error, "declaration not closed");
        i += 2;
    }
    std::vector<int> open;
    bool root_seen = false;
    for (;;) {
        if (open.empty())
            skip_space(xml, i);
        if (i >= xml.size())
            break;
        if (xml[i] != '<') {
            if (open.empty())
                return fail(error, "text outside the root at " + std::to_string(i));
            std::string text;
            if (!read_characters(xml, i, "<", text))
                return fail(error, "bad character data at " + std::to_string(i));
            elements[static_cast<std::size_t>(open.back())].text += text;
            continue;
        }
        i++;
        if (i < xml.size() && xml[i] == '/') {
            i++;
            std::string name;
            if (!read_name(xml, i, name) || open.empty() ||
                elements[static_cast<std::size_t>(open.back())].name != name)
                return fail(error, "end tag " + name + " does not match");
            skip_space(xml, i);
            if (i >= xml.size() || xml[i] != '>')
                return fail(error, "end tag " + name + " not closed");
            i++;
            open.pop_back();
            continue;
        }
        if (open.empty() && root_seen)
            return fail(error, "a second root element");
        xml_element element;
        if (!read_name(xml, i, element.name))
            return fail(error, "bad element name at " + std::to_string(i));
        element.parent = open.empty() ? -1 : open.back();
        for (;;) {
            std::size_t before = i;
            skip_space(xml, i);
            if (i < xml.size() && (xml[i] == '>' || xml[i] == '/'))
                break;
            std::string name, value;
            if (i == before || !read_name(xml, i, name) || i >= xml.size() || xml[i] != '=')
                return fail(error, "bad attribute in " + element.name);
            i++;
            char quote = i < xml.size() ? xml[i] : '\0';
            if (quote != '"' && quote != '\'')
                return fail(error, "unquoted attribute " + name);
            i++;
            if (!read_characters(xml, i, quote == '"' ? "\"" : "'", value))
                return fail(error, "bad value of attribute " + name);
            i++;
            if (element.attributes.count(name))
                return fail(error, "attribute " + name + " twice");
            element.attributes[name] = value;
        }
        root_seen = true;
        elements.push_back(element);
        if (xml[i] == '/') {
            if (i + 1 >= xml.size() || xml[i + 1] != '>')
                return fail(error, "bad empty element " + element.name);
            i += 2;
        } else {
            i++;
            open.push_back(static_cast<int>(elements.size()) - 1);
        }
    }
    if (!open.empty())
        return fail(error, "element " + elements[static_cast<std::size_t>(open.back())].name +
                               " not closed");
    if (!root_seen)
        return fail(error, "no root element");
    return true;
}

// The overlay's elements, after checking that it is well formed.
std::vector<xml_element> read_overlay(const std::string &path)
{
    std::vector<xml_element> elements;
    std::string error;
    EXPECT_TRUE(parse_xml(read_file(path), elements, error)) << path << ": " << error;
    return elements;
}

// Elements named name whose attribute key has value (every one when key is empty).
std::vector<xml_element> find_elements(const std::vector<xml_element> &elements,
                                       const std::string &name, const std::string &key = "",
                                       const std::string &value = "")
{
    std::vector<xml_element> found;
    for (const xml_element &element : elements) {
        auto attribute = element.attributes.find(key);
        if (element.name == name &&
            (key.empty() || (attribute != element.attributes.end() && attribute->second == value)))
            found.push_back(element);
    }
    return found;
}

// The elements inside the group with this id.
std::vector<xml_element> group_members(const std::vector<xml_element> &elements,
                                       const std::string &id)
{
    std::vector<xml_element> members;
    for (std::size_t g = 0; g < elements.size(); g++) {
        auto attribute = elements[g].attributes.find("id");
        if (attribute == elements[g].attributes.end() || attribute->second != id)
            continue;
        for (const xml_element &element : elements)
            if (element.parent == static_cast<int>(g))
                members.push_back(element);
    }
    return members;
}

// "x y width height" of a rect, for comparing with what a case expects.
std::string rectangle_text(const xml_element &rect)
{
    return rect.attributes.at("x") + " " + rect.attributes.at("y") + " " +
           rect.attributes.at("width") + " " + rect.attributes.at("height");
}

std::vector<std::string> rectangles_of_class(const std::vector<xml_element> &elements,
                                             const std::string &style)
{
    std::vector<std::string> found;
    for (const xml_element &rect : find_elements(elements, "rect", "class", style))
        found.push_back(rectangle_text(rect));
    return found;
}

// Every case that gets as far as the layout also draws an overlay that is
// well formed, with no change to the report, and a group for every slice.
TEST(overlay, is_well_formed_for_every_case_and_leaves_the_report_alone)
{
    for (const check_case &c : check_cases) {
        if (c.status == 2 || !c.arguments.empty())
            continue;
        SCOPED_TRACE(c.name);
        std::string dir = make_fixture(c.width, c.height, c.slices);
        run_result result = run_program(mosaro_check_binary(), dir,
                                        {"-i", "pic.jpg", "-c", "s.txt", "-o", "o.svg"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        std::vector<xml_element> elements = read_overlay(dir + "/o.svg");
        ASSERT_FALSE(elements.empty());
        EXPECT_EQ(elements[0].name, "svg");
        EXPECT_EQ(elements[0].attributes["xmlns"], "http://www.w3.org/2000/svg");
        int slices = 0;
        for (const xml_element &group : find_elements(elements, "g"))
            slices +=
                group.attributes.count("id") && group.attributes.at("id").rfind("slice", 0) == 0;
        int expected = 0;
        std::size_t start = 0;
        for (std::size_t end; (end = c.slices.find('\n', start)) != std::string::npos;
             start = end + 1)
            expected += c.slices[start] != '#' && end + 1 - start >= 8;
        EXPECT_EQ(slices, expected);
        // The picture at its own size at the origin.
        std::vector<xml_element> images = find_elements(elements, "image");
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].attributes["width"], std::to_string(c.width));
        EXPECT_EQ(images[0].attributes["height"], std::to_string(c.height));
    }
}

TEST(overlay, escapes_links_and_replaces_what_xml_cannot_hold)
{
    // An ampersand, both angle brackets and both quotes; then a byte that
    // begins nothing, an overlong '/', a control character, a euro sign, a
    // surrogate, a C1 control and a cut-off sequence at the end.
    std::string link = "a.html?x=1&y=<2>\"'";
    std::string odd = "\xff"
                      "\xc0\xaf"
                      "\x01"
                      "\xe2\x82\xac"
                      "\xed\xa0\x80"
                      "\xc2\x85"
                      "\xe2\x82";
    std::string dir = make_fixture(20, 10, "0 0 9 9 " + link + "\n10 0 19 9 " + odd + "\n");
    run_result result =
        run_program(mosaro_check_binary(), dir, {"-i", "pic.jpg", "-c", "s.txt", "-o", "o.svg"});
    // The page itself joins: the '"' ends the href, and the attribute named '" that
    // follows is none of HTML's.
    EXPECT_EQ(result.status, 0);
    std::string svg = read_file(dir + "/o.svg");
    EXPECT_NE(svg.find(">a.html?x=1&amp;y=&lt;2&gt;&quot;&apos;</text>"), std::string::npos);

    std::vector<xml_element> elements = read_overlay(dir + "/o.svg");
    std::vector<xml_element> links = find_elements(elements, "text", "class", "link");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].text, link);
    // One U+FFFD for each byte that begins no character XML allows.
    std::string replacement = "\xef\xbf\xbd";
    EXPECT_EQ(links[1].text, replacement + replacement + replacement + replacement +
                                 "\xe2\x82\xac" + replacement + replacement + replacement +
                                 replacement + replacement + replacement + replacement);
    // The tooltip holds the line's numbers and its link, escaped the same way.
    std::vector<xml_element> slice1 = group_members(elements, "slice1");
    ASSERT_FALSE(slice1.empty());
    EXPECT_EQ(slice1[0].name, "title");
    EXPECT_EQ(slice1[0].text, "line 1, slice 1: 0 0 9 9 " + link);
}

// Percent-decodes a URI path (the overlay writes %XX for every byte but
// letters, digits, - . _ ~ and the slashes).
std::string percent_decode(const std::string &reference)
{
    std::string decoded;
    for (std::size_t i = 0; i < reference.size(); i++) {
        if (reference[i] == '%' && i + 2 < reference.size()) {
            decoded += static_cast<char>(std::stoi(reference.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += reference[i];
        }
    }
    return decoded;
}

struct reference_case {
    const char *name;
    std::string picture, overlay; // as given on the command line, from the fixture
    std::string reference;        // what the href must be; "" when only where it leads counts
};

TEST(overlay, refers_to_the_picture_relative_to_its_own_folder)
{
    std::string odd = "pictures/my pic:1%\xc3\xa9&.jpg";
    std::string odd_encoded = "my%20pic%3A1%25%C3%A9%26.jpg";
    const reference_case cases[] = {
        {"side by side", "pic.jpg", "o.svg", "pic.jpg"},
        {"overlay in a folder below", "pic.jpg", "out/deep/o.svg", "../../pic.jpg"},
        {"picture in a folder below, with a name to encode", odd, "o.svg",
         "pictures/" + odd_encoded},
        {"both in other folders", odd, "out/deep/o.svg", "../../pictures/" + odd_encoded},
        {"through a symbolic link to the overlay's folder, not followed", "pic.jpg",
         "deep-link/o.svg", "../pic.jpg"},
        {"picture through a folder link", "pictures-link/my pic:1%\xc3\xa9&.jpg", "out/o.svg",
         "../pictures-link/" + odd_encoded},
        {"with dots on the way", "out/../pic.jpg", "./out/./deep/../o.svg", "../pic.jpg"},
        {"absolute names", "", "", "../../pic.jpg"},
    };
    for (const reference_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_fixture(20, 10, "0 0 19 9\n");
        mkdir((dir + "/out").c_str(), 0755);
        mkdir((dir + "/out/deep").c_str(), 0755);
        mkdir((dir + "/pictures").c_str(), 0755);
        write_file(dir + "/" + odd, read_file(dir + "/pic.jpg"));
        ASSERT_EQ(symlink("out/deep", (dir + "/deep-link").c_str()), 0);
        ASSERT_EQ(symlink("pictures", (dir + "/pictures-link").c_str()), 0);
        std::string picture = c.picture.empty() ? dir + "/pic.jpg" : c.picture;
        std::string overlay = c.overlay.empty() ? dir + "/out/deep/o.svg" : c.overlay;
        run_result result =
            run_program(mosaro_check_binary(), dir, {"-i", picture, "-c", "s.txt", "-o", overlay});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        std::string overlay_path = overlay[0] == '/' ? overlay : dir + "/" + overlay;
        std::vector<xml_element> images = find_elements(read_overlay(overlay_path), "image");
        ASSERT_EQ(images.size(), 1u);
        std::string href = images[0].attributes["href"];
        EXPECT_EQ(images[0].attributes["xlink:href"], href);
        EXPECT_EQ(href, c.reference);
        // A browser that opens the overlay by the name given finds the picture:
        // it takes ".." from the URL, never from the folder a link leads to.
        std::string folder = overlay_path.substr(0, overlay_path.rfind('/'));
        std::vector<std::string> parts;
        std::string joined = folder + "/" + percent_decode(href) + "/";
        for (std::size_t start = 0, end; (end = joined.find('/', start)) != std::string::npos;
             start = end + 1) {
            std::string part = joined.substr(start, end - start);
            if (part == ".." && !parts.empty())
                parts.pop_back();
            else if (!part.empty() && part != "." && part != "..")
                parts.push_back(part);
        }
        joined.clear();
        for (const std::string &part : parts)
            joined += "/" + part;
        struct stat target, expected;
        ASSERT_EQ(stat(joined.c_str(), &target), 0) << href;
        ASSERT_EQ(stat((picture[0] == '/' ? picture : dir + "/" + picture).c_str(), &expected), 0);
        EXPECT_EQ(target.st_ino, expected.st_ino);
    }
}

// The rectangles of one group: its own place shaded, and where it lands.
struct move_case {
    const char *name;
    int width, height;
    std::string slices;
    std::vector<std::string> unmoved;           // group ids that must not exist
    std::map<std::string, std::string> moved;   // group id: the "moved" rectangle
    std::map<std::string, std::string> landing; // group id: the "landing" one, "" for none
    std::vector<std::string> gaps, overlaps;    // rectangles
    std::string table;                          // the table's rectangle, "" when not shown
};

// Whether the area "x y width height" lies within the SVG's viewBox.
bool canvas_holds(const std::string &view_box, const std::string &area)
{
    double box[4], part[4];
    if (std::sscanf(view_box.c_str(), "%lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]) != 4 ||
        std::sscanf(area.c_str(), "%lf %lf %lf %lf", &part[0], &part[1], &part[2], &part[3]) != 4)
        return false;
    return part[0] >= box[0] && part[1] >= box[1] && part[0] + part[2] <= box[0] + box[2] &&
           part[1] + part[3] <= box[1] + box[3];
}

TEST(overlay, marks_every_slice_drawn_elsewhere_and_where_it_lands)
{
    const move_case cases[] = {
        // Slice 2 is centred 2.5 px low in the first row; slice 3 opens the
        // second row at column 0, which starts at table row 11, picture row
        // 10. The table is 29 x 16 from row -1: the canvas holds it.
        {"a slice starts lower than its left neighbour",
         20,
         10,
         "0 0 9 9\n10 0 19 4\n10 5 19 9\n",
         {"moved1"},
         {{"moved2", "10 0 10 5"}, {"moved3", "10 5 10 5"}},
         {{"moved2", "10 2.5 10 5"}, {"moved3", "0 10 10 5"}},
         {},
         {},
         "0 -1 29 16"},
        // The 1-column gap and overlap layouts: filled where no slice or two are.
        {"a 1-column gap",
         20,
         10,
         "0 0 8 4\n10 0 19 4\n0 5 19 9\n",
         {"moved1"},
         {{"moved2", "10 0 10 5"}, {"moved3", "0 5 20 5"}},
         {{"moved2", "9 0 10 5"}, {"moved3", "0 5 20 5"}},
         {"9 0 1 5"},
         {},
         "0 -1 28 11"},
        {"a 1-column overlap",
         20,
         10,
         "0 0 10 4\n10 0 19 4\n0 5 19 9\n",
         {"moved1"},
         {{"moved2", "10 0 10 5"}, {"moved3", "0 5 20 5"}},
         {{"moved2", "11 0 10 5"}, {"moved3", "0 5 20 5"}},
         {},
         {"10 0 1 5"},
         "0 -1 21 11"},
        // Where each browser puts them cannot be told: marked, with no landing.
        {"width shared by the browser",
         20,
         10,
         "0 0 0 4\n1 0 19 4\n0 5 9 9\n10 5 19 9\n",
         {"moved1", "moved4"},
         {{"moved2", "1 0 19 5"}, {"moved3", "0 5 10 5"}},
         {{"moved2", ""}, {"moved3", ""}},
         {},
         {},
         ""},
    };
    for (const move_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_fixture(c.width, c.height, c.slices);
        run_result result = run_program(mosaro_check_binary(), dir,
                                        {"-i", "pic.jpg", "-c", "s.txt", "-o", "o.svg"});
        EXPECT_EQ(result.status, 1);
        std::vector<xml_element> elements = read_overlay(dir + "/o.svg");
        for (const std::string &id : c.unmoved)
            EXPECT_TRUE(group_members(elements, id).empty()) << id;
        for (const auto &[id, own] : c.moved) {
            std::vector<xml_element> members = group_members(elements, id);
            EXPECT_EQ(rectangles_of_class(members, "moved"), std::vector<std::string>{own}) << id;
            std::string lands = c.landing.at(id);
            EXPECT_EQ(rectangles_of_class(members, "landing"),
                      lands.empty() ? std::vector<std::string>{} : std::vector<std::string>{lands})
                << id;
            // The slice's number is written at its landing place or its own.
            std::string number = id.substr(5);
            bool numbered = false;
            for (const xml_element &text : find_elements(members, "text"))
                numbered = numbered || text.text == number || text.text == number + " ?";
            EXPECT_TRUE(numbered) << id;
        }
        EXPECT_EQ(rectangles_of_class(elements, "gap"), c.gaps);
        EXPECT_EQ(rectangles_of_class(elements, "overlap"), c.overlaps);
        // The canvas holds the picture, the table and every landing place.
        std::string view_box = elements[0].attributes["viewBox"];
        EXPECT_TRUE(canvas_holds(view_box,
                                 "0 0 " + std::to_string(c.width) + " " + std::to_string(c.height)))
            << view_box;
        EXPECT_EQ(rectangles_of_class(elements, "table"),
                  c.table.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.table});
        if (!c.table.empty()) {
            EXPECT_TRUE(canvas_holds(view_box, c.table)) << view_box;
        }
        for (const auto &[id, lands] : c.landing) {
            if (!lands.empty()) {
                EXPECT_TRUE(canvas_holds(view_box, lands)) << view_box << " " << id;
            }
        }
    }
}

TEST(overlay, a_failed_write_ends_the_run_with_status_2_after_the_report)
{
    const std::pair<const char *, const char *> targets[] = {
        {"missing/o.svg", "No such file or directory"},
        {"/dev/full", "No space left on device"},
        {"folder", "Is a directory"}};
    for (const auto &[target, reason] : targets) {
        SCOPED_TRACE(target);
        std::string dir = make_fixture(20, 10, "0 0 9 9\n10 0 19 9\n");
        run_result result =
            run_program(mosaro_check_binary(), dir, {"-i", "pic.jpg", "-c", "s.txt", "-o", target});
        EXPECT_FALSE(result.signalled);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "joins up (no header: quirks mode)\n");
        EXPECT_EQ(result.err,
                  "Error: could not write file " + std::string(target) + ": " + reason + "\n");
    }
}

} // namespace
