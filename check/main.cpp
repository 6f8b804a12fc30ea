// SPDX-License-Identifier: MIT
// mosaro-check: tells, before any slice is written, whether the page that
// mosaro would write for a picture and a slice-coordinate file joins up.
// It reads the file with mosaro's own reader and plans the table with the
// writer's own arithmetic, so what it models is what mosaro writes.
#include <cstdio>
#include <string>

#include "check/check_options.h"
#include "check/diagnosis.h"
#include "check/layout_model.h"
#include "check/overlay.h"
#include "check/page_around.h"
#include "check/picture_header.h"
#include "check/render_check.h"
#include "check/rewrite.h"
#include "check/slice_file_scan.h"
#include "common/tables.h"
#include "output/display_text.h"
#include "output/output_file.h"
#include "slicepage/slice_comments.h"
#include "slicepage/slice_reader.h"

// A file that the run writes must not be one of its inputs.
static void refuse_overwriting(const char *output, const char *option, const check_settings &s)
{
    if (!output)
        return;
    for (const char *input : {s.input_picture, s.slice_file, s.header_file, s.footer_file}) {
        if (input && same_output_file(output, input))
            fatal(exit_check_unusable, "mosaro-check: %s %s names an input file; it is never overwritten\n",
                  option, display_text(output).c_str());
    }
}

// In a file that gives #alt text at all, each linked slice without it: a
// link that a screen reader can only read out as its address.
static void note_links_without_alt()
{
    if (!any_slice_comments())
        return;
    for (int k = 0; k < slice_table.count; k++)
        if (slice_table.records[k].link[0] != '\0' && !slice_comments[static_cast<std::size_t>(k)].has_alt)
            std::printf("note: %s: links to %s without #alt text\n", slice_name(k).c_str(),
                        display_text(slice_table.records[k].link).c_str());
}

// Refuses, before anything is written, a file that cannot be.
static void refuse_unwritable(const char *output)
{
    std::string why;
    if (output && !output_file_writable(output, why))
        fatal(exit_check_unusable, "Error: could not write file %s: %s\n",
              display_text(output).c_str(), why.c_str());
}

static void finish_output()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0)
        fatal(exit_check_unusable, "Error: could not write to standard output\n");
}

int main(int argc, char **argv)
{
    fatal_status_override = exit_check_unusable;
    check_settings settings = read_check_settings(argc, argv);
    refuse_overwriting(settings.overlay_file, "-o", settings);
    refuse_overwriting(settings.fixed_file, "-w", settings);
    if (settings.overlay_file && settings.fixed_file &&
        same_output_file(settings.overlay_file, settings.fixed_file))
        fatal(exit_check_unusable, "mosaro-check: -o and -w name the same file\n");

    std::vector<std::string> notes = read_picture_header(settings.input_picture);
    keep_slice_comments = true;
    // A slice-coordinate file is a few kilobytes; anything far larger, such
    // as a device that never ends, is not one.
    std::string shown_slice_file = display_text(settings.slice_file);
    // Its messages about lines stop at 20, as the report's lists of areas do.
    slice_reading = {std::int64_t{64} << 20, 1000000, 20, shown_slice_file.c_str()};
    read_slice_file(settings.slice_file);
    scan_slice_file(settings.slice_file);
    check_layout();
    read_page_around(settings.header_file, settings.footer_file);
    fold_page_around();
    diagnose_layout();

    // The verdict's summary with the causes counted, the causes, and the
    // model's lines under them; the verdict itself stays the last line.
    if (!diagnosis_result.summary.empty())
        std::printf("%s\n", diagnosis_result.summary.c_str());
    for (const std::string &cause : diagnosis_result.causes)
        std::printf("%s\n", cause.c_str());
    for (const std::string &problem : diagnosis_result.details)
        std::printf("%s\n", problem.c_str());
    for (const std::string &note : notes)
        std::printf("note: %s\n", note.c_str());
    for (const std::string &note : layout_result.notes)
        std::printf("note: %s\n", note.c_str());
    note_links_without_alt();
    for (const std::string &note : page_around.notes)
        std::printf("note: %s\n", note.c_str());
    std::printf("%s\n", layout_result.verdict.c_str());
    int status = layout_result.joins ? exit_check_joins : exit_check_tears;

    // Everything that can fail is done before the first file is written. The
    // rewrite is planned first: it leaves its own slices in slice_table, and
    // with -w the overlay draws the file written.
    std::string overlay, fixed;
    if (settings.fixed_file)
        fixed = plan_fixed_slice_file(settings.fixed_file, settings.slice_file,
                                      settings.input_picture);
    if (settings.overlay_file)
        overlay =
            make_overlay_text(settings.overlay_file, settings.input_picture, settings.fixed_file);
    refuse_unwritable(settings.overlay_file);
    refuse_unwritable(settings.fixed_file);
    if (settings.overlay_file)
        write_output_file(settings.overlay_file, overlay, exit_check_unusable);
    if (settings.fixed_file)
        status = write_fixed_slice_file(settings.fixed_file, fixed);
    // A slice file that joins up does not mend a header that tears the table.
    if (!page_around.joins)
        status = exit_check_tears;
    if (settings.render_engines)
        status = render_in_engines(settings);
    finish_output();
    return status;
}
