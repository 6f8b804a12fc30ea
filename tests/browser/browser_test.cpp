// SPDX-License-Identifier: MIT
// The browser test: pages written by the built mosaro are rendered in headless
// Chromium, Firefox and WebKit, and the screenshot must show the source
// picture whole again. Every test names its engine, so a failure does too.
//
// A page passes when three things hold. The picture's size: everything the
// page shows lies in a rectangle of exactly the picture's size, at the left
// edge and one pixel down (under the spacer row, whose spacer.gif is clear).
// Every slice at its place: each slice's rectangle of the screenshot is as
// close to the source as the test's own JPEG of that rectangle, at the run's
// quality, within 1 dB. The whole: the screenshot is as close to the source as
// the slice files pasted together, within 1 dB. JPEG loss differs between
// qualities and pictures, so both yardsticks are measured, not fixed.
//
// Generated layouts are judged more strictly, on the engine's own layout
// numbers and exact pixels (join_check.h): the correct band layouts must join
// up and the known broken ones must tear, in every engine and page mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/browser/engine_gate.h"
#include "tests/browser/join_check.h"
#include "tests/browser/layouts.h"
#include "tests/browser/screenshot.h"
#include "tests/support/harness.h"

namespace
{

struct slice_spec {
    int x1, y1, x2, y2; // both ends included
    std::string link;
};

// A page written by mosaro into a folder of its own, with what it was made from.
struct written_page {
    std::string folder;
    std::string index;  // the page file
    std::string prefix; // of the slice file names
    picture source;     // the input picture as libjpeg decodes it
    std::vector<slice_spec> slices;
    int quality = 0;
};

struct page_check {
    bool size_right = false;
    bool slices_right = false;
    bool pixels_right = false;
    std::string report;
    bool ok() const
    {
        return size_right && slices_right && pixels_right;
    }
};

constexpr int picture_top = 1;  // the spacer row is one pixel high
constexpr int page_margin = 48; // viewport room right of and below the picture
constexpr double allowed_loss_db = 1.0;

// The quirks-mode header: no document type, margins off so the table starts
// at the corner of the viewport.
const char quirks_header[] = "<html>\n<head>\n<title>quirks-mode page</title>\n"
                             "<style>body{margin:0}</style>\n</head>\n<body>\n";
const char css_rule_line[] = "img{display:block}\n";

std::string examples_file(const std::string &name)
{
    return std::string(MOSARO_EXAMPLES_DIR) + "/" + name;
}

std::string slice_file_text(const std::vector<slice_spec> &slices)
{
    std::ostringstream text;
    for (const slice_spec &s : slices) {
        text << s.x1 << ' ' << s.y1 << ' ' << s.x2 << ' ' << s.y2;
        if (!s.link.empty())
            text << ' ' << s.link;
        text << '\n';
    }
    return text.str();
}

// The slices of a slice-coordinate file whose lines are all well formed.
std::vector<slice_spec> read_slice_specs(const std::string &text)
{
    std::vector<slice_spec> slices;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#' || line.size() + 1 < 8)
            continue;
        slice_spec s;
        int used = 0;
        if (std::sscanf(line.c_str(), "%d %d %d %d %n", &s.x1, &s.y1, &s.x2, &s.y2, &used) < 4)
            continue;
        s.link = line.substr(static_cast<std::size_t>(used));
        slices.push_back(s);
    }
    return slices;
}

