// SPDX-License-Identifier: MIT
// mosaro-page from the outside: the folder it writes (every file, the page's
// markup, the slices the same bytes as mosaro's), the pages and folders it
// refuses, and what a kill, a full disk or an unwritable folder leaves: the
// old site byte for byte and no half-written folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/harness.h"

namespace
{

// The path is compiled in from a macro, so the build has to define MOSARO_PAGE_BINARY for this
// test to compile.
const std::string page_binary = MOSARO_PAGE_BINARY;

// Every file of a folder and its bytes ("sub/" for a folder inside it).
std::map<std::string, std::string> read_folder(const std::string &folder)
{
    // The map sorts by name, so two snapshots taken with this compare with == whatever order the
    // directory gave. A folder inside is noted by its name alone, without a look at what it holds.
    std::map<std::string, std::string> files;
    DIR *dir = opendir(folder.c_str());
    // A folder that cannot be opened gives the same empty map as an empty one, so a test that
    // cares about the difference has to check for expected names or a size.
    if (!dir)
        return files;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status;
        // lstat does not follow a symbolic link, so a link is recorded under its own name with no
        // bytes instead of as the folder or file it points to.
        lstat((folder + "/" + name).c_str(), &status);
        files[S_ISDIR(status.st_mode) ? name + "/" : name] =
            S_ISREG(status.st_mode) ? read_file(folder + "/" + name) : "";
    }
    closedir(dir);
    return files;
}

// The order is the map's byte order, which puts ".mosaro-page" before the names that start with a
// letter. The expected lists in the tests are written in that order.
std::vector<std::string> names_of(const std::map<std::string, std::string> &files)
{
    std::vector<std::string> names;
    for (const auto &file : files)
        names.push_back(file.first);
    return names;
}

