// SPDX-License-Identifier: MIT
// The slice table writer. The spacer row sets the column widths; every later
// row holds slices side by side. A new row begins whenever a slice's left edge
// is not strictly to the right of the previous slice's left edge.
//
// Links and file names go into the page exactly as the author wrote them: the
// link is the author's own HTML and may carry attributes of its own.
#include "slicepage/table_writer.h"

#include <cstdio>
#include <string>

#include "common/tables.h"
#include "picture/slice_writer.h"
#include "slicepage/slice_reader.h"
#include "slicepage/table_plan.h"

// Each spacer cell's width as planned; the comment gives one more than their sum.
static void write_spacer_row()
{
    std::int32_t total = 1;
    for (std::int32_t run : plan_spacer_row()) {
        std::printf("<TD><img src=\"spacer.gif\" width=\"%d\" height=\"1\"></td>", run);
        total += run;
    }
    std::printf("\n<!-- total width = %d -->\n", total);
}

// Lists every marked column, all max_picture_side of them, for the page author.
static void write_mark_list()
{
    std::fputs("\n<!-- ", stdout);
    for (int i = 0; i < max_picture_side; i++) {
        if (column_marks[i] != 0)
            std::printf("%d, ", i);
    }
    std::fputs(" -->\n", stdout);
}

const char table_row_break[] = "</tr>\n<TR>\n";
const char table_end[] = "\n<!-- total width = 0 -->\n</tr></table>";

std::string slice_cell_markup(int k, const std::string &file_name)
{
    const slice_record &record = slice_table.records[k];
    std::string cell =
        "<TD colspan=\"" + std::to_string(count_colspan(record.x1, record.x2)) + "\">";
    if (record.link[0] != '\0')
        cell += std::string("<a href=\"") + record.link + "\">";
    cell += "<img src=\"" + file_name + "\" border=\"0\" width=\"" +
            std::to_string(record.x2 - record.x1 + 1) + "\" height=\"" +
            std::to_string(record.y2 - record.y1 + 1) + "\">";
    if (record.link[0] != '\0')
        cell += "</a>";
    cell += "</td>\n";
    return cell;
}

std::string slice_file_name(const char *prefix, int k)
{
    return prefix + std::to_string(k + 1) + ".jpg";
}

void write_slice_table(const char *prefix, int quality)
{
    std::fputs("<TABLE border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><TR>\n", stdout);
    write_spacer_row();
    std::fputs("</tr>\n<TR>\n", stdout);
    write_mark_list();

    for (int k = 0; k < slice_table.count; k++) {
        const slice_record &record = slice_table.records[k];
        std::string file_name = slice_file_name(prefix, k);
        if (begins_table_row(k))
            std::fputs(table_row_break, stdout);
        std::string cell = slice_cell_markup(k, file_name);
        std::fwrite(cell.data(), 1, cell.size(), stdout);
        cut_slice(record.x1, record.y1, record.x2, record.y2);
        write_slice_jpeg(file_name.c_str(), quality);
    }
    std::fputs(table_end, stdout);
}

void write_slice_page(const char *slice_file, const char *prefix, int quality)
{
    read_slice_file(slice_file);
    write_slice_table(prefix, quality);
}
