// SPDX-License-Identifier: MIT
// mosaro-check -h and -f from the outside: the document mode each kind of
// doctype gives, what may stand before it, the rules that mend no-quirks
// mode, the rules that tear the table or cannot be told, linked and imported
// sheets (local, missing, remote), style attributes, the footer's style, the
// click note of quirks mode, and a header that cannot be read. Each case is
// compared with its exact standard output and status.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/harness.h"

namespace
{

// One page around a fixed table: header, footer and style sheets go in, status and report come
// out. A case lists the report without the two lines that open it when the page is torn; the test
// builds those from the verdict.
struct header_case {
    // Becomes part of the test's name through case_name, so it must stay unique after punctuation
    // and spaces have turned into underscores.
    const char *name;
    // As the empty string means that no -h is given, a header without content needs some white
    // space: the case "an empty header" uses two line feeds.
    std::string header;             // h.html; empty: no -h
    // Reported under its own name and line count, so a rule on its third line is f.html:3 even
    // when there is no header.
    std::string footer;             // f.html; empty: no -f
    // The only folder made for these is css. A sheet that the header names but that is not listed
    // here is a missing one, as gone.css is.
    std::vector<std::string> files; // name, text, name, text ... beside h.html
    // 0 where the last line says that the page joins up, 1 where it does not. Trouble with the
    // files given on the command line, status 2, is tested further down and does not occur in this
    // table.
    int status;
    // Never empty: the last entry is taken as the verdict and decides whether the opening lines
    // are expected as well.
    std::vector<std::string> out; // each line without its line feed
};

// gtest looks for this in the namespace of header_case and then prints the case's name in a
// failure.
void PrintTo(const header_case &c, std::ostream *out)
{
    *out << c.name;
}

const char html5[] = "<!DOCTYPE html>\n";
// What the report says first about a header that starts with html5, mended or not. It only names
// the mode; whether the page is torn is for the lines after it.
const char no_quirks_line[] = "h.html:1: no-quirks mode: <!DOCTYPE html>";
// Expected when no rule takes the images off the text line. A rule that may miss some images,
// under a class or only for print, is not enough, so such cases expect this line too.
const char unmended_line[] =
    "h.html:1: in no-quirks mode each image sits on a text line, and no rule takes it off: a "
    "gap of about 4 px opens under every band (img{display:block} in the header mends it)";
// The part after the colon also has to appear in the summary that opens the report, so changing
// this text changes two expected lines.
const char unmended_verdict[] = "does not join up: no-quirks mode without a mending rule";

std::string style(const std::string &css)
{
    // One operand has to be a std::string from the start: html5 and the literal after it are both
    // character arrays, which + cannot join.
    return std::string(html5) + "<style>" + css + "</style>\n";
}

// The picture is 20 x 10, cut into two slices side by side without links:
// the table itself joins up, so every line below is about the page around it.
const std::vector<header_case> header_cases = {
    {"without a header the page is the table alone, in quirks mode",
     "",
     "",
     {},
     0,
     {"joins up (no header: quirks mode)"}},
    {"a footer alone leaves the page in quirks mode",
     "",
     "<p>bye</p>\n",
     {},
     0,
     {"joins up (no header: quirks mode)"}},

    // The doctype families.
    {"HTML5 without a rule", html5, "", {}, 1, {no_quirks_line, unmended_line, unmended_verdict}},
    {"HTML5 in odd case and spacing",
     "<!doctype   HtMl  >\n",
     "",
     {},
     1,
     {"h.html:1: no-quirks mode: <!doctype HtMl >", unmended_line, unmended_verdict}},
    {"no doctype",
     "<html><head><title>x</title></head><body>\n",
     "",
     {},
     0,
     {"h.html:1: quirks mode: the tag <html> before the doctype", "joins up (quirks mode)"}},
    {"an empty header",
     "\n\n",
     "",
     {},
     0,
     {"h.html: quirks mode: no doctype", "joins up (quirks mode)"}},
    {"HTML 3.2",
     "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\n",
     "",
     {},
     0,
     {"h.html:1: quirks mode: <!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">",
      "joins up (quirks mode)"}},
    {"HTML 4.01 Transitional without the system identifier",
     "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n",
     "",
     {},
     0,
     {"h.html:1: quirks mode: <!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">: "
      "without a system identifier",
      "joins up (quirks mode)"}},
    {"HTML 4.01 Transitional with the system identifier",
     "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\n"
     "  \"http://www.w3.org/TR/html4/loose.dtd\">\n",
     "",
     {},
     0,
     {"h.html:1: limited-quirks mode: <!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 "
      "Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">",
      "joins up (limited-quirks mode)"}},
    {"HTML 4.01 Strict",
     "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n",
     "",
     {},
     1,
     {"h.html:1: no-quirks mode: <!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">",
      unmended_line, unmended_verdict}},
    {"XHTML 1.0 Transitional after an XML declaration",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 "
     "Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n",
     "",
     {},
     0,
     {"h.html:2: limited-quirks mode: <!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 "
      "Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
      "joins up (limited-quirks mode)"}},
    {"the IBM system identifier",
     "<!DOCTYPE html SYSTEM \"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">",
     "",
     {},
     0,
     {"h.html:1: quirks mode: <!DOCTYPE html SYSTEM "
      "\"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">",
      "joins up (quirks mode)"}},
    {"a doctype without its closing '>' runs into the table",
     "<!DOCTYPE html",
     "",
     {},
     0,
     {"h.html:1: quirks mode: <!DOCTYPE html<TABLE border=\"0\" cellpadding=\"0\" "
      "cellspacing=\"0\">: a doctype the parser reads as broken",
      "joins up (quirks mode)"}},

    // What stands before the doctype.
    {"a comment and white space before the doctype",
     "\n  <!-- made by hand -->\n<!DOCTYPE html>\n<style>img{display:block}</style>\n",
     "",
     {},
     0,
     {"h.html:3: no-quirks mode: <!DOCTYPE html>",
      "joins up (no-quirks mode, mended by img{display:block} at h.html:4)"}},
    {"a byte-order mark in the header is text after the banner",
     "\xEF\xBB\xBF<!DOCTYPE html>\n",
     "",
     {},
     0,
     {"h.html:1: quirks mode: a byte-order mark before the doctype", "joins up (quirks mode)"}},
    {"text before the doctype",
     "Hello\n<!DOCTYPE html>\n",
     "",
     {},
     0,
     {"h.html:1: quirks mode: the text \"Hello\" before the doctype", "joins up (quirks mode)"}},
    {"a comment the header does not close",
     "<!-- oops\n<!DOCTYPE html>\n",
     "",
     {},
     0,
     {"h.html:1: quirks mode: a comment that the header does not close, the table inside it",
      "joins up (quirks mode)"}},

    // The rules that mend no-quirks mode, and one that does not alone.
    {"img display block in a style element",
     style("\nimg { display : block }\n"),
     "",
     {},
     0,
     {no_quirks_line, "joins up (no-quirks mode, mended by img{display:block} at h.html:3)"}},
    {"td font-size 0",
     style("td{font-size:0}"),
     "",
     {},
     0,
     {no_quirks_line, "joins up (no-quirks mode, mended by td{font-size:0} at h.html:2)"}},
    {"img vertical-align top with td line-height 0",
     style("img{vertical-align:top}\ntd{line-height:0}"),
     "",
     {},
     0,
     {no_quirks_line, "joins up (no-quirks mode, mended by img{vertical-align:top} at h.html:2 "
                      "with td{line-height:0} at h.html:3)"}},
    {"img vertical-align top alone",
     style("img{vertical-align:top}"),
     "",
     {},
     1,
     {no_quirks_line, unmended_line, unmended_verdict}},
    {"a mending rule under a class may miss images",
     style(".page img{display:block}"),
     "",
     {},
     1,
     {no_quirks_line, unmended_line, unmended_verdict}},
    {"a mending rule only for print",
     style("@media print { img{display:block} }"),
     "",
     {},
     1,
     {no_quirks_line, unmended_line, unmended_verdict}},
    {"a comment hides the rule",
     style("/* img{display:block} */"),
     "",
     {},
     1,
     {no_quirks_line, unmended_line, unmended_verdict}},

    // Rules that tear the table in every mode, and rules that cannot be told.
    {"td padding, border-spacing and an img border",
     "<style>\ntd{padding:2px}\ntable { border-spacing: 2px }\nimg{border:1px solid "
     "red}\n</style>\n",
     "",
     {},
     1,
     {"h.html:1: quirks mode: the tag <style> before the doctype",
      "h.html:2: td{padding:2px}: every cell grows by its padding (it overrides "
      "cellpadding=\"0\"): the slices are drawn apart",
      "h.html:3: table{border-spacing:2px}: a gap between the cells (it overrides "
      "cellspacing=\"0\"): the slices are drawn apart",
      "h.html:4: img{border:1px solid red}: a border around every slice (it overrides "
      "border=\"0\"): the slices are drawn apart",
      "does not join up: 3 style rules that tear the table"}},
    {"img height auto and max-width with the mending rule",
     style("img{display:block;max-width:100%;height:auto !important}"),
     "",
     {},
     1,
     {no_quirks_line,
      "h.html:2: img{max-width:100%}: in a window narrower than the picture every slice is "
      "squeezed",
      "h.html:2: img{height:auto !important}: the 1 x 1 spacer image keeps its square shape: "
      "each spacer becomes as high as its column is wide",
      "does not join up: 2 style rules that tear the table"}},
    {"zoom in the body's style attribute, table width",
     "<body style=\"margin:0; zoom:1.5\">\n<style>table.x{width:100%} table{width:100%}</style>\n",
     "",
     {},
     1,
     {"h.html:1: quirks mode: the tag <body before the doctype",
      "h.html:1: style attribute of <body> {zoom:1.5}: the page is scaled: the slices land on "
      "fractional pixels and seams open",
      "h.html:2: table{width:100%}: the table gets a width of its own and the columns share out "
      "the difference",
      "does not join up: 2 style rules that tear the table"}},
    {"a rule on any element that may hold the table",
     "<style>\n.logo { transform: rotate(3deg) }\ndiv{direction:rtl} p{color:red}</style>\n",
     "",
     {},
     1,
     {"h.html:1: quirks mode: the tag <style> before the doctype",
      "h.html:2: .logo{transform:rotate(3deg)}: what it does to the table cannot be told",
      "h.html:3: div{direction:rtl}: on an element around the table, what it does cannot be told",
      "does not join up: 2 style rules whose effect cannot be told"}},
    {"a pasted reset is harmless",
     style("html,body,div,span,a,img,table,tbody,tr,td{margin:0;padding:0;border:0;"
           "font-size:100%;font:inherit;vertical-align:baseline}\n"
           "table{border-collapse:collapse;border-spacing:0}\n*{box-sizing:border-box}\n"
           "img{display:block}\nbody{line-height:1.5}"),
     "",
     {},
     0,
     {no_quirks_line, "joins up (no-quirks mode, mended by img{display:block} at h.html:5)"}},
    {"nested blocks and at-rules",
     style("@supports (display:grid) { @media screen { td { "
           "a { color: red } padding: 1px } } }"),
     "",
     {},
     1,
     {no_quirks_line, unmended_line,
      "h.html:2: td{padding:1px}: every cell grows by its padding (it overrides "
      "cellpadding=\"0\"): the slices are drawn apart",
      "does not join up: no-quirks mode without a mending rule, 1 style rule that tears the "
      "table"}},

    // Linked and imported sheets.
    {"a local linked sheet in a folder beside the header",
     "<!DOCTYPE html>\n<link rel=\"stylesheet\" href=\"css/site.css?v=2\">\n",
     "",
     {"css/site.css", "/* site */\nimg{display:block}\n@import url(\"more.css\");\n",
      "css/more.css", "\ntd { padding : 3px }\n"},
     1,
     {no_quirks_line,
      "css/more.css:2: td{padding:3px}: every cell grows by its padding (it overrides "
      "cellpadding=\"0\"): the slices are drawn apart",
      "does not join up: 1 style rule that tears the table"}},
    {"a remote and a missing sheet",
     "<!DOCTYPE html>\n<LINK REL=\"Alternate StyleSheet\" HREF=\"https://cdn.example/x.css\">\n"
     "<link rel=stylesheet href=gone.css>\n<style>img{display:block}</style>\n",
     "",
     {},
     1,
     {no_quirks_line,
      "h.html:2: the style sheet https://cdn.example/x.css cannot be read (it is not a local "
      "file): what it does to the table cannot be told",
      "h.html:3: the style sheet gone.css cannot be read (No such file or directory): what it "
      "does to the table cannot be told",
      "does not join up: 2 style sheets that cannot be read"}},
    {"the footer's style reaches the table too",
     "",
     "<style>\n\ntd{padding:1px}</style></body></html>\n",
     {},
     1,
     {"f.html:3: td{padding:1px}: every cell grows by its padding (it overrides "
      "cellpadding=\"0\"): the slices are drawn apart",
      "does not join up: 1 style rule that tears the table"}},
    {"style in a script or a comment is not style",
     "<script>var s = '<style>td{padding:9px}</style>';</script>\n"
     "<!-- <style>td{padding:9px}</style> -->\n",
     "",
     {},
     0,
     {"h.html:1: quirks mode: the tag <script> before the doctype", "joins up (quirks mode)"}},
};

// Turns each character that gtest does not allow in a name into an underscore, so "HTML 3.2"
// becomes "HTML_3_2". The length stays the same, and no characters are merged.
std::string case_name(const ::testing::TestParamInfo<header_case> &info)
{
    std::string name;
    // Without the cast a byte above 127 could reach isalnum as a negative number, for which its
    // behaviour is undefined.
    for (const char *c = info.param.name; *c; c++)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// Carries the parameter only. The tests below written with TEST use the same word merely as a
// suite name: they do not derive from this class and run as check_header, while the table runs as
// cases/check_header.
class check_header : public ::testing::TestWithParam<header_case>
{
};

// Lays out the files of one case, runs the program on them and compares output, messages and
// status in full.
TEST_P(check_header, writes_exact_report_and_status)
{
    const header_case &c = GetParam();
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/pic.jpg", make_block_picture(20, 10, 4));
    // Leaving out the links also keeps the note on clicks in quirks mode out of the output, so the
    // many quirks-mode cases need not list it.
    write_file(dir + "/s.txt", "0 0 9 9\n10 0 19 9\n");
    std::vector<std::string> arguments = {"-i", "pic.jpg", "-c", "s.txt"};
    // The option is given only together with its file. A case without a header thus tests the
    // program without -h and not with a file that is empty.
    if (!c.header.empty()) {
        write_file(dir + "/h.html", c.header);
        arguments.insert(arguments.end(), {"-h", "h.html"});
    }
    if (!c.footer.empty()) {
        write_file(dir + "/f.html", c.footer);
        arguments.insert(arguments.end(), {"-f", "f.html"});
    }
    // Has to come before the loop, since css/site.css can only be created in a folder that exists.
    // It is made for every case, also for those that put nothing in it.
    mkdir((dir + "/css").c_str(), 0755);
    // Steps over pairs of name and text. The test is k + 1 < size and not k < size - 1, because
    // for an empty list the unsigned size - 1 would wrap round to a huge number and the loop would
    // run.
    for (std::size_t k = 0; k + 1 < c.files.size(); k += 2)
        write_file(dir + "/" + c.files[k], c.files[k + 1]);
    run_result result = run_program(mosaro_check_binary(), dir, arguments);
    // A torn page's report opens with the verdict's summary and its cause:
    // here always the page around the table, whose lines follow.
    std::string expected;
    // Taken from the case and not from the output, so the expected text owes nothing to the run
    // being tested.
    const std::string &verdict = c.out.back();
    // Position 18 is the end of "does not join up: ". From "no-quirks mode without a mending rule,
    // 1 style rule that tears the table" only the part before the comma goes into the summary.
    // With a single kind find gives npos, and npos - 18 is still far longer than the text, so
    // substr takes the rest. For a page that joins up, expected stays empty at this point.
    if (verdict.rfind("does not join up: ", 0) == 0)
        expected = "does not join up: 1 cause, " + verdict.substr(18, verdict.find(", ", 18) - 18) +
                   "\nthe header or footer around the table changes how it is laid out: the lines "
                   "below name what to change there\n";
    // Adds the line feeds that the table leaves out, for the verdict as well, so the output must
    // end with one.
    for (const std::string &line : c.out)
        expected += line + "\n";
    // Compares everything, so a line too many, a line missing or two lines in another order all
    // fail.
    EXPECT_EQ(result.out, expected);
    // A style sheet that cannot be read belongs to the report on standard output; even the cases
    // with a missing or remote sheet leave standard error empty.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, c.status);
}

// A case runs as cases/check_header.writes_exact_report_and_status/HTML_3_2.
INSTANTIATE_TEST_SUITE_P(cases, check_header, ::testing::ValuesIn(header_cases), case_name);

// Picture 20 x 20: a 5-px band with a link under a 10-px band with another.
// In quirks mode the lower link's box reaches 15 px above its baseline, 10
// px above its image: all of slice 1. A link above it that is the same, or a
// no-quirks page mended with img{display:block}, gives no note.
TEST(check_header, quirks_mode_click_note)
{
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/pic.jpg", make_block_picture(20, 20, 4));
    // The third slice has no link and only fills rows 15-19, so the table itself joins up and the
    // note is all there is to report.
    write_file(dir + "/s.txt", "0 0 19 9 a.html\n0 10 19 14 news.html\n0 15 19 19\n");
    // Differs from s.txt only in the link of slice 2, so the missing note can be due to nothing
    // but the two links being equal.
    write_file(dir + "/same.txt", "0 0 19 9 a.html\n0 10 19 14 a.html\n0 15 19 19\n");
    // Doctype and rule share the first line, hence h.html:1 for both in the output expected below.
    write_file(dir + "/h.html", "<!DOCTYPE html><style>img{display:block}</style>");
    // Without -h the page has no doctype, which puts it in quirks mode.
    run_result quirks = run_program(mosaro_check_binary(), dir, {"-i", "pic.jpg", "-c", "s.txt"});
    // Slice 2 covers rows 10-14. Its link reaches 10 px above row 10, that is up to row 0, and so
    // takes in rows 0-9, the whole of slice 1. The note stands before the verdict.
    EXPECT_EQ(quirks.out, "note: in quirks mode, clicks on rows 0-9 of slice 1 go to news.html, "
                          "the link of slice 2, in Chromium and WebKit (its click area reaches "
                          "above its image; Firefox keeps them on slice 1)\n"
                          "joins up (no header: quirks mode)\n");
    // The note is only a remark: the page is drawn correctly, so it still counts as joined.
    EXPECT_EQ(quirks.status, 0);
    run_result same = run_program(mosaro_check_binary(), dir, {"-i", "pic.jpg", "-c", "same.txt"});
    EXPECT_EQ(same.out, "joins up (no header: quirks mode)\n");
    // The same slices as in the first run; only the header is new, so it alone makes the note go
    // away.
    run_result mended =
        run_program(mosaro_check_binary(), dir, {"-i", "pic.jpg", "-c", "s.txt", "-h", "h.html"});
    EXPECT_EQ(mended.out, "h.html:1: no-quirks mode: <!DOCTYPE html>\n"
                          "joins up (no-quirks mode, mended by img{display:block} at h.html:1)\n");
}

// A header or footer that cannot be read is trouble, not a page without one;
// neither may be overwritten by -o or -w.
TEST(check_header, unreadable_files_and_overwriting)
{
    // All three runs use this directory. h.html is an input of the last one and must come out of
    // it unchanged.
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/pic.jpg", make_block_picture(20, 10, 4));
    write_file(dir + "/s.txt", "0 0 19 9\n");
    write_file(dir + "/h.html", "<!DOCTYPE html>");
    // A folder where a file is expected: it exists, so the failure has another reason than in the
    // run before, and the message has to give that reason.
    mkdir((dir + "/folder").c_str(), 0755);
    run_result missing = run_program(mosaro_check_binary(), dir,
                                     {"-i", "pic.jpg", "-c", "s.txt", "-h", "none.html"});
    // 2 keeps such trouble apart from 1, a page that was checked and is torn; a script can tell
    // the two by the status.
    EXPECT_EQ(missing.status, 2);
    // No report at all, not even one for the table alone, which would say "joins up (no header:
    // quirks mode)" and mislead whoever reads it.
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "mosaro-check: cannot read the header file none.html: No such file or directory\n");
    // Uses the long form of -f, so this run also shows that both the option's long name and the
    // word "footer" in the message are right.
    run_result folder = run_program(mosaro_check_binary(), dir,
                                    {"-i", "pic.jpg", "-c", "s.txt", "--footer=folder"});
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err, "mosaro-check: cannot read the footer file folder: Is a directory\n");
    // The same name is given for reading with -h and for writing with -o.
    run_result over = run_program(mosaro_check_binary(), dir,
                                  {"-i", "pic.jpg", "-c", "s.txt", "-h", "h.html", "-o", "h.html"});
    EXPECT_EQ(over.status, 2);
    EXPECT_EQ(over.err, "mosaro-check: -o h.html names an input file; it is never overwritten\n");
    // The status and the message only say that the file was spared; reading it back proves it.
    EXPECT_EQ(read_file(dir + "/h.html"), "<!DOCTYPE html>");
}