// The work folders that a run leaves beside site, once its helper is done
// (it removes them after the run ends; a killed run's helper is waited for).
std::vector<std::string> leftovers(const std::string &directory)
{
    std::vector<std::string> left;
    // 200 looks with 50 ms between them give the helper about 10 seconds. The first clean look
    // ends the wait; otherwise the names from the last look are returned, so a failure can be
    // traced to a folder.
    for (int tries = 0; tries < 200; tries++) {
        left.clear();
        // The hyphen at the end matters: a work folder such as ".site.mosaro-page-AAAAAA/"
        // matches, while a manifest called ".mosaro-page" does not.
        for (const std::string &name : names_of(read_folder(directory)))
            if (name.find(".mosaro-page-") != std::string::npos)
                left.push_back(name);
        if (left.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return left;
}

// One temporary folder with its input files. The arguments name files relative to dir, and the
// tests look for results under the same dir.
struct page_job {
    std::string dir;
    run_result run(const std::vector<std::string> &arguments) const
    {
        return run_program(page_binary, dir, arguments);
    }
};

// A 760 x 200 picture of blocks and the example's bands, with text
// alternatives, names and links that need escaping.
page_job make_job(const std::string &slices)
{
    // The picture is the same for every job, so slices that join up must cover columns 0 to 759
    // and rows 0 to 199 without a gap.
    page_job job{make_temp_dir()};
    write_jpeg(job.dir + "/banner.jpg", make_block_picture(760, 200), 95);
    write_file(job.dir + "/banner.slices", slices);
    return job;
}

// Three bands: the title in rows 0-119, five buttons in rows 120-169, a footer in rows 170-199. A
// button is 152 wide, and 5 x 152 = 760 fills the picture. The #alt and #name lines apply to the
// slice line after them. The second button carries quotes, an ampersand and angle brackets in its
// text and link, and a space and # in its name.
const char banner_slices[] =
    "#name title\n"
    "0 0 759 119\n"
    "#alt Home\n"
    "0 120 151 169 index.html\n"
    "#alt News & \"views\" <today>\n"
    "#name news item#1\n"
    "152 120 303 169 news.html?a=1&b=\"2\"><script>x</script>\n"
    "#alt Gallery\n"
    "304 120 455 169 gallery.html\n"
    "#alt About\n"
    "456 120 607 169 about.html\n"
    "#alt Contact\n"
    "608 120 759 169 contact.html\n"
    "0 170 759 199\n";

// Tests copy this list and append to it. A case that appends a second -i or -q relies on the later
// one taking effect. Element 5 is the folder, which one test replaces by index, so keep the order.
const std::vector<std::string> page_arguments = {"-i", "banner.jpg", "-c", "banner.slices",
                                                 "-o", "site", "-q", "80"};

TEST(PageFolder, HoldsThePageEverySliceTheSpacerAndTheManifest)
{
    page_job job = make_job(banner_slices);
    run_result r = job.run(page_arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    auto files = read_folder(job.dir + "/site");
    // A slice without #name is called after its position among all slices, named ones included:
    // the title is slice 1 and the news button slice 3, so the numbers used are 2, 4, 5, 6 and 7.
    EXPECT_EQ(names_of(files),
              (std::vector<std::string>{".mosaro-page", "index.html", "news item#1.jpg", "slice2.jpg",
                                        "slice4.jpg", "slice5.jpg", "slice6.jpg", "slice7.jpg",
                                        "spacer.gif", "title.jpg"}));
    // The manifest lists files in slice order, then the spacer and the page, and does not list
    // itself. Its first line is what marks the folder as one that a later run may replace.
    EXPECT_EQ(files[".mosaro-page"], "mosaro-page site folder\ntitle.jpg\nslice2.jpg\n"
                                     "news item#1.jpg\nslice4.jpg\nslice5.jpg\nslice6.jpg\n"
                                     "slice7.jpg\nspacer.gif\nindex.html\n");
    // A 1 x 1 GIF whose one colour is transparent.
    const std::string &gif = files["spacer.gif"];
    // This has to be an ASSERT: substr throws when its start lies beyond the end of a short
    // string.
    ASSERT_EQ(gif.size(), 43u);
    // The length is passed because the bytes include zeros, at which a plain string literal would
    // be cut off.
    EXPECT_EQ(gif.substr(0, 10), std::string("GIF89a\x01\x00\x01\x00", 10));
    // Offset 19 is past the 6-byte signature, the 7-byte screen descriptor and a colour table of
    // two 3-byte entries. The extension that follows holds the transparency flag in its fourth
    // byte.
    EXPECT_EQ(gif.substr(19, 4), std::string("\x21\xf9\x04\x01", 4));
    EXPECT_TRUE(leftovers(job.dir).empty());

    // The slices are mosaro's, byte for byte: the same cutter and encoder.
    write_file(job.dir + "/plain.slices", banner_slices);
    // Picture, slices and quality must equal those of the page run, since another quality would
    // change the encoded bytes.
    run_result m = run_mosaro(job.dir, {"-i", "banner.jpg", "-p", "m", "-c", "plain.slices", "-q", "80"});
    ASSERT_EQ(m.status, 0) << m.err;
    // Listed in slice order, not by name, because mosaro numbers its files from 1 in that order:
    // names[2], the news button, is compared with m3.jpg.
    const char *names[] = {"title.jpg", "slice2.jpg", "news item#1.jpg", "slice4.jpg",
                           "slice5.jpg", "slice6.jpg", "slice7.jpg"};
    for (int k = 0; k < 7; k++)
        EXPECT_EQ(files[names[k]], read_file(job.dir + "/m" + std::to_string(k + 1) + ".jpg"))
            << names[k];
}

TEST(PageMarkup, EscapesEveryTextAndGivesEveryImageItsAltSizeAndStyle)
{
    page_job job = make_job(banner_slices);
    ASSERT_EQ(job.run(page_arguments).status, 0);
    std::string page = read_file(job.dir + "/site/index.html");
    // Searching backwards from position 0 can match at the very start alone, so a result of 0
    // means that the page begins with this text.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u) << page;
    // With no header given, the page makes its own title from "banner", the stem that the picture
    // and the slice file share.
    EXPECT_NE(page.find("<title>banner</title>"), std::string::npos);
    EXPECT_NE(page.find("<table role=\"presentation\""), std::string::npos);
    // No text of the slice file becomes markup.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<today>"), std::string::npos);
    // Two kinds of escaping meet here. Text and link get HTML entities, while the file name is
    // percent-encoded, because a bare # in src would start a fragment and the browser would ask
    // for "news item". The size counts both edges: 303 - 152 + 1 = 152 wide and 169 - 120 + 1 = 50
    // high.
    EXPECT_NE(page.find("<a href=\"news.html?a=1&amp;b=&quot;2&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">"
                        "<img src=\"news%20item%231.jpg\" alt=\"News &amp; &quot;views&quot; "
                        "&lt;today&gt;\" width=\"152\" height=\"50\" style=\"display:block;"
                        "width:152px;height:50px;border:0;max-width:none\"></a>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<a href=\"index.html\"><img src=\"slice2.jpg\" alt=\"Home\""),
              std::string::npos);
    // Unlinked slices without #alt and the spacer: alt="".
    EXPECT_NE(page.find("<img src=\"title.jpg\" alt=\"\" width=\"760\" height=\"120\""),
              std::string::npos);
    EXPECT_NE(page.find("<img src=\"spacer.gif\" alt=\"\" width=\"151\" height=\"1\""),
              std::string::npos);
    // Every image has alt; every cell padding:0.
    std::size_t images = 0, alts = 0, cells = 0, padded = 0;
    // The step after a match moves the search one character on; without it the same tag would be
    // found for ever. The three loops below work the same way.
    for (std::size_t at = 0; (at = page.find("<img ", at)) != std::string::npos; at++)
        images++;
    // The pattern includes the quote that closes the attribute before alt. Quotes in the slice
    // file's text are written as &quot;, so such text cannot add to this count.
    for (std::size_t at = 0; (at = page.find("\" alt=\"", at)) != std::string::npos; at++)
        alts++;
    for (std::size_t at = 0; (at = page.find("<td", at)) != std::string::npos; at++)
        cells++;
    for (std::size_t at = 0; (at = page.find("<td style=\"padding:0\"", at)) != std::string::npos; at++)
        padded++;
    // Seven slices and five spacer images, one for each button-wide column.
    EXPECT_EQ(images, 12u);
    EXPECT_EQ(alts, images);
    EXPECT_EQ(padded, cells);
    // 39 is the length of the expected ending, newlines included; the two must change together.
    EXPECT_EQ(page.substr(page.size() - 39), "</tr>\n</table>\n</main>\n</body>\n</html>\n");
}

// The missing text is a warning, not a refusal: the run ends with 0 and the site is written. The
// message gives the line in the file as well as the slice's position.
TEST(PageMarkup, ALinkWithoutAltIsNamedByItsLinkWithAWarning)
{
    page_job job = make_job("0 0 759 199 home.html\n");
    run_result r = job.run(page_arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "mosaro-page: line 1, slice 1: a link without #alt text: its text "
                     "alternative is the link itself\n");
    EXPECT_NE(read_file(job.dir + "/site/index.html").find("alt=\"home.html\""), std::string::npos);
}

TEST(PageMarkup, HeaderAndFooterAreCopiedAroundTheTable)
{
    page_job job = make_job("#alt All\n0 0 759 199 a.html\n");
    // The header's own td padding does not stop this run, because the cells carry padding:0
    // inline.
    write_file(job.dir + "/h.html", "<!DOCTYPE html>\n<title>t</title>\n<style>td{padding:4px}</style>\n");
    write_file(job.dir + "/f.html", "<p>footer</p>\n");
    std::vector<std::string> arguments = page_arguments;
    arguments.insert(arguments.end(), {"-h", "h.html", "-f", "f.html", "--page", "start.html"});
    ASSERT_EQ(job.run(arguments).status, 0);
    std::string page = read_file(job.dir + "/site/start.html");
    // The page's own doctype and title are absent: the header takes their place, with just the
    // program's comment line between it and the table.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<title>t</title>\n<style>td{padding:4px}</style>\n"
                         "<!-- written by mosaro-page 1.0.0 -->\n<table ",
                         0),
              0u)
        << page;
    // The page ends with the footer as given, with no closing tags added after it. The 23
    // characters are 9 for the table's end line and 14 for the footer line.
    EXPECT_EQ(page.substr(page.size() - 23), "</table>\n<p>footer</p>\n");
}

// The header's rules that tear mosaro's table are outweighed by the page's
// inline styles; a rule that still wins is named, and the page refused.
TEST(PageStyle, OnlyTheHeaderRulesThatStillReachTheTableRefuseThePage)
{
    struct style_case {
        const char *rules;
        int status;
        const char *named; // in the report; nullptr for none
    };
    // The inline border:0 beats a plain img border of 1px but loses to one marked !important. Zoom
    // and transform are refused even without !important, and so is padding on img, which the
    // image's inline style does not set.
    const style_case cases[] = {
        {"td{padding:2px}table{border-spacing:2px;width:100%}img{border:1px solid;height:auto;"
         "max-width:100%}",
         0, nullptr},
        {"td{vertical-align:top;line-height:0;font-size:0}", 0, nullptr},
        {"body{zoom:1.5}", 1, "h.html:3: body{zoom:1.5}: "},
        {"img{border:2px solid #000 !important}", 1, "h.html:3: img{border:2px solid #000 !important}: "},
        {"table{transform:scale(1.5)}", 1, "h.html:3: table{transform:scale(1.5)}: "},
        {"img{padding:1px}", 1, "h.html:3: img{padding:1px}: "},
    };
    for (const style_case &c : cases) {
        // A new folder for each case, so the check that no site exists cannot be upset by a case
        // that was accepted earlier.
        page_job job = make_job("0 0 759 199\n");
        write_file(job.dir + "/h.html", std::string("<!DOCTYPE html>\n<html><head><style>\n") +
                                            c.rules + "\n</style></head><body>\n");
        std::vector<std::string> arguments = page_arguments;
        arguments.insert(arguments.end(), {"-h", "h.html"});
        run_result r = job.run(arguments);
        EXPECT_EQ(r.status, c.status) << c.rules << ": " << r.out << r.err;
        if (c.named) {
            // The full report goes to standard output and a one-line reason to standard error, so
            // the two are checked apart.
            EXPECT_EQ(r.out.rfind(c.named, 0), 0u) << r.out;
            EXPECT_NE(r.out.find("(the page's inline styles do not outweigh it)\ndoes not join up: 1 "
                                 "style rule that still reaches the table\n"),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(r.err, "mosaro-page: site not written: the page would not join up\n");
            EXPECT_FALSE(file_exists(job.dir + "/site"));
        }
    }
}

// Runs that must end before anything is written: the status, the start of
// the message, and the old site untouched.
struct refused_case {
    const char *name;
    std::string slices;
    // Appended after page_arguments, so {"-q", "101"} follows the valid "-q 80".
    std::vector<std::string> extra;
    int status;
    // Looked for anywhere in standard error, so a case may give just the part that tells it from
    // the others.
    std::string message;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const refused_case &c, std::ostream *out)
{
    *out << c.name;
}

class PageRefuses : public ::testing::TestWithParam<refused_case> {};

// A good run comes first, so that there is an old site to lose. The snapshot is taken before the
// slice file is replaced, and the second run has to leave it equal in names and bytes.
TEST_P(PageRefuses, WithAMessageAndTheOldSiteAsItWas)
{
    const refused_case &c = GetParam();
    page_job job = make_job("0 0 759 199\n");
    ASSERT_EQ(job.run(page_arguments).status, 0);
    auto before = read_folder(job.dir + "/site");
    write_file(job.dir + "/banner.slices", c.slices);
    std::vector<std::string> arguments = page_arguments;
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    run_result r = job.run(arguments);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(read_folder(job.dir + "/site"), before);
    EXPECT_TRUE(leftovers(job.dir).empty());
}

// Status 1 stands for slices that do not join up, 2 for input or options that cannot be used. In
// name_of_a_numbered_slice the first slice asks for "slice2", the name that the unnamed second
// slice gets by its position.
const refused_case refused_cases[] = {
    {"torn_gap", "0 0 700 199\n", {}, 1,
     "mosaro-page: site not written: the page would not join up (--fix writes it from slices that do)"},
    {"no_slices", "# none\n", {}, 1, "the page would not join up"},
    {"name_with_slash", "#name a/b\n0 0 759 199\n", {}, 2,
     "mosaro-page: line 1 (#name): the file name \"a/b\" cannot be used: it holds '/'"},
    {"name_with_dot", "#name .x\n0 0 759 199\n", {}, 2, "it starts with '.'"},
    {"name_empty", "#name\n0 0 759 199\n", {}, 2, "it is empty"},
    {"names_twice", "#name a\n0 0 379 199\n#name a\n380 0 759 199\n", {}, 2,
     "mosaro-page: line 3 (#name): the file name \"a.jpg\" cannot be used: another file of the "
     "page has that name"},
    {"name_of_a_numbered_slice", "#name slice2\n0 0 379 199\n380 0 759 199\n", {}, 2,
     "\"slice2.jpg\" cannot be used: another file of the page has that name"},
    {"page_name", "0 0 759 199\n", {"--page", "../x.html"}, 2, "--page: the file name"},
    {"header_missing", "0 0 759 199\n", {"-h", "none.html"}, 2, "Error: could not open file none.html"},
    {"picture_missing", "0 0 759 199\n", {"-i", "none.jpg"}, 2, "none.jpg"},
    {"quality", "0 0 759 199\n", {"-q", "101"}, 2, "the quality must be a number from 1 to 100: 101"},
    {"unknown_option", "0 0 759 199\n", {"--frobnicate"}, 2,
     "mosaro-page: unknown option: --frobnicate\nTry 'mosaro-page --help' for more information.\n"},
};

// The names become part of the test names, so they must be unique and hold just letters, digits
// and underscores. The same goes for the fault cases.
INSTANTIATE_TEST_SUITE_P(Cases, PageRefuses, ::testing::ValuesIn(refused_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PageRefuses, ATornPageWithTheReportOnStandardOutput)
{
    page_job job = make_job("0 0 700 199\n");
    run_result r = job.run(page_arguments);
    EXPECT_EQ(r.status, 1);
    // Slice columns 0 to 700 make the table 701 wide and leave columns 701-759 bare. The height is
    // 200 rows of picture plus the 1 px spacer row, hence 201.
    EXPECT_EQ(r.out, "columns 701-759, rows 0-199: in no slice: the page shows through there\n"
                     "the table will be 701 x 201 px, but the picture needs 760 x 201 (the picture "
                     "under a spacer row 1 px high)\n"
                     "does not join up: 1 area in no slice, the table 701 x 201 px instead of 760 x 201\n");
    EXPECT_FALSE(file_exists(job.dir + "/site"));
}

TEST(PageFix, WritesTheSlicesThatMosaroCheckWouldWriteAndListsTheChanges)
{
    // A guillotine: the title's left part over two rows of buttons.
    page_job job = make_job("#name side\n#alt Side\n0 0 99 199 side.html\n"
                            "#alt Top\n100 0 759 99 top.html\n100 100 759 199\n");
    // Shows first that these slices are refused as they stand, so the success below is due to
    // --fix.
    run_result plain = job.run(page_arguments);
    EXPECT_EQ(plain.status, 1);
    std::vector<std::string> arguments = page_arguments;
    arguments.push_back("--fix");
    run_result r = job.run(arguments);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("split into 2 slices"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": joins up\n"), std::string::npos) << r.out;
    auto files = read_folder(job.dir + "/site");
    // The first piece keeps the given name and the second gets "-2" added, so the two do not
    // overwrite each other.
    EXPECT_EQ(files.count("side.jpg"), 1u);
    EXPECT_EQ(files.count("side-2.jpg"), 1u);
    std::string page = files["index.html"];
    std::size_t sides = 0;
    // The pattern stops after "side", so it matches side.jpg and side-2.jpg alike, and a count of
    // 2 shows that both pieces kept the link.
    for (std::size_t at = 0; (at = page.find("<a href=\"side.html\"><img src=\"side", at)) != std::string::npos; at++)
        sides++;
    EXPECT_EQ(sides, 2u);
    EXPECT_NE(page.find("alt=\"Side\""), std::string::npos);

    // mosaro-check -w writes the same #alt and #name lines to the pieces.
    run_result w = run_program(mosaro_check_binary(), job.dir,
                               {"-i", "banner.jpg", "-c", "banner.slices", "-w", "fixed.slices"});
    EXPECT_EQ(w.status, 0) << w.out << w.err;
    std::string fixed = read_file(job.dir + "/fixed.slices");
    // The side slice is cut at row 100, where the right-hand slices meet: rows 0-99 and 100-199.
    // The written file puts #alt before #name, although the input had them the other way round.
    EXPECT_NE(fixed.find("#alt Side\n#name side\n0 0 99 99 side.html\n"), std::string::npos) << fixed;
    EXPECT_NE(fixed.find("#alt Side\n#name side-2\n0 100 99 199 side.html\n"), std::string::npos) << fixed;
}

TEST(PageFolder, ASecondRunReplacesTheFolderWholeAndLeavesNoStaleSlice)
{
    page_job job = make_job(banner_slices);
    ASSERT_EQ(job.run(page_arguments).status, 0);
    // Two unnamed slices in place of seven, so files such as title.jpg and slice7.jpg would show
    // up below if the old folder were merely written over.
    write_file(job.dir + "/banner.slices", "0 0 379 199\n380 0 759 199\n");
    ASSERT_EQ(job.run(page_arguments).status, 0);
    EXPECT_EQ(names_of(read_folder(job.dir + "/site")),
              (std::vector<std::string>{".mosaro-page", "index.html", "slice1.jpg", "slice2.jpg",
                                        "spacer.gif"}));
    EXPECT_TRUE(leftovers(job.dir).empty());
}

TEST(PageFolder, AnEmptyFolderIsFineAndKeepsItsMode)
{
    page_job job = make_job("0 0 759 199\n");
    mkdir((job.dir + "/site").c_str(), 0750);
    // The mode given to mkdir is cut down by the umask; chmod sets exactly 0750, so the comparison
    // does not depend on who runs the test.
    chmod((job.dir + "/site").c_str(), 0750);
    ASSERT_EQ(job.run(page_arguments).status, 0);
    struct stat status;
    ASSERT_EQ(stat((job.dir + "/site").c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
    // sticky.
    EXPECT_EQ(status.st_mode & 07777, 0750u);
    // One slice, the spacer, the page and the manifest.
    EXPECT_EQ(read_folder(job.dir + "/site").size(), 4u);
}

// Folders that mosaro-page did not write, each left as it is.
TEST(PageFolder, AFolderItDidNotWriteIsRefused)
{
    struct foreign {
        const char *name;
        // A plain function pointer is enough because the lambdas below capture nothing; the path
        // comes in as the argument.
        void (*make)(const std::string &site);
        const char *message;
    };
    const foreign cases[] = {
        {"no manifest", [](const std::string &site) {
             mkdir(site.c_str(), 0755);
             write_file(site + "/index.html", "mine");
         }, "holds files that mosaro-page did not write (it has no manifest .mosaro-page)"},
        {"a file beyond the manifest", [](const std::string &site) {
             mkdir(site.c_str(), 0755);
             // The manifest is valid and accounts for index.html, which leaves style.css as the
             // one file that causes the refusal.
             write_file(site + "/.mosaro-page", "mosaro-page site folder\nindex.html\n");
             write_file(site + "/index.html", "x");
             write_file(site + "/style.css", "mine");
         }, "holds style.css, which mosaro-page did not write"},
        {"a manifest of something else", [](const std::string &site) {
             mkdir(site.c_str(), 0755);
             write_file(site + "/.mosaro-page", "something else\n");
         }, "holds files that mosaro-page did not write"},
        {"a file", [](const std::string &site) { write_file(site, "a file"); }, "is not a folder"},
        {"a symbolic link", [](const std::string &site) {
             // The link points to a real, empty folder, which would be accepted under its own
             // name, so it is the link itself that is refused.
             mkdir((site + "-real").c_str(), 0755);
             symlink((site + "-real").c_str(), site.c_str());
         }, "is a symbolic link"},
    };
    for (const foreign &c : cases) {
        page_job job = make_job("0 0 759 199\n");
        c.make(job.dir + "/site");
        auto before = read_folder(job.dir);
        run_result r = job.run(page_arguments);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find(std::string("mosaro-page: site: ") + c.message), std::string::npos)
            << c.name << ": " << r.err;
        // The .stderr entry is left out on both sides: it may appear or change with the run and
        // says nothing about the site.
        before.erase(".stderr");
        auto after = read_folder(job.dir);
        after.erase(".stderr");
        EXPECT_EQ(after, before) << c.name;
    }
}

// A fault injected into a run that replaces a site: the run ends (status 2,
// or killed), the old site is as it was, and no work folder is left.
struct fault_case {
    const char *name;
    const char *file; // the interposer's MOSARO_FAULT_FILE
    const char *call;
    // Passed on as MOSARO_FAULT_AT. For the swap, 0 kills before it and 1 after it.
    int at;
    // An errno value for the calls that fail: on Linux 28 is ENOSPC, a full disk, and 5 is EIO.
    // The kill cases give 0.
    int error;
    bool new_site; // the fault comes after the swap: the new site is in place
};

void PrintTo(const fault_case &c, std::ostream *out)
{
    *out << c.name;
}

class PageFault : public ::testing::TestWithParam<fault_case> {};

TEST_P(PageFault, LeavesTheOldSiteWholeAndNoHalfWrittenFolder)
{
    const fault_case &c = GetParam();
    page_job job = make_job(banner_slices);
    ASSERT_EQ(job.run(page_arguments).status, 0);
    auto old_site = read_folder(job.dir + "/site");
    // The new slices differ in number and names from the old ones, so a folder that mixed both
    // sites would match neither expected result.
    write_file(job.dir + "/banner.slices", "0 0 379 199\n380 0 759 199\n");
    std::string log = job.dir + "/fault.log";
    const char *asan = std::getenv("ASAN_OPTIONS");
    // AddressSanitizer stops a program at its start when another library is loaded before its
    // runtime, as LD_PRELOAD does here; this option turns that check off.
    std::string asan_options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
    // The run inherits these variables from the test process. They are set after the first run,
    // which must succeed, and removed straight after the second, so that no later child process
    // gets the fault.
    setenv("LD_PRELOAD", MOSARO_FAULT_INJECTION, 1);
    setenv("MOSARO_FAULT_FILE", c.file, 1);
    setenv("MOSARO_FAULT_CALL", c.call, 1);
    setenv("MOSARO_FAULT_AT", std::to_string(c.at).c_str(), 1);
    setenv("MOSARO_FAULT_ERRNO", std::to_string(c.error).c_str(), 1);
    setenv("MOSARO_FAULT_LOG", log.c_str(), 1);
    run_result r = job.run(page_arguments);
    for (const char *name : {"LD_PRELOAD", "MOSARO_FAULT_FILE", "MOSARO_FAULT_CALL", "MOSARO_FAULT_AT",
                             "MOSARO_FAULT_ERRNO", "MOSARO_FAULT_LOG"})
        unsetenv(name);
    if (asan)
        setenv("ASAN_OPTIONS", asan, 1);
    else
        unsetenv("ASAN_OPTIONS");

    // Without this check a pattern that matched no file would go unnoticed in the checks on the
    // folders.
    EXPECT_NE(read_file(log).find(std::string(c.call) == "kill" ? "killed" : "fails"), std::string::npos)
        << "no fault injected: " << read_file(log);
    // 9 is SIGKILL, which a program cannot catch, so the run itself has no chance to tidy up. The
    // check for leftovers below therefore depends on the helper.
    if (std::string(c.call) == "kill")
        EXPECT_EQ(r.status, 128 + 9) << r.err;
    else
        EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(leftovers(job.dir).empty());
    auto site = read_folder(job.dir + "/site");
    // Either site is fine as long as it is whole. After the swap the new one must be complete; in
    // the other cases the old one must match byte for byte.
    if (c.new_site)
        EXPECT_EQ(names_of(site), (std::vector<std::string>{".mosaro-page", "index.html",
                                                            "slice1.jpg", "slice2.jpg", "spacer.gif"}));
    else
        EXPECT_EQ(site, old_site);
}

const fault_case fault_cases[] = {
    {"kill_opening_the_first_slice", "*/new/slice1.jpg", "kill", 0, 0, false},
    {"kill_inside_the_second_slice", "*/new/slice2.jpg", "kill", 1, 0, false},
    {"kill_writing_the_page", "*/new/index.html", "kill", 1, 0, false},
    {"kill_writing_the_manifest", "*/new/.mosaro-page", "kill", 1, 0, false},
    {"kill_before_the_swap", "site", "kill", 0, 0, false},
    {"kill_after_the_swap", "site", "kill", 1, 0, true},
    {"disk_full_in_a_slice", "*/new/slice2.jpg", "write", 1, 28, false},
    {"disk_full_in_the_page", "*/new/index.html", "write", 1, 28, false},
    {"disk_full_in_the_manifest", "*/new/.mosaro-page", "write", 1, 28, false},
    {"lost_write_at_close", "*/new/index.html", "close", 1, 5, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PageFault, ::testing::ValuesIn(fault_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Work folders whose run and helper were both killed (the whole process
// group): the next run puts an old site left aside back and removes them.
TEST(PageFolder, WorkFoldersOfRunsThatLeftNoHelperAreCleanedUp)
{
    page_job job = make_job("0 0 759 199\n");
    ASSERT_EQ(job.run(page_arguments).status, 0);
    auto first = read_folder(job.dir + "/site");
    // A swap in two steps stopped between them: the site aside, none in place.
    std::string aside = job.dir + "/.site.mosaro-page-AAAAAA";
    // The folders are built by hand to look like two stopped runs: this one holds the old site and
    // a half-written new one, the second a half-written new one alone. After the rename no site is
    // in place.
    mkdir(aside.c_str(), 0700);
    ASSERT_EQ(rename((job.dir + "/site").c_str(), (aside + "/old").c_str()), 0);
    mkdir((aside + "/new").c_str(), 0755);
    write_file(aside + "/new/slice1.jpg", "half");
    std::string half = job.dir + "/.site.mosaro-page-BBBBBB";
    mkdir(half.c_str(), 0700);
    mkdir((half + "/new").c_str(), 0755);
    write_file(half + "/new/index.html", "half");
    write_file(job.dir + "/banner.slices", "0 0 379 199\n380 0 759 199\n");
    run_result r = job.run(page_arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(leftovers(job.dir).empty());
    EXPECT_EQ(names_of(read_folder(job.dir + "/site")),
              (std::vector<std::string>{".mosaro-page", "index.html", "slice1.jpg", "slice2.jpg",
                                        "spacer.gif"}));
    // The first site had one slice 760 wide, the new one starts with a slice 380 wide. Different
    // bytes show that slice1.jpg comes from this run and not from the old site that was set aside.
    EXPECT_NE(first["slice1.jpg"], read_file(job.dir + "/site/slice1.jpg"));
}

TEST(PageFolder, AnUnwritableFolderLeavesTheOldSiteAsItWas)
{
    page_job job = make_job(banner_slices);
    std::string parent = job.dir + "/www";
    mkdir(parent.c_str(), 0755);
    std::vector<std::string> arguments = page_arguments;
    // The site goes one level down, so that write permission can be taken from its parent while
    // the job folder stays usable.
    arguments[5] = "www/site";
    ASSERT_EQ(job.run(arguments).status, 0);
    auto old_site = read_folder(parent + "/site");
    // Without write permission on the parent no work folder can be made beside the site, and the
    // site cannot be renamed.
    chmod(parent.c_str(), 0555);
    // root writes anywhere: the run is made as nobody, which may read all it needs.
    std::vector<std::string> command = arguments;
    std::string binary = page_binary;
    if (geteuid() == 0) {
        // The other user needs to enter the job folder and read both input files; the modes are
        // opened for that and no further.
        chmod(job.dir.c_str(), 0755);
        chmod((job.dir + "/banner.jpg").c_str(), 0644);
        chmod((job.dir + "/banner.slices").c_str(), 0644);
        // setpriv takes its own options first, then the program, then that program's arguments, so
        // these go in front of the list. Clearing the groups keeps root's extra groups from
        // granting access.
        command.insert(command.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", page_binary});
        binary = "/usr/bin/setpriv";
        if (!file_exists(binary))
            GTEST_SKIP() << "running as root without setpriv (util-linux)";
        // An empty answer means that the paths can be reached. Otherwise the run would fail for a
        // reason unrelated to the parent's mode, so the test is skipped with that reason.
        std::string why = nobody_cannot_reach({job.dir, page_binary});
        if (!why.empty()) {
            chmod(parent.c_str(), 0755);
            GTEST_SKIP() << why;
        }
    }
    run_result r = run_program(binary, job.dir, command);
    // The mode is put back before the checks, so that the folder can be changed and removed again
    // whatever they find.
    chmod(parent.c_str(), 0755);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("mosaro-page: cannot make a folder in www: Permission denied"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_folder(parent + "/site"), old_site);
    // Work folders are made beside the site, so www is the place to look here, not the job folder.
    EXPECT_TRUE(leftovers(parent).empty());
}

TEST(PageOptions, HelpAndVersionOnStandardOutput)
{
    page_job job{make_temp_dir()};
    run_result help = job.run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: mosaro-page -i PICTURE -c SLICES -o FOLDER", 0), 0u);
    run_result version = job.run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "mosaro-page 1.0.0\n");
    // Neither a.jpg nor b exists in this folder, so the message also shows that the missing option
    // is reported ahead of any missing file.
    run_result none = job.run({"-i", "a.jpg", "-c", "b"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "mosaro-page: no folder given (-o FOLDER)\nTry 'mosaro-page --help' for "
                        "more information.\n");
}

// mosaro-check reads #alt too: in a file that uses it, a linked slice
// without it is a note; a file without any keeps its report as it was.
TEST(CheckAlt, ALinkedSliceWithoutAltIsANoteInAFileThatGivesAlt)
{
    page_job job = make_job("#alt Home\n0 0 379 199 home.html\n380 0 759 199 news.html\n");
    run_result r = run_program(mosaro_check_binary(), job.dir, {"-i", "banner.jpg", "-c", "banner.slices"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "note: line 3, slice 2: links to news.html without #alt text\njoins up (no header: quirks mode)\n");
    // The same slices and links with the #alt line gone: the note has to disappear as well.
    write_file(job.dir + "/banner.slices", "0 0 379 199 home.html\n380 0 759 199 news.html\n");
    r = run_program(mosaro_check_binary(), job.dir, {"-i", "banner.jpg", "-c", "banner.slices"});
    EXPECT_EQ(r.out, "joins up (no header: quirks mode)\n");
}

} // namespace
