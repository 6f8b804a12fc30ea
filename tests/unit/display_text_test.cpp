// SPDX-License-Identifier: MIT
// How text from an author's files is shown on a terminal and in a line of a
// file: the escape table, and cutting a long name without splitting an escape.
#include <gtest/gtest.h>

#include <string>

#include "output/display_text.h"

namespace
{

struct escape_case {
    const char *what;
    std::string given;
    std::string shown;
};

const escape_case escape_cases[] = {
    {"plain ASCII and a space", "news list.html", "news list.html"},
    {"well-formed UTF-8 of every length", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"ESC of a title and a clear-screen sequence", "\033]0;owned\007\033[2J",
     "\\033]0;owned\\007\\033[2J"},
    {"line feed, carriage return and tab", "a\nb\rc\td", "a\\012b\\015c\\011d"},
    {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\000b\\177"},
    {"C1 controls as UTF-8 (CSI, NEL)", "\xc2\x9b" "2J\xc2\x85", "\\xc2\\x9b2J\\xc2\\x85"},
    {"U+00A0, the first character after C1", "\xc2\xa0", "\xc2\xa0"},
    {"bytes that begin no character", "\xff\xfe", "\\xff\\xfe"},
    {"a lone continuation byte and a cut sequence", "\x80 \xe2\x82", "\\x80 \\xe2\\x82"},
    {"an overlong slash and an overlong NUL", "\xc0\xaf\xe0\x80\x80", "\\xc0\\xaf\\xe0\\x80\\x80"},
    {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"a backslash, so that an escape reads back", "a\\033", "a\\\\033"},
};

class display_text_escape : public ::testing::TestWithParam<escape_case>
{
};

TEST_P(display_text_escape, shows_each_byte_as_the_table_says)
{
    const escape_case &c = GetParam();
    EXPECT_EQ(display_text(c.given), c.shown) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, display_text_escape, ::testing::ValuesIn(escape_cases));

TEST(display_text, cuts_between_whole_escapes_and_characters)
{
    EXPECT_EQ(display_text_cut("short", 10), "short");
    EXPECT_EQ(display_text_cut("abcdefghij", 10), "abcdefghij");
    EXPECT_EQ(display_text_cut("abcdefghijk", 10), "abcdefg...");
    // "ab\033..." would cut "\033" after its first byte: it is left out whole.
    EXPECT_EQ(display_text_cut("ab\033cdefgh", 7), "ab...");
    EXPECT_EQ(display_text_cut("a\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", 8), "a\xe2\x82\xac...");
    EXPECT_EQ(display_text_cut("abcdef", 2), "..");
}

} // namespace
