// SPDX-License-Identifier: MIT
// mosaro-page: writes the finished page for a picture and a slice-coordinate
// file into a folder of its own: the page, every slice and the spacer image.
// It reads, cuts and plans the table with mosaro's own code and judges the
// table with mosaro-check's, before anything is written; main alone decides
// the order of a run.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/layout_model.h"
#include "check/rewrite.h"
#include "common/tables.h"
#include "output/display_text.h"
#include "page/page_markup.h"
#include "page/page_options.h"
#include "page/page_style.h"
#include "page/site_folder.h"
#include "picture/slice_writer.h"
#include "picture/source_loader.h"
#include "slicepage/slice_comments.h"
#include "slicepage/slice_reader.h"

// A header or footer file whole, or the end of the run: a page without the
// start its author gave is no page to publish.
static std::string read_whole_file(const char *file_name)
{
    std::FILE *file = std::fopen(file_name, "rb");
    if (!file)
        fatal(exit_check_unusable, "Error: could not open file %s\n", file_name);
    std::string text;
    char block[8192];
    std::size_t length;
    while ((length = std::fread(block, 1, sizeof block, file)) > 0)
        text.append(block, length);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        fatal(exit_check_unusable, "Error: could not read file %s\n", file_name);
    return text;
}

// The picture's file name without its folder and its last extension, as the
// title of a page without a header.
static std::string picture_title(const char *file_name)
{
    std::string name = file_name;
    std::size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// The report of a page that would not join up, on standard output as
// mosaro-check gives it, and the end of the run with nothing written.
[[noreturn]] static void refuse_torn_page(const page_settings &settings, bool slices_tear)
{
    for (const std::string &problem : layout_result.problems)
        std::printf("%s\n", problem.c_str());
    std::printf("%s\n", layout_result.verdict.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "mosaro-page: %s not written: the page would not join up%s\n",
                 settings.site_folder,
                 slices_tear && !settings.fix ? " (--fix writes it from slices that do)" : "");
    std::exit(exit_check_tears);
}

// --fix: the slices that mosaro-check -w would write take the place of those
// read, and every change is listed.
static void fix_slices(const page_settings &settings)
{
    std::string text, why;
    if (!plan_fixed_slices(settings.slice_file, settings.input_picture, text, why)) {
        std::printf("no slice file that joins up: %s\n", why.c_str());
        refuse_torn_page(settings, true);
    }
    for (const std::string &change : list_fixed_changes())
        std::printf("%s\n", change.c_str());
}

// Cuts and writes every slice, the spacer image and the page into the new
// folder, and puts it in place.
static void write_site(const page_settings &settings, const std::vector<std::string> &file_names,
                       const std::string &page)
{
    start_site_folder(settings.site_folder);
    for (int k = 0; k < slice_table.count; k++) {
        const slice_record &record = slice_table.records[k];
        const std::string &name = file_names[static_cast<std::size_t>(k)];
        cut_slice(record.x1, record.y1, record.x2, record.y2);
        write_slice_jpeg(site_file_path(name).c_str(), settings.quality);
        keep_site_file(name);
    }
    write_site_file(spacer_file_name, spacer_gif());
    write_site_file(settings.page_name, page);
    finish_site_folder();
}

int main(int argc, char **argv)
{
    fatal_status_override = exit_check_unusable;
    page_settings settings = read_page_settings(argc, argv);
    std::string start = settings.header_file ? read_whole_file(settings.header_file)
                                             : default_page_start(picture_title(settings.input_picture));
    std::string end = settings.footer_file ? read_whole_file(settings.footer_file)
                      : settings.header_file ? std::string()
                                             : default_page_end();
    check_site_folder(settings.site_folder);

    load_source_picture(settings.input_picture);
    check_picture_size(source_picture.width, source_picture.height);
    keep_slice_comments = true;
    layout_links_escaped = true;
    // The slice file is read within mosaro-check's limits.
    std::string shown_slice_file = display_text(settings.slice_file);
    slice_reading = {std::int64_t{64} << 20, 1000000, 20, shown_slice_file.c_str()};
    read_slice_file(settings.slice_file);
    check_layout();
    if (settings.fix)
        fix_slices(settings);
    bool slices_tear = !layout_result.joins;
    // The header's rules are judged against the page's own markup, for the
    // slices that are written.
    std::vector<std::string> style_warnings = judge_page_style_rules(
        settings.header_file, settings.header_file ? start : std::string(), settings.footer_file,
        settings.footer_file ? end : std::string());
    if (!layout_result.joins)
        refuse_torn_page(settings, slices_tear);
    for (const std::string &text : style_warnings)
        warning("%s\n", text.c_str());

    std::vector<std::string> file_names = name_slice_files(settings.prefix, settings.page_name);
    std::vector<std::string> alts = choose_slice_alts();
    std::string page = start + "<!-- written by mosaro-page 1.0.0 -->\n" +
                       make_page_table(file_names, alts) + end;
    write_site(settings, file_names, page);

    if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0)
        fatal(exit_check_unusable, "Error: could not write to standard output\n");
    return exit_success;
}
