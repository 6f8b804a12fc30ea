// SPDX-License-Identifier: MIT
// mosaro-check's causes: each mistake an author makes, on a minimal slice
// file, with the exact summary and cause lines that must open the report;
// files with two and three mistakes, each cause named once; and the banner
// written by hand with every end one past, a logo over both rows of buttons
// and a strip forgotten, whose whole report is pinned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace
{

// One run of mosaro-check and how its report must begin. The first four fields are the input: the
// size, the slices and a name for the test output. The last field is what expect_report_head
// compares. The same type serves the single mistakes and the combinations, so both go through the
// same checks.
struct diagnosis_case {
    // Goes through case_name to become part of the test's name, so within one table two names must
    // still differ once everything but letters and digits has become an underscore.
    const char *name;
    // Slice corners count from 0 and include their last pixel, so 20 x 10 has columns 0-19 and
    // rows 0-9, and a slice file written for it should never go past 19 and 9.
    int width, height; // of pic.jpg
    // Written to s.txt byte for byte. A missing line feed at the end belongs to the case: "a last
    // line of seven characters" is about nothing else, and adding one would change what the report
    // has to say.
    std::string slices;
    // Compared in full and in order, each entry without its line feed. It must hold at least the
    // summary, because head[0] decides the exit status and the verdict expected. The model's lines
    // after the causes are not listed; they are only checked for their kind.
    std::vector<std::string> head; // the summary, then every cause
};

// Found by gtest through the argument's namespace, so it has to stay in the same one as
// diagnosis_case. Failures then show the case's name and not a dump of its bytes.
void PrintTo(const diagnosis_case &c, std::ostream *out)
{
    *out << c.name;
}

// Cuts text at its line feeds and leaves them out. Empty lines are kept, so "a\n\n" gives "a" and
// an empty string. Text after the last line feed is dropped: "a\nb" gives only "a", which means a
// report has to end its last line properly for the verdict to be seen by the tests.
std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The condition itself sets end, so the body and the step run only when a line feed was found.
    // For "ab\nc\n" end is 2, start moves to 3, end is 4, start moves to 5, and the next search
    // finds nothing and ends the loop.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Writes a picture and a slice file into a directory of their own and runs mosaro-check on them.
// Nothing is judged here: the caller gets output, messages and status and compares them itself.
// Two calls share no files, so a run with -w cannot change what another run reads.
run_result check(int width, int height, const std::string &slices,
                 const std::vector<std::string> &more = {})
{
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/pic.jpg", make_block_picture(width, height, 4));
    write_file(dir + "/s.txt", slices);
    // The names are relative to dir, which run_program gets beside them. That keeps the changing
    // name of the temporary directory out of the arguments, so that whole outputs can be pinned as
    // text or compared between two runs.
    std::vector<std::string> arguments = {"-i", "pic.jpg", "-c", "s.txt"};
    // Extra options follow the two fixed ones; with the default empty list the program only checks
    // and writes no file.
    arguments.insert(arguments.end(), more.begin(), more.end());
    return run_program(mosaro_check_binary(), dir, arguments);
}

// A line of the model's own: it names a slice or an area, or the table.
bool is_detail(const std::string &line)
{
    return line.rfind("line ", 0) == 0
               ? line.find(", slice ") != std::string::npos &&
                     line.find(", slice ") < line.find(": ")
               : line.rfind("column", 0) == 0 || line.rfind("the table will be", 0) == 0 ||
                     line.rfind("the rest of line", 0) == 0;
}

// The report opens with the summary and the causes, each once; the model's
// lines follow, and the verdict, as scripts read it, is the last line.
void expect_report_head(const diagnosis_case &c)
{
    run_result r = check(c.width, c.height, c.slices);
    // An EXPECT, so after a crash the checks below still run and show how much of the report was
    // written.
    EXPECT_FALSE(r.signalled);
    std::vector<std::string> lines = split_lines(r.out);
    // Asks for one line more than the causes. Both the copy of the head and the look at the line
    // behind it depend on this: with a head of 2, lines[2] must exist. The ASSERT leaves this
    // function at once, so neither reads past the end of a short report.
    ASSERT_GE(lines.size(), c.head.size() + 1) << r.out;
    // The cast turns the unsigned size into the signed offset that iterators are moved by.
    std::vector<std::string> head(lines.begin(), lines.begin() + static_cast<long>(c.head.size()));
    EXPECT_EQ(head, c.head) << r.out;
    // The line right behind the last listed cause must already be a detail or the verdict. The
    // comparison of the head alone would not notice a further cause printed after those that the
    // case lists, nor a cause spread over two lines.
    EXPECT_TRUE(is_detail(lines[c.head.size()]) || lines[c.head.size()].rfind("joins up", 0) == 0 ||
                lines[c.head.size()].rfind("does not join up: ", 0) == 0)
        << "more than one line per cause before the details:\n"
        << r.out;
    // Starts at 1 to pass over the summary. The count runs over the whole report, so a cause that
    // comes back among the details or just before the verdict is caught as well.
    for (std::size_t k = 1; k < c.head.size(); k++)
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.head[k]), 1) << c.head[k];
    // Read from the case and not from the report, so the table alone says which outcome is right.
    // "joins up, but with 1 cause in the file's lines" counts as joined: the causes are still
    // named, but the status expected is 0.
    bool joins = c.head[0].rfind("joins up", 0) == 0;
    EXPECT_EQ(r.status, joins ? 0 : 1);
    if (joins) {
        // The last line need not equal the summary: the summary speaks of causes, while the
        // verdict may add the document mode in brackets. Only its opening words are compared here.
        // A match gives position 0; a line that opens otherwise gives npos.
        EXPECT_EQ(lines.back().rfind("joins up", 0), 0u) << r.out;
    } else {
        // The colon and the space are part of the comparison, because the code below cuts the
        // verdict right after them.
        EXPECT_EQ(lines.back().rfind("does not join up: ", 0), 0u) << r.out;
    }
    // The summary is the verdict's first kind after the causes counted.
    if (!joins) {
        // 18 is the length of "does not join up: ". What remains is the list of kinds, such as "6
        // of 7 slices out of place, 2 areas in no slice, 13 overlaps".
        std::string kinds = lines.back().substr(18);
        // Takes the kinds up to the first comma and space, here "6 of 7 slices out of place". A
        // verdict with one kind has no comma; find then gives npos and substr takes all of it.
        std::string first = kinds.substr(0, kinds.find(", "));
        // Matches "1 cause" and "3 causes" alike.
        EXPECT_NE(c.head[0].find(" cause"), std::string::npos);
        // Compares the end of the summary with that kind: "does not join up: 3 causes, 6 of 7
        // slices out of place" has to end in "6 of 7 slices out of place". The summary in the
        // table and the verdict in the report can therefore not drift apart.
        EXPECT_EQ(c.head[0].substr(c.head[0].size() - first.size()), first);
    }
}