// With -w, the slice file written joins up, but the header still tears the
// page: the status says so.
TEST(check_header, rewriting_does_not_mend_the_header)
{
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/pic.jpg", make_block_picture(20, 10, 4));
    // These slices join up as they stand, so a status other than 0 can only come from the header.
    write_file(dir + "/s.txt", "0 0 9 9\n10 0 19 9\n");
    // There is no doctype, so the page is in quirks mode and needs no mending rule. The padding is
    // then the one thing wrong with it.
    write_file(dir + "/h.html", "<style>td{padding:2px}</style>");
    run_result r = run_program(mosaro_check_binary(), dir,
                               {"-i", "pic.jpg", "-c", "s.txt", "-h", "h.html", "-w", "fixed.txt"});
    EXPECT_EQ(r.status, 1) << r.out;
    // A search and not a full comparison, as -w adds lines of its own to the output. The line feed
    // at the end makes sure that no second kind follows in the verdict.
    EXPECT_NE(r.out.find("does not join up: 1 style rule that tears the table\n"),
              std::string::npos)
        << r.out;
}

} // namespace

namespace
{

// The overlay's key names the header's mode and each rule found, escaped.
TEST(check_header, overlay_key_shows_mode_and_rules)
{
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/pic.jpg", make_block_picture(20, 10, 4));
    write_file(dir + "/s.txt", "0 0 9 9\n10 0 19 9\n");
    // One rule mends the mode and the other tears the table, so the verdict counts a single rule.
    // The text holds angle brackets, and the message about the padding holds quotation marks, so
    // both kinds of escape are needed in the picture.
    write_file(dir + "/h.html",
               "<!DOCTYPE html>\n<style>img{display:block} td{padding:2px}</style>");
    run_result r = run_program(mosaro_check_binary(), dir,
                               {"-i", "pic.jpg", "-c", "s.txt", "-h", "h.html", "-o", "o.svg"});
    EXPECT_EQ(r.status, 1);
    // The overlay is read back from the file: the key is checked there, not in the printed report.
    std::string svg = read_file(dir + "/o.svg");
    // The bracket at each end of the search text belongs to the tags around it, so the message
    // must fill its element completely. The doctype's own brackets have to appear as entities, or
    // they would be read as a tag inside the drawing.
    EXPECT_NE(svg.find(">h.html:1: no-quirks mode: &lt;!DOCTYPE html&gt;<"), std::string::npos)
        << svg;
    // The quotation marks around the 0 of cellpadding must be written as entities here, although
    // the printed report has them plain.
    EXPECT_NE(svg.find(">h.html:2: td{padding:2px}: every cell grows by its padding (it overrides "
                       "cellpadding=&quot;0&quot;): the slices are drawn apart<"),
              std::string::npos)
        << svg;
    // Looked for without brackets, so other text may stand beside the verdict in its element.
    EXPECT_NE(svg.find("mosaro-check: does not join up: 1 style rule that tears the table"),
              std::string::npos);
}

} // namespace
