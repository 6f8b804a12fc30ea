// SPDX-License-Identifier: MIT
// mosaro-page's pages in the three engines, under a corpus of page headers:
// every doctype family, the style rules that tear mosaro's table, a pasted
// modern reset, an e-mail style centred wrapper and a linked style sheet.
// Each page of the bundled example's layout and of generated band layouts
// must join up pixel for pixel, except under the headers whose rules still
// win over inline styles (zoom, !important, a transform), which are listed
// as such. mosaro's own page of the example is rendered under the same
// headers, for the table that compares the two.
//
// Then axe-core (tests/browser/a11y, installed by npm ci) runs inside each
// engine on the example's page: no violation, and every link's accessible
// name, read back from the engine, is its #alt text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/browser/engine_gate.h"
#include "tests/browser/layouts.h"
#include "tests/browser/screenshot.h"
#include "tests/support/harness.h"

namespace
{

using json = nlohmann::json;

const std::string page_binary = MOSARO_PAGE_BINARY;

// The page background: far from every grey of the noise picture.
const char base_style[] = "html{overflow:hidden}body{margin:0;background:#ff00ff}";

struct header_case {
    const char *name;
    const char *doctype;    // "" for none (quirks mode)
    const char *rules;      // CSS after base_style
    const char *body_start; // markup between <body> and the table
    bool linked;            // rules go into a linked local style sheet instead
    const char *still_wins; // the rule that outweighs inline styles; nullptr when none
};

const char html5[] = "<!DOCTYPE html>\n";
const char html401[] = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                       "\"http://www.w3.org/TR/html4/loose.dtd\">\n";

const header_case headers[] = {
    {"quirks", "", "", "", false, nullptr},
    {"limited_quirks", html401, "", "", false, nullptr},
    {"no_quirks", html5, "", "", false, nullptr},
    {"no_quirks_display_block", html5, "img{display:block}", "", false, nullptr},
    {"td_padding", html5, "img{display:block}td{padding:2px}", "", false, nullptr},
    {"border_spacing", html5, "img{display:block}table{border-spacing:2px}", "", false, nullptr},
    {"img_border", html5, "img{display:block;border:1px solid #000}", "", false, nullptr},
    {"img_height_auto", "", "img{height:auto}", "", false, nullptr},
    {"table_width_100", html5, "img{display:block}table{width:100%}", "", false, nullptr},
    {"responsive_images", html5, "img{display:block;width:100%;height:auto}", "", false, nullptr},
    {"modern_reset", html5,
     "*,*::before,*::after{box-sizing:border-box}*{margin:0}body{line-height:1.5}"
     "img,picture,video,canvas,svg{display:block;max-width:100%;height:auto}",
     "", false, nullptr},
    {"narrow_container", html5, "img{display:block;max-width:100%}",
     "<div style=\"width:300px\">", false, nullptr},
    {"email_wrapper", html401,
     "img{border:0;height:auto;line-height:100%;outline:none;text-decoration:none}"
     "table{border-collapse:collapse}",
     "<table width=\"600\" align=\"center\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\">"
     "<tr><td>",
     false, nullptr},
    {"linked_sheet", html5, "img{display:block}td{padding:3px}img{height:auto}", "", true, nullptr},
    {"body_zoom", html5, "img{display:block}body{zoom:1.5}", "", false, "body{zoom:1.5}"},
    {"important_border", html5, "img{display:block;border:2px solid #000 !important}", "", false,
     "img{border:2px solid #000 !important}"},
    {"table_transform", html5, "img{display:block}table{transform:scale(1.5)}", "", false,
     "table{transform:scale(1.5)}"},
};

std::string header_text(const header_case &header, const std::string &folder)
{
    std::string text = std::string(header.doctype) + "<html lang=\"en\">\n<head>\n"
                       "<meta charset=\"utf-8\">\n<title>page</title>\n<style>" +
                       base_style + (header.linked ? "" : header.rules) + "</style>\n";
    if (header.linked) {
        write_file(folder + "/style.css", header.rules);
        text += "<link rel=\"stylesheet\" href=\"file://" + folder + "/style.css\">\n";
    }
    return text + "</head>\n<body>\n" + header.body_start;
}

struct page_layout {
    std::string name;
    int width, height;
    std::string slice_text;
};

std::string examples_file(const char *name)
{
    return std::string(MOSARO_EXAMPLES_DIR) + "/" + name;
}

// The example's slice file with a text alternative before each linked
// slice: its link's name, capitalised ("news.html" gives "News").
std::string example_with_alts()
{
    std::string text = read_file(examples_file("banner.slices")), with;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        at = end == std::string::npos ? text.size() : end + 1;
        int x1, y1, x2, y2, used = 0;
        if (line[0] != '#' &&
            std::sscanf(line.c_str(), "%d %d %d %d %n", &x1, &y1, &x2, &y2, &used) == 4 &&
            line.find_first_not_of(" \r\n", static_cast<std::size_t>(used)) != std::string::npos) {
            std::string link = line.substr(static_cast<std::size_t>(used));
            std::string alt = link.substr(0, link.find('.'));
            alt[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(alt[0])));
            with += "#alt " + alt + "\n";
        }
        with += line;
    }
    return with;
}

