// SPDX-License-Identifier: MIT
// mosaro-check: tells, before any slice is written, whether the page that
// mosaro would write for a picture and a slice-coordinate file joins up.
// It reads the file with mosaro's own reader and plans the table with the
// writer's own arithmetic, so what it models is what mosaro writes.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "check/check_options.h"
#include "check/diagnosis.h"
#include "check/layout_model.h"
#include "check/overlay.h"
#include "check/picture_header.h"
#include "check/rewrite.h"
#include "check/slice_file_scan.h"
#include "common/tables.h"
#include "slicepage/slice_reader.h"

// Whether two names lead to the same file (or are the same text, for a file
// that does not exist yet).
static bool same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    if (stat(a, &sa) == 0 && stat(b, &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return std::string(a) == b;
}

// A file that the run writes must not be one of its inputs.
static void refuse_overwriting(const char *output, const char *option, const check_settings &s)
{
    if (!output)
        return;
    for (const char *input : {s.input_picture, s.slice_file}) {
        if (same_file(output, input))
            fatal(exit_check_unusable, "mosaro-check: %s %s names an input file; it is never overwritten\n",
                  option, output);
    }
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
        same_file(settings.overlay_file, settings.fixed_file))
        fatal(exit_check_unusable, "mosaro-check: -o and -w name the same file\n");

    std::vector<std::string> notes = read_picture_header(settings.input_picture);
    read_slice_file(settings.slice_file);
    scan_slice_file(settings.slice_file);
    check_layout();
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
    std::printf("%s\n", layout_result.verdict.c_str());
    if (settings.overlay_file)
        write_overlay(settings.overlay_file, settings.input_picture);

    int status = layout_result.joins ? exit_check_joins : exit_check_tears;
    if (settings.fixed_file)
        status = write_fixed_slice_file(settings.fixed_file, settings.slice_file,
                                        settings.input_picture);
    finish_output();
    return status;
}
