// SPDX-License-Identifier: MIT
// The command line and the page frame: option scan, checks and their order,
// help text, header and footer copies, and a page that could not be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/cli/expected_text.h"
#include "tests/support/harness.h"

namespace {

// A directory with pic.jpg (8 x 8), an empty slice file, one slice file with
// one slice, and header and footer files.
std::string make_fixture()
{
    // Each call makes a new directory, so the slice pictures of one run cannot be taken for those
    // of another. foot.html has no newline at its end, which shows whether a copy adds one. The
    // folder stands for a path that exists but cannot be read as a file, with a message of its own
    // beside the one for a missing file.
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/pic.jpg", make_block_picture(8, 8, 4));
    write_file(dir + "/none.txt", "");
    write_file(dir + "/one.txt", "0 0 7 7\n");
    write_file(dir + "/head.html", "<html><body>\n");
    write_file(dir + "/foot.html", "</body></html>");
    mkdir((dir + "/folder").c_str(), 0755);
    return dir;
}

// The page for the one slice in one.txt, whose picture is named by the prefix and "1.jpg". The
// corners are inclusive, so "0 0 7 7" is 7 - 0 + 1 = 8 pixels each way, while the spacer above it
// is 7 wide.
const std::string one_slice_table(const std::string &name)
{
    return table_head +
           "<TD><img src=\"spacer.gif\" width=\"7\" height=\"1\"></td>\n<!-- total width = 8 "
           "-->\n</tr>\n<TR>\n\n<!-- 0, 7,  -->\n<TD colspan=\"1\"><img src=\"" +
           name + "\" border=\"0\" width=\"8\" height=\"8\"></td>\n" + table_tail;
}

// The arguments leave out the program's name. Both streams are compared whole, so a case also
// states what must not be printed. In the table, status 1 goes with help and failed checks of the
// options, 101 with a picture that cannot be read and 103 with a slice file that cannot be opened.
struct cli_case {
    const char *name;
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
};

// Shows a case by its name when a test fails.
void PrintTo(const cli_case &c, std::ostream *out)
{
    *out << c.name;
}

// Must stay above cli_cases: variables of one file are initialised in the order they are defined,
// and the cases copy this string while the program starts.
const std::string page = banner + empty_table;

// The first letter after the hyphen decides, so "-help" means -h, while "--help" and a bare hyphen
// give the help text. A value is scanned again as an option: in "-p -c one.txt" the prefix is
// "-c", and -c still takes one.txt. 4294967346 is 2^32 + 50 and -4294967246 is -2^32 + 50; cut to
// 32 bits, both would pass as quality 50. The space before the negative one keeps it from being
// read as an option, which is what happens to "-5".
const std::vector<cli_case> cli_cases = {
    {"no arguments", {}, 1, "", missing_input},
    {"ordinary run", {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", "80"}, 0, page, ""},
    {"--help after every option",
     {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "--help"}, 1, "", help_text},
    {"hyphen alone", {"-"}, 1, "", help_text},
    {"unknown letter", {"-x", "-i", "pic.jpg"}, 1, "", help_text},
    {"upper case option", {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-I", "pic.jpg"}, 1,
     "", help_text},
    {"help option stops the scan before a missing picture", {"-i", "-Z"}, 1, "", help_text},
    {"quality not given", {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt"}, 0, page,
     quality_warning},
    {"quality 0", {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", "0"}, 0, page,
     quality_warning},
    {"quality without digits", {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", "abc"}, 0,
     page, quality_warning},
    {"quality as last argument", {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q"}, 0, page,
     quality_warning},
    {"quality with trailing letters", {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q",
     "85abc"}, 0, page, ""},
    {"quality with spaces and sign", {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q",
     " +100"}, 0, page, ""},
    {"quality 1", {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", "1"}, 0, page, ""},
    {"quality 101", {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", "101"}, 1, "",
     invalid_quality},
    {"quality beyond 32 bits does not wrap into range",
     {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", "4294967346"}, 1, "",
     invalid_quality},
    {"negative quality beyond 32 bits",
     {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", " -4294967246"}, 1, "",
     invalid_quality},
    {"quality -5 is read as an option", {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q",
     "-5"}, 1, "", help_text},
    {"only the first failed check: input before quality", {"-p", "pg", "-q", "500"}, 1, "",
     missing_input},
    {"only the first failed check: prefix", {"-i", "pic.jpg"}, 1, "", missing_prefix},
    {"missing slice file option", {"-i", "pic.jpg", "-p", "pg", "-q", "500"}, 1, "",
     missing_slice_file},
    {"options as words", {"-input", "pic.jpg", "-prefix", "pg", "-cuts", "none.txt",
     "-quality", "80"}, 0, page, ""},
    {"-help is the header option", {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", "80",
     "-help", "head.html"}, 0, banner + "<html><body>\n" + empty_table, ""},
    {"stray arguments are passed over", {"stray", "pic.jpg", "-i", "pic.jpg", "x", "-p", "pg",
     "-c", "none.txt", "-q", "80", "tail"}, 0, page, ""},
    {"the last -i wins", {"-i", "nothere.jpg", "-i", "pic.jpg", "-p", "pg", "-c", "none.txt",
     "-q", "80"}, 0, page, ""},
    {"a last -i without value unsets the picture",
     {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-i"}, 1, "", missing_input},
    {"a last -h without value copies no header",
     {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", "80", "-h", "head.html", "-h"}, 0,
     page, ""},
    {"a value is examined in its turn: prefix -c",
     {"-i", "pic.jpg", "-q", "80", "-p", "-c", "one.txt"}, 0, banner + one_slice_table("-c1.jpg"),
     ""},
    {"a value is examined in its turn: picture -p", {"-i", "-p", "pg", "-c", "none.txt", "-q",
     "80"}, 101, "", "can't open -p\n"},
    {"empty prefix is given", {"-i", "pic.jpg", "-p", "", "-c", "one.txt", "-q", "80"}, 0,
     banner + one_slice_table("1.jpg"), ""},
    {"missing picture, and the warning first", {"-i", "nothere.jpg", "-p", "pg", "-c",
     "nothere.txt"}, 101, "", quality_warning + "can't open nothere.jpg\n"},
    {"picture that is a directory", {"-i", "folder", "-p", "pg", "-c", "none.txt", "-q", "80"},
     101, "", "Error: could not read file folder\n"},
    {"header and footer around the table",
     {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", "80", "-h", "head.html", "-f",
      "foot.html"}, 0, banner + "<html><body>\n" + empty_table + "</body></html>", ""},
    {"the same file as header and footer",
     {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", "80", "-h", "foot.html", "-f",
      "foot.html"}, 0, banner + "</body></html>" + empty_table + "</body></html>", ""},
    {"header that does not exist",
     {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", "80", "-h", "nohead.html", "-f",
      "foot.html"}, 0, banner + empty_table + "</body></html>",
     "Error: could not open file nohead.html\n"},
    {"footer that is a directory",
     {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", "80", "-f", "folder"}, 0, page,
     "Error: could not read file folder\n"},
    {"empty header", {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", "80", "-h",
     "none.txt"}, 0, page, ""},
    {"slice file missing: banner and header stay",
     {"-i", "pic.jpg", "-p", "pg", "-c", "nothere.txt", "-q", "80", "-h", "head.html", "-f",
      "foot.html"}, 103, banner + "<html><body>\n", unreadable_slice_file("nothere.txt")},
};

class command_line : public ::testing::TestWithParam<cli_case> {};

// Each case gets its own fixture, as an ordinary run writes slice pictures beside its input. The
// signal is checked apart from the status, so a crash is reported as one.
TEST_P(command_line, writes_exact_output_and_status)
{
    const cli_case &c = GetParam();
    std::string dir = make_fixture();
    run_result result = run_mosaro(dir, c.arguments);
    EXPECT_FALSE(result.signalled);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

std::string case_name(const ::testing::TestParamInfo<cli_case> &info)
{
    // GoogleTest allows only letters, digits and underscores here, so "quality -5 is read as an
    // option" becomes quality__5_is_read_as_an_option. Names that differ only in punctuation would
    // come out the same, and duplicates are rejected.
    std::string name;
    for (const char *p = info.param.name; *p; p++)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(cases, command_line, ::testing::ValuesIn(cli_cases), case_name);

TEST(page_frame, header_bytes_pass_unchanged)
{
    std::string dir = make_fixture();
    std::string bytes;
    // The counter is an int because a char cannot reach 256, so the loop would not end.
    for (int value = 0; value < 256; value++)
        bytes += static_cast<char>(value);
    // The length of 5 is needed: without it the string would stop at the first zero byte, and the
    // zeros and the x after them would be missing. The file then has 256 + 5 = 261 bytes. It
    // serves as header and footer both, so a byte changed, dropped or added at either end of the
    // page shows.
    bytes += std::string("\r\n\0\0x", 5); // no newline at the end
    write_file(dir + "/all.bin", bytes);
    run_result result =
        run_mosaro(dir, {"-i", "pic.jpg", "-p", "pg", "-c", "none.txt", "-q", "80", "-h",
                         "all.bin", "-f", "all.bin"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner + bytes + empty_table + bytes);
}

// On Linux each write to /dev/full fails as if the disk were full. A page this small can sit in an
// output buffer until the end, so the failure may appear only when the buffer is flushed. The
// program has to notice it even then, and exit with 1 and a message instead of 0.
TEST(page_frame, unwritable_standard_output_is_no_success)
{
    std::string dir = make_fixture();
    run_result result =
        run_mosaro(dir, {"-i", "pic.jpg", "-p", "pg", "-c", "one.txt", "-q", "80"}, "/dev/full");
    EXPECT_FALSE(result.signalled);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error: could not write to standard output\n");
}

} // namespace