// The example's slices (with a text alternative for each link) and a few
// generated band layouts.
std::vector<page_layout> page_layouts(int generated)
{
    std::vector<page_layout> layouts;
    std::string example = example_with_alts();
    layouts.push_back({"example", 760, 200, example});
    for (const generated_layout &g : generate_layouts(20261218, generated, 0))
        if (g.expected == layout_expectation::joins)
            layouts.push_back({g.name, g.width, g.height, g.slice_text});
    return layouts;
}

picture noise_picture(int width, int height, std::uint32_t seed)
{
    std::mt19937 random(seed);
    picture noise;
    noise.width = width;
    noise.height = height;
    noise.components = 1;
    noise.pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::uint8_t &pixel : noise.pixels)
        pixel = static_cast<std::uint8_t>(random() >> 24);
    return noise;
}

// The slices as both programs read them: X1 Y1 X2 Y2 of every slice line.
struct slice_box {
    int x1, y1, x2, y2;
};

std::vector<slice_box> slice_boxes(const std::string &text)
{
    std::vector<slice_box> boxes;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        slice_box box;
        if (line.size() + 1 >= 8 && line[0] != '#' &&
            std::sscanf(line.c_str(), "%d %d %d %d", &box.x1, &box.y1, &box.x2, &box.y2) == 4)
            boxes.push_back(box);
    }
    return boxes;
}

// Reads the engine's own numbers: the last table on the page (the slices'
// one; an e-mail wrapper comes first) and every slice image in it.
const char measure_script[] =
    "var tables = document.getElementsByTagName('table');"
    "var table = tables[tables.length - 1];"
    "var numbers = [];"
    "function measure(e) { var b = e.getBoundingClientRect();"
    "  numbers.push(b.left, b.top, b.width, b.height); }"
    "if (table) { measure(table);"
    "  var images = table.getElementsByTagName('img');"
    "  for (var i = 0; i < images.length; i++)"
    "    if (images[i].getAttribute('src') != 'spacer.gif') measure(images[i]); }"
    "return numbers;";

enum class page_program { mosaro, mosaro_page };

struct page_verdict {
    bool joins = false;
    bool refused = false; // mosaro-page said the page would not join up (reason: its report)
    std::string reason;
};

