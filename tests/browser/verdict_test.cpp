// SPDX-License-Identifier: MIT
// mosaro-check against the engines: what it says about a layout must be what
// the engines do with mosaro's page of it. Every layout it says joins up must
// join up in every engine and mode; the file that -w writes must join up; and
// its note on an EXIF-turned picture must say what the engines really show.
//
// The verdicts come from the built mosaro-check, which needs only a picture
// of the layout's size, so each layout gets a block picture of it; the
// pages come from check_layouts_joins, which draws its own noise picture.
// The confusion matrix of each engine and mode goes to standard output, for
// ctest -V, with the layouts that mosaro-check wrongly says tear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sched.h>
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

constexpr std::uint32_t verdict_seed = 20250307;
constexpr std::uint32_t round_trip_seed = 20250308;
constexpr std::uint32_t link_seed = 4177;
constexpr int band_layouts = 30;
constexpr int layouts_per_family = 4;

// The three engines run side by side under ctest -j, so each takes a third
// of the processors for its pages.
int workers_per_engine()
{
    cpu_set_t set;
    int processors = 2;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        processors = CPU_COUNT(&set);
    return std::max(1, processors / 3);
}

enum class check_verdict { joins, tears, unusable };

const char *verdict_name(check_verdict verdict)
{
    switch (verdict) {
    case check_verdict::joins:
        return "joins up";
    case check_verdict::tears:
        return "tears";
    case check_verdict::unusable:
        return "unusable";
    }
    return "";
}

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void PrintTo(check_verdict verdict, std::ostream *out)
{
    *out << verdict_name(verdict);
}

std::string last_line(const std::string &text)
{
    std::size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n')
        end--;
    std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end - start);
}

// Writes a picture of the layout's size and its slice file into folder and
// returns the picture's path.
std::string write_layout_files(const std::string &folder, const generated_layout &layout,
                               const std::string &slice_text)
{
    std::string picture_path = folder + "/" + layout.name + ".jpg";
    write_jpeg(picture_path, make_block_picture(layout.width, layout.height), 50);
    write_file(folder + "/" + layout.name + ".slices", slice_text);
    return picture_path;
}

// mosaro-check's verdict on a layout. Its last line must agree with its status.
check_verdict run_check(const std::string &folder, const generated_layout &layout)
{
    SCOPED_TRACE(layout.name);
    std::string picture_path = write_layout_files(folder, layout, layout.slice_text);
    run_result run = run_program(mosaro_check_binary(), folder,
                                 {"-i", picture_path, "-c", layout.name + ".slices"});
    std::string verdict_line = last_line(run.out);
    if (run.status == 0 && !run.signalled) {
        EXPECT_EQ(verdict_line, "joins up (no header: quirks mode)") << run.out;
        return check_verdict::joins;
    }
    if (run.status == 1 && !run.signalled) {
        EXPECT_EQ(verdict_line.rfind("does not join up: ", 0), 0u) << run.out;
        return check_verdict::tears;
    }
    ADD_FAILURE() << "mosaro-check ended with status " << run.status << "\n"
                  << run.out << run.err << layout.slice_text;
    return check_verdict::unusable;
}

std::vector<check_verdict> run_checks(const std::vector<generated_layout> &layouts)
{
    std::string folder = make_temp_dir();
    std::vector<check_verdict> verdicts;
    for (const generated_layout &layout : layouts)
        verdicts.push_back(run_check(folder, layout));
    remove_tree(folder);
    return verdicts;
}

// Pictures 1 and 2 px wide: the spacer row has no cell, and the picture is
// drawn whole at the table's top, one band or several.
std::vector<generated_layout> narrow_layouts()
{
    const struct {
        int width, height;
        const char *slices;
    } cases[] = {{1, 6, "0 0 0 5\n"},
                 {1, 6, "0 0 0 1 a.html\n0 2 0 5\n"},
                 {2, 1, "0 0 1 0\n"},
                 {2, 7, "0 0 1 2\n0 3 1 3 b.html\n0 4 1 6\n"}};
    std::vector<generated_layout> layouts;
    for (const auto &c : cases) {
        generated_layout layout;
        layout.name = "narrow_" + std::to_string(layouts.size() + 1);
        layout.family = "narrow";
        layout.width = c.width;
        layout.height = c.height;
        layout.slice_text = c.slices;
        layout.expected = layout_expectation::joins;
        layouts.push_back(layout);
    }
    return layouts;
}