// Peak signal-to-noise ratio of a against b over red, green and blue; 99 dB
// stands for no difference at all.
double psnr(const picture &a, const picture &b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i++) {
        double d = double(a.pixels[i]) - double(b.pixels[i]);
        sum += d * d;
    }
    double mse = sum / double(a.pixels.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::string format_db(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", value);
    return text;
}

// What re-encoding costs one slice: the source rectangle through libjpeg at
// the run's quality and back, compared with the source rectangle.
double reencoded_psnr(const picture &part, int quality, const std::string &folder)
{
    std::string path = folder + "/reference.jpg";
    write_jpeg(path, part, quality);
    picture decoded;
    if (!decode_jpeg(path, decoded))
        return 0;
    return psnr(decoded, part);
}

// The bounding box of whatever differs from the white page background.
void find_ink(const picture &shot, int box[4])
{
    box[0] = shot.width;
    box[1] = shot.height;
    box[2] = -1;
    box[3] = -1;
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            const std::uint8_t *p =
                &shot.pixels[(static_cast<std::size_t>(y) * shot.width + x) * 3];
            if (p[0] >= 248 && p[1] >= 248 && p[2] >= 248)
                continue;
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
        }
    }
}

page_check check_screenshot(const written_page &page, const picture &shot)
{
    page_check check;
    std::ostringstream report;
    const picture &source = page.source;
    int ink[4];
    find_ink(shot, ink);
    check.size_right = ink[0] == 0 && ink[1] == picture_top && ink[2] == source.width - 1 &&
                       ink[3] == picture_top + source.height - 1;
    report << "page shows " << ink[2] - ink[0] + 1 << " x " << ink[3] - ink[1] + 1 << " at ("
           << ink[0] << "," << ink[1] << "), picture is " << source.width << " x " << source.height
           << " at (0," << picture_top << ")\n";
    if (shot.width < source.width || shot.height < picture_top + source.height) {
        check.report = report.str() + "screenshot smaller than the picture\n";
        return check;
    }
    picture shown = crop(shot, 0, picture_top, source.width, source.height);

    // The slice files pasted at their places: the page at its best.
    picture pasted;
    pasted.width = source.width;
    pasted.height = source.height;
    pasted.pixels.assign(source.pixels.size(), 0);
    std::vector<int> cover(static_cast<std::size_t>(source.width) * source.height, 0);
    check.slices_right = true;
    bool files_right = true;
    for (std::size_t k = 0; k < page.slices.size(); k++) {
        const slice_spec &s = page.slices[k];
        int width = s.x2 - s.x1 + 1;
        int height = s.y2 - s.y1 + 1;
        std::string name = page.prefix + std::to_string(k + 1) + ".jpg";
        picture file;
        if (!decode_jpeg(page.folder + "/" + name, file) || file.width != width ||
            file.height != height) {
            report << name << " missing, undecodable or of the wrong size\n";
            files_right = false;
            continue;
        }
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                std::size_t at = static_cast<std::size_t>(s.y1 + y) * source.width + s.x1 + x;
                cover[at]++;
                for (int c = 0; c < 3; c++)
                    pasted.pixels[at * 3 + c] =
                        file.pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c];
            }
        picture wanted = crop(source, s.x1, s.y1, width, height);
        double own = reencoded_psnr(wanted, page.quality, page.folder);
        double seen = psnr(crop(shown, s.x1, s.y1, width, height), wanted);
        bool right = seen >= own - allowed_loss_db;
        check.slices_right = check.slices_right && right;
        report << name << ": shown " << format_db(seen) << ", own JPEG " << format_db(own)
               << (right ? "" : "  <- not at its place") << "\n";
    }
    for (int count : cover)
        files_right = files_right && count == 1;
    if (!files_right) {
        check.report = report.str() + "the slice files do not tile the picture\n";
        return check;
    }
    double best = psnr(pasted, source);
    double seen = psnr(shown, source);
    check.pixels_right = seen >= best - allowed_loss_db;
    report << "whole picture: shown " << format_db(seen) << ", slice files pasted "
           << format_db(best) << "\n";
    check.report = report.str();
    return check;
}

