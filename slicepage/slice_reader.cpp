// SPDX-License-Identifier: MIT
// The slice-coordinate file reader. A line holds X1 Y1 X2 Y2 separated by
// spaces (and only spaces) and then, after one more space, the link up to the
// next carriage return or line feed. Lines starting with '#' and lines shorter
// than 8 characters are skipped, but every line counts in the line numbers.
#include "slicepage/slice_reader.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "common/tables.h"
#include "slicepage/slice_comments.h"

slice_reading_settings slice_reading;

static const char *shown(const char *name)
{
    return slice_reading.shown_name ? slice_reading.shown_name : name;
}

[[noreturn]] static void refuse_slice_file(const char *name)
{
    fatal(exit_no_slice_file,
          "Error when trying to open the slice-coordinate file %s\nPlease check to see that "
          "the file name is correct, and that it is a text only file\n",
          shown(name));
}

// Messages about lines, counted so that a setting can stop them.
static std::int64_t line_messages;

[[gnu::format(printf, 1, 2)]] static void line_warning(const char *format, ...)
{
    if (slice_reading.max_line_messages == 0 || line_messages < slice_reading.max_line_messages) {
        std::va_list arguments;
        va_start(arguments, format);
        std::vfprintf(stderr, format, arguments);
        va_end(arguments);
    }
    line_messages++;
}

// The count of the messages that a limit kept back.
static void report_kept_back_messages()
{
    std::int64_t limit = slice_reading.max_line_messages;
    if (limit > 0 && line_messages > limit)
        warning("and %" PRId64 " more messages about lines of the slice-coordinate file\n",
                line_messages - limit);
}

// Reads one line of at most max_line_length characters, its line feed included,
// into line (zero-terminated) and returns its length, or 0 at the end of the file.
// The length counts NUL bytes too, though the fields end at the first of them.
static std::size_t read_line(std::FILE *file, char (&line)[1024])
{
    std::size_t length = 0;
    while (length < max_line_length) {
        int c = getc_unlocked(file);
        if (c == EOF)
            break;
        line[length++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    line[length] = '\0';
    return length;
}

// Splits the line as strtok with " " would: up to four fields, each ended by
// a zero written over the space after it. Returns the number of fields found,
// and in rest where the link begins (after the one space that ends the fourth).
static int split_fields(char *line, char *fields[4], char **rest)
{
    char *p = line;
    for (int k = 0; k < 4; k++) {
        while (*p == ' ')
            p++;
        if (*p == '\0')
            return k;
        fields[k] = p;
        while (*p != ' ' && *p != '\0')
            p++;
        if (*p == ' ')
            *p++ = '\0';
    }
    *rest = p;
    return 4;
}

// The link runs from rest, after any carriage returns and line feeds, to the
// next carriage return or line feed (strtok continued with "\n\r").
static void copy_link(const char *rest, char *link)
{
    rest += std::strspn(rest, "\r\n");
    std::size_t length = std::strcspn(rest, "\r\n");
    std::memcpy(link, rest, length);
    link[length] = '\0';
}

static std::int32_t take_x(std::int32_t v, const char *name, std::int64_t line_number)
{
    if (v > source_picture.width) {
        line_warning("Line %" PRId64 ": %s value of %d too large, reduced to %d\n", line_number,
                     name, v, source_picture.width);
        v = source_picture.width;
    }
    if (v < 0) {
        line_warning("Line %" PRId64 ": %s value of %d too small, value now 0.\n", line_number,
                     name, v);
        v = 0;
    }
    return v;
}

// Rows beyond the picture become height - 2, which is -1 and then 0 for a
// picture one pixel high.
static std::int32_t take_y(std::int32_t v, const char *name, std::int64_t line_number)
{
    if (v >= source_picture.height) {
        line_warning("Line %" PRId64 ": %s value of %d too large, reduced to %d\n", line_number,
                     name, v, source_picture.height - 2);
        v = source_picture.height - 2;
    }
    if (v < 0) {
        line_warning("Line %" PRId64 ": %s value of %d too small, value now 0.\n", line_number,
                     name, v);
        v = 0;
    }
    return v;
}

void read_slice_stream(std::FILE *file, const char *name, std::int64_t first_line_number)
{
    char line[1024];
    std::memset(column_marks, 0, sizeof column_marks);
    slice_table.count = 0;
    if (keep_slice_comments)
        start_slice_comments();

    line_messages = 0;
    std::int64_t bytes = 0, lines_without_slice = 0;

    // A stream may hold more lines than 32 bits can count; 64 bits cannot run out.
    for (std::int64_t line_number = first_line_number;; line_number++) {
        std::size_t length = read_line(file, line);
        if (length == 0)
            break;
        bytes += static_cast<std::int64_t>(length);
        if (slice_reading.max_bytes > 0 && bytes > slice_reading.max_bytes) {
            report_kept_back_messages();
            fatal(exit_no_slice_file,
                  "Error: the slice-coordinate file %s goes on past %" PRId64
                  " bytes: it is not read further\n",
                  shown(name), slice_reading.max_bytes);
        }
        bool skipped = line[0] == '#' || length < 8;
        char *fields[4];
        char *rest = nullptr;
        int found = skipped || slice_table.count == max_slices ? 0 : split_fields(line, fields, &rest);
        if ((skipped || found < 4) && slice_reading.max_lines_without_slice > 0 &&
            ++lines_without_slice > slice_reading.max_lines_without_slice) {
            report_kept_back_messages();
            fatal(exit_no_slice_file,
                  "Error: the slice-coordinate file %s has more than %" PRId64
                  " lines that hold no slice: it is not read further\n",
                  shown(name), slice_reading.max_lines_without_slice);
        }
        if (skipped) {
            if (keep_slice_comments && line[0] == '#')
                take_comment_line(line, line_number);
            continue;
        }
        if (slice_table.count == max_slices) {
            warning("Line %" PRId64 ": more than %d slices, the rest of the file is ignored\n",
                    line_number, max_slices);
            break;
        }
        if (found < 4) {
            line_warning("Line %" PRId64 ": fewer than four coordinates, line skipped\n",
                         line_number);
            continue;
        }
        slice_record &record = slice_table.records[slice_table.count];
        given_coordinates &given = slice_table.given[slice_table.count];
        given = {convert_decimal(fields[0]), convert_decimal(fields[1]), convert_decimal(fields[2]),
                 convert_decimal(fields[3])};
        record.x1 = take_x(given.x1, "X1", line_number);
        record.y1 = take_y(given.y1, "Y1", line_number);
        record.x2 = take_x(given.x2, "X2", line_number);
        record.y2 = take_y(given.y2, "Y2", line_number);
        copy_link(rest, record.link);
        slice_table.line_numbers[slice_table.count] = line_number;
        column_marks[record.x1] = record.y1 + 1;
        column_marks[record.x2] = record.y1 + 1;
        if (keep_slice_comments)
            attach_slice_comments(slice_table.count);
        slice_table.count++;
    }
    // A read error must not pass for the end of the file: the page would be
    // written from part of the slices.
    report_kept_back_messages();
    if (std::ferror(file))
        refuse_slice_file(name);
}

void read_slice_file(const char *slice_file)
{
    std::FILE *file = std::fopen(slice_file, "r");
    if (!file)
        refuse_slice_file(slice_file);
    read_slice_stream(file, slice_file);
    std::fclose(file);
}
