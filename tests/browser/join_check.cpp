// SPDX-License-Identifier: MIT
// Writes a layout's page, renders it and reads the verdict off the screenshot.
//
// The measuring script runs at the end of the body, before the images have
// loaded: every image of mosaro's table carries its width and height, so the
// layout is final by then. The numbers are the engine's own layout units
// (getBoundingClientRect), scaled by 960 so that both Blink's and WebKit's
// 1/64 px and Gecko's 1/60 px come out whole, and painted two pixels a number
// (48 bits) into a fixed canvas below the picture.
#include "tests/browser/join_check.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace
{

struct slice_box {
    int line = 0;       // in the slice file
    int x1, y1, x2, y2; // after mosaro's replacements
};

constexpr int measure_scale = 960;
constexpr double measure_offset = 140737488355328.0; // 2^47
const std::uint8_t measure_mark[3] = {77, 79, 83};
constexpr int measure_gap = 4; // rows between the picture and the canvas
constexpr int render_tries = 3;
// Above the canvas, room for what an author's header puts above the table.
constexpr int header_room = 96;

// The page background: far from every grey of the picture.
const char background_css[] = "#ff00ff";

bool is_background(const std::uint8_t *pixel)
{
    return std::abs(int(pixel[0]) - int(pixel[1])) > 64 ||
           std::abs(int(pixel[1]) - int(pixel[2])) > 64;
}

// The slices as mosaro reads the layout's file: comments and lines under 8
// characters skipped, X past the width made the width, Y at or past the
// height made height - 2, negatives made 0.
std::vector<slice_box> read_slice_boxes(const generated_layout &layout)
{
    std::vector<slice_box> boxes;
    std::istringstream lines(layout.slice_text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        number++;
        if (line.empty() || line[0] == '#' || line.size() + 1 < 8)
            continue;
        slice_box box;
        if (std::sscanf(line.c_str(), "%d %d %d %d", &box.x1, &box.y1, &box.x2, &box.y2) < 4)
            continue;
        box.line = number;
        for (int *x : {&box.x1, &box.x2})
            *x = *x < 0 ? 0 : *x > layout.width ? layout.width : *x;
        for (int *y : {&box.y1, &box.y2})
            *y = *y < 0 ? 0 : *y >= layout.height ? layout.height - 2 : *y;
        boxes.push_back(box);
    }
    return boxes;
}

picture make_noise_picture(int width, int height, std::uint32_t seed)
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

std::uint32_t name_seed(const std::string &name)
{
    std::uint32_t hash = 2166136261u;
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

struct canvas_size {
    int top, width, height;
};

// The canvas sits below the picture, across the viewport's width.
canvas_size measure_canvas(const generated_layout &layout, std::size_t slices, int view_width,
                           int room)
{
    std::size_t pixels = 3 + 2 * (4 + 4 * slices);
    canvas_size canvas;
    canvas.top = layout.height + 1 + measure_gap + room;
    canvas.width = view_width;
    canvas.height = static_cast<int>((pixels + view_width - 1) / view_width);
    return canvas;
}

std::string page_header(page_mode mode)
{
    std::string style = std::string("<style>html{overflow:hidden}body{margin:0;background:") +
                        background_css + "}" +
                        (mode == page_mode::standards ? "img{display:block}" : "") + "</style>\n";
    if (mode == page_mode::quirks)
        return "<html>\n<head>\n<title>layout</title>\n" + style + "</head>\n<body>\n";
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>layout</title>\n" +
           style + "</head>\n<body>\n";
}

// An author's header keeps its own background; the one the judgement looks
// for is painted under it all the same. The canvas is moved out of the body,
// and out of any zoom that the author's style sets on it.
std::string page_footer(const canvas_size &canvas, bool own_background)
{
    char element[256];
    std::snprintf(element, sizeof element,
                  "<canvas id=\"measures\" width=\"%d\" height=\"%d\" "
                  "style=\"position:fixed;left:0;top:%dpx;z-index:9\"></canvas>\n",
                  canvas.width, canvas.height, canvas.top);
    std::string background =
        own_background ? std::string("<style>html,body{background:") + background_css +
                             " !important}</style>\n"
                       : "";
    return std::string("\n") + background + element +
           "<script>\n"
           "(function () {\n"
           "  var numbers = [];\n"
           "  function measure(element) {\n"
           "    var box = element.getBoundingClientRect();\n"
           "    numbers.push(box.left, box.top, box.width, box.height);\n"
           "  }\n"
           "  var table = document.getElementsByTagName('table')[0];\n"
           "  if (table) {\n"
           "    measure(table);\n"
           "    var images = table.getElementsByTagName('img');\n"
           "    for (var i = 0; i < images.length; i++)\n"
           "      if (images[i].getAttribute('src') != 'spacer.gif')\n"
           "        measure(images[i]);\n"
           "  }\n"
           "  var canvas = document.getElementById('measures');\n"
           "  document.documentElement.appendChild(canvas);\n"
           "  var zoom = canvas.getBoundingClientRect().width / canvas.width;\n"
           "  if (zoom > 0 && zoom != 1) canvas.style.zoom = 1 / zoom;\n"
           "  var context = canvas.getContext('2d');\n"
           "  var at = 0;\n"
           "  function paint(r, g, b) {\n"
           "    context.fillStyle = 'rgb(' + r + ',' + g + ',' + b + ')';\n"
           "    context.fillRect(at % canvas.width, Math.floor(at / canvas.width), 1, 1);\n"
           "    at++;\n"
           "  }\n"
           "  function paint48(q) {\n"
           "    var high = Math.floor(q / 16777216), low = q - high * 16777216;\n"
           "    paint(high >> 16 & 255, high >> 8 & 255, high & 255);\n"
           "    paint(low >> 16 & 255, low >> 8 & 255, low & 255);\n"
           "  }\n"
           "  paint(77, 79, 83);\n"
           "  paint48(numbers.length);\n"
           "  for (var k = 0; k < numbers.length; k++)\n"
           "    paint48(Math.round(numbers[k] * 960) + 140737488355328);\n"
           "})();\n"
           "</script>\n</body>\n</html>\n";
}

// The numbers painted into the canvas; false when the mark is not there.
bool read_measures(const picture &shot, const canvas_size &canvas, std::vector<double> &numbers)
{
    std::size_t at = 0;
    auto next = [&](std::uint32_t &value) {
        int x = static_cast<int>(at % static_cast<std::size_t>(canvas.width));
        int y = canvas.top + static_cast<int>(at / static_cast<std::size_t>(canvas.width));
        at++;
        if (x >= shot.width || y >= shot.height)
            return false;
        const std::uint8_t *p = &shot.pixels[(static_cast<std::size_t>(y) * shot.width + x) * 3];
        value = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        return true;
    };
    auto next48 = [&](double &value) {
        std::uint32_t high, low;
        if (!next(high) || !next(low))
            return false;
        value = double(high) * 16777216.0 + double(low);
        return true;
    };
    std::uint32_t mark;
    double count;
    if (!next(mark) || mark != (std::uint32_t(measure_mark[0]) << 16 |
                                std::uint32_t(measure_mark[1]) << 8 | measure_mark[2]))
        return false;
    if (!next48(count) || count > 4 + 4 * 1000.0)
        return false;
    numbers.clear();
    for (int k = 0; k < int(count); k++) {
        double q;
        if (!next48(q))
            return false;
        numbers.push_back((q - measure_offset) / measure_scale);
    }
    return true;
}

std::string format_box(const double *box)
{
    char text[96];
    std::snprintf(text, sizeof text, "%g x %g at (%g,%g)", box[2], box[3], box[0], box[1]);
    return text;
}

// Where the picture's row 0 belongs on the page: under the spacer row, which
// has a cell only when the picture is at least 3 px wide.
int picture_top(const generated_layout &layout)
{
    return layout.width <= 2 ? 0 : 1;
}

// The verdict on one screenshot: the numbers first, then the pixels. The
// table must stand at the corner of the viewport, or (table_anywhere) at any
// whole pixel, the slices judged from its corner.
join_verdict judge(const generated_layout &layout, const std::vector<slice_box> &boxes,
                   const std::vector<picture> &files, const std::vector<double> &numbers,
                   const picture &shot, bool table_anywhere)
{
    join_verdict verdict;
    verdict.outcome = join_outcome::tears;
    const int width = layout.width, height = layout.height, top = picture_top(layout);
    if (numbers.size() < 4) {
        verdict.reason = "no table on the page";
        return verdict;
    }
    int table_left = 0, table_top = 0;
    if (table_anywhere && numbers[0] >= 0 && numbers[1] >= 0 &&
        numbers[0] == std::floor(numbers[0]) && numbers[1] == std::floor(numbers[1]) &&
        numbers[0] + width <= shot.width && numbers[1] + height + top <= shot.height) {
        table_left = static_cast<int>(numbers[0]);
        table_top = static_cast<int>(numbers[1]);
    }
    const double want_table[4] = {double(table_left), double(table_top), double(width),
                                  double(height + top)};
    if (!std::equal(numbers.begin(), numbers.begin() + 4, want_table)) {
        verdict.reason =
            "table is " + format_box(numbers.data()) + ", wanted " + format_box(want_table);
        return verdict;
    }
    if (numbers.size() != 4 + 4 * boxes.size()) {
        verdict.reason = "the table holds " + std::to_string(numbers.size() / 4 - 1) +
                         " slices, the file lists " + std::to_string(boxes.size());
        return verdict;
    }
    for (std::size_t k = 0; k < boxes.size(); k++) {
        const slice_box &b = boxes[k];
        const double want[4] = {double(table_left + b.x1), double(table_top + b.y1 + top),
                                double(b.x2 - b.x1 + 1), double(b.y2 - b.y1 + 1)};
        const double *seen = &numbers[4 + 4 * k];
        if (!std::equal(seen, seen + 4, want)) {
            verdict.reason = "slice " + std::to_string(k + 1) + " (line " + std::to_string(b.line) +
                             ") is " + format_box(seen) + ", wanted " + format_box(want);
            return verdict;
        }
    }
    for (std::size_t k = 0; k < boxes.size(); k++) {
        const slice_box &b = boxes[k];
        const picture &file = files[k];
        for (int y = 0; y < file.height; y++)
            for (int x = 0; x < file.width; x++) {
                const std::uint8_t *want =
                    &file.pixels[(static_cast<std::size_t>(y) * file.width + x) * 3];
                const std::uint8_t *seen =
                    &shot.pixels[(static_cast<std::size_t>(table_top + b.y1 + top + y) *
                                      shot.width +
                                  table_left + b.x1 + x) *
                                 3];
                if (want[0] != seen[0] || want[1] != seen[1] || want[2] != seen[2]) {
                    verdict.reason = "slice " + std::to_string(k + 1) + " (line " +
                                     std::to_string(b.line) + ") differs from its file at (" +
                                     std::to_string(b.x1 + x) + "," +
                                     std::to_string(b.y1 + top + y) + ")";
                    return verdict;
                }
            }
    }
    for (int y = top; y < top + height; y++)
        for (int x = 0; x < width; x++)
            if (is_background(&shot.pixels[(static_cast<std::size_t>(table_top + y) * shot.width +
                                            table_left + x) *
                                           3])) {
                verdict.reason = "the page background shows at (" + std::to_string(x) + "," +
                                 std::to_string(y) + ")";
                return verdict;
            }
    verdict.outcome = join_outcome::joins;
    return verdict;
}

// The page's folder goes when the verdict is in, unless MOSARO_KEEP_TEST_DIRS
// is set for a look at it (then with the last screenshot as screenshot.png).
void remove_page_folder(const std::string &folder)
{
    if (!std::getenv("MOSARO_KEEP_TEST_DIRS"))
        remove_tree(folder);
}

join_verdict no_answer(const std::string &reason)
{
    join_verdict verdict;
    verdict.outcome = join_outcome::no_answer;
    verdict.reason = reason;
    return verdict;
}

int usable_processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return 2;
}

} // namespace