// Writes the page's files and runs mosaro on them; index.html is the page.
written_page write_page(const std::string &source_jpeg, const std::vector<slice_spec> &slices,
                        int quality, const std::string &header)
{
    written_page page;
    page.folder = make_temp_dir();
    page.index = page.folder + "/index.html";
    page.prefix = "pg";
    page.slices = slices;
    page.quality = quality;
    EXPECT_TRUE(decode_jpeg(source_jpeg, page.source)) << source_jpeg;
    write_file(page.folder + "/page.slices", slice_file_text(slices));
    write_file(page.folder + "/header.html", header);
    write_file(page.folder + "/spacer.gif", read_file(examples_file("spacer.gif")));
    run_result run = run_mosaro(page.folder,
                                {"-i", source_jpeg, "-p", page.prefix, "-c", "page.slices", "-q",
                                 std::to_string(quality), "-h", "header.html", "-f",
                                 examples_file("footer.html")},
                                page.index);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return page;
}

enum class picture_kind { example, worked, grid };
enum class header_kind { quirks, standards, standards_without_rule };

std::string header_text(header_kind kind)
{
    if (kind == header_kind::quirks)
        return quirks_header;
    std::string header = read_file(examples_file("header.html"));
    if (kind == header_kind::standards_without_rule) {
        std::size_t at = header.find(css_rule_line);
        EXPECT_NE(at, std::string::npos) << "the example header lost its CSS rule";
        if (at != std::string::npos)
            header.erase(at, sizeof css_rule_line - 1);
    }
    return header;
}

// The bundled example, made as the README's first command makes it: by
// examples/make_page.cmake, here with the header given instead of the example's.
written_page write_example_page(const std::string &header)
{
    written_page page;
    std::string output = make_temp_dir();
    page.folder = output + "/page";
    page.index = page.folder + "/index.html";
    page.prefix = "banner";
    page.slices = read_slice_specs(read_file(examples_file("banner.slices")));
    page.quality = 80;
    write_file(output + "/header.html", header);
    std::string command =
        std::string("'") + MOSARO_CMAKE + "' '-DMOSARO=" + mosaro_binary() +
        "' '-DMAKE_BANNER=" + MOSARO_MAKE_BANNER + "' '-DEXAMPLES_DIR=" + MOSARO_EXAMPLES_DIR +
        "' '-DOUTPUT_DIR=" + output + "' '-DHEADER=" + output + "/header.html' -P '" +
        examples_file("make_page.cmake") + "' >'" + output + "/make_page.log' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << read_file(output + "/make_page.log");
    EXPECT_EQ(read_file(output + "/make_page.log"), "Open " + page.index + "\n");
    EXPECT_TRUE(file_exists(page.folder + "/spacer.gif"));
    EXPECT_TRUE(decode_jpeg(output + "/banner.jpg", page.source));
    return page;
}

// Makes the source picture of a page kind in folder and returns its path,
// with the slices and quality that go with it.
std::string make_source(picture_kind kind, const std::string &folder,
                        std::vector<slice_spec> &slices, int &quality)
{
    std::string path = folder + "/source.jpg";
    switch (kind) {
    case picture_kind::example:
        break; // made by write_example_page
    case picture_kind::worked:
        // The slice table's worked example: a strip over two halves.
        write_jpeg(path, make_block_picture(200, 100), 95);
        slices = {
            {0, 0, 199, 49, "index.html"}, {0, 50, 99, 99, ""}, {100, 50, 199, 99, "about.html"}};
        quality = 80;
        break;
    case picture_kind::grid: {
        // Three unequal columns by three unequal rows, some of them linked.
        write_jpeg(path, make_block_picture(300, 190, 12), 95);
        const int columns[] = {0, 70, 200, 300};
        const int rows[] = {0, 40, 130, 190};
        slices.clear();
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                slices.push_back({columns[c], rows[r], columns[c + 1] - 1, rows[r + 1] - 1,
                                  (r + c) % 2 ? "cell" + std::to_string(r * 3 + c) + ".html" : ""});
        quality = 60;
        break;
    }
    }
    return path;
}

