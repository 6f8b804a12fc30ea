// SPDX-License-Identifier: MIT
// mosaro-check on links that are markup, from the outside: for each way a
// link can end the href attribute, add attributes, open a tag, a comment or a
// quoted value, the exact report and status; what -w writes for each and says
// of it; and the pictures that mosaro refuses, refused the same way.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "tests/support/harness.h"

namespace
{

// Every text gets its own newline, the last one too, so the result can be compared with a
// program's whole output: two texts give two complete lines, and an empty list gives an empty
// string.
std::string lines(const std::vector<std::string> &texts)
{
    std::string joined;
    for (const std::string &text : texts)
        joined += text + "\n";
    return joined;
}

// A picture 20 x 10 cut in two side by side: the first slice carries the
// link under test, the second b.html. Both are in place whatever the link.
std::string two_slices(const std::string &link)
{
    // The four numbers are inclusive corners, x1 y1 x2 y2: columns 0 to 9 and 10 to 19 fill the 20
    // pixels without gap or overlap. The link goes last because it may hold spaces and quotes, and
    // runs to the end of its line.
    return "0 0 9 9 " + link + "\n10 0 19 9 b.html\n";
}

// The names pic.jpg and s.txt are fixed here because the tests pass them as relative arguments.
// The picture's 20 x 10 must match the corners in the slice text; otherwise a layout error would
// mix with what the link causes.
std::string make_dir(const std::string &slices)
{
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/pic.jpg", make_block_picture(20, 10, 4));
    write_file(dir + "/s.txt", slices);
    return dir;
}

// One row of the report test. For status 0, out is the complete standard output; for status 1 it
// leaves out the two opening lines, which the test checks by themselves and then cuts off.
struct link_case {
    const char *name;
    std::string slices;
    int status;
    std::string out;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of link_case. Without it a failure would show the parameter as raw bytes instead of its name.
void PrintTo(const link_case &c, std::ostream *out)
{
    *out << c.name;
}

// These strings must stay above link_cases: objects of one source file are initialized in order of
// definition, and the table copies them while it is being built.
const std::string joins = "joins up (no header: quirks mode)";
// Expected when the damage stays within the first slice: its picture is lost, but the markup
// recovers before b.html, which stays in place.
const std::string one_of_two = "does not join up: 1 of 2 slices out of place";
const std::string two_of_two = "does not join up: 2 of 2 slices out of place";
// Goes together with two_of_two, for links whose open quote, comment or script also takes in the
// second slice.
const std::string lost =
    "line 2, slice 2: lost in the markup that the link of line 1, slice 1 opens";

// Positions count from 1 within the link: a.html fills characters 1 to 6, so its quote is at 7.
// The page adds a closing quote after the link, which decides many of the expected texts: a link
// ending in hidden=" comes out as hidden="", while after the unquoted rel=noopener that quote
// joins the value and is reported as noopener".
const link_case link_cases[] = {
    // Attributes that change the layout, after the '"' that ends href.
    {"hidden", two_slices("a.html\" hidden=\""), 1,
     lines({"line 1, slice 1: its '\"' at character 7 ends the href attribute, and it adds "
            "hidden=\"\": it hides the link and its picture",
            one_of_two})},
    {"style", two_slices("a.html\" style=\"padding-left:3px"), 1,
     lines({"line 1, slice 1: its '\"' at character 7 ends the href attribute, and it adds "
            "style=\"padding-left:3px\": it styles the link, and with it the picture's place",
            one_of_two})},
    {"popover", two_slices("a.html\" popover=\""), 1,
     lines({"line 1, slice 1: its '\"' at character 7 ends the href attribute, and it adds "
            "popover=\"\": a popover is hidden until it is shown: the picture is not drawn",
            one_of_two})},
    {"class", two_slices("a.html\" class=\"c"), 1,
     lines({"line 1, slice 1: its '\"' at character 7 ends the href attribute, and it adds "
            "class=\"c\": a style sheet may style the link by its class",
            one_of_two})},
    {"unknown attribute, upper case", two_slices("a.html\" ONCLICK=\"x"), 1,
     lines({"line 1, slice 1: its '\"' at character 7 ends the href attribute, and it adds "
            "onclick=\"x\": what it does to the layout cannot be told",
            one_of_two})},
    // mosaro's closing quote opens a value that takes in the <img> tag.
    {"value without quote", two_slices("a.html\" t="), 1,
     lines({"line 1, slice 1: its link makes the <a> tag run on into the markup after it "
            "(mosaro's closing '\"' opens the value of t=): the <img> tag of this slice becomes "
            "part of the <a> tag, and its picture is not drawn",
            one_of_two})},
    // A single quote that nothing closes, and one that the next link closes.
    {"quote to the end", two_slices("a.html\" t='"), 1,
     lines({"line 1, slice 1: its link leaves a quoted value (t='...) opened by the ' at its "
            "character 11 open to the end of the page: this slice and all that follows it are "
            "lost",
            lost, two_of_two})},
    {"quote into the next slice", "0 0 9 9 a.html\" t='\n10 0 19 9 b.html'\n", 1,
     lines({"line 1, slice 1: its link makes the <a> tag run on into the markup after it (its "
            "attribute t runs on past it): the <img> tag of this slice becomes part of the <a> "
            "tag, and its picture is not drawn",
            lost, two_of_two})},
    // The tag ends inside the link: text, a comment, a raw-text element.
    {"tag ended", two_slices("a.html\">x"), 1,
     lines({"line 1, slice 1: its link ends the <a> tag with the '>' at its character 8: the "
            "rest of it and mosaro's \"> become part of the page beside the picture",
            one_of_two})},
    {"comment", two_slices("a.html\"><!--"), 1,
     lines({"line 1, slice 1: its link ends the <a> tag with the '>' at its character 8, and "
            "opens a comment at its character 9, which runs on past the link: the rest of it "
            "and mosaro's \"> become part of the page beside the picture; the end of the table "
            "does not come out as written",
            lost, two_of_two})},
    {"script", two_slices("a.html\"><script>"), 1,
     lines({"line 1, slice 1: its link ends the <a> tag with the '>' at its character 8, and "
            "opens a <script> tag at its character 9: the rest of it and mosaro's \"> become "
            "part of the page beside the picture; the end of the table does not come out as "
            "written",
            lost, two_of_two})},
    {"self-closing, then a tag", two_slices("a.html\" /><i>x</i"), 1,
     lines({"line 1, slice 1: its link ends the <a> tag with the '>' at its character 10, and "
            "opens a <i> tag at its character 11: the rest of it and mosaro's \"> become part "
            "of the page beside the picture",
            one_of_two})},
    // Harmless: attributes that change nothing, a second href, names of no
    // attribute, angle brackets and ampersands inside the quoted value.
    {"target", two_slices("a.html\" target=\"_blank"), 0,
     lines({"note: line 1, slice 1: its '\"' at character 7 ends the href attribute: the link "
            "goes to \"a.html\"; it adds target=\"_blank\", which changes nothing in the layout",
            joins})},
    {"unquoted values", two_slices("a.html\" TARGET=_blank rel=noopener"), 0,
     lines({"note: line 1, slice 1: its '\"' at character 7 ends the href attribute: the link "
            "goes to \"a.html\"; it adds target=_blank and rel=noopener\", which change nothing "
            "in the layout",
            joins})},
    {"data and aria", two_slices("a.html\" data-x=\"1\" aria-label=\"home"), 0,
     lines({"note: line 1, slice 1: its '\"' at character 7 ends the href attribute: the link "
            "goes to \"a.html\"; it adds data-x=\"1\" and aria-label=\"home\", which change "
            "nothing in the layout",
            joins})},
    {"quote inside the address", two_slices("a\"b.html"), 0,
     lines({"note: line 1, slice 1: its '\"' at character 2 ends the href attribute: the link "
            "goes to \"a\"; it adds b.html\", which is no attribute of HTML and does nothing",
            joins})},
    {"second href", two_slices("a.html\" href=\"b.html"), 0,
     lines({"note: line 1, slice 1: its '\"' at character 7 ends the href attribute: the link "
            "goes to \"a.html\"; its href=\"b.html\" is ignored, as a second href always is",
            joins})},
    {"angle brackets", two_slices("a.html?x=<1>&y=<b>2</b>"), 0, joins + "\n"},
    {"character reference", two_slices("a.html?x=1&copy"), 0,
     lines({"note: line 1, slice 1: its '&' at character 11 begins a character reference: the "
            "page does not go to the address as written",
            joins})},
    {"ampersands that begin no reference", two_slices("a.html?a=1&b=2&copy=3&#"), 0,
     lines({"note: line 1, slice 1: its '&' at character 22 begins a character reference: the "
            "page does not go to the address as written",
            joins})},
};

// Holds no state; it exists to give TEST_P its parameter type and the suite its name.
class link_report : public ::testing::TestWithParam<link_case>
{
};

TEST_P(link_report, says_what_the_link_does_to_the_page)
{
    const link_case &c = GetParam();
    std::string dir = make_dir(c.slices);
    // Runs without -w, so this covers the report alone; link_rewrite covers the written file.
    run_result result = run_program(mosaro_check_binary(), dir, {"-i", "pic.jpg", "-c", "s.txt"});
    EXPECT_FALSE(result.signalled);
    EXPECT_EQ(result.status, c.status);
    // A torn page's report opens with the verdict's summary and the cause,
    // the links; the model's lines follow.
    std::string out = result.out;
    if (c.status == 1) {
        // Here summary is the offset of the second line and cause that of the third. If a newline
        // is missing, npos + 1 wraps to 0, so substr below still gets a valid offset and the
        // expectations fail with the output shown.
        std::size_t summary = out.find('\n') + 1, cause = out.find('\n', summary) + 1;
        // Calling rfind with position 0 tests for a prefix. The count is 1 cause even when both
        // slices are out of place, since a single link is behind them.
        EXPECT_EQ(out.rfind("does not join up: 1 cause, ", 0), 0u) << out;
        // A match exactly at summary means that the second line begins with these words.
        EXPECT_EQ(out.find("the link", summary), summary) << out;
        out = out.substr(cause);
    }
    EXPECT_EQ(out, c.out);
    // Torn or not, the findings belong on standard output; standard error has to stay empty.
    EXPECT_EQ(result.err, "");
}

// GoogleTest accepts just letters, digits and underscores in these names and needs them unique, so
// two case names that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(cases, link_report, ::testing::ValuesIn(link_cases),
                         [](const ::testing::TestParamInfo<link_case> &info) {
                             std::string name;
                             // Turns "tag ended" into tag_ended. The cast is needed because
                             // isalnum is undefined for negative char values.
                             for (const char *p = info.param.name; *p; p++)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

struct rewrite_case {
    const char *name;
    std::string link;
    std::string written; // the link in the file -w writes
    std::string said;    // the line -w says of it, "" for none
};

// Covers both outcomes, escaped and kept. Only what would end or alter the address is escaped: a
// double quote becomes &quot;, but a single quote stays, as it cannot end a value in double
// quotes, and &lt; becomes &amp;lt; while &b=2 is left alone. A second href is escaped although
// the report counts it as harmless, whereas target="_blank" is kept.
const rewrite_case rewrite_cases[] = {
    {"quotes", "a.html\" hidden=\"", "a.html&quot; hidden=&quot;",
     "line 1, slice 1: its link a.html\" hidden=\" is written a.html&quot; hidden=&quot;, so "
     "that the page goes to the address as written and its markup stays whole"},
    {"single quote", "a.html\" t='", "a.html&quot; t='",
     "line 1, slice 1: its link a.html\" t=' is written a.html&quot; t=', so that the page goes "
     "to the address as written and its markup stays whole"},
    {"reference and angle brackets", "a.html?x=<1>&lt;&b=2", "a.html?x=<1>&amp;lt;&b=2",
     "line 1, slice 1: its link a.html?x=<1>&lt;&b=2 is written a.html?x=<1>&amp;lt;&b=2, so "
     "that the page goes to the address as written and its markup stays whole"},
    {"harmless attribute kept", "x.html\" target=\"_blank", "x.html\" target=\"_blank",
     "line 1, slice 1: its link x.html\" target=\"_blank is kept as written: it adds "
     "target=\"_blank\", which changes nothing in the layout"},
    {"second href escaped", "a.html\" href=\"b.html", "a.html&quot; href=&quot;b.html",
     "line 1, slice 1: its link a.html\" href=\"b.html is written a.html&quot; "
     "href=&quot;b.html, so that the page goes to the address as written and its markup "
     "stays whole"},
    {"plain address", "a.html?x=1&y=2", "a.html?x=1&y=2", ""},
};

TEST(link_rewrite, writes_each_link_for_the_page_and_says_so)
{
    for (const rewrite_case &c : rewrite_cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so no w.txt from an earlier one can be mistaken for this
        // one's.
        std::string dir = make_dir(two_slices(c.link));
        run_result result = run_program(mosaro_check_binary(), dir,
                                        {"-i", "pic.jpg", "-c", "s.txt", "-w", "w.txt"});
        // The first case has the same link that makes the plain check return 1; with -w the status
        // is 0, because the file written joins up.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        std::string file = read_file(dir + "/w.txt");
        // The newlines on both sides make this match a whole line, so a link with anything left
        // over after it would not pass.
        EXPECT_NE(file.find("\n0 0 9 9 " + c.written + "\n"), std::string::npos) << file;
        // Both slices cover rows 0 to 9, hence 1 band, and the cut at column 10 stays where it
        // was, hence 0 cuts moved.
        std::string tail = (c.said.empty() ? "" : c.said + "\n") +
                           "wrote w.txt: 2 slices in 1 band, 0 cuts moved: joins up\n";
        // Has to be an ASSERT: with a shorter output the unsigned subtraction below would wrap and
        // substr would throw.
        ASSERT_GE(result.out.size(), tail.size());
        EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
        // The file it wrote joins up, with no word on its links.
        run_result again =
            run_program(mosaro_check_binary(), dir, {"-i", "pic.jpg", "-c", "w.txt"});
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.out.substr(again.out.rfind("joins up")), joins + "\n");
    }
}

TEST(link_rewrite, refuses_a_link_that_escaping_makes_too_long)
{
    // 8 + 1000 characters fit a line of 1022; 200 quotes written as &quot; do not.
    std::string link = std::string(800, 'a') + std::string(200, '"');
    // The input line is 8 + 1000 = 1008 characters and can be read. Escaped, each quote takes 6
    // characters, so the line grows to 8 + 800 + 1200 = 2008, past the 1022 that fit.
    std::string dir = make_dir(two_slices(link));
    run_result result =
        run_program(mosaro_check_binary(), dir, {"-i", "pic.jpg", "-c", "s.txt", "-w", "w.txt"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "mosaro-check: w.txt not written: the slice from line 1 makes a line "
                          "longer than mosaro reads once its link is written for the page\n");
    // A refusal must leave no file behind, not even a partial one.
    EXPECT_FALSE(file_exists(dir + "/w.txt"));
}

// mosaro's refusal is its last line; libjpeg's warnings before it stay as they are.
std::string as_refusal(const std::string &err)
{
    // Starting at size - 2 skips the newline that ends the text, so this finds the one before the
    // last line. For "warn\nError\n" it finds offset 4, and the last line starts at 5.
    std::size_t last = err.rfind('\n', err.size() - 2);
    // With npos there is just one line, and the prefix goes in front of the whole text.
    last = last == std::string::npos ? 0 : last + 1;
    return err.substr(0, last) + "mosaro will refuse this picture: " + err.substr(last);
}

TEST(picture_refusal, a_picture_mosaro_refuses_never_joins_up)
{
    // One slice without a link covers the whole picture, so only the picture itself can decide the
    // outcome.
    std::string dir = make_dir("0 0 19 9\n");
    // The two sides of the limit: 100 scans are still accepted, 101 are the first to be refused.
    write_many_scans(dir + "/100.jpg", 20, 10, 100);
    write_many_scans(dir + "/101.jpg", 20, 10, 101);
    // Cut off in its header, in a later scan (refused, though its header
    // reads well), and a baseline picture cut off in its one scan (drawn).
    std::string whole = read_file(dir + "/100.jpg");
    write_file(dir + "/header_cut.jpg", whole.substr(0, 200));
    write_file(dir + "/data_cut.jpg", whole.substr(0, whole.size() - 40));
    std::string baseline = read_file(dir + "/pic.jpg");
    write_file(dir + "/baseline_cut.jpg", baseline.substr(0, baseline.size() - 40));
    struct refusal {
        const char *picture;
        bool refused;
    };
    for (refusal r :
         {refusal{"100.jpg", false}, refusal{"101.jpg", true}, refusal{"header_cut.jpg", true},
          refusal{"data_cut.jpg", true}, refusal{"baseline_cut.jpg", false}}) {
        SCOPED_TRACE(r.picture);
        // mosaro itself runs first, and its own message serves as the expected text. The two
        // programs are thus held to the same words, whatever libjpeg adds.
        run_result own = run_mosaro(dir, {"-i", r.picture, "-p", "x", "-c", "s.txt", "-q", "80"});
        for (bool rewrite : {false, true}) {
            std::vector<std::string> arguments = {"-i", r.picture, "-c", "s.txt"};
            if (rewrite)
                arguments.insert(arguments.end(), {"-w", "w.txt"});
            // All pictures share one directory. Without this, the w.txt written for 100.jpg would
            // still be there when 101.jpg is checked, and the test that no file exists would fail.
            std::remove((dir + "/w.txt").c_str());
            run_result check = run_program(mosaro_check_binary(), dir, arguments);
            EXPECT_FALSE(check.signalled);
            if (r.refused) {
                // The two programs signal the same refusal with different codes, 200 and 2.
                EXPECT_EQ(own.status, 200);
                EXPECT_EQ(check.status, 2);
                // No verdict may be printed for a refused picture, with or without -w.
                EXPECT_EQ(check.out, "");
                EXPECT_EQ(check.err, as_refusal(own.err));
                EXPECT_FALSE(file_exists(dir + "/w.txt"));
            } else {
                // mosaro cuts it, warning or not: so it joins up.
                EXPECT_EQ(own.status, 0);
                EXPECT_EQ(check.status, 0);
                // Warnings about a damaged but drawable picture must be the same in both programs,
                // with no refusal prefix.
                EXPECT_EQ(check.err, own.err);
            }
        }
    }
    // The loop only compares one program with the other; this pins the actual wording, so a change
    // made to both alike is noticed too.
    EXPECT_EQ(as_refusal("Error: 101.jpg has more than 100 scans, it is not decoded\n"),
              run_program(mosaro_check_binary(), dir, {"-i", "101.jpg", "-c", "s.txt"}).err);
}

} // namespace