const std::vector<generated_layout> &verdict_layouts()
{
    static const std::vector<generated_layout> layouts = [] {
        std::vector<generated_layout> all =
            generate_layouts(verdict_seed, band_layouts, layouts_per_family);
        for (const generated_layout &layout : narrow_layouts())
            all.push_back(layout);
        return all;
    }();
    return layouts;
}

// What mosaro-check says must at least agree with what the layouts are known
// to do: it says tears for every layout known to tear, and joins up for every
// correct band layout. No engine is needed for this.
TEST(check_verdict, agrees_with_what_the_layouts_are_known_to_do)
{
    const std::vector<generated_layout> &layouts = verdict_layouts();
    std::vector<check_verdict> verdicts = run_checks(layouts);
    for (std::size_t k = 0; k < layouts.size(); k++) {
        const generated_layout &layout = layouts[k];
        if (layout.expected == layout_expectation::tears) {
            EXPECT_EQ(verdicts[k], check_verdict::tears) << layout.name << "\n"
                                                         << layout.slice_text;
        }
        if (layout.family == "bands" || layout.family == "narrow") {
            EXPECT_EQ(verdicts[k], check_verdict::joins) << layout.name << "\n"
                                                         << layout.slice_text;
        }
    }
}

class check_against_engine : public ::testing::TestWithParam<engine_kind>
{
  protected:
    void SetUp() override
    {
        need_installed_engine(GetParam());
    }
};

std::string engine_param_name(const ::testing::TestParamInfo<engine_kind> &info)
{
    return engine_name(info.param);
}

std::string describe(const generated_layout &layout)
{
    return layout.name + " (" + layout.family + ", " + std::to_string(layout.width) + " x " +
           std::to_string(layout.height) + ", expected " + expectation_name(layout.expected) + ")";
}

// Prints the confusion matrix of mosaro-check's verdicts against one engine
// and mode, and the false "tears": layouts it says tear that joined up.
void print_matrix(engine_kind engine, page_mode mode, const std::vector<generated_layout> &layouts,
                  const std::vector<check_verdict> &predicted,
                  const std::vector<join_verdict> &rendered)
{
    int counts[3][3] = {};
    std::string false_tears;
    int false_tear_count = 0;
    for (std::size_t k = 0; k < layouts.size(); k++) {
        counts[static_cast<int>(predicted[k])][static_cast<int>(rendered[k].outcome)]++;
        if (predicted[k] == check_verdict::tears && rendered[k].outcome == join_outcome::joins) {
            false_tears += "  " + describe(layouts[k]) + "\n";
            false_tear_count++;
        }
    }
    std::printf("%s, %s mode: mosaro-check against the engine, %zu layouts\n", engine_name(engine),
                mode_name(mode), layouts.size());
    std::printf("  %-20s %8s %8s %10s\n", "", "joined", "tore", "no answer");
    for (check_verdict verdict : {check_verdict::joins, check_verdict::tears}) {
        const int *row = counts[static_cast<int>(verdict)];
        std::printf("  predicted %-10s %8d %8d %10d\n", verdict_name(verdict), row[0], row[1],
                    row[2]);
    }
    std::printf("  false \"tears\" (predicted tears, joined): %d\n%s", false_tear_count,
                false_tears.c_str());
}

// Every layout that mosaro-check says joins up joins up in the engine, in
// both modes; an engine that gives no answer fails the test too.
TEST_P(check_against_engine, whatever_mosaro_check_says_joins_up_joins_up)
{
    const std::vector<generated_layout> &layouts = verdict_layouts();
    std::vector<check_verdict> predicted = run_checks(layouts);
    for (page_mode mode : every_mode) {
        std::vector<join_verdict> rendered =
            check_layouts_joins(GetParam(), mode, layouts, workers_per_engine());
        print_matrix(GetParam(), mode, layouts, predicted, rendered);
        for (std::size_t k = 0; k < layouts.size(); k++) {
            const join_verdict &seen = rendered[k];
            EXPECT_NE(seen.outcome, join_outcome::no_answer)
                << describe(layouts[k]) << " in " << mode_name(mode) << " mode: " << seen.reason;
            if (predicted[k] == check_verdict::joins) {
                EXPECT_EQ(seen.outcome, join_outcome::joins)
                    << "mosaro-check says " << describe(layouts[k]) << " joins up, but in "
                    << mode_name(mode) << " mode it " << outcome_name(seen.outcome) << ": "
                    << seen.reason << "\n"
                    << layouts[k].slice_text;
            }
        }
    }
}