// One driver per engine for the whole test process, started by the first
// test that needs it and ended when the tests are over.
struct engine_slot {
    bool tried = false;
    bool started = false;
    std::string log;
    engine_driver driver;
};
engine_slot engine_slots[3];

class stop_engines_at_end : public ::testing::Environment
{
  public:
    void TearDown() override
    {
        for (engine_slot &slot : engine_slots)
            if (slot.started)
                stop_engine(slot.driver);
    }
};
::testing::Environment *const engines_environment =
    ::testing::AddGlobalTestEnvironment(new stop_engines_at_end);

// Called from a fixture's SetUp: skips the test when the engine is not
// installed (fails it under MOSARO_REQUIRE_BROWSER=1) and fails it when the
// engine does not start (when start is set); either way gtest then leaves
// out the test's body.
void need_engine(engine_kind kind, bool start = true)
{
    need_installed_engine(kind);
    if (!start || ::testing::Test::IsSkipped() || ::testing::Test::HasFailure())
        return;
    engine_slot &slot = engine_slots[static_cast<int>(kind)];
    if (!slot.tried) {
        slot.tried = true;
        slot.started = start_engine(kind, slot.driver, slot.log);
    }
    ASSERT_TRUE(slot.started) << engine_name(kind) << " did not start:\n" << slot.log;
}

engine_driver &driver_of(engine_kind kind)
{
    return engine_slots[static_cast<int>(kind)].driver;
}

written_page make_page(picture_kind kind, header_kind header)
{
    if (kind == picture_kind::example)
        return write_example_page(header_text(header));
    std::vector<slice_spec> slices;
    int quality = 0;
    std::string source = make_source(kind, make_temp_dir(), slices, quality);
    return write_page(source, slices, quality, header_text(header));
}

page_check render(engine_kind engine, const written_page &page)
{
    picture shot;
    std::string log;
    page_check check;
    if (!take_screenshot(driver_of(engine), page.index, page.source.width + page_margin,
                         page.source.height + page_margin, shot, log)) {
        check.report = std::string("no screenshot; ") + engine_name(engine) + " said:\n" + log;
        return check;
    }
    page_check check_result = check_screenshot(page, shot);
    std::printf("%s", check_result.report.c_str()); // the measurements, for the log
    return check_result;
}

struct page_case {
    const char *name;
    picture_kind kind;
    header_kind header;
};

struct engine_page {
    engine_kind engine;
    page_case page;
};

void PrintTo(const engine_page &param, std::ostream *out)
{
    *out << engine_name(param.engine) << "_" << param.page.name;
}

std::string engine_page_name(const ::testing::TestParamInfo<engine_page> &info)
{
    return std::string(engine_name(info.param.engine)) + "_" + info.param.page.name;
}

// Every page case in every engine.
std::vector<engine_page> in_every_engine(const std::vector<page_case> &pages)
{
    std::vector<engine_page> params;
    for (engine_kind engine : every_engine)
        for (const page_case &page : pages)
            params.push_back({engine, page});
    return params;
}

class good_page : public ::testing::TestWithParam<engine_page>
{
  protected:
    void SetUp() override
    {
        need_engine(GetParam().engine);
    }
};

TEST_P(good_page, shows_the_picture_whole)
{
    written_page page = make_page(GetParam().page.kind, GetParam().page.header);
    page_check check = render(GetParam().engine, page);
    EXPECT_TRUE(check.ok()) << check.report;
}

const std::vector<page_case> good_pages = {
    {"example_quirks", picture_kind::example, header_kind::quirks},
    {"example_standards", picture_kind::example, header_kind::standards},
    {"worked_example_quirks", picture_kind::worked, header_kind::quirks},
    {"worked_example_standards", picture_kind::worked, header_kind::standards},
    {"grid_quirks", picture_kind::grid, header_kind::quirks},
    {"grid_standards", picture_kind::grid, header_kind::standards},
};