// Where the table must be, its size, and each slice at its place, then every
// pixel of each slice as its file decodes.
page_verdict judge(const page_layout &layout, const std::vector<slice_box> &boxes,
                   const std::vector<picture> &files, const std::vector<double> &numbers,
                   const picture &shot)
{
    page_verdict verdict;
    if (numbers.size() < 4) {
        verdict.reason = "no table";
        return verdict;
    }
    double left = numbers[0], top = numbers[1];
    if (left != std::floor(left) || top != std::floor(top) || left < 0 || top < 0) {
        verdict.reason = "the table is at (" + std::to_string(left) + "," + std::to_string(top) + ")";
        return verdict;
    }
    if (numbers[2] != layout.width || numbers[3] != layout.height + 1) {
        verdict.reason = "the table is " + std::to_string(numbers[2]) + " x " +
                         std::to_string(numbers[3]);
        return verdict;
    }
    if (numbers.size() != 4 + 4 * boxes.size()) {
        verdict.reason = "the table holds another number of slices";
        return verdict;
    }
    int ox = static_cast<int>(left), oy = static_cast<int>(top);
    for (std::size_t k = 0; k < boxes.size(); k++) {
        const slice_box &b = boxes[k];
        const double want[4] = {double(ox + b.x1), double(oy + b.y1 + 1), double(b.x2 - b.x1 + 1),
                                double(b.y2 - b.y1 + 1)};
        if (!std::equal(want, want + 4, numbers.begin() + 4 + 4 * static_cast<long>(k))) {
            verdict.reason = "slice " + std::to_string(k + 1) + " is out of place";
            return verdict;
        }
    }
    for (std::size_t k = 0; k < boxes.size(); k++) {
        const slice_box &b = boxes[k];
        const picture &file = files[k];
        for (int y = 0; y < file.height; y++)
            for (int x = 0; x < file.width; x++) {
                const std::uint8_t *want = &file.pixels[(static_cast<std::size_t>(y) * file.width + x) * 3];
                int sx = ox + b.x1 + x, sy = oy + b.y1 + 1 + y;
                if (sx >= shot.width || sy >= shot.height) {
                    verdict.reason = "slice " + std::to_string(k + 1) + " lies outside the " +
                                     std::to_string(shot.width) + " x " + std::to_string(shot.height) +
                                     " screenshot, the table at (" + std::to_string(ox) + "," +
                                     std::to_string(oy) + ")";
                    return verdict;
                }
                const std::uint8_t *seen = &shot.pixels[(static_cast<std::size_t>(sy) * shot.width + sx) * 3];
                if (!std::equal(want, want + 3, seen)) {
                    verdict.reason = "slice " + std::to_string(k + 1) + " differs from its file at (" +
                                     std::to_string(sx) + "," + std::to_string(sy) + ")";
                    return verdict;
                }
            }
    }
    verdict.joins = true;
    return verdict;
}

// Writes the page of layout under header with program, renders it and judges it.
page_verdict check_page(engine_driver &driver, const page_layout &layout, const header_case &header,
                        page_program program)
{
    page_verdict verdict;
    std::string folder = make_shared_temp_dir();
    write_jpeg(folder + "/source.jpg", noise_picture(layout.width, layout.height, 23), 100);
    write_file(folder + "/page.slices", layout.slice_text);
    write_file(folder + "/header.html", header_text(header, folder));
    write_file(folder + "/footer.html", "\n</body>\n</html>\n");
    std::vector<slice_box> boxes = slice_boxes(layout.slice_text);
    std::string page;
    std::vector<std::string> slice_files;
    run_result run;
    if (program == page_program::mosaro) {
        page = folder + "/index.html";
        write_file(folder + "/spacer.gif", read_file(examples_file("spacer.gif")));
        run = run_mosaro(folder, {"-i", "source.jpg", "-p", "pg", "-c", "page.slices", "-q", "100",
                                  "-h", "header.html", "-f", "footer.html"},
                         page);
        for (std::size_t k = 0; k < boxes.size(); k++)
            slice_files.push_back(folder + "/pg" + std::to_string(k + 1) + ".jpg");
    } else {
        page = folder + "/site/index.html";
        run = run_program(page_binary, folder, {"-i", "source.jpg", "-c", "page.slices", "-o", "site",
                                                "-q", "100", "-h", "header.html", "-f", "footer.html"});
        for (std::size_t k = 0; k < boxes.size(); k++)
            slice_files.push_back(folder + "/site/slice" + std::to_string(k + 1) + ".jpg");
    }
    if (run.status == 1 && program == page_program::mosaro_page) {
        verdict.refused = true;
        verdict.reason = run.out;
        return verdict;
    }
    if (run.status != 0) {
        verdict.reason = "the program ended with status " + std::to_string(run.status) + ": " + run.err;
        return verdict;
    }
    std::vector<picture> files(boxes.size());
    for (std::size_t k = 0; k < boxes.size(); k++)
        if (!decode_jpeg(slice_files[k], files[k])) {
            verdict.reason = "cannot decode " + slice_files[k];
            return verdict;
        }
    // A session's window only grows (from 1280 px wide), and a centred
    // wrapper is centred in the window: then the screenshot takes it all.
    bool centred = std::string(header.body_start).find("center") != std::string::npos;
    int width = std::max(layout.width, centred ? 1280 : 600) + 16, height = layout.height + 1 + 64;
    std::string measures, log;
    picture shot;
    bool timed_out = false;
    if (!render_page(driver, page, width, height, measure_script, measures, shot, timed_out, log)) {
        verdict.reason = "no rendering: " + log.substr(0, log.find('\n'));
        return verdict;
    }
    json value = json::parse(measures, nullptr, false);
    std::vector<double> numbers;
    if (value.is_array())
        for (const json &number : value)
            if (number.is_number())
                numbers.push_back(number.get<double>());
    verdict = judge(layout, boxes, files, numbers, shot);
    if (std::getenv("MOSARO_KEEP_TEST_DIRS"))
        write_png(folder + "/screenshot.png", shot);
    return verdict;
}