// Gives a random two thirds of the slice lines that have no link one, so
// that the links of the written file can be seen in the page.
std::string add_links(const std::string &text, std::mt19937 &random)
{
    std::istringstream in(text);
    std::string line, out;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        int fields = 0, value[4];
        bool slice_line = !line.empty() && line[0] != '#';
        if (slice_line)
            fields = std::sscanf(line.c_str(), "%d %d %d %d", &value[0], &value[1], &value[2],
                                 &value[3]);
        bool has_link = std::count(line.begin(), line.end(), ' ') > 3;
        if (slice_line && fields == 4 && !has_link && random() % 3 != 0)
            line += " page" + std::to_string(number) + ".html";
        out += line + "\n";
    }
    return out;
}

// The layouts of the round trip as mosaro-check -w writes them back; a
// layout whose input it refused keeps no slice text and is reported.
std::vector<generated_layout> written_layouts(const std::vector<generated_layout> &inputs)
{
    std::string folder = make_temp_dir();
    std::mt19937 random(link_seed);
    std::vector<generated_layout> written;
    for (const generated_layout &input : inputs) {
        SCOPED_TRACE(input.name);
        std::string text = add_links(input.slice_text, random);
        std::string picture_path = write_layout_files(folder, input, text);
        std::string fixed_name = input.name + ".fixed";
        run_result run =
            run_program(mosaro_check_binary(), folder,
                        {"-i", picture_path, "-c", input.name + ".slices", "-w", fixed_name});
        generated_layout fixed = input;
        fixed.slice_text.clear();
        std::string report_end = last_line(run.out);
        EXPECT_EQ(run.status, 0) << text << run.out << run.err;
        EXPECT_EQ(report_end.rfind("wrote " + fixed_name + ": ", 0), 0u) << run.out;
        EXPECT_TRUE(ends_with(report_end, ": joins up")) << run.out;
        if (run.status == 0 && file_exists(folder + "/" + fixed_name))
            fixed.slice_text = read_file(folder + "/" + fixed_name);
        written.push_back(fixed);
    }
    remove_tree(folder);
    return written;
}

// What mosaro-check -w writes joins up in the engine, in both modes, whatever
// the input: correct, torn, with slices beyond the picture or none at all,
// or rectangles anywhere with links and comments.
TEST_P(check_against_engine, the_file_that_check_writes_joins_up)
{
    std::vector<generated_layout> inputs =
        generate_layouts(round_trip_seed, band_layouts, layouts_per_family);
    for (const generated_layout &layout : generate_rewrite_inputs(round_trip_seed, 16))
        inputs.push_back(layout);
    std::vector<generated_layout> written = written_layouts(inputs);
    std::vector<generated_layout> rendered_layouts;
    for (const generated_layout &layout : written)
        if (!layout.slice_text.empty())
            rendered_layouts.push_back(layout);
    for (page_mode mode : every_mode) {
        std::vector<join_verdict> rendered =
            check_layouts_joins(GetParam(), mode, rendered_layouts, workers_per_engine());
        int joined = 0;
        for (std::size_t k = 0; k < rendered_layouts.size(); k++) {
            joined += rendered[k].outcome == join_outcome::joins;
            EXPECT_EQ(rendered[k].outcome, join_outcome::joins)
                << "the file written for " << describe(rendered_layouts[k]) << " in "
                << mode_name(mode) << " mode: " << outcome_name(rendered[k].outcome) << ": "
                << rendered[k].reason << "\n"
                << rendered_layouts[k].slice_text;
        }
        std::printf("%s, %s mode: %d of %zu files written by mosaro-check -w join up "
                    "(%zu inputs)\n",
                    engine_name(GetParam()), mode_name(mode), joined, rendered_layouts.size(),
                    inputs.size());
    }
}

