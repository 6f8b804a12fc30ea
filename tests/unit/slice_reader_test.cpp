// SPDX-License-Identifier: MIT
// What the slice-coordinate reader leaves in slice_table and column_marks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/tables.h"
#include "slicepage/slice_reader.h"
#include "slicepage/table_writer.h"

namespace {

// Feeds slice text to the reader through an in-memory stream and checks the tables, messages and
// exit that result. read_text sets the picture size first, because coordinates are limited against
// source_picture, and passes on the number that the first line is to carry. Results land in the
// global slice_table and column_marks, which the tests inspect after the read. The count_colspan
// test skips the reader and fills column_marks by hand.
void read_text(const std::string &text, int width, int height, std::int64_t first_line = 1)
{
    source_picture.width = width;
    source_picture.height = height;
    std::FILE *file = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    ASSERT_NE(file, nullptr);
    read_slice_stream(file, "memory", first_line);
    std::fclose(file);
}

TEST(slice_reader, fills_records_and_marks_of_the_front_page_example)
{
    testing::internal::CaptureStderr();
    read_text("# front page\n0 0 399 59 index.html\n\n0 60 149 299\n150 60 420 310 news "
              "list.html\n",
              400, 300);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Line 5: X2 value of 420 too large, reduced to 400\n"
              "Line 5: Y2 value of 310 too large, reduced to 298\n");
    ASSERT_EQ(slice_table.count, 3);
    const slice_record &last = slice_table.records[2];
    EXPECT_EQ(last.x1, 150);
    EXPECT_EQ(last.x2, 400);
    EXPECT_EQ(last.y1, 60);
    EXPECT_EQ(last.y2, 298);
    EXPECT_STREQ(last.link, "news list.html");
    EXPECT_STREQ(slice_table.records[1].link, "");
    for (int column = 0; column < max_picture_side; column++) {
        // The expected mark is y1 + 1 of the last slice with an edge in that column: the first
        // slice puts 1 in columns 0 and 399, then the second, with y1 = 60, overwrites column 0
        // with 61.
        int expected = column == 0 || column == 149 || column == 150 || column == 400 ? 61
                       : column == 399                                                 ? 1
                                                                                       : 0;
        EXPECT_EQ(column_marks[column], expected) << "column " << column;
    }
}

TEST(slice_reader, starts_afresh_on_every_read)
{
    read_text("0 0 9 9 a.html\n", 20, 20);
    // Empty text adds nothing, so a count or mark left over from the first read would show here.
    read_text("", 20, 20);
    EXPECT_EQ(slice_table.count, 0);
    EXPECT_EQ(column_marks[0], 0);
    EXPECT_EQ(column_marks[9], 0);
}

TEST(slice_reader, a_read_error_is_no_end_of_file)
{
    source_picture.width = 10;
    source_picture.height = 10;
    std::FILE *file = std::fopen(".", "r"); // a directory opens but cannot be read
    ASSERT_NE(file, nullptr);
    // The call ends the process, so it runs in a child; the last argument is a regular expression,
    // hence the escaped dot.
    EXPECT_EXIT(read_slice_stream(file, "."), testing::ExitedWithCode(exit_no_slice_file),
                "Error when trying to open the slice-coordinate file \\.\n");
}

// A 32-bit count would overflow after line 2147483647 (undefined behaviour,
// and "Line -2147483648" in the messages). The count starts just below that
// line instead of reading 2 GiB to get there.
TEST(slice_reader, counts_lines_past_two_to_the_thirty_first)
{
    testing::internal::CaptureStderr();
    read_text("# 2147483646\n"
              "\n"
              "0 0 99 0\n"
              "12345678\n"
              "0 -1 5 5 past.html\n",
              10, 10, 2147483646);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Line 2147483648: X2 value of 99 too large, reduced to 10\n"
              "Line 2147483649: fewer than four coordinates, line skipped\n"
              "Line 2147483650: Y1 value of -1 too small, value now 0.\n");
    ASSERT_EQ(slice_table.count, 2);
    EXPECT_STREQ(slice_table.records[1].link, "past.html");
}

TEST(slice_reader, names_the_line_past_the_last_slice_beyond_two_to_the_thirty_first)
{
    std::string text;
    for (int k = 0; k < max_slices + 1; k++)
        text += "0 0 1 1\n";
    testing::internal::CaptureStderr();
    read_text(text, 10, 10, INT64_C(2147483647) - 500);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Line 2147484147: more than 1000 slices, the rest of the file is ignored\n");
    EXPECT_EQ(slice_table.count, max_slices);
}

struct colspan_case {
    const char *marks; // "column=mark ..." pairs
    int x1;
    int x2;
    int span;
};

TEST(count_colspan, counts_boundaries_once_per_pair_of_equal_marks)
{
    // Where all marks are 1, the touching columns 99 and 100 count once, giving 2 for 0..199; with
    // 11 from column 100 on they count separately, giving 3. Equal or reversed ends give 0.
    const colspan_case cases[] = {
        {"0=1 99=1 100=1 199=1", 0, 199, 2},
        {"0=1 99=1 100=1 199=1", 0, 99, 1},
        {"0=1 99=1 100=1 199=1", 100, 199, 1},
        {"0=1 99=1 100=11 199=11", 0, 199, 3},
        {"0=1 99=1", 5, 5, 0},
        {"0=1 99=1", 99, 0, 0},
    };
    for (const colspan_case &c : cases) {
        std::memset(column_marks, 0, sizeof column_marks);
        int column, mark, used;
        // %n stores the characters consumed without adding to the result, so 2 means a full pair
        // and used leads to the next one; the end of the string yields EOF and stops the loop.
        for (const char *p = c.marks; std::sscanf(p, "%d=%d%n", &column, &mark, &used) == 2;
             p += used)
            column_marks[column] = mark;
        EXPECT_EQ(count_colspan(c.x1, c.x2), c.span) << c.marks << " " << c.x1 << ".." << c.x2;
    }
}

} // namespace