const std::vector<diagnosis_case> mistakes = {
    {"ends one past the slice",
     20,
     10,
     "0 0 10 5\n10 0 20 5\n0 5 10 10\n10 5 20 10\n",
     {"does not join up: 1 cause, 3 of 4 slices out of place",
      "X2 and Y2 are the slice's own last column and row: lines 1, 2, 3 and 4 end one further "
      "(write 4, not 5); a Y1 or Y2 of 10 or more lies past the picture's last row, 9: mosaro "
      "makes it 8, two rows short of the height rather than one, so row 9 is in no slice; write 9 "
      "(-w does)"}},
    {"X2 one past only",
     20,
     10,
     "0 0 10 9\n10 0 19 9\n",
     {"does not join up: 1 cause, 1 of 2 slices out of place",
      "X2 is the slice's own last column: line 1 ends one further (write 9, not 10)"}},
    {"listed column by column",
     20,
     10,
     "0 0 9 4\n0 5 9 9\n10 0 19 4\n10 5 19 9\n",
     {"does not join up: 1 cause, 2 of 4 slices out of place",
      "the slices are listed column by column; mosaro needs bands top to bottom, each left to "
      "right (-w lists them so)"}},
    {"bands out of order",
     20,
     10,
     "0 5 9 9\n10 5 19 9\n0 0 9 4\n10 0 19 4\n",
     {"does not join up: 1 cause, 4 of 4 slices out of place",
      "the bands are listed out of order: line 3 (rows 0-4) comes after line 2 (rows 5-9); mosaro "
      "needs bands top to bottom, each left to right (-w lists them so)"}},
    {"one band shuffled",
     20,
     10,
     "0 0 9 4\n10 0 19 4\n10 5 19 9\n0 5 9 9\n",
     {"does not join up: 1 cause, 2 of 4 slices out of place",
      "the band of rows 5-9 is not listed left to right: line 4 (column 0) comes after line 3 "
      "(column 10); mosaro needs bands top to bottom, each left to right (-w lists them so)"}},
    {"a slice over two bands",
     20,
     10,
     "0 0 4 9 logo.html\n5 0 19 4\n5 5 19 9\n",
     {"does not join up: 1 cause, 3 of 3 slices out of place",
      "line 1 (logo.html) spans the bands of rows 0-4 and 5-9: split it at row 5 (-w does)"}},
    {"a slice over three bands",
     20,
     9,
     "0 0 4 8\n5 0 19 2\n5 3 19 5\n5 6 19 8\n",
     {"does not join up: 1 cause, 4 of 4 slices out of place",
      "line 1 spans the bands of rows 0-2, 3-5 and 6-8: split it at rows 3 and 6 (-w does)"}},
    {"a strip forgotten",
     20,
     10,
     "0 0 19 4\n0 5 9 9\n",
     {"does not join up: 1 cause, 1 area in no slice",
      "no slice holds columns 10-19, rows 5-9: give line 2 X2 19 (-w fills it, without a link)"}},
    {"a hole in the middle",
     20,
     10,
     "0 0 19 2\n0 3 4 6\n15 3 19 6\n0 7 19 9\n",
     {"does not join up: 1 cause, 1 of 4 slices out of place",
      "no slice holds columns 5-14, rows 3-6: give line 2 X2 14 or line 3 X1 5 (-w fills it, "
      "without a link)"}},
    {"an overlap of three columns",
     20,
     10,
     "0 0 12 9\n10 0 19 9\n",
     {"does not join up: 1 cause, 2 of 2 slices out of place",
      "line 1 and line 2 both hold columns 10-12, rows 0-9: end line 1 at column 9 or start line 2 "
      "at column 13 (-w leaves such pixels with the slice listed first)"}},
    {"a slice inside another",
     20,
     10,
     "0 0 19 9\n3 3 8 8 b.html\n",
     {"does not join up: 1 cause, 2 of 2 slices out of place",
      "line 1 and line 2 both hold columns 3-8, rows 3-8: give them up in one of the two (-w "
      "leaves such pixels with the slice listed first)"}},
    {"commas",
     20,
     10,
     "0 0 19 4\n0,5,19,9\n",
     {"does not join up: 1 cause, 1 area in no slice",
      "X1 Y1 X2 Y2 are four whole numbers separated by single spaces: line 2 has commas "
      "(\"0,5,19,9\"); mosaro skips 1 line (1 for commas)"}},
    {"tabs",
     20,
     10,
     "0 0 19 4\n0\t5\t19\t9\n",
     {"does not join up: 1 cause, 1 area in no slice",
      "X1 Y1 X2 Y2 are four whole numbers separated by single spaces: line 2 has tabs "
      "(\"0\\0115\\01119\\0119\"); mosaro skips 1 line (1 for tabs)"}},
    {"semicolons and commas counted apart",
     20,
     10,
     "0;0;19;4\n0,5,19,9\n0,0,19,9\n",
     {"does not join up: 1 cause, no slices",
      "X1 Y1 X2 Y2 are four whole numbers separated by single spaces: line 1 has semicolons "
      "(\"0;0;19;4\"); line 2 has commas (\"0,5,19,9\"); line 3 has commas (\"0,0,19,9\"); mosaro "
      "skips 3 lines (2 for commas, 1 for semicolons)"}},
    {"a decimal point read as a slice",
     20,
     10,
     "0 0 19 4\n0 5 9.5 9\n10 5 19 9\n",
     {"joins up, but with 1 cause in the file's lines",
      "X1 Y1 X2 Y2 are four whole numbers separated by single spaces: line 2 has a decimal point "
      "(\"0 5 9.5 9\"), read as a slice all the same"}},
    {"a minus sign inside a number",
     20,
     10,
     "0 0 19 4\n0 5 9-9 9\n10 5 19 9\n",
     {"joins up, but with 1 cause in the file's lines",
      "X1 Y1 X2 Y2 are four whole numbers separated by single spaces: line 2 has a minus sign (\"0 "
      "5 9-9 9\"), read as a slice all the same"}},
    {"three numbers",
     20,
     10,
     "0 0 19 4\n0 50 190\n",
     {"does not join up: 2 causes, 1 area in no slice",
      "X1 Y1 X2 Y2 are four whole numbers separated by single spaces: line 2 has too few numbers "
      "(\"0 50 190\"); mosaro skips 1 line (1 for too few numbers)",
      "no slice holds columns 0-19, rows 5-9: give line 1 Y2 9 (-w fills it, without a link)"}},
    {"a last line of seven characters",
     20,
     10,
     "0 0 19 4\n0 5 9 9\n10 5 19 9\n0 0 9 9",
     {"joins up, but with 1 cause in the file's lines",
      "line 4 (\"0 0 9 9\") is shorter than 8 characters, the line end counted, and the last line "
      "has none: mosaro skips it; end the file with a line feed"}},
    {"a short line in the middle",
     20,
     10,
     "0 0 19 4\n1 5 9\n0 5 19 9\n",
     {"joins up, but with 1 cause in the file's lines",
      "line 2 (\"1 5 9\") is shorter than 8 characters, the line end counted: mosaro skips it"}},
    {"a line longer than mosaro reads",
     20,
     10,
     std::string("0 0 19 4 ") + std::string(1013, 'a') + " 0 5 19 9\n0 5 19 9\n",
     {"does not join up: 1 cause, 1 of 3 slices out of place",
      "line 1 is 1032 characters, more than the 1022 (line end included) that mosaro reads at "
      "once: it reads its last 10 as a line of its own, its line 2; later lines are named here as "
      "in the file, with mosaro's count beside them: shorten the line"}},
    {"a long line whose link is cut",
     20,
     10,
     std::string("0 0 19 9 ") + std::string(1100, 'a') + "\n",
     {"joins up, but with 1 cause in the file's lines",
      "line 1 is 1110 characters, more than the 1022 (line end included) that mosaro reads at "
      "once: it reads its last 88 as a line of its own, its line 2; later lines are named here as "
      "in the file, with mosaro's count beside them: shorten the line"}},
    {"X past the picture",
     20,
     10,
     "0 0 19 9\n25 0 30 9\n",
     {"does not join up: 1 cause, 1 of 2 slices out of place",
      "line 2 (X1 25, X2 30): past the picture's last column, 19: mosaro makes a column past it "
      "20, one past, and repeats the last column there, so the table grows: write at most 19"}},
    {"Y past the picture",
     20,
     10,
     "0 0 19 4\n0 5 19 12\n",
     {"does not join up: 1 cause, 1 area in no slice",
      "line 2 (Y2 12): a Y1 or Y2 of 10 or more lies past the picture's last row, 9: mosaro makes "
      "it 8, two rows short of the height rather than one, so row 9 is in no slice; write 9 (-w "
      "does)"}},
    {"numbers below 0",
     20,
     10,
     "-3 0 9 9\n10 -1 19 9\n0 0 -5 4\n",
     {"does not join up: 3 causes, 1 of 3 slices out of place",
      "line 1 (X1 -3); line 2 (Y1 -1); line 3 (X2 -5): before the picture's first column or row: "
      "mosaro makes a number below 0 into 0: write 0",
      "the band of rows 0-4 is not listed left to right: line 3 (column 0) comes after line 2 "
      "(column 10); mosaro needs bands top to bottom, each left to right (-w lists them so)",
      "line 1 and line 3 both hold column 0, rows 0-4: give them up in one of the two (-w leaves "
      "such pixels with the slice listed first)"}},
    {"a 1-px slice not last",
     20,
     10,
     "0 0 8 9\n9 0 9 9\n10 0 19 9\n",
     {"does not join up: 1 cause, 2 of 3 slices out of place",
      "line 2 is 1 px wide and not the last of its band (rows 0-9), which mosaro's table cannot "
      "hold: move the cut at column 10 to column 12 (-w moves such cuts)"}},
    {"a 2-px slice first",
     20,
     10,
     "0 0 1 9\n2 0 19 9\n",
     {"does not join up: 1 cause, 2 of 2 slices out of place",
      "line 1 is 2 px wide and not the last of its band (rows 0-9), which mosaro's table cannot "
      "hold: move the cut at column 2 to column 3 (-w moves such cuts)"}},
    {"cuts one column apart",
     20,
     10,
     "0 0 9 4\n10 0 19 4\n0 5 10 9\n11 5 19 9\n",
     {"does not join up: 1 cause, 2 of 4 slices out of place",
      "the cut at column 10 in rows 0-4 and the one at column 11 in rows 5-9 are one column apart, "
      "which mosaro's table cannot hold: move the cut at column 11 (line 4) to column 10, or 2 "
      "columns or more away (-w moves such cuts)"}},
    {"a slice short of its band",
     20,
     10,
     "0 0 9 4\n10 0 19 3\n0 5 19 9\n",
     {"does not join up: 1 cause, 1 of 3 slices out of place",
      "line 2 holds rows 0-3 of the band of rows 0-4: give it Y2 4; every slice of a band has the "
      "band's Y1 and Y2"}},
    {"a slice inside its band's rows",
     20,
     10,
     "0 0 9 4\n10 1 19 3\n0 5 9 9\n10 5 19 9\n",
     {"does not join up: 1 cause, 1 of 4 slices out of place",
      "line 2 holds rows 1-3 of the band of rows 0-4: give it Y1 0 and Y2 4; every slice of a band "
      "has the band's Y1 and Y2"}},
    {"a link that ends its href",
     20,
     10,
     "0 0 9 9 a.html\" hidden=\"\n10 0 19 9\n",
     {"does not join up: 1 cause, 1 of 2 slices out of place",
      "the link of line 1 is read by browsers as markup, not as an address alone (the lines "
      "below say how): write a '\"' in a link as &quot; (-w does)"}},
    {"refused slices",
     20,
     10,
     "0 0 19 4\n0 9 19 5\n7 5 3 9\n",
     {"does not join up: 1 cause, mosaro stops at slice 2",
      "line 2 has Y2 5 above its Y1 9; line 3 has X2 3 left of its X1 7: libjpeg refuses such a "
      "slice, and mosaro stops at the first with the page unfinished: swap the two numbers"}},
    {"no slices",
     20,
     10,
     "# nothing\n",
     {"does not join up: 1 cause, no slices", "no slice holds columns 0-19, rows 0-9: add the "
                                              "slice 0 0 19 9 (-w fills it, without a link)"}},
};