class page_in_engine : public ::testing::TestWithParam<engine_kind> {
protected:
    void SetUp() override
    {
        need_installed_engine(GetParam());
        if (IsSkipped() || HasFailure())
            return;
        std::string log;
        started = start_engine(GetParam(), driver, log);
        ASSERT_TRUE(started) << engine_name(GetParam()) << " did not start: " << log;
        if (!driver.uses_session) {
            if (browser_required())
                FAIL() << "no WebDriver session (chromium-driver) to read the layout through";
            GTEST_SKIP() << "no WebDriver session (chromium-driver) to read the layout through";
        }
    }
    void TearDown() override
    {
        if (started)
            stop_engine(driver);
    }
    engine_driver driver;
    bool started = false;
};

// The table that the closing note gives: for every header, how many of the
// layouts join up with mosaro's page and with mosaro-page's.
TEST_P(page_in_engine, joins_up_under_every_header_but_the_rules_that_outweigh_inline_styles)
{
    if (IsSkipped() || HasFailure())
        return;
    std::vector<page_layout> layouts = page_layouts(3);
    ASSERT_GE(layouts.size(), 3u);
    std::printf("%-24s %-8s %-12s %s\n", "header", "mosaro", "mosaro-page", engine_name(GetParam()));
    for (const header_case &header : headers) {
        page_verdict plain = check_page(driver, layouts[0], header, page_program::mosaro);
        int joined = 0;
        if (header.still_wins) {
            // The page is refused, and the report names the rule.
            page_verdict v = check_page(driver, layouts[0], header, page_program::mosaro_page);
            EXPECT_TRUE(v.refused) << header.name << ": " << v.reason;
            EXPECT_NE(v.reason.find(header.still_wins), std::string::npos) << v.reason;
            std::printf("%-24s %-8s refused, names %s\n", header.name,
                        plain.joins ? "joins" : "tears", header.still_wins);
            continue;
        }
        for (const page_layout &layout : layouts) {
            page_verdict v = check_page(driver, layout, header, page_program::mosaro_page);
            if (v.joins)
                joined++;
            EXPECT_TRUE(v.joins) << header.name << ", " << layout.name << ": " << v.reason;
        }
        std::printf("%-24s %-8s %d/%zu joins\n", header.name, plain.joins ? "joins" : "tears",
                    joined, layouts.size());
    }
}

// axe-core's source, from tests/browser/a11y (npm ci there); "" when absent.
std::string axe_source()
{
    return read_file(MOSARO_AXE_SCRIPT);
}