const char *mode_name(page_mode mode)
{
    return mode == page_mode::quirks ? "quirks" : "standards";
}

const char *outcome_name(join_outcome outcome)
{
    switch (outcome) {
    case join_outcome::joins:
        return "joins";
    case join_outcome::tears:
        return "tears";
    case join_outcome::no_answer:
        return "no answer";
    }
    return "";
}

namespace
{

// The page of layout with header (the author's own, or the test's for a
// mode), the measuring footer, and files beside it.
join_verdict check_page_joins(engine_driver &driver, const generated_layout &layout,
                              const std::string &header, bool authors_header,
                              const std::vector<std::pair<std::string, std::string>> &files_beside)
{
    std::vector<slice_box> boxes = read_slice_boxes(layout);
    std::string folder = make_shared_temp_dir();
    std::string index = folder + "/index.html";
    // Grey noise through libjpeg at quality 100: every slice decodes to greys,
    // so no engine's colour conversion or chroma upsampling can differ.
    write_jpeg(folder + "/source.jpg",
               make_noise_picture(layout.width, layout.height, name_seed(layout.name)), 100);
    write_file(folder + "/page.slices", layout.slice_text);
    // An author's header may centre the table in a viewport as wide as an
    // engine's window at its least.
    int view_width = authors_header ? std::max(layout.width + 16, 1280)
                                    : std::max(layout.width, 64) + 16;
    canvas_size canvas =
        measure_canvas(layout, boxes.size(), view_width, authors_header ? header_room : 0);
    int view_height = canvas.top + canvas.height + 16;
    write_file(folder + "/header.html", header);
    write_file(folder + "/footer.html", page_footer(canvas, authors_header));
    for (const auto &file : files_beside) {
        std::size_t slash = file.first.rfind('/');
        if (slash != std::string::npos)
            mkdir((folder + "/" + file.first.substr(0, slash)).c_str(), 0755);
        write_file(folder + "/" + file.first, file.second);
    }
    write_file(folder + "/spacer.gif", read_file(std::string(MOSARO_EXAMPLES_DIR) + "/spacer.gif"));
    run_result run = run_mosaro(folder,
                                {"-i", "source.jpg", "-p", "pg", "-c", "page.slices", "-q", "100",
                                 "-h", "header.html", "-f", "footer.html"},
                                index);
    if (run.status != 0 || run.signalled) {
        remove_page_folder(folder);
        return no_answer("mosaro ended with status " + std::to_string(run.status) + ": " +
                         run.err.substr(0, run.err.find('\n')));
    }
    std::vector<picture> files(boxes.size());
    for (std::size_t k = 0; k < boxes.size(); k++) {
        const slice_box &b = boxes[k];
        std::string name = folder + "/pg" + std::to_string(k + 1) + ".jpg";
        if (!decode_jpeg(name, files[k]) || files[k].width != b.x2 - b.x1 + 1 ||
            files[k].height != b.y2 - b.y1 + 1) {
            remove_page_folder(folder);
            return no_answer("slice file " + std::to_string(k + 1) +
                             " is not the slice the test expects");
        }
    }
    join_verdict verdict = no_answer("no screenshot");
    for (int attempt = 0; attempt < render_tries; attempt++) {
        picture shot;
        std::string log;
        std::vector<double> numbers;
        if (!take_screenshot(driver, index, view_width, view_height, shot, log)) {
            std::string first_line = log.substr(0, log.find('\n'));
            verdict = no_answer(std::string(engine_name(driver.kind)) +
                                " gave no screenshot: " + first_line);
            continue;
        }
        if (std::getenv("MOSARO_KEEP_TEST_DIRS"))
            write_png(folder + "/screenshot.png", shot);
        if (!read_measures(shot, canvas, numbers)) {
            verdict = no_answer("the page's measuring script left no numbers");
            continue;
        }
        verdict = judge(layout, boxes, files, numbers, shot, authors_header);
        break;
    }
    remove_page_folder(folder);
    return verdict;
}

} // namespace