INSTANTIATE_TEST_SUITE_P(browser, good_page, ::testing::ValuesIn(in_every_engine(good_pages)),
                         engine_page_name);

// In standards mode without img{display:block} every image sits on a text
// line: the spacer row grows and a gap opens under every row of slices.
class page_without_css_rule : public ::testing::TestWithParam<engine_page>
{
  protected:
    void SetUp() override
    {
        need_engine(GetParam().engine);
    }
};

TEST_P(page_without_css_rule, fails_the_comparison)
{
    written_page page = make_page(GetParam().page.kind, GetParam().page.header);
    page_check check = render(GetParam().engine, page);
    EXPECT_FALSE(check.size_right) << check.report;
    EXPECT_FALSE(check.ok()) << check.report;
}

const std::vector<page_case> pages_without_rule = {
    {"example", picture_kind::example, header_kind::standards_without_rule},
    {"worked_example", picture_kind::worked, header_kind::standards_without_rule},
    {"grid", picture_kind::grid, header_kind::standards_without_rule},
};

INSTANTIATE_TEST_SUITE_P(browser, page_without_css_rule,
                         ::testing::ValuesIn(in_every_engine(pages_without_rule)),
                         engine_page_name);

struct engine_only {
    engine_kind engine;
};

void PrintTo(const engine_only &param, std::ostream *out)
{
    *out << engine_name(param.engine);
}

std::string engine_param_name(const ::testing::TestParamInfo<engine_only> &info)
{
    return engine_name(info.param.engine);
}

class broken_page : public ::testing::TestWithParam<engine_only>
{
  protected:
    void SetUp() override
    {
        need_engine(GetParam().engine);
    }
};

// The comparison must tell a broken page from a good one. A slice file cut
// one pixel off (as a cutter that started a column late would make it) has
// the right size, so only the pixels give it away.
TEST_P(broken_page, slice_cut_one_pixel_off_fails_the_comparison)
{
    for (header_kind header : {header_kind::quirks, header_kind::standards}) {
        written_page page = make_page(picture_kind::worked, header);
        write_jpeg(page.folder + "/pg2.jpg", crop(page.source, 1, 50, 100, 50), page.quality);
        page_check check = render(GetParam().engine, page);
        EXPECT_TRUE(check.size_right) << check.report;
        EXPECT_FALSE(check.slices_right) << check.report;
    }
}

// A width or height attribute that disagrees with its slice stretches the
// slice and moves or resizes what is around it.
TEST_P(broken_page, wrong_width_or_height_attribute_fails_the_comparison)
{
    const char right_cell[] = R"(src="pg2.jpg" border="0" width="100" height="50")";
    const char *wrong_cells[] = {
        R"(src="pg2.jpg" border="0" width="99" height="50")",
        R"(src="pg2.jpg" border="0" width="101" height="50")",
        R"(src="pg2.jpg" border="0" width="100" height="49")",
        R"(src="pg2.jpg" border="0" width="100" height="51")",
    };
    for (const char *wrong_cell : wrong_cells) {
        SCOPED_TRACE(wrong_cell);
        written_page page = make_page(picture_kind::worked, header_kind::standards);
        std::string html = read_file(page.index);
        std::size_t at = html.find(right_cell);
        ASSERT_NE(at, std::string::npos) << html;
        html.replace(at, sizeof right_cell - 1, wrong_cell);
        write_file(page.index, html);
        page_check check = render(GetParam().engine, page);
        EXPECT_FALSE(check.ok()) << check.report;
    }
}

const engine_only engines_alone[] = {
    {engine_kind::chromium}, {engine_kind::firefox}, {engine_kind::webkit}};

INSTANTIATE_TEST_SUITE_P(browser, broken_page, ::testing::ValuesIn(engines_alone),
                         engine_param_name);

// Generated layouts, the same on every run: random correct band layouts that
// must join up and one or more of every kind that must tear.
constexpr std::uint32_t layout_seed = 20240611;
constexpr int generated_band_layouts = 24;

