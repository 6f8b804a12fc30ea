// SPDX-License-Identifier: MIT
// Links that are markup, against the engines. Each link of the corpus ends
// the href attribute, adds attributes, opens a tag or a comment, or runs a
// quote on, in its own way; it goes on the first of two slices side by side.
// mosaro-check's verdict on each must never be "joins up" for a page that
// tears in some engine and mode; the file its -w writes must join up in every
// engine and mode, with each link reaching the address written (a.href, read
// back from the engine). The confusion matrix of each engine and mode goes to
// standard output, for ctest -V, with the links it wrongly says tear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sched.h>
#include <string>
#include <vector>

#include "render/processes.h"
#include "render/webdriver.h"
#include "tests/browser/engine_gate.h"
#include "tests/browser/join_check.h"
#include "tests/browser/layouts.h"
#include "tests/browser/screenshot.h"
#include "tests/support/harness.h"

namespace
{

struct corpus_link {
    const char *name;
    const char *link;
};

const corpus_link link_corpus[] = {
    // Attributes that change the page, after the '"' that ends href.
    {"hidden", "a.html\" hidden=\""},
    {"hidden_unquoted", "a.html\" hidden=x"},
    {"style_padding", "a.html\" style=\"padding-left:3px"},
    {"style_display_none", "a.html\" style=\"display:none"},
    {"style_unquoted", "a.html\" style=color:red"},
    {"popover", "a.html\" popover=\""},
    {"class", "a.html\" class=\"c"},
    {"onclick", "a.html\" onclick=\"x"},
    {"name_tabindex", "a.html\" name=\"n\" tabindex=\"1"},
    // mosaro's closing quote opens a value; a single quote runs on.
    {"value_takes_the_img", "a.html\" t="},
    {"single_quote_to_the_end", "a.html\" t='"},
    {"single_quote_closed", "a.html\" x='a>b'"},
    // The tag ends inside the link: text, tags, a comment, raw text.
    {"tag_ended", "a.html\">x"},
    {"comment", "a.html\"><!--"},
    {"comment_closed_later", "a.html\"><!-- x --"},
    {"script", "a.html\"><script>"},
    {"self_closing_then_tag", "a.html\" /><i>x</i"},
    {"attribute_name_with_angle", "a.html\" <b>"},
    // Attributes that change nothing, names of no attribute, a second href.
    {"target", "a.html\" target=\"_blank"},
    {"target_unquoted_rel", "a.html\" TARGET=_blank rel=noopener"},
    {"data_aria", "a.html\" data-x=\"1\" aria-label=\"home"},
    {"title_id_lang", "a.html\" title=\"t\" id=\"i\" lang=\"en"},
    {"hreflang_type_policy",
     "a.html\" hreflang=\"en\" type=\"text/html\" referrerpolicy=\"no-referrer"},
    {"quote_in_address", "a\"b.html"},
    {"hidden_takes_the_quote", "a.html\" hidden"},
    {"popover_takes_the_quote", "a.html\" popover"},
    {"quotes_in_a_name", "a.html'\"'"},
    {"second_href", "a.html\" href=\"b.html"},
    // Text inside the quoted value.
    {"angle_brackets", "a.html?x=<1>&y=<b>2</b>"},
    {"character_reference", "a.html?x=1&copy"},
    {"ampersands", "a.html?a=1&b=2&amp;c"},
};

constexpr int picture_width = 40;
constexpr int picture_height = 20;

std::string slice_text(const std::string &link)
{
    return "0 0 19 19 " + link + "\n20 0 39 19 b.html\n";
}

int workers_per_engine()
{
    cpu_set_t set;
    int processors = 2;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        processors = CPU_COUNT(&set);
    return std::max(1, processors / 3);
}

std::vector<generated_layout> corpus_layouts()
{
    std::vector<generated_layout> layouts;
    for (const corpus_link &c : link_corpus) {
        generated_layout layout;
        layout.name = std::string("link_") + c.name;
        layout.family = "link";
        layout.width = picture_width;
        layout.height = picture_height;
        layout.slice_text = slice_text(c.link);
        layouts.push_back(layout);
    }
    return layouts;
}

struct check_result {
    bool joins = false;
    std::string report;
    std::string written; // the file -w wrote
    std::string address; // where the first slice's link must go
};

// mosaro-check's verdict and the file its -w writes, for every link.
const std::vector<check_result> &check_results()
{
    static std::vector<check_result> results = [] {
        std::vector<check_result> out;
        std::string folder = make_temp_dir();
        write_jpeg(folder + "/pic.jpg", make_block_picture(picture_width, picture_height), 90);
        for (const corpus_link &c : link_corpus) {
            SCOPED_TRACE(c.name);
            write_file(folder + "/s.txt", slice_text(c.link));
            run_result run =
                run_program(mosaro_check_binary(), folder, {"-i", "pic.jpg", "-c", "s.txt"});
            EXPECT_TRUE(run.status == 0 || run.status == 1) << run.out << run.err;
            check_result r;
            r.joins = run.status == 0;
            r.report = run.out;
            std::remove((folder + "/w.txt").c_str());
            run_result fix = run_program(mosaro_check_binary(), folder,
                                         {"-i", "pic.jpg", "-c", "s.txt", "-w", "w.txt"});
            EXPECT_EQ(fix.status, 0) << fix.out << fix.err;
            r.written = file_exists(folder + "/w.txt") ? read_file(folder + "/w.txt") : "";
            // A link kept as written goes where its href ends; any other, to
            // the whole link.
            std::string link = c.link;
            r.address = fix.out.find("is kept as written") != std::string::npos
                            ? link.substr(0, link.find('"'))
                            : link;
            out.push_back(r);
        }
        remove_tree(folder);
        return out;
    }();
    return results;
}

class link_against_engine : public ::testing::TestWithParam<engine_kind>
{
  protected:
    void SetUp() override
    {
        need_installed_engine(GetParam());
    }
};

// A page whose measuring script the link swallowed, or that shows nothing
// at all, tears: the link took the rest of the page with it.
bool engine_joins(const join_verdict &verdict, bool &answered)
{
    answered = verdict.outcome != join_outcome::no_answer ||
               verdict.reason.find("left no numbers") != std::string::npos ||
               verdict.reason.find("screenshot stayed blank") != std::string::npos;
    return verdict.outcome == join_outcome::joins;
}

TEST_P(link_against_engine, no_link_that_tears_is_said_to_join_up)
{
    std::vector<generated_layout> layouts = corpus_layouts();
    const std::vector<check_result> &checks = check_results();
    for (page_mode mode : every_mode) {
        std::vector<join_verdict> rendered =
            check_layouts_joins(GetParam(), mode, layouts, workers_per_engine());
        int matrix[2][2] = {{0, 0}, {0, 0}}; // [check joins][engine joins]
        std::string false_tears;
        for (std::size_t k = 0; k < layouts.size(); k++) {
            bool answered;
            bool joins = engine_joins(rendered[k], answered);
            EXPECT_TRUE(answered) << layouts[k].name << ": " << rendered[k].reason;
            if (!answered)
                continue;
            matrix[checks[k].joins][joins]++;
            EXPECT_FALSE(checks[k].joins && !joins)
                << layouts[k].name << " is said to join up, but tears in "
                << engine_name(GetParam()) << ", " << mode_name(mode)
                << " mode: " << rendered[k].reason << "\n"
                << checks[k].report;
            if (!checks[k].joins && joins)
                false_tears += " " + layouts[k].name;
        }
        std::printf("links, %s, %s mode: check joins / engine joins %d, check joins / engine tears "
                    "%d, check tears / engine joins %d, check tears / engine tears %d\n",
                    engine_name(GetParam()), mode_name(mode), matrix[1][1], matrix[1][0],
                    matrix[0][1], matrix[0][0]);
        std::printf("  said to tear, but join:%s\n",
                    false_tears.empty() ? " none" : false_tears.c_str());
    }
}

std::string page_start(page_mode mode)
{
    if (mode == page_mode::quirks)
        return "<html>\n<head>\n<title>links</title>\n</head>\n<body>\n";
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>links</title>\n<style>img{display:block}</style>\n</head>\n<body>\n";
}

// Every <a> of the page against the addresses, each resolved as the page's
// own links are; "same" when they agree.
std::string address_script(const std::vector<std::string> &addresses)
{
    json wanted = addresses;
    return "var wanted = " + wanted.dump() +
           ";\n"
           "var got = Array.prototype.map.call(document.querySelectorAll('a'),\n"
           "                                   function (a) { return a.href; });\n"
           "var want = wanted.map(function (w) { return new URL(w, document.baseURI).href; });\n"
           "return JSON.stringify(got) === JSON.stringify(want) ? 'same'\n"
           "    : JSON.stringify({got: got, want: want});\n";
}

TEST_P(link_against_engine, the_file_that_check_writes_joins_up_and_reaches_each_address)
{
    const std::vector<check_result> &checks = check_results();
    std::vector<generated_layout> layouts = corpus_layouts();
    for (std::size_t k = 0; k < layouts.size(); k++)
        layouts[k].slice_text = checks[k].written;
    for (page_mode mode : every_mode) {
        std::vector<join_verdict> rendered =
            check_layouts_joins(GetParam(), mode, layouts, workers_per_engine());
        int joined = 0;
        for (std::size_t k = 0; k < layouts.size(); k++) {
            joined += rendered[k].outcome == join_outcome::joins;
            EXPECT_EQ(rendered[k].outcome, join_outcome::joins)
                << "the file written for " << layouts[k].name << " in " << mode_name(mode)
                << " mode: " << rendered[k].reason << "\n"
                << layouts[k].slice_text;
        }
        std::printf("links, %s, %s mode: %d of %zu files written by -w join up\n",
                    engine_name(GetParam()), mode_name(mode), joined, layouts.size());
    }

    // Each link's address, read back from the engine in both modes.
    engine_driver driver;
    std::string log;
    ASSERT_TRUE(start_engine(GetParam(), driver, log)) << log;
    std::string folder = make_temp_dir();
    write_jpeg(folder + "/pic.jpg", make_block_picture(picture_width, picture_height), 90);
    int reached = 0, pages = 0;
    for (page_mode mode : every_mode) {
        write_file(folder + "/header.html", page_start(mode));
        write_file(folder + "/footer.html", "</body>\n</html>\n");
        for (std::size_t k = 0; k < layouts.size(); k++) {
            SCOPED_TRACE(layouts[k].name + ", " + mode_name(mode) + " mode");
            write_file(folder + "/page.slices", layouts[k].slice_text);
            std::string index = folder + "/index.html";
            run_result run = run_mosaro(folder,
                                        {"-i", "pic.jpg", "-p", "pg", "-c", "page.slices", "-q",
                                         "90", "-h", "header.html", "-f", "footer.html"},
                                        index);
            ASSERT_EQ(run.status, 0) << run.err;
            std::string measures;
            picture shot;
            bool timed_out = false;
            pages++;
            bool shown =
                render_page(driver, index, 80, 60, address_script({checks[k].address, "b.html"}),
                            measures, shot, timed_out, log);
            EXPECT_TRUE(shown) << log;
            EXPECT_EQ(measures, "\"same\"") << layouts[k].slice_text;
            reached += shown && measures == "\"same\"";
        }
    }
    stop_engine(driver);
    remove_tree(folder);
    std::printf("links, %s: %d of %d pages written from -w files reach every address written\n",
                engine_name(GetParam()), reached, pages);
}

std::string engine_param_name(const ::testing::TestParamInfo<engine_kind> &info)
{
    return engine_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(browser, link_against_engine, ::testing::ValuesIn(every_engine),
                         engine_param_name);

} // namespace