// The stored picture turned 90 degrees clockwise: the stored left column
// becomes the top row, read bottom to top.
picture turn_clockwise(const picture &stored)
{
    picture turned;
    turned.width = stored.height;
    turned.height = stored.width;
    turned.components = stored.components;
    turned.pixels.resize(stored.pixels.size());
    const int c = stored.components;
    for (int y = 0; y < turned.height; y++)
        for (int x = 0; x < turned.width; x++)
            for (int k = 0; k < c; k++)
                turned.pixels[(static_cast<std::size_t>(y) * turned.width + x) * c + k] =
                    stored.pixels[(static_cast<std::size_t>(stored.height - 1 - x) * stored.width +
                                   y) *
                                      c +
                                  k];
    return turned;
}

// The page background: a magenta that the pictures do not hold.
const char page_style[] =
    "<style>html{overflow:hidden}body{margin:0;background:#ff00ff}img{display:block}</style>\n";

bool is_page_background(const picture &shot, int x, int y)
{
    const std::uint8_t *p = &shot.pixels[(static_cast<std::size_t>(y) * shot.width + x) * 3];
    return p[0] >= 240 && p[1] <= 15 && p[2] >= 240;
}

// The box of everything that is not page background, as x1, y1, x2, y2.
void find_drawn_box(const picture &shot, int box[4])
{
    box[0] = shot.width;
    box[1] = shot.height;
    box[2] = -1;
    box[3] = -1;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++)
            if (!is_page_background(shot, x, y)) {
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x);
                box[3] = std::max(box[3], y);
            }
}

std::string format_box(const int box[4])
{
    return std::to_string(box[2] - box[0] + 1) + " x " + std::to_string(box[3] - box[1] + 1) +
           " at (" + std::to_string(box[0]) + "," + std::to_string(box[1]) + ")";
}

// Two decoders of one JPEG differ by a few levels (chroma upsampling, the
// IDCT); a picture shown turned the wrong way differs by tens.
constexpr double decoder_noise_rms = 6.0;
constexpr double wrong_way_rms = 20.0;

struct shown_picture {
    int box[4];
    double rms_stored = 0; // against the picture as stored, at the box's corner
    double rms_turned = 0; // against it turned clockwise
    bool fits = false;     // the screenshot holds both comparisons
};

shown_picture compare_shown(const picture &shot, int left, int top, const picture &stored,
                            const picture &turned)
{
    shown_picture shown;
    find_drawn_box(shot, shown.box);
    shown.fits = left + std::max(stored.width, turned.width) <= shot.width &&
                 top + std::max(stored.height, turned.height) <= shot.height;
    if (!shown.fits)
        return shown;
    shown.rms_stored = rectangle_rms(stored, shot, left, top);
    shown.rms_turned = rectangle_rms(turned, shot, left, top);
    return shown;
}

std::string report(const char *what, const shown_picture &shown)
{
    char numbers[160];
    std::snprintf(numbers, sizeof numbers,
                  ": drawn %s; rms %.2f against the stored picture, %.2f against it turned",
                  format_box(shown.box).c_str(), shown.rms_stored, shown.rms_turned);
    return what + std::string(numbers);
}