const std::vector<generated_layout> &test_layouts()
{
    static const std::vector<generated_layout> layouts =
        generate_layouts(layout_seed, generated_band_layouts, 1);
    return layouts;
}

std::vector<generated_layout> layouts_expected(layout_expectation expected)
{
    std::vector<generated_layout> chosen;
    for (const generated_layout &layout : test_layouts())
        if (layout.expected == expected)
            chosen.push_back(layout);
    return chosen;
}

// The first band rule, as the README gives them, that a layout breaks once
// mosaro has replaced its coordinates beyond the picture; "" for a correct
// band layout.
std::string broken_band_rule(const generated_layout &layout)
{
    std::vector<slice_spec> slices;
    for (slice_spec s : read_slice_specs(layout.slice_text)) {
        for (int *x : {&s.x1, &s.x2})
            *x = std::max(0, std::min(*x, layout.width));
        for (int *y : {&s.y1, &s.y2})
            *y = *y < 0 ? 0 : *y >= layout.height ? layout.height - 2 : *y;
        slices.push_back(s);
    }
    if (slices.empty())
        return "no slices";
    std::vector<std::vector<int>> band_cuts;
    int band_top = 0;
    for (std::size_t k = 0; k < slices.size(); k++) {
        const slice_spec &s = slices[k];
        bool starts_band = k == 0 || s.x1 <= slices[k - 1].x1;
        bool ends_band = k + 1 == slices.size() || slices[k + 1].x1 <= s.x1;
        if (starts_band) {
            if (s.y1 != band_top)
                return "a band does not start at the row after the last one";
            if (s.x1 != 0)
                return "a band does not start at column 0";
            band_cuts.emplace_back();
        } else {
            const slice_spec &left = slices[k - 1];
            if (s.x1 != left.x2 + 1)
                return "a gap or overlap between slices of a band";
            if (s.y1 != left.y1 || s.y2 != left.y2)
                return "slices of a band with different rows";
            band_cuts.back().push_back(s.x1);
        }
        if (s.x2 - s.x1 + 1 < 3 && !ends_band)
            return "a slice 1 or 2 pixels wide that is not the last of its band";
        if (ends_band && s.x2 != layout.width - 1)
            return "a band that does not end at the picture's last column";
        band_top = s.y2 + 1;
    }
    if (band_top != layout.height)
        return "the bands do not end at the picture's last row";
    for (std::size_t a = 0; a < band_cuts.size(); a++)
        for (std::size_t b = 0; b < band_cuts.size(); b++)
            for (int cut : band_cuts[a])
                for (int other : band_cuts[b])
                    if (a != b && other == cut + 1)
                        return "cuts of two bands one column apart";
    return "";
}

// What the browser tests below rely on: the labels agree with the README's
// rules, for this seed and for others.
TEST(generated_layouts, are_labelled_as_the_band_rules_say)
{
    for (std::uint32_t seed : {layout_seed, 1u, 2u, 3u}) {
        for (const generated_layout &layout : generate_layouts(seed, 30, 4)) {
            SCOPED_TRACE(layout.name + " of seed " + std::to_string(seed) + ":\n" +
                         layout.slice_text);
            std::string broken = broken_band_rule(layout);
            if (layout.expected == layout_expectation::joins) {
                EXPECT_EQ(broken, "");
            }
            if (layout.expected == layout_expectation::tears) {
                EXPECT_NE(broken, "");
            }
            if (layout.family != "sub_pixel") {
                EXPECT_TRUE(layout.width >= 20 && layout.width <= 1200) << layout.width;
                EXPECT_TRUE(layout.height >= 20 && layout.height <= 800) << layout.height;
            }
        }
    }
}

