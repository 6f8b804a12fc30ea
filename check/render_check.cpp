// SPDX-License-Identifier: MIT
// mosaro-check --render. The page is written by mosaro's own page writer in
// a child process, into a private folder: the page, its slice files and the
// spacer image, and beside them a symbolic link to every other entry of the
// current folder, where mosaro would write the page, so that the header's
// relative links to style sheets and images resolve as they will once the
// page is published, and nothing is written into the author's folder.
//
// Each engine shows the page headless; a script reads back the engine's own
// layout (the box of the table and of every slice image, in CSS pixels) and
// the document mode, and a screenshot of the viewport follows. The page
// joins up when the table is the picture's width and one pixel taller (the
// spacer row), every slice is drawn at its own place at its own size, and
// the screenshot shows there exactly the pixels that its file decodes to.
#include "check/render_check.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "check/document_mode.h"
#include "check/layout_model.h"
#include "check/page_around.h"
#include "common/tables.h"
#include "driver/options.h"
#include "driver/page_output.h"
#include "picture/source_loader.h"
#include "render/engines.h"
#include "render/webdriver.h"

namespace
{

// A page takes a second or two; after this long an engine is given up.
constexpr int default_render_seconds = 30;
// Room around the picture in the viewport, right and below.
constexpr int view_margin = 64;
// Differences listed by name before the rest are counted.
constexpr std::size_t listed_differences = 3;

const char *const engine_titles[] = {"Chromium", "Firefox", "WebKit"};
const char *const engine_variables[] = {"MOSARO_CHROMIUM and MOSARO_CHROMEDRIVER name",
                                        "MOSARO_FIREFOX names",
                                        "MOSARO_WEBKITWEBDRIVER, MOSARO_MINIBROWSER and "
                                        "MOSARO_XVFB name"};

// The picture's size, kept before the slice files are decoded into
// source_picture.
int picture_width = 0;
int picture_height = 0;
// The spacer row's height: it has a cell only when the picture is at least
// 3 px wide.
int spacer_height = 1;

// What one engine drew: the table's box and each slice image's, in CSS
// pixels of the viewport.
struct slice_view {
    bool found = false;
    double box[4] = {0, 0, 0, 0}; // left, top, width, height
};

struct engine_view {
    bool table_found = false;
    double table[4] = {0, 0, 0, 0};
    std::vector<slice_view> slices; // in slice_table's order
    std::string mode;               // "quirks mode", "almost-standards mode", "standards mode"
};

// MOSARO_RENDER_SECONDS, when it holds a whole number of seconds from 1 to
// 3600, else default_render_seconds.
int render_seconds()
{
    const char *text = std::getenv("MOSARO_RENDER_SECONDS");
    if (!text || !text[0])
        return default_render_seconds;
    char *end = nullptr;
    long seconds = std::strtol(text, &end, 10);
    return *end == '\0' && seconds >= 1 && seconds <= 3600 ? static_cast<int>(seconds)
                                                           : default_render_seconds;
}

std::string current_folder()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

std::string absolute_path(const char *path)
{
    return path[0] == '/' ? path : current_folder() + "/" + path;
}

std::string first_line(const std::string &text)
{
    std::size_t start = text.find_first_not_of("\n ");
    if (start == std::string::npos)
        return "";
    std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string read_small_file(const std::string &path)
{
    std::string text;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return text;
    char buffer[4096];
    std::size_t count;
    while (text.size() < 65536 && (count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    std::fclose(file);
    return text;
}

bool folder_is_empty(const std::string &path)
{
    DIR *folder = opendir(path.c_str());
    if (!folder)
        return false;
    bool empty = true;
    while (dirent *entry = readdir(folder))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            empty = false;
    closedir(folder);
    return empty;
}

// The --keep folder, made when it does not exist; it must be empty, so that
// nothing of the author's is overwritten. Ends the run when it cannot be used.
std::string prepare_keep_folder(const char *path)
{
    if (mkdir(path, 0755) != 0 && errno != EEXIST)
        fatal(exit_check_unusable, "mosaro-check: cannot make the folder %s for --keep: %s\n",
              path, std::strerror(errno));
    char resolved[PATH_MAX];
    if (!realpath(path, resolved) || !folder_is_empty(resolved))
        fatal(exit_check_unusable,
              "mosaro-check: --keep %s must name a new or empty folder; it is left as it is\n",
              path);
    return resolved;
}

// Writes the page into folder with mosaro's own page writer, in a child
// process that starts in folder: index.html, the slice files and nothing
// else. Returns "" or what went wrong.
std::string write_page_files(const check_settings &settings, const std::string &folder,
                             const char *prefix, int quality, int seconds)
{
    std::string picture = absolute_path(settings.input_picture);
    std::string slices = absolute_path(settings.slice_file);
    std::string header = settings.header_file ? absolute_path(settings.header_file) : "";
    std::string footer = settings.footer_file ? absolute_path(settings.footer_file) : "";
    std::string log_path = folder + "/.mosaro-page.log";
    std::fflush(stdout);
    child_process child;
    std::string log;
    pid_t pid = fork_child(child, log_path, log);
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0 || !std::freopen("index.html", "w", stdout))
            _exit(exit_usage);
        fatal_status_override = 0;
        load_source_picture(picture.c_str());
        check_picture_size(source_picture.width, source_picture.height);
        write_whole_page(header.empty() ? nullptr : header.c_str(), slices.c_str(), prefix,
                         quality, footer.empty() ? nullptr : footer.c_str());
        _exit(std::fflush(stdout) == 0 && std::fclose(stdout) == 0 ? exit_success : exit_usage);
    }
    if (pid < 0)
        return log;
    bool finished = wait_for_child(child, seconds * 1000);
    end_child(child);
    std::string said = first_line(read_small_file(log_path));
    unlink(log_path.c_str());
    if (!finished)
        return "mosaro's page writer did not finish within " + std::to_string(seconds) +
               " seconds";
    if (!WIFEXITED(child.wait_status) || WEXITSTATUS(child.wait_status) != 0)
        return "mosaro's page writer ended with status " +
               std::to_string(WIFEXITED(child.wait_status) ? WEXITSTATUS(child.wait_status)
                                                           : 128 + WTERMSIG(child.wait_status)) +
               (said.empty() ? "" : ": " + said);
    return "";
}

// Beside the page, a link to every other entry of the current folder; the
// spacer image when the folder has none of its own.
void link_author_files(const std::string &folder)
{
    std::string author = current_folder();
    DIR *entries = opendir(author.c_str());
    while (entries) {
        dirent *entry = readdir(entries);
        if (!entry)
            break;
        std::string name = entry->d_name;
        std::string target = author + "/" + name;
        std::string link = folder + "/" + name;
        struct stat info;
        if (name == "." || name == ".." || target == folder || lstat(link.c_str(), &info) == 0)
            continue;
        if (symlink(target.c_str(), link.c_str()) != 0)
            continue; // an entry that cannot be linked is one the page cannot reach either
    }
    if (entries)
        closedir(entries);
    std::string spacer = folder + "/spacer.gif";
    struct stat info;
    if (lstat(spacer.c_str(), &info) != 0) {
        FILE *file = std::fopen(spacer.c_str(), "wb");
        if (file) {
            std::fwrite(spacer_image, 1, spacer_image_size, file);
            std::fclose(file);
        }
    }
}

// The slice files as libjpeg decodes them, through mosaro's own loader
// (which keeps each picture, as every table of the program is kept).
std::vector<picture> decode_slice_files(const std::string &folder, const char *prefix)
{
    std::vector<picture> files(static_cast<std::size_t>(slice_table.count));
    for (int k = 0; k < slice_table.count; k++) {
        std::string name = folder + "/" + prefix + std::to_string(k + 1) + ".jpg";
        load_source_picture(name.c_str());
        picture &file = files[static_cast<std::size_t>(k)];
        file.width = source_picture.width;
        file.height = source_picture.height;
        file.pixels.resize(static_cast<std::size_t>(file.width) * file.height * 3);
        for (int y = 0; y < file.height; y++)
            std::memcpy(&file.pixels[static_cast<std::size_t>(y) * file.width * 3],
                        source_picture.rows[y], static_cast<std::size_t>(file.width) * 3);
    }
    return files;
}

// The script that reads the engine's layout: the table that holds the first
// slice image, its box and every image's in it, and the document mode. A
// table below or right of the viewport is scrolled to first.
std::string measure_script(const char *prefix)
{
    return "var name = " + json_text(std::string(prefix) + "1.jpg") +
           ";\n"
           "var first = null;\n"
           "for (var i = 0; i < document.images.length && !first; i++)\n"
           "  if (document.images[i].getAttribute('src') === name) first = document.images[i];\n"
           "var table = first ? first.closest('table') : null;\n"
           "function box(e) { var r = e.getBoundingClientRect();"
           " return [r.left, r.top, r.width, r.height]; }\n"
           "if (table) { var r = table.getBoundingClientRect();\n"
           "  if (r.bottom > window.innerHeight || r.right > window.innerWidth)\n"
           "    window.scrollTo(window.scrollX + r.left, window.scrollY + r.top); }\n"
           "var d = document.doctype;\n"
           "var result = {mode: document.compatMode, type: document.contentType,"
           " doctype: d ? [d.publicId, d.systemId] : null, images: []};\n"
           "if (table) { result.table = box(table);\n"
           "  var images = table.getElementsByTagName('img');\n"
           "  for (var k = 0; k < images.length; k++)\n"
           "    result.images.push([images[k].getAttribute('src'), box(images[k])]); }\n"
           "return result;\n";
}

bool starts_with_lower(const std::string &text, const char *start)
{
    std::string lower = text;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind(start, 0) == 0;
}

// Standards mode with the doctypes that make it "almost": the HTML 4.01
// transitional and frameset ones with a system identifier, and XHTML 1.0's.
std::string mode_name(const json &measures)
{
    std::string compat = json_string(measures, "mode");
    if (compat == "BackCompat")
        return "quirks mode";
    const json *doctype = json_member(measures, "doctype");
    if (doctype && doctype->is_array() && doctype->size() == 2 && (*doctype)[0].is_string() &&
        (*doctype)[1].is_string()) {
        std::string public_id = (*doctype)[0].get<std::string>();
        bool system_id = !(*doctype)[1].get<std::string>().empty();
        if (starts_with_lower(public_id, "-//w3c//dtd xhtml 1.0 frameset//") ||
            starts_with_lower(public_id, "-//w3c//dtd xhtml 1.0 transitional//") ||
            (system_id && (starts_with_lower(public_id, "-//w3c//dtd html 4.01 frameset//") ||
                           starts_with_lower(public_id, "-//w3c//dtd html 4.01 transitional//"))))
            return "almost-standards mode";
    }
    return "standards mode";
}

bool read_box(const json &value, double box[4])
{
    if (!value.is_array() || value.size() != 4)
        return false;
    for (std::size_t i = 0; i < 4; i++) {
        if (!value[i].is_number())
            return false;
        box[i] = value[i].get<double>();
    }
    return true;
}

engine_view read_engine_view(const std::string &text, const char *prefix)
{
    engine_view view;
    json measures = parse_json(text);
    view.mode = mode_name(measures);
    view.slices.resize(static_cast<std::size_t>(slice_table.count));
    const json *table = json_member(measures, "table");
    view.table_found = table && read_box(*table, view.table);
    const json *images = json_member(measures, "images");
    if (!images || !images->is_array())
        return view;
    for (const json &image : *images) {
        if (!image.is_array() || image.size() != 2 || !image[0].is_string())
            continue;
        std::string src = image[0].get<std::string>();
        std::size_t length = std::strlen(prefix);
        if (src.compare(0, length, prefix) != 0 || src.size() < length + 5 ||
            src.compare(src.size() - 4, 4, ".jpg") != 0)
            continue;
        std::string number = src.substr(length, src.size() - length - 4);
        if (number.empty() || number.size() > 4 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        int k = std::atoi(number.c_str()) - 1;
        if (k < 0 || k >= slice_table.count)
            continue;
        slice_view &slice = view.slices[static_cast<std::size_t>(k)];
        slice.found = read_box(image[1], slice.box);
    }
    return view;
}

std::string number_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// "line 7, slice 5 ..." for the first few, then how many more.
void add_listed(std::vector<std::string> &differences, const std::vector<std::string> &items,
                const char *more)
{
    for (std::size_t i = 0; i < items.size() && i < listed_differences; i++)
        differences.push_back(items[i]);
    if (items.size() > listed_differences)
        differences.push_back("and " + std::to_string(items.size() - listed_differences) + " " +
                              more);
}

// The gaps between table rows: the rows under which every slice of the next
// row is drawn the same distance lower (or higher) than the row before it.
void add_row_gaps(std::vector<std::string> &differences, const engine_view &view)
{
    int rows = 0;
    for (const slice_placement &p : layout_result.placements)
        rows = std::max(rows, p.table_row + 1);
    std::vector<double> shift(static_cast<std::size_t>(rows), NAN);
    for (int k = 0; k < slice_table.count && k < int(layout_result.placements.size()); k++) {
        const slice_view &s = view.slices[static_cast<std::size_t>(k)];
        int row = layout_result.placements[static_cast<std::size_t>(k)].table_row;
        if (!s.found || row < 0)
            continue;
        double dy = s.box[1] - view.table[1] - (slice_table.records[k].y1 + spacer_height);
        double &row_shift = shift[static_cast<std::size_t>(row)];
        row_shift = std::isnan(row_shift) || row_shift == dy ? dy : INFINITY;
    }
    int first = -1;
    double gap = 0;
    auto flush = [&](int last) {
        if (first >= 0)
            differences.push_back("a gap of " + number_text(gap) + " px under " +
                                  span_text("row", "rows", first + 1, last + 1));
        first = -1;
    };
    for (int row = 0; row + 1 < rows; row++) {
        double above = shift[static_cast<std::size_t>(row)];
        double below = shift[static_cast<std::size_t>(row) + 1];
        double under = std::isfinite(above) && std::isfinite(below) ? below - above : 0;
        if (under != 0 && first >= 0 && under == gap)
            continue;
        flush(row - 1);
        if (under != 0) {
            first = row;
            gap = under;
        }
    }
    flush(rows - 2);
}

// What differs between the engine's drawing and the picture, in the
// author's terms; empty when the page joins up pixel for pixel.
std::vector<std::string> find_differences(const engine_view &view, const picture &shot,
                                          const std::vector<picture> &files)
{
    std::vector<std::string> differences;
    if (!view.table_found) {
        differences.push_back("the page shows no table of its slices");
        return differences;
    }
    const double want_width = picture_width, want_height = picture_height + spacer_height;
    if (view.table[2] != want_width || view.table[3] != want_height)
        differences.push_back("the table is " + number_text(view.table[2]) + " × " +
                              number_text(view.table[3]) + " px instead of " +
                              number_text(want_width) + " × " + number_text(want_height));
    double spacer_row = INFINITY;
    std::vector<std::string> missing, scaled, moved;
    for (int k = 0; k < slice_table.count; k++) {
        const slice_record &r = slice_table.records[k];
        const slice_view &s = view.slices[static_cast<std::size_t>(k)];
        if (!s.found) {
            missing.push_back(slice_name(k) + " is not on the page");
            continue;
        }
        double x = s.box[0] - view.table[0], y = s.box[1] - view.table[1];
        if (r.y1 == 0)
            spacer_row = std::min(spacer_row, y);
        double width = r.x2 - r.x1 + 1, height = r.y2 - r.y1 + 1;
        if (s.box[2] != width || s.box[3] != height)
            scaled.push_back(slice_name(k) + " is scaled to " + number_text(s.box[2]) + " × " +
                             number_text(s.box[3]) + " px from " + number_text(width) + " × " +
                             number_text(height));
        if (x != r.x1 || y != r.y1 + spacer_height)
            moved.push_back(slice_name(k) + " is drawn at " + number_text(x) + "," +
                            number_text(y) + " instead of " + std::to_string(r.x1) + "," +
                            std::to_string(r.y1 + spacer_height));
    }
    if (spacer_row != INFINITY && spacer_row != spacer_height)
        differences.push_back("the spacer row is " + number_text(spacer_row) + " px high instead of " +
                              std::to_string(spacer_height));
    add_row_gaps(differences, view);
    add_listed(differences, missing, "more slices not on the page");
    add_listed(differences, scaled, "more slices scaled");
    add_listed(differences, moved, "more slices out of place");
    if (!differences.empty())
        return differences;

    // The boxes are right: the pixels must be the files' own.
    double left = view.table[0], top = view.table[1];
    if (left != std::floor(left) || top != std::floor(top) || left < 0 || top < 0 ||
        left + want_width > shot.width || top + want_height > shot.height) {
        differences.push_back("the table lies at " + number_text(left) + "," + number_text(top) +
                              ", not on whole pixels of the window");
        return differences;
    }
    std::vector<std::string> unlike;
    for (int k = 0; k < slice_table.count; k++) {
        const slice_record &r = slice_table.records[k];
        const picture &file = files[static_cast<std::size_t>(k)];
        std::size_t differing = 0;
        int first_x = 0, first_y = 0;
        for (int y = 0; y < file.height; y++)
            for (int x = 0; x < file.width; x++) {
                const std::uint8_t *want =
                    &file.pixels[(static_cast<std::size_t>(y) * file.width + x) * 3];
                std::size_t at =
                    (static_cast<std::size_t>(top) + r.y1 + spacer_height + y) * shot.width +
                                 static_cast<std::size_t>(left) + r.x1 + x;
                const std::uint8_t *seen = &shot.pixels[at * 3];
                if (want[0] != seen[0] || want[1] != seen[1] || want[2] != seen[2]) {
                    if (differing++ == 0) {
                        first_x = r.x1 + x;
                        first_y = r.y1 + y;
                    }
                }
            }
        if (differing)
            unlike.push_back(slice_name(k) + " shows " + std::to_string(differing) +
                             (differing == 1 ? " pixel" : " pixels") +
                             " unlike its file's, the first at " + std::to_string(first_x) + "," +
                             std::to_string(first_y) + " of the picture");
    }
    add_listed(differences, unlike, "more slices whose pixels differ");
    return differences;
}

// The model's document mode in the words of the render lines.
const char *model_mode_name()
{
    switch (page_around.mode.mode) {
    case quirks_mode:
        return "quirks mode";
    case limited_quirks_mode:
        return "almost-standards mode";
    case no_quirks_mode:
        return "standards mode";
    }
    return "";
}

// Where the engine went otherwise than the model foresaw: the document mode,
// the verdict, and the slices drawn elsewhere than the model placed them.
std::string model_comparison(const engine_view &view, bool joins)
{
    std::string text;
    if (view.mode != model_mode_name())
        text += std::string("; the model expected ") + model_mode_name();
    bool model_joins = layout_result.joins && page_around.joins;
    if (model_joins && !joins)
        return text + "; the model expected it to join up";
    if (!model_joins && joins)
        return text + "; the model expected it not to";
    // The model places slices by the table alone: where it already said the
    // page's style tears it, its places are not a prediction.
    if (joins || !view.table_found || !page_around.joins)
        return text;
    std::vector<std::string> unlike;
    for (int k = 0; k < slice_table.count && k < int(layout_result.placements.size()); k++) {
        const slice_placement &p = layout_result.placements[static_cast<std::size_t>(k)];
        const slice_view &s = view.slices[static_cast<std::size_t>(k)];
        if (!s.found || !p.x_known)
            continue;
        double x = s.box[0] - view.table[0], y = s.box[1] - view.table[1];
        if (x != double(p.x) || y != double(p.y_halves) / 2)
            unlike.push_back(slice_name(k) + " at " + std::to_string(p.x) + "," +
                             number_text(double(p.y_halves) / 2));
    }
    if (unlike.empty())
        return text;
    text += "; the model placed " + unlike[0];
    for (std::size_t i = 1; i < unlike.size() && i < 2; i++)
        text += ", " + unlike[i];
    if (unlike.size() > 2)
        text += " and " + std::to_string(unlike.size() - 2) + " more slices otherwise";
    return text;
}

std::string engine_title(const engine_driver &driver, engine_kind kind)
{
    std::string title = engine_titles[static_cast<int>(kind)];
    return driver.browser_version.empty() ? title : title + " " + driver.browser_version;
}

// Renders the page in one engine and prints its line; returns its status.
int render_in_engine(engine_kind kind, const std::string &page, const char *prefix,
                     const std::vector<picture> &files, int seconds)
{
    const char *title = engine_titles[static_cast<int>(kind)];
    const char *variables = engine_variables[static_cast<int>(kind)];
    engine_programs programs = find_engine(kind, true);
    if (!programs.missing.empty()) {
        std::printf("not rendered in %s: not installed: install %s; %s other programs\n", title,
                    programs.missing.c_str(), variables);
        return exit_check_unusable;
    }
    engine_driver driver;
    driver.start_seconds = driver.command_seconds = driver.page_seconds = seconds;
    std::string log;
    std::fflush(stdout);
    if (!start_engine(kind, driver, log, true)) {
        std::printf("not rendered in %s: it did not start: %s; %s other programs\n", title,
                    first_line(log).c_str(), variables);
        return exit_check_unusable;
    }
    int width = std::max(picture_width + view_margin, 1280);
    int height = std::max(picture_height + 1 + view_margin, 1024);
    std::string measures;
    picture shot;
    bool timed_out = false;
    bool rendered =
        render_page(driver, page, width, height, measure_script(prefix), measures, shot,
                    timed_out, log);
    std::string shown_title = engine_title(driver, kind);
    stop_engine(driver);
    if (!rendered) {
        if (timed_out)
            std::printf("not rendered in %s: no answer within %d seconds "
                        "(MOSARO_RENDER_SECONDS sets how long); it was ended\n",
                        shown_title.c_str(), seconds);
        else
            std::printf("not rendered in %s: %s\n", shown_title.c_str(), first_line(log).c_str());
        return exit_check_unusable;
    }
    std::string content_type = json_string(parse_json(measures), "type");
    if (content_type != "text/html") {
        std::printf("not rendered in %s: it read the page as %s, not as HTML%s\n",
                    shown_title.c_str(), content_type.c_str(),
                    kind == engine_kind::webkit
                        ? " (WebKitGTK takes a local file with an XHTML doctype for XHTML; a "
                          "web server that sends it as text/html has it read as HTML)"
                        : "");
        return exit_check_unusable;
    }
    engine_view view = read_engine_view(measures, prefix);
    std::vector<std::string> differences = find_differences(view, shot, files);
    std::string line = "rendered in " + shown_title + " (" + view.mode + "): ";
    if (differences.empty()) {
        line += "joins up pixel for pixel";
    } else {
        line += "does not join up: " + differences[0];
        for (std::size_t i = 1; i < differences.size(); i++)
            line += "; " + differences[i];
    }
    line += model_comparison(view, differences.empty());
    std::printf("%s\n", line.c_str());
    return differences.empty() ? exit_check_joins : exit_check_tears;
}

} // namespace

int render_in_engines(const check_settings &settings)
{
    const char *prefix = settings.prefix ? settings.prefix : "pg";
    int quality = settings.quality ? settings.quality : default_quality;
    int seconds = render_seconds();
    picture_width = source_picture.width;
    picture_height = source_picture.height;
    spacer_height = picture_width <= 2 ? 0 : 1;
    std::fflush(stdout);
    std::string folder;
    if (settings.keep_folder) {
        folder = prepare_keep_folder(settings.keep_folder);
    } else {
        folder = make_remembered_scratch_folder("mosaro-render-");
        if (folder.empty())
            fatal(exit_check_unusable, "mosaro-check: cannot make a folder for --render: %s\n",
                  std::strerror(errno));
    }
    std::string failed = write_page_files(settings, folder, prefix, quality, seconds);
    int status = exit_check_joins;
    if (!failed.empty()) {
        std::printf("not rendered: %s\n", failed.c_str());
        status = exit_check_unusable;
    } else {
        link_author_files(folder);
        std::vector<picture> files = decode_slice_files(folder, prefix);
        for (int k = 0; k < 3; k++) {
            if (!(settings.render_engines & (1 << k)))
                continue;
            int engine_status = render_in_engine(every_engine[k], folder + "/index.html", prefix,
                                                 files, seconds);
            status = std::max(status, engine_status);
        }
    }
    if (!settings.keep_folder) {
        remove_tree(folder);
        forget_scratch_folder(folder);
    }
    return status;
}