// The screenshots of the orientation test: a plain <img> of the picture and
// mosaro's page of it in each mode. Ends no process: the caller stops the engine.
void check_orientation(engine_driver &driver, const std::string &source)
{
    picture stored;
    ASSERT_TRUE(decode_jpeg(source, stored)) << source;
    ASSERT_EQ(stored.components, 3);
    picture turned = turn_clockwise(stored);
    const int view_width = std::max(stored.width, stored.height) + 32;
    const int view_height = view_width + 1;
    std::string folder = make_temp_dir();
    write_file(folder + "/picture.jpg", read_file(source));

    // A plain <img>: the engine applies the orientation.
    write_file(folder + "/plain.html", std::string("<!DOCTYPE html>\n<html>\n<head>\n") +
                                           page_style +
                                           "</head>\n<body><img src=\"picture.jpg\"></body>\n"
                                           "</html>\n");
    picture shot;
    std::string log;
    ASSERT_TRUE(take_screenshot(driver, folder + "/plain.html", view_width, view_height, shot, log))
        << log;
    shown_picture plain = compare_shown(shot, 0, 0, stored, turned);
    std::printf("%s\n", report("plain <img>", plain).c_str());
    EXPECT_EQ(format_box(plain.box),
              std::to_string(stored.height) + " x " + std::to_string(stored.width) + " at (0,0)");
    ASSERT_TRUE(plain.fits);
    EXPECT_LE(plain.rms_turned, decoder_noise_rms) << report("plain <img>", plain);
    EXPECT_GE(plain.rms_stored, wrong_way_rms) << report("plain <img>", plain);

    // mosaro's page: its slice files carry no orientation, so the picture
    // shows as stored, one pixel down under the spacer row.
    const int w = stored.width, h = stored.height;
    std::ostringstream slices;
    slices << "0 0 " << w - 1 << " " << h / 3 - 1 << " top.html\n"
           << "0 " << h / 3 << " " << w / 2 - 1 << " " << h - 1 << "\n"
           << w / 2 << " " << h / 3 << " " << w - 1 << " " << h - 1 << " right.html\n";
    write_file(folder + "/page.slices", slices.str());
    write_file(folder + "/spacer.gif", read_file(std::string(MOSARO_EXAMPLES_DIR) + "/spacer.gif"));
    for (page_mode mode : every_mode) {
        SCOPED_TRACE(mode_name(mode));
        std::string header = mode == page_mode::standards
                                 ? std::string("<!DOCTYPE html>\n<html>\n<head>\n") + page_style
                                 : std::string("<html>\n<head>\n") + page_style;
        write_file(folder + "/header.html", header + "</head>\n<body>\n");
        std::string index = folder + "/" + mode_name(mode) + ".html";
        run_result run = run_mosaro(
            folder,
            {"-i", "picture.jpg", "-p", "pg", "-c", "page.slices", "-q", "95", "-h", "header.html"},
            index);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(take_screenshot(driver, index, view_width, view_height, shot, log)) << log;
        shown_picture page = compare_shown(shot, 0, 1, stored, turned);
        std::string what = std::string("mosaro's page, ") + mode_name(mode) + " mode";
        std::printf("%s\n", report(what.c_str(), page).c_str());
        EXPECT_EQ(format_box(page.box),
                  std::to_string(w) + " x " + std::to_string(h) + " at (0,1)");
        ASSERT_TRUE(page.fits);
        EXPECT_LE(page.rms_stored, decoder_noise_rms) << report(what.c_str(), page);
        EXPECT_GE(page.rms_turned, wrong_way_rms) << report(what.c_str(), page);
    }
    remove_tree(folder);
}

// mosaro-check on the picture, cut whole, notes the orientation and says the
// page joins up.
void check_orientation_note(const std::string &source)
{
    picture stored;
    ASSERT_TRUE(decode_jpeg(source, stored)) << source;
    std::string folder = make_temp_dir();
    write_file(folder + "/whole.slices", "0 0 " + std::to_string(stored.width - 1) + " " +
                                             std::to_string(stored.height - 1) + "\n");
    run_result check =
        run_program(mosaro_check_binary(), folder, {"-i", source, "-c", "whole.slices"});
    remove_tree(folder);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(("\n" + check.out)
                  .find("\nnote: EXIF orientation 6: viewers show this picture turned 90° "
                        "clockwise; the page will show it as stored\n"),
              std::string::npos)
        << check.out;
    EXPECT_EQ(last_line(check.out), "joins up (no header: quirks mode)") << check.out;
}

// mosaro-check notes that viewers turn a picture of EXIF orientation 6 while
// the page shows it as stored; the engine shows both to be so.
TEST_P(check_against_engine, orientation_note_tells_what_the_engine_shows)
{
    std::string corpus = corpus_dir();
    std::string source = corpus + "/hopper_orientation_6.jpg";
    if (corpus.empty() || !file_exists(source))
        GTEST_SKIP() << "no real-world pictures: " << (corpus.empty() ? "no folder" : source)
                     << " (the folder of MOSARO_CORPUS_DIR, by default ../shared/corpus)";

    check_orientation_note(source);
    engine_driver driver;
    std::string log;
    ASSERT_TRUE(start_engine(GetParam(), driver, log)) << log;
    check_orientation(driver, source);
    stop_engine(driver);
}

INSTANTIATE_TEST_SUITE_P(browser, check_against_engine, ::testing::ValuesIn(every_engine),
                         engine_param_name);

} // namespace