TEST(generated_layouts, are_the_same_for_the_same_seed_and_cover_every_kind)
{
    const std::vector<generated_layout> &layouts = test_layouts();
    std::vector<generated_layout> again = generate_layouts(layout_seed, generated_band_layouts, 1);
    std::vector<generated_layout> other =
        generate_layouts(layout_seed + 1, generated_band_layouts, 1);
    ASSERT_EQ(again.size(), layouts.size());
    bool differs = false;
    std::vector<std::string> names, families;
    for (std::size_t k = 0; k < layouts.size(); k++) {
        EXPECT_EQ(again[k].name, layouts[k].name);
        EXPECT_EQ(again[k].slice_text, layouts[k].slice_text);
        EXPECT_EQ(again[k].width, layouts[k].width);
        differs = differs || k >= other.size() || other[k].slice_text != layouts[k].slice_text;
        EXPECT_EQ(std::count(names.begin(), names.end(), layouts[k].name), 0) << layouts[k].name;
        names.push_back(layouts[k].name);
        families.push_back(layouts[k].family);
    }
    EXPECT_TRUE(differs) << "another seed gave the same layouts";
    EXPECT_GE(std::count(families.begin(), families.end(), "bands"), 20);
    for (const char *kind :
         {"lower_than_left", "shuffled", "by_column", "gap_column", "overlap_column", "gap_row",
          "overlap_row", "short_slice", "cuts_one_apart", "thin_1_first", "thin_2_middle",
          "x2_at_width", "y2_at_height"})
        EXPECT_EQ(std::count(families.begin(), families.end(), kind), 1) << kind;
}

struct engine_mode {
    engine_kind engine;
    page_mode mode;
};

void PrintTo(const engine_mode &param, std::ostream *out)
{
    *out << engine_name(param.engine) << "_" << mode_name(param.mode);
}

std::string engine_mode_name(const ::testing::TestParamInfo<engine_mode> &info)
{
    return std::string(engine_name(info.param.engine)) + "_" + mode_name(info.param.mode);
}

std::vector<engine_mode> every_engine_and_mode()
{
    std::vector<engine_mode> params;
    for (engine_kind engine : every_engine)
        for (page_mode mode : every_mode)
            params.push_back({engine, mode});
    return params;
}

// Renders every layout expected to behave as expected and checks each verdict.
void check_generated(const engine_mode &param, layout_expectation expected)
{
    std::vector<generated_layout> layouts = layouts_expected(expected);
    // Two pages at a time: a browser waits about half of the time it takes,
    // and ctest already runs the tests side by side, one per processor.
    std::vector<join_verdict> verdicts = check_layouts_joins(param.engine, param.mode, layouts, 2);
    join_outcome wanted =
        expected == layout_expectation::joins ? join_outcome::joins : join_outcome::tears;
    for (std::size_t k = 0; k < layouts.size(); k++) {
        std::printf("%-20s %4d x %-4d %-9s %s\n", layouts[k].name.c_str(), layouts[k].width,
                    layouts[k].height, outcome_name(verdicts[k].outcome),
                    verdicts[k].reason.c_str());
        EXPECT_EQ(verdicts[k].outcome, wanted)
            << layouts[k].name << ": " << outcome_name(verdicts[k].outcome) << ": "
            << verdicts[k].reason << "\n"
            << layouts[k].slice_text;
    }
}

class generated_layout_page : public ::testing::TestWithParam<engine_mode>
{
  protected:
    void SetUp() override
    {
        need_engine(GetParam().engine, false); // each worker starts its own
    }
};

TEST_P(generated_layout_page, correct_band_layouts_join_up)
{
    check_generated(GetParam(), layout_expectation::joins);
}

TEST_P(generated_layout_page, broken_layouts_tear)
{
    check_generated(GetParam(), layout_expectation::tears);
}

INSTANTIATE_TEST_SUITE_P(browser, generated_layout_page,
                         ::testing::ValuesIn(every_engine_and_mode()), engine_mode_name);

} // namespace