// Runs axe-core on the page with the rules of WCAG 2.0, 2.1 and 2.2 at levels
// A and AA, and returns their violations, and for every link the
// accessible name that axe computes from the engine's DOM. The rules of
// axe's best practices that concern the document around the table (one
// main landmark, a level-one heading, content inside landmarks) are the
// header's to keep: their findings are returned apart, for the log.
const char axe_run[] =
    "return axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a',"
    "  'wcag21aa', 'wcag22aa', 'best-practice']}, resultTypes: ['violations']})"
    ".then(function (result) {"
    "  var page_rules = ['landmark-one-main', 'page-has-heading-one', 'region'];"
    "  var links = [];"
    "  var anchors = document.getElementsByTagName('a');"
    "  axe.setup(document);"
    "  for (var i = 0; i < anchors.length; i++)"
    "    links.push(axe.commons.text.accessibleText(anchors[i]));"
    "  axe.teardown();"
    "  function text(v) { return v.id + ' (' + v.impact + '): ' + v.nodes.length + ' nodes'; }"
    "  return {violations: result.violations.filter(function (v) {"
    "      return page_rules.indexOf(v.id) < 0; }).map(text),"
    "    page: result.violations.filter(function (v) {"
    "      return page_rules.indexOf(v.id) >= 0; }).map(text), links: links};"
    "});";

TEST_P(page_in_engine, passes_axe_core_and_names_every_link_by_its_alt_text)
{
    if (IsSkipped() || HasFailure())
        return;
    std::string axe = axe_source();
    if (axe.empty()) {
        if (browser_required())
            FAIL() << "axe-core is not installed: npm ci --prefix tests/browser/a11y";
        GTEST_SKIP() << "axe-core is not installed: npm ci --prefix tests/browser/a11y";
    }
    std::string folder = make_shared_temp_dir();
    run_result banner = run_program(MOSARO_MAKE_BANNER, folder, {"banner.jpg"});
    ASSERT_EQ(banner.status, 0) << banner.err;
    std::string slices = example_with_alts();
    write_file(folder + "/banner.slices", slices);
    std::vector<std::string> alts;
    for (std::size_t at = 0; (at = slices.find("#alt ", at)) != std::string::npos; at++)
        alts.push_back(slices.substr(at + 5, slices.find('\n', at) - at - 5));
    ASSERT_EQ(alts.size(), 5u) << "the example gives every button its #alt text";

    // The page without a header, and under the example's header and footer.
    const std::vector<std::vector<std::string>> runs = {
        {},
        {"-h", examples_file("header.html"), "-f", examples_file("footer.html")}};
    for (const std::vector<std::string> &extra : runs) {
        std::vector<std::string> arguments = {"-i", "banner.jpg", "-c", "banner.slices", "-o", "site"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        run_result r = run_program(page_binary, folder, arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string measures, log;
        picture shot;
        bool timed_out = false;
        ASSERT_TRUE(render_page(driver, folder + "/site/index.html", 800, 240, axe + "\n" + axe_run,
                                measures, shot, timed_out, log))
            << log;
        json value = json::parse(measures, nullptr, false);
        ASSERT_TRUE(value.is_object()) << measures;
        std::vector<std::string> violations, links;
        for (const json &v : value["violations"])
            violations.push_back(v.get<std::string>());
        for (const json &l : value["links"])
            links.push_back(l.is_string() ? l.get<std::string>() : "");
        std::string which = extra.empty() ? "without a header" : "under the example's header";
        EXPECT_EQ(violations, std::vector<std::string>{}) << which;
        EXPECT_EQ(links, alts) << which;
        std::printf("axe-core %s in %s, %s: %zu violations; link names:", "4.10.3",
                    engine_name(GetParam()), which.c_str(), violations.size());
        for (const std::string &link : links)
            std::printf(" \"%s\"", link.c_str());
        std::printf("; the document's own:");
        for (const json &v : value["page"])
            std::printf(" %s;", v.get<std::string>().c_str());
        std::printf("\n");
    }
}

INSTANTIATE_TEST_SUITE_P(browser, page_in_engine, ::testing::ValuesIn(every_engine),
                         [](const auto &info) { return std::string(engine_name(info.param)); });

} // namespace