// Two and three mistakes in one file: each named once, in the report's order.
const std::vector<diagnosis_case> combinations = {
    {"one past and column by column",
     20,
     10,
     "0 0 10 5\n0 5 10 10\n10 0 20 5\n10 5 20 10\n",
     {"does not join up: 2 causes, 3 of 4 slices out of place",
      "X2 and Y2 are the slice's own last column and row: lines 1, 2, 3 and 4 end one further "
      "(write 4, not 5); a Y1 or Y2 of 10 or more lies past the picture's last row, 9: mosaro "
      "makes it 8, two rows short of the height rather than one, so row 9 is in no slice; write 9 "
      "(-w does)",
      "the slices are listed column by column; mosaro needs bands top to bottom, each left to "
      "right (-w lists them so)"}},
    {"commas and a strip forgotten",
     20,
     10,
     "0 0 19 2\n0,3,19,5\n0 6 9 9\n",
     {"does not join up: 2 causes, 1 of 2 slices out of place",
      "X1 Y1 X2 Y2 are four whole numbers separated by single spaces: line 2 has commas "
      "(\"0,3,19,5\"); mosaro skips 1 line (1 for commas)",
      "no slice holds columns 10-19, rows 6-9: give line 3 X2 19 (-w fills it, without a link)"}},
    {"a shuffled band and an overlap",
     20,
     10,
     "0 0 12 4\n10 0 19 4\n10 5 19 9\n0 5 9 9\n",
     {"does not join up: 2 causes, 2 of 4 slices out of place",
      "the band of rows 5-9 is not listed left to right: line 4 (column 0) comes after line 3 "
      "(column 10); mosaro needs bands top to bottom, each left to right (-w lists them so)",
      "line 1 and line 2 both hold columns 10-12, rows 0-4: end line 1 at column 9 or start line 2 "
      "at column 13 (-w leaves such pixels with the slice listed first)"}},
    {"a long line and a last line too short",
     20,
     10,
     std::string("0 0 19 4 ") + std::string(1100, 'a') + "\n10 5 19 9\n0 5 9 9",
     {"does not join up: 2 causes, 2 of 2 slices out of place",
      "line 1 is 1110 characters, more than the 1022 (line end included) that mosaro reads at "
      "once: it reads its last 88 as a line of its own, its line 2; later lines are named here as "
      "in the file, with mosaro's count beside them: shorten the line",
      "line 3 (\"0 5 9 9\") is shorter than 8 characters, the line end counted, and the last line "
      "has none: mosaro skips it; end the file with a line feed"}},
    {"one past, over two bands and a strip forgotten",
     20,
     10,
     "0 0 5 10\n5 0 20 4\n5 4 20 8\n",
     {"does not join up: 3 causes, 3 of 3 slices out of place",
      "X2 and Y2 are the slice's own last column and row: lines 1, 2 and 3 end one further (write "
      "9, not 10); a Y1 or Y2 of 10 or more lies past the picture's last row, 9: mosaro makes it "
      "8, two rows short of the height rather than one, so row 9 is in no slice; write 9 (-w does)",
      "line 1 spans the bands of rows 0-3 and 4-9: split it at row 4 (-w does)",
      "no slice holds columns 5-19, rows 8-9: give line 3 Y2 9 (-w fills it, without a link)"}},
    {"tabs, past the picture and a 1-px slice",
     20,
     10,
     "0\t0\t19\t4\n0 0 19 4\n0 5 8 9\n9 5 9 9\n10 5 25 9\n",
     {"does not join up: 3 causes, 1 of 4 slices out of place",
      "X1 Y1 X2 Y2 are four whole numbers separated by single spaces: line 1 has tabs "
      "(\"0\\0110\\01119\\0114\"); mosaro skips 1 line (1 for tabs)",
      "line 5 (X2 25): past the picture's last column, 19: mosaro makes a column past it 20, one "
      "past, and repeats the last column there, so the table grows: write at most 19",
      "line 4 is 1 px wide and not the last of its band (rows 5-9), which mosaro's table cannot "
      "hold: move the cut at column 10 to column 12 (-w moves such cuts)"}},
};