join_verdict check_layout_joins(engine_driver &driver, const generated_layout &layout,
                                page_mode mode)
{
    return check_page_joins(driver, layout, page_header(mode), false, {});
}

join_verdict check_header_joins(engine_driver &driver, const generated_layout &layout,
                                const std::string &header,
                                const std::vector<std::pair<std::string, std::string>> &files)
{
    return check_page_joins(driver, layout, header, true, files);
}

std::vector<join_verdict> check_layouts_joins(engine_kind engine, page_mode mode,
                                              const std::vector<generated_layout> &layouts,
                                              int workers)
{
    std::vector<join_verdict> verdicts(layouts.size());
    if (workers <= 0)
        workers = usable_processors();
    workers = std::max(1, std::min(workers, static_cast<int>(layouts.size())));
    std::atomic<std::size_t> next(0);
    auto work = [&]() {
        engine_driver driver;
        std::string log;
        bool started = start_engine(engine, driver, log);
        for (std::size_t k = next++; k < layouts.size(); k = next++)
            verdicts[k] = started ? check_layout_joins(driver, layouts[k], mode)
                                  : no_answer(std::string(engine_name(engine)) +
                                              " did not start: " + log.substr(0, log.find('\n')));
        stop_engine(driver);
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < workers; k++)
        threads.emplace_back(work);
    for (std::thread &thread : threads)
        thread.join();
    return verdicts;
}