// Holds no state; it only ties the parameter type to gtest. Both tables are instantiated on it, so
// the one test body below runs for the single mistakes and for the combinations.
class diagnosis_mistake : public ::testing::TestWithParam<diagnosis_case>
{
};

TEST_P(diagnosis_mistake, names_its_cause_first)
{
    // The ASSERT in there leaves only that function and not this test. A step added after this
    // call would still run on a report that was too short.
    expect_report_head(GetParam());
}

// Makes the case's name fit for gtest, which takes only letters, digits and underscores in the
// name of a parameter. Each other character becomes one underscore: "a 1-px slice not last" gives
// "a_1_px_slice_not_last".
std::string case_name(const ::testing::TestParamInfo<diagnosis_case> &info)
{
    std::string name;
    // The cast matters for bytes above 127: where char is signed they would reach isalnum as
    // negative numbers, for which its behaviour is undefined.
    for (const char *p = info.param.name; *p; p++)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// The first argument is a prefix to the suite's name, so a case runs as
// mistakes/diagnosis_mistake.names_its_cause_first/commas. It also keeps the two tables apart: a
// name has to be unique within its own table only.
INSTANTIATE_TEST_SUITE_P(mistakes, diagnosis_mistake, ::testing::ValuesIn(mistakes), case_name);
INSTANTIATE_TEST_SUITE_P(combinations, diagnosis_mistake, ::testing::ValuesIn(combinations),
                         case_name);

// The banner as a new user writes it after reading the README: 880 x 140, a
// logo over both rows of three buttons, the strip under the buttons
// forgotten, and every X2 and Y2 the first column and row after the slice.
const char *const banner_slices = "# banner.slices for banner.jpg, 880 x 140\n"
                                  "# the logo at the left, over both rows of buttons\n"
                                  "# then the buttons, the top row first\n"
                                  "0 0 220 140 logo.html\n"
                                  "220 0 440 60 home.html\n"
                                  "440 0 660 60 news.html\n"
                                  "660 0 880 60 shop.html\n"
                                  "220 60 440 120 about.html\n"
                                  "440 60 660 120 blog.html\n"
                                  "660 60 880 120 contact.html\n";

// The numbers follow from ends that are included. Columns 0-220 are 221 px, and four such cells
// make 884. The logo's Y2 of 140 becomes 138, so its table row is 139 px high; with the spacer row
// of 1 and the second row of 61 that makes 201. A button of 61 px centred in 139 sits (139 - 61) /
// 2 = 39 px too low. Cells start at 0, 221, 442 and 663, hence the shifts of 1, 2 and 3 px. The
// first four entries are the summary and the causes; the test below counts on that.
const std::vector<std::string> banner_report = {
    "does not join up: 3 causes, 6 of 7 slices out of place",
    "X2 and Y2 are the slice's own last column and row: lines 4, 5, 6, 7, 8 and 2 more end one "
    "further (write 139, not 140); a Y1 or Y2 of 140 or more lies past the picture's last row, "
    "139: mosaro makes it 138, two rows short of the height rather than one, so row 139 is in no "
    "slice; write 139 (-w does)",
    "line 4 (logo.html) spans the bands of rows 0-59, 60-119 and 120-139: split it at rows 60 "
    "and 120 (-w does)",
    "no slice holds columns 220-879, rows 120-139: add the slice 220 120 879 139 (-w fills it, "
    "without a link)",
    "the table will be 884 x 201 px, but the picture needs 880 x 141 (the picture under a spacer "
    "row 1 px high)",
    "line 5, slice 2: starts at column 220, but its cell starts at column 221: it will be drawn 1 "
    "px too far right",
    "line 5, slice 2: is 61 px high, but its table row is 139 px high, and it is centred in it: it "
    "will be drawn 39 px too low",
    "line 6, slice 3: starts at column 440, but its cell starts at column 442: it will be drawn 2 "
    "px too far right",
    "line 6, slice 3: is 61 px high, but its table row is 139 px high, and it is centred in it: it "
    "will be drawn 39 px too low",
    "line 7, slice 4: its right edge lies at column 880, past the picture's last column 879: "
    "mosaro repeats the last column there, and the table grows by 1 px",
    "line 7, slice 4: starts at column 660, but its cell starts at column 663: it will be drawn 3 "
    "px too far right",
    "line 7, slice 4: is 61 px high, but its table row is 139 px high, and it is centred in it: it "
    "will be drawn 39 px too low",
    "line 8, slice 5: starts at column 220, but its cell starts at column 0: it will be drawn 220 "
    "px too far left",
    "line 8, slice 5: starts at row 60, but its table row starts at row 139: it will be drawn 79 "
    "px too low",
    "line 9, slice 6: starts at column 440, but its cell starts at column 221: it will be drawn "
    "219 px too far left",
    "line 9, slice 6: starts at row 60, but its table row starts at row 139: it will be drawn 79 "
    "px too low",
    "line 10, slice 7: its right edge lies at column 880, past the picture's last column 879: "
    "mosaro repeats the last column there, and the table grows by 1 px",
    "line 10, slice 7: starts at column 660, but its cell starts at column 442: it will be drawn "
    "218 px too far left",
    "line 10, slice 7: starts at row 60, but its table row starts at row 139: it will be drawn 79 "
    "px too low",
    "line 4, slice 1 and line 5, slice 2: both hold column 220, rows 0-60: the table cannot draw a "
    "pixel twice",
    "line 4, slice 1 and line 8, slice 5: both hold column 220, rows 60-120: the table cannot draw "
    "a pixel twice",
    "line 5, slice 2 and line 6, slice 3: both hold column 440, rows 0-60: the table cannot draw a "
    "pixel twice",
    "line 5, slice 2 and line 8, slice 5: both hold columns 220-440, row 60: the table cannot draw "
    "a pixel twice",
    "line 5, slice 2 and line 9, slice 6: both hold column 440, row 60: the table cannot draw a "
    "pixel twice",
    "line 6, slice 3 and line 7, slice 4: both hold column 660, rows 0-60: the table cannot draw a "
    "pixel twice",
    "line 6, slice 3 and line 8, slice 5: both hold column 440, row 60: the table cannot draw a "
    "pixel twice",
    "line 6, slice 3 and line 9, slice 6: both hold columns 440-660, row 60: the table cannot draw "
    "a pixel twice",
    "line 6, slice 3 and line 10, slice 7: both hold column 660, row 60: the table cannot draw a "
    "pixel twice",
    "line 7, slice 4 and line 9, slice 6: both hold column 660, row 60: the table cannot draw a "
    "pixel twice",
    "line 7, slice 4 and line 10, slice 7: both hold columns 660-879, row 60: the table cannot "
    "draw a pixel twice",
    "line 8, slice 5 and line 9, slice 6: both hold column 440, rows 60-120: the table cannot draw "
    "a pixel twice",
    "line 9, slice 6 and line 10, slice 7: both hold column 660, rows 60-120: the table cannot "
    "draw a pixel twice",
    "columns 221-879, rows 121-139: in no slice: the page shows through there",
    "columns 0-220, row 139: in no slice: the page shows through there",
    "does not join up: 6 of 7 slices out of place, 2 areas in no slice, 13 overlaps, the table 884 "
    "x 201 px instead of 880 x 141"};

// The banner mended as its causes say joins up.
const char *const banner_mended = "0 0 219 59 logo.html\n"
                                  "220 0 439 59 home.html\n"
                                  "440 0 659 59 news.html\n"
                                  "660 0 879 59 shop.html\n"
                                  "0 60 219 119 logo.html\n"
                                  "220 60 439 119 about.html\n"
                                  "440 60 659 119 blog.html\n"
                                  "660 60 879 119 contact.html\n"
                                  "0 120 219 139 logo.html\n"
                                  "220 120 879 139\n";

// Checks first that following the advice works, then pins the whole output for the slices as first
// written.
TEST(diagnosis, banner_names_each_mistake_once_before_the_details)
{
    // The mended file is the first one with every end one lower, the logo split at rows 60 and 120
    // into three slices with the same link, and the strip 220 120 879 139 added. If this failed,
    // the causes pinned below would be giving advice that does not help.
    run_result mended = check(880, 140, banner_mended);
    EXPECT_EQ(mended.status, 0) << mended.out;
    run_result r = check(880, 140, banner_slices);
    // 1 stands for a page that was read and found torn.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Line 4: Y2 value of 140 too large, reduced to 138\n");
    // Causes and details differ on the same gap on purpose. The cause gives columns 220-879, rows
    // 120-139, as the gap stands once the ends are moved back by one; the detail gives columns
    // 221-879, rows 121-139, with the ends as written.
    EXPECT_EQ(split_lines(r.out), banner_report);
    // One line per cause, then only the model's lines and the verdict.
    std::vector<std::string> lines = split_lines(r.out);
    // k starts at 4, behind the summary and the three causes, and stops before the last line, the
    // verdict. Writing the limit as k + 1 < size also keeps the loop from running on a report that
    // is too short, where size - 1 could wrap round.
    for (std::size_t k = 4; k + 1 < lines.size(); k++)
        EXPECT_TRUE(is_detail(lines[k])) << lines[k];
}

// mosaro makes a row past the picture height - 2 and -w makes it the last
// row: both say why in the same words.
TEST(diagnosis, check_and_rewrite_explain_the_row_clamp_alike)
{
    // The wording for a height of 140: last row 139, clamped to 138. It is held without the words
    // around it, because the check has it in the middle of a longer cause while the rewriting
    // prints it as a line of its own.
    const std::string why = "a Y1 or Y2 of 140 or more lies past the picture's last row, 139: "
                            "mosaro makes it 138, two rows short of the height rather than one, so "
                            "row 139 is in no slice; write 139 (-w does)";
    // The plain run comes first as the measure: its length tells where the output of the second
    // run goes on with what -w adds.
    run_result report = check(880, 140, banner_slices);
    run_result fixed = check(880, 140, banner_slices, {"-w", "fixed.slices"});
    // 0, although the same slices without -w give 1 in the test above.
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    // A search inside the text, since in the report these words follow "(write 139, not 140); " on
    // the same line.
    EXPECT_NE(report.out.find(why), std::string::npos);
    // Skips as many characters as the plain report has, which leaves only the lines that -w adds.
    // Without the cut, the count below would be taken over the report's own lines too.
    std::vector<std::string> changes = split_lines(fixed.out.substr(report.out.size()));
    // Compares whole lines, so the sentence must stand alone here, and once only.
    EXPECT_EQ(std::count(changes.begin(), changes.end(), why), 1) << fixed.out;
    // Shows that the cut above fell in the right place, and that -w only adds to the report and
    // changes nothing in it.
    EXPECT_EQ(fixed.out.substr(0, report.out.size()), report.out);
}

// After a line longer than one read, every slice is named by the file's own
// line number, with mosaro's count beside it where the two differ.
TEST(diagnosis, names_lines_after_a_long_one_as_the_file_numbers_them)
{
    run_result r = check(20, 10, "0 0 19 4 " + std::string(1013, 'a') + " 0 5 19 9\n0 5 19 9\n");
    // Slices 2 and 3 are the same rectangle, 0 5 19 9, so they overlap completely. One message
    // thus shows both forms of the name: the rest of a long line, and a later line whose two
    // counts differ. The line feed in front makes sure that the name starts its line.
    EXPECT_NE(
        r.out.find("\nthe rest of line 1 (mosaro's line 2), slice 2 and line 2 (mosaro's line "
                   "3), slice 3: both hold columns 0-19, rows 5-9"),
        std::string::npos)
        << r.out;
    // Stops after the row, so that the distance the slice is moved by is not pinned in this test.
    EXPECT_NE(r.out.find("\nline 2 (mosaro's line 3), slice 3: starts at row 5"), std::string::npos)
        << r.out;
    // mosaro's own messages keep its own count.
    EXPECT_EQ(r.err, "");
}

// A picture 1 or 2 pixels wide has no spacer row: no line of the report
// speaks of a row above the picture, and a torn page still has its causes.
TEST(diagnosis, narrow_pictures_name_no_row_above_the_picture)
{
    // Ten runs, each of the five slice files with both widths. The same file can mean different
    // things: "0 0 1 9" covers a picture 2 px wide but goes one column past one that is 1 px wide.
    for (int width : {1, 2}) {
        // In turn: a single slice, a gap at row 5, two bands in the wrong order, a slice over the
        // two before it, and a Y2 of 10 where the last row is 9. Each gives the report another
        // reason to speak of a row or a column near the edge.
        for (const char *slices : {"0 0 1 9\n", "0 0 0 4\n0 6 0 9\n", "0 5 0 9\n0 0 0 4\n",
                                   "0 0 0 4\n0 5 0 9\n0 0 0 9\n", "0 0 1 4\n0 5 1 10\n"}) {
            // The messages below carry only the output, so this adds the width and the slices to
            // every failure of the round.
            SCOPED_TRACE(std::to_string(width) + " px: " + slices);
            run_result r = check(width, 10, slices);
            // Rows count from 0, so a row above the picture would be written as -1. The column is
            // looked for in the same way.
            EXPECT_EQ(r.out.find("row -1"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("column -1"), std::string::npos) << r.out;
            // Whether a file joins up depends on the width here, so the status is not pinned. A
            // torn page, though, must open with its summary and count at least one cause.
            if (r.status == 1) {
                EXPECT_EQ(r.out.rfind("does not join up: ", 0), 0u) << r.out;
                EXPECT_NE(r.out.find(" cause"), std::string::npos) << r.out;
            }
        }
    }
}

} // namespace
