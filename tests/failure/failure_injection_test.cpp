// SPDX-License-Identifier: MIT
// Failure injection: hostile pictures and slice-coordinate files, and broken
// surroundings (full disk, missing or unwritable directories, directories where
// files belong, a read or a close that fails, injected by the preloaded
// fault_injection.c). One table of cases, each with its exact exit status,
// standard output, standard error and what must be on disk afterwards; then
// the bounds on memory that a hostile input must not break.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

#include "tests/support/harness.h"

namespace
{

// ---- The page as mosaro writes it --------------------------------------------

const std::string banner = "<!-- ----------------------------------------\n"
                           "\tCreated with the assistance of mosaro, v1.0.0 \n"
                           "\t------------------------------------------ -->\n"
                           "\n";
const std::string table_head = "<TABLE border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><TR>\n";
const std::string row_break = "</tr>\n<TR>\n";
const std::string table_end = "\n<!-- total width = 0 -->\n</tr></table>";

std::string spacer_row(const std::vector<int> &runs, int total)
{
    std::string text;
    for (int run : runs)
        text +=
            "<TD><img src=\"spacer.gif\" width=\"" + std::to_string(run) + "\" height=\"1\"></td>";
    return text + "\n<!-- total width = " + std::to_string(total) + " -->\n";
}

std::string mark_list(const std::vector<int> &columns)
{
    std::string text = "\n<!-- ";
    for (int column : columns)
        text += std::to_string(column) + ", ";
    return text + " -->\n";
}

std::string cell(int span, const std::string &link, const std::string &source, int width,
                 int height)
{
    std::string image = "<img src=\"" + source + "\" border=\"0\" width=\"" +
                        std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">";
    std::string head = "<TD colspan=\"" + std::to_string(span) + "\">";
    if (link.empty())
        return head + image + "</td>\n";
    return head + "<a href=\"" + link + "\">" + image + "</a></td>\n";
}

// Everything of a page before its first cell.
std::string page_start(const std::vector<int> &runs, int total, const std::vector<int> &marks)
{
    return banner + table_head + spacer_row(runs, total) + row_break + mark_list(marks);
}

// The page before the cell of a lone slice from column x1 to x2 (after the
// range rules) in a picture `width` wide: a spacer cell ends at x1 and at x2
// wherever that column's left neighbour is not marked too.
std::string one_slice_start(int width, int x1, int x2)
{
    std::vector<int> starts;
    for (int p : {x1, x2}) {
        bool neighbour_marked = p - 1 == x1 || p - 1 == x2;
        if (p >= 1 && p <= width && !neighbour_marked &&
            std::find(starts.begin(), starts.end(), p) == starts.end())
            starts.push_back(p);
    }
    std::sort(starts.begin(), starts.end());
    std::vector<int> runs;
    int previous = 0;
    for (int start : starts) {
        runs.push_back(start - previous);
        previous = start;
    }
    std::vector<int> marks = {x1};
    if (x2 != x1)
        marks.push_back(x2);
    std::sort(marks.begin(), marks.end());
    return page_start(runs, starts.empty() ? 1 : starts.back() + 1, marks);
}

// The base layout, for any picture at least 64 x 48: two slices side by side
// over one across the whole width.
const std::string base_slices = "0 0 31 23 a.html\n32 0 63 23\n0 24 63 47 b.html\n";

std::string base_cell(int k, const std::string &prefix)
{
    switch (k) {
    case 1:
        return cell(1, "a.html", prefix + "1.jpg", 32, 24);
    case 2:
        return cell(1, "", prefix + "2.jpg", 32, 24);
    default:
        return row_break + cell(2, "b.html", prefix + "3.jpg", 64, 24);
    }
}

// The base page through the cell of slice `cells`, and whole when cells is 4.
std::string base_page(int cells, const std::string &prefix = "pg")
{
    std::string page = page_start({31, 32}, 64, {0, 31, 32, 63});
    for (int k = 1; k <= std::min(cells, 3); k++)
        page += base_cell(k, prefix);
    return cells > 3 ? page + table_end : page;
}

// ---- Pictures -----------------------------------------------------------------

// Decodes a file as mosaro's loader does and collects libjpeg's messages as
// they would reach standard error.
struct oracle_error {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    std::string *messages;
};

void collect_message(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    *reinterpret_cast<oracle_error *>(cinfo->err)->messages += std::string(text) + "\n";
}

[[noreturn]] void stop_oracle(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<oracle_error *>(cinfo->err)->jump, 1);
}

bool oracle_into(std::FILE *file, std::vector<unsigned char> &pixels, int &width, int &height,
                 oracle_error &error)
{
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = stop_oracle;
    error.manager.output_message = collect_message;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE)
        cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    std::size_t stride = static_cast<std::size_t>(width) * cinfo.output_components;
    pixels.assign(stride * height, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &pixels[cinfo.output_scanline * stride];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

struct oracle_result {
    bool decoded = false;
    std::string messages;
    picture image;
};

oracle_result decode_as_loader(const std::string &path)
{
    oracle_result result;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return result;
    oracle_error error;
    error.messages = &result.messages;
    result.decoded =
        oracle_into(file, result.image.pixels, result.image.width, result.image.height, error);
    std::fclose(file);
    return result;
}

// An 8 x 8 file of two components of no colour space.
void write_two_components(const std::string &path)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    std::FILE *file = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = 8;
    cinfo.image_height = 8;
    cinfo.input_components = 2;
    cinfo.in_color_space = JCS_UNKNOWN;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_UNKNOWN);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(16, 100);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::fclose(file);
    jpeg_destroy_compress(&cinfo);
}

// Where each marker segment of a JPEG file begins, the entropy-coded data of a
// scan counted with its SOS segment.
std::vector<std::size_t> segment_starts(const std::string &bytes)
{
    std::vector<std::size_t> starts;
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF) {
        starts.push_back(at);
        unsigned char marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xD9)
            break;
        std::size_t length = (static_cast<unsigned char>(bytes[at + 2]) << 8) |
                             static_cast<unsigned char>(bytes[at + 3]);
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        while (at + 1 < bytes.size()) {
            unsigned char next = static_cast<unsigned char>(bytes[at + 1]);
            if (static_cast<unsigned char>(bytes[at]) == 0xFF && next != 0 &&
                !(next >= 0xD0 && next <= 0xD7))
                break;
            at++;
        }
    }
    return starts;
}

// A flat 4095 x 4095 grayscale progressive file whose last scan, a refinement
// of every AC coefficient that holds no data but end-of-band runs, is repeated
// until the file has `scans` scans: a few dozen bytes a scan, and each one makes
// the decoder visit every coefficient of the picture.
void write_tiny_scans(const std::string &path, int scans)
{
    picture flat;
    flat.width = 4095;
    flat.height = 4095;
    flat.components = 1;
    flat.pixels.assign(static_cast<std::size_t>(flat.width) * flat.height, 128);
    write_progressive_jpeg(path, flat, {{0, 0, 0, 0}, {1, 63, 0, 1}, {1, 63, 1, 0}});
    std::string bytes = read_file(path);

    // The last scan runs from the segment after the second scan's data to EOI.
    std::vector<std::size_t> starts = segment_starts(bytes);
    std::vector<std::size_t> scan_starts;
    for (std::size_t start : starts) {
        if (static_cast<unsigned char>(bytes[start + 1]) == 0xDA)
            scan_starts.push_back(start);
    }
    std::size_t end = bytes.size() - 2;
    std::size_t begin = *std::upper_bound(starts.begin(), starts.end(), scan_starts[1]);
    std::string last_scan = bytes.substr(begin, end - begin);
    std::string file = bytes.substr(0, end);
    for (int k = 3; k < scans; k++)
        file += last_scan;
    write_file(path, file + bytes.substr(end));
}

// The SOF segment's precision, height and width: offset of the precision byte.
std::size_t frame_header_at(const std::string &bytes)
{
    for (std::size_t start : segment_starts(bytes)) {
        unsigned char marker = static_cast<unsigned char>(bytes[start + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return start + 4;
    }
    return std::string::npos;
}

std::string with_frame(std::string bytes, int precision, int width, int height)
{
    std::size_t at = frame_header_at(bytes);
    bytes[at] = static_cast<char>(precision);
    bytes[at + 1] = static_cast<char>(height >> 8);
    bytes[at + 2] = static_cast<char>(height & 255);
    bytes[at + 3] = static_cast<char>(width >> 8);
    bytes[at + 4] = static_cast<char>(width & 255);
    return bytes;
}

// ---- What is on disk ----------------------------------------------------------

std::set<std::string> directory_entries(const std::string &directory)
{
    std::set<std::string> names;
    DIR *listing = opendir(directory.c_str());
    if (!listing)
        return names;
    while (dirent *entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.insert(entry->d_name);
    }
    closedir(listing);
    return names;
}

bool is_directory(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A slice file that must decode to the rectangle x1..x2, y1..y2 of the source
// picture (column `width` repeats the last column).
struct slice_file {
    std::string name;
    int x1, y1, x2, y2;
};

void expect_slice(const std::string &directory, const slice_file &slice, const picture &source)
{
    picture decoded;
    std::string error;
    ASSERT_TRUE(decode_jpeg(directory + "/" + slice.name, decoded, &error))
        << slice.name << ": " << error;
    ASSERT_EQ(decoded.width, slice.x2 - slice.x1 + 1) << slice.name;
    ASSERT_EQ(decoded.height, slice.y2 - slice.y1 + 1) << slice.name;
    ASSERT_EQ(decoded.components, 3) << slice.name;
    double sum = 0;
    for (int y = 0; y < decoded.height; y++) {
        for (int x = 0; x < decoded.width; x++) {
            int column = std::min(slice.x1 + x, source.width - 1);
            for (int c = 0; c < 3; c++) {
                int a = decoded.pixels[(static_cast<std::size_t>(y) * decoded.width + x) * 3 + c];
                int b =
                    source.pixels[(static_cast<std::size_t>(slice.y1 + y) * source.width + column) *
                                      3 +
                                  c];
                sum += double(a - b) * (a - b);
            }
        }
    }
    double count = 3.0 * decoded.width * decoded.height;
    EXPECT_LT(std::sqrt(sum / count), 12.0) << slice.name << " is not its rectangle";
}

// ---- The table ----------------------------------------------------------------

// A fault that fault_injection.c injects into the run: `call` ("read" or
// "close") of the stream that mosaro opens on `file` ("-" is standard output)
// fails with `error`, a read at the `at`-th read() of the file. With an empty
// call the stream still goes through the interposer but nothing fails. `log`
// is what the interposer must report: the streams it took over, the faults.
struct injected_fault {
    std::string file; // "": no interposer in the run
    std::string call;
    int at = 1;
    int error = EIO;
    std::string log;
};

struct failure_case {
    std::string name;
    // Writes the inputs into the run's directory; may return a reason to skip.
    std::function<std::string(const std::string &directory)> setup;
    std::vector<std::string> arguments;
    std::string stdout_path; // "" captures standard output and compares it
    int status;
    std::string out;
    std::string err;
    // Files the run must leave, beside the inputs, and what they must hold.
    std::vector<slice_file> slices;
    std::vector<std::string> empty_files;
    std::vector<std::string> directories; // inputs that must still be empty directories
    // A standard stream (1 or 2) that the run starts with closed; then it is
    // not compared, and the run's other stream goes where stdout_path says.
    int closed_stream = -1;
    // An address-space limit for the run, in bytes (0: none).
    rlim_t address_space = 0;
    injected_fault fault = {};
};

const std::vector<std::string> base_arguments = {"-i", "page.jpg",    "-p", "pg",
                                                 "-c", "page.slices", "-q", "95"};

std::vector<std::string> base_run(std::vector<std::string> more = {})
{
    std::vector<std::string> arguments = base_arguments;
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

std::vector<slice_file> base_slice_files(int count, const std::string &prefix = "pg")
{
    std::vector<slice_file> all = {{prefix + "1.jpg", 0, 0, 31, 23},
                                   {prefix + "2.jpg", 32, 0, 63, 23},
                                   {prefix + "3.jpg", 0, 24, 63, 47}};
    all.resize(static_cast<std::size_t>(count));
    return all;
}

void write_base_picture(const std::string &directory, int width = 96, int height = 64)
{
    write_jpeg(directory + "/page.jpg", make_block_picture(width, height), 92);
}

// Base picture and base slices, then whatever `more` adds.
std::function<std::string(const std::string &)>
base_setup(std::function<std::string(const std::string &)> more = nullptr)
{
    return [more](const std::string &directory) {
        write_base_picture(directory);
        write_file(directory + "/page.slices", base_slices);
        return more ? more(directory) : std::string();
    };
}

const std::string size_refusal =
    "Sorry, but mosaro has been compiled only to handle pictures up to 4096 x 4096 pixels\n";
const std::string slice_file_refusal =
    "Error when trying to open the slice-coordinate file page.slices\nPlease check to see "
    "that the file name is correct, and that it is a text only file\n";
const std::string few_fields = ": fewer than four coordinates, line skipped\n";

// A slice-coordinate file of only the line given, on a picture width x height.
failure_case boundary_case(const std::string &name, int width, int height, const std::string &line,
                           int x1, int y1, int x2, int y2, const std::string &err)
{
    failure_case c;
    c.name = name;
    c.setup = [width, height, line](const std::string &directory) {
        write_base_picture(directory, width, height);
        write_file(directory + "/page.slices", line + "\n");
        return std::string();
    };
    c.arguments = base_run();
    c.status = 0;
    int span = x2 > x1 ? 1 : 0;
    c.out = one_slice_start(width, x1, x2) + cell(span, "", "pg1.jpg", x2 - x1 + 1, y2 - y1 + 1) +
            table_end;
    c.err = err;
    c.slices = {{"pg1.jpg", x1, y1, x2, y2}};
    return c;
}

// A slice whose width or height comes out 0 or less: its cell is written and
// its file made, then libjpeg refuses the empty image and ends the run.
failure_case refused_slice_case(const std::string &name, const std::string &line, int x1, int y1,
                                int x2, int y2, const std::string &err)
{
    failure_case c = boundary_case(name, 96, 64, line, x1, y1, x2, y2, err);
    c.status = 1;
    c.out.resize(c.out.size() - table_end.size());
    c.slices.clear();
    c.empty_files = {"pg1.jpg"};
    return c;
}

std::vector<failure_case> slice_file_cases()
{
    std::vector<failure_case> cases;

    cases.push_back({"SliceFileIsADirectory",
                     [](const std::string &directory) {
                         write_base_picture(directory);
                         mkdir((directory + "/page.slices").c_str(), 0755);
                         return std::string();
                     },
                     base_run(),
                     "",
                     103,
                     banner,
                     slice_file_refusal,
                     {},
                     {},
                     {"page.slices"}});

    cases.push_back({"SliceFileEmpty",
                     [](const std::string &directory) {
                         write_base_picture(directory);
                         write_file(directory + "/page.slices", "");
                         return std::string();
                     },
                     base_run(),
                     "",
                     0,
                     page_start({}, 1, {}) + table_end,
                     "",
                     {},
                     {},
                     {}});

    // Bytes of every value but space and line feed, so that every piece of
    // 1022 bytes is one field at most, and one slice line after them.
    {
        std::string garbage;
        unsigned state = 12345;
        while (garbage.size() < 5000) {
            state = state * 1103515245u + 12345u;
            char byte = static_cast<char>(state >> 16);
            if (byte != ' ' && byte != '\n')
                garbage += byte;
        }
        std::string err;
        int line = 1;
        std::size_t length = garbage.size() + 1;
        for (std::size_t at = 0; at < length; at += 1022, line++) {
            std::size_t piece = std::min<std::size_t>(1022, length - at);
            if (garbage[at] != '#' && piece >= 8)
                err += "Line " + std::to_string(line) + few_fields;
        }
        cases.push_back(
            {"SliceFileBinaryGarbage",
             [garbage](const std::string &directory) {
                 write_base_picture(directory);
                 write_file(directory + "/page.slices", garbage + "\n0 0 31 23 a.html\n");
                 return std::string();
             },
             base_run(),
             "",
             0,
             page_start({31}, 32, {0, 31}) + cell(1, "a.html", "pg1.jpg", 32, 24) + table_end,
             err,
             {{"pg1.jpg", 0, 0, 31, 23}},
             {},
             {}});
    }

    cases.push_back({"SliceFileHoldsNulBytes",
                     [](const std::string &directory) {
                         write_base_picture(directory);
                         const char text[] =
                             "0 0 31 23 li\0nk.html\n1 2 3\0 4 5 6\n\0 0 0 9 9 xx\n#\0\n";
                         write_file(directory + "/page.slices", std::string(text, sizeof text - 1));
                         return std::string();
                     },
                     base_run(),
                     "",
                     0,
                     page_start({31}, 32, {0, 31}) + cell(1, "li", "pg1.jpg", 32, 24) + table_end,
                     "Line 2" + few_fields + "Line 3" + few_fields,
                     {{"pg1.jpg", 0, 0, 31, 23}},
                     {},
                     {}});

    // One physical line of a megabyte: the first 1022 bytes are a slice with a
    // link of 1012 characters, every later piece is one field.
    {
        const std::size_t run = std::size_t{1} << 20;
        std::string err;
        std::size_t rest = run - 1012 + 1;
        int line = 2;
        for (std::size_t at = 0; at < rest; at += 1022, line++) {
            if (std::min<std::size_t>(1022, rest - at) >= 8)
                err += "Line " + std::to_string(line) + few_fields;
        }
        cases.push_back({"SliceFileOneLineOfAMegabyte",
                         [run](const std::string &directory) {
                             write_base_picture(directory);
                             write_file(directory + "/page.slices",
                                        "0 0 31 23 " + std::string(run, 'a') + "\n");
                             return std::string();
                         },
                         base_run(),
                         "",
                         0,
                         page_start({31}, 32, {0, 31}) +
                             cell(1, std::string(1012, 'a'), "pg1.jpg", 32, 24) + table_end,
                         err,
                         {{"pg1.jpg", 0, 0, 31, 23}},
                         {},
                         {}});
    }

    cases.push_back({"SliceFileAMillionLines",
                     [](const std::string &directory) {
                         write_base_picture(directory, 64, 48);
                         std::string text;
                         text.reserve(10000010);
                         for (int k = 1; k < 1000000; k++)
                             text += "# slice\n";
                         write_file(directory + "/page.slices", text + "5 5 100 5\n");
                         return std::string();
                     },
                     base_run(),
                     "",
                     0,
                     page_start({5, 59}, 65, {5, 64}) + cell(1, "", "pg1.jpg", 60, 1) + table_end,
                     "Line 1000000: X2 value of 100 too large, reduced to 64\n",
                     {{"pg1.jpg", 5, 5, 64, 5}},
                     {},
                     {}});

    // 1000 one-pixel slices at the top left corner fill the table, each in a
    // row of its own; slice line 1001 is the first left out.
    for (int lines : {1000, 1001}) {
        std::string page = page_start({}, 1, {0});
        std::vector<slice_file> slices;
        for (int k = 1; k <= 1000; k++) {
            std::string name = "pg" + std::to_string(k) + ".jpg";
            page += (k > 1 ? row_break : "") + cell(0, "", name, 1, 1);
            slices.push_back({name, 0, 0, 0, 0});
        }
        cases.push_back(
            {lines == 1000 ? "ExactlyAThousandSlices" : "MoreThanAThousandSlices",
             [lines](const std::string &directory) {
                 write_base_picture(directory);
                 std::string text;
                 for (int k = 0; k < lines; k++)
                     text += "0 0 0 0\n";
                 write_file(directory + "/page.slices", text + "# the end\n\n");
                 return std::string();
             },
             base_run(),
             "",
             0,
             page + table_end,
             lines == 1000 ? ""
                           : "Line 1001: more than 1000 slices, the rest of the file is ignored\n",
             slices,
             {},
             {}});
    }
    return cases;
}

std::vector<failure_case> range_cases()
{
    std::vector<failure_case> cases;
    // A picture of 40 x 30: x may be 0..40 and y 0..29.
    cases.push_back(boundary_case("RangeWholePicture", 40, 30, "0 0 39 29", 0, 0, 39, 29, ""));
    cases.push_back(
        boundary_case("RangeColumnWidthAccepted", 40, 30, "30 0 40 29", 30, 0, 40, 29, ""));
    cases.push_back(boundary_case("RangeOnlyColumnWidth", 40, 30, "40 3 40 3", 40, 3, 40, 3, ""));
    cases.push_back(boundary_case("RangeXOnePastWidth", 40, 30, "41 0 41 0", 40, 0, 40, 0,
                                  "Line 1: X1 value of 41 too large, reduced to 40\n"
                                  "Line 1: X2 value of 41 too large, reduced to 40\n"));
    cases.push_back(boundary_case("RangeXMinusOne", 40, 30, "-1 0 5 0", 0, 0, 5, 0,
                                  "Line 1: X1 value of -1 too small, value now 0.\n"));
    cases.push_back(boundary_case("RangeYLastRow", 40, 30, "0 29 5 29", 0, 29, 5, 29, ""));
    cases.push_back(boundary_case("RangeYHeight", 40, 30, "0 30 5 30", 0, 28, 5, 28,
                                  "Line 1: Y1 value of 30 too large, reduced to 28\n"
                                  "Line 1: Y2 value of 30 too large, reduced to 28\n"));
    cases.push_back(boundary_case("RangeYMinusOne", 40, 30, "0 -1 5 -1", 0, 0, 5, 0,
                                  "Line 1: Y1 value of -1 too small, value now 0.\n"
                                  "Line 1: Y2 value of -1 too small, value now 0.\n"));
    cases.push_back(boundary_case("RangeThirtyTwoBitLimits", 40, 30,
                                  "-2147483648 -2147483648 2147483647 2147483647", 0, 0, 40, 28,
                                  "Line 1: X1 value of -2147483648 too small, value now 0.\n"
                                  "Line 1: Y1 value of -2147483648 too small, value now 0.\n"
                                  "Line 1: X2 value of 2147483647 too large, reduced to 40\n"
                                  "Line 1: Y2 value of 2147483647 too large, reduced to 28\n"));
    cases.push_back(boundary_case("RangeBeyondThirtyTwoBits", 40, 30,
                                  "-99999999999 0 99999999999 99999999999999999999", 0, 0, 40, 28,
                                  "Line 1: X1 value of -2147483648 too small, value now 0.\n"
                                  "Line 1: X2 value of 2147483647 too large, reduced to 40\n"
                                  "Line 1: Y2 value of 2147483647 too large, reduced to 28\n"));
    cases.push_back(boundary_case("RangeOnePixelHigh", 40, 1, "0 1 39 0", 0, 0, 39, 0,
                                  "Line 1: Y1 value of 1 too large, reduced to -1\n"
                                  "Line 1: Y1 value of -1 too small, value now 0.\n"));
    cases.push_back(boundary_case("RangeOnePixelPicture", 1, 1, "0 0 1 0", 0, 0, 1, 0, ""));
    cases.push_back(boundary_case("RangeLargestPicture", 4095, 4095, "4094 4094 4095 4094", 4094,
                                  4094, 4095, 4094, ""));

    // Slices that come out empty or reversed are written as cells and files,
    // and then refused by libjpeg with its standard failure status.
    cases.push_back(refused_slice_case("RangeZeroWide", "5 0 4 9", 5, 0, 4, 9,
                                       "Empty JPEG image (DNL not supported)\n"));
    cases.push_back(refused_slice_case("RangeZeroHigh", "0 5 9 4", 0, 5, 9, 4,
                                       "Empty JPEG image (DNL not supported)\n"));
    cases.push_back(refused_slice_case("RangeReversed", "9 0 0 9", 9, 0, 0, 9,
                                       "Maximum supported image dimension is 65500 pixels\n"));
    return cases;
}

// Makes directory/locked a directory in which nobody can make a file: a
// read-only file system mounted there, in a mount namespace of this test
// process's own (which its runs of mosaro share), or else one without write
// permission. Returns why the case is skipped when neither holds (root writes
// in any directory, and some machines allow no mount namespace).
std::string make_read_only_directory(const std::string &directory)
{
    std::string locked = directory + "/locked";
    mkdir(locked.c_str(), 0755);
    if (unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("mosaro-read-only", locked.c_str(), "tmpfs", MS_RDONLY, nullptr) == 0)
        return "";
    chmod(locked.c_str(), 0555);
    std::string probe = locked + "/probe";
    if (std::FILE *file = std::fopen(probe.c_str(), "w")) {
        std::fclose(file);
        unlink(probe.c_str());
        return "this user writes into a read-only directory and may not mount a read-only "
               "file system; see ThirdSliceFileIsADirectory";
    }
    return "";
}

// Slices 8 x 8, then one whose right edge lies left of its left edge.
const std::string refused_second_slice = "0 0 7 7\n5 0 4 4\n";
const std::string refused_second_page = page_start({4, 3}, 8, {0, 4, 5, 7}) +
                                        cell(2, "", "pg1.jpg", 8, 8) + cell(0, "", "pg2.jpg", 0, 5);

failure_case closed_stream_case(const std::string &name, int closed, const std::string &slices,
                                int status, const std::string &out, const std::string &err,
                                std::vector<slice_file> made, std::vector<std::string> empty)
{
    failure_case c;
    c.name = name;
    c.setup = [slices](const std::string &directory) {
        write_base_picture(directory);
        write_file(directory + "/page.slices", slices);
        return std::string();
    };
    c.arguments = base_run();
    c.status = status;
    c.out = out;
    c.err = err;
    c.slices = std::move(made);
    c.empty_files = std::move(empty);
    c.closed_stream = closed;
    return c;
}

std::vector<failure_case> surrounding_cases()
{
    std::vector<failure_case> cases;
    const std::string write_error = "Error: could not write to standard output\n";

    // Standard output on a full disk: every slice is still made, and the run
    // does not pass for a success.
    cases.push_back({"StandardOutputFull",
                     base_setup(),
                     base_run(),
                     "/dev/full",
                     1,
                     "",
                     write_error,
                     base_slice_files(3),
                     {},
                     {}});
    {
        std::vector<slice_file> slices;
        for (int k = 1; k <= 300; k++)
            slices.push_back({"pg" + std::to_string(k) + ".jpg", 0, 0, 7, 7});
        cases.push_back({"StandardOutputFullOnALongPage",
                         [](const std::string &directory) {
                             write_base_picture(directory);
                             std::string text;
                             for (int k = 0; k < 300; k++)
                                 text += "0 0 7 7\n";
                             write_file(directory + "/page.slices", text);
                             return std::string();
                         },
                         base_run(),
                         "/dev/full",
                         1,
                         "",
                         write_error,
                         slices,
                         {},
                         {}});
    }

    // A closed standard stream takes no file's place: the page and the
    // messages never land in a slice file.
    cases.push_back(closed_stream_case("StandardOutputClosed", 1, base_slices, 1, "", write_error,
                                       base_slice_files(3), {}));
    cases.push_back(closed_stream_case(
        "StandardOutputClosedWhenASliceIsRefused", 1, refused_second_slice, 1, "",
        "Empty JPEG image (DNL not supported)\n", {{"pg1.jpg", 0, 0, 7, 7}}, {"pg2.jpg"}));
    cases.push_back(closed_stream_case("StandardErrorClosedWhenASliceIsRefused", 2,
                                       refused_second_slice, 1, refused_second_page, "",
                                       {{"pg1.jpg", 0, 0, 7, 7}}, {"pg2.jpg"}));

    {
        // More than a file name may hold on any file system of this system.
        std::string prefix(300, 'n');
        failure_case c;
        c.name = "SliceFileNameTooLong";
        c.setup = base_setup();
        c.arguments = {"-i", "page.jpg", "-p", prefix, "-c", "page.slices", "-q", "95"};
        c.status = 102;
        c.out = base_page(1, prefix);
        c.err = "can't open " + prefix + "1.jpg\n";
        cases.push_back(c);
    }
    cases.push_back({"SliceDirectoryMissing",
                     base_setup(),
                     {"-i", "page.jpg", "-p", "missing/pg", "-c", "page.slices", "-q", "95"},
                     "",
                     102,
                     base_page(1, "missing/pg"),
                     "can't open missing/pg1.jpg\n",
                     {},
                     {},
                     {}});

    cases.push_back({"SliceDirectoryReadOnly",
                     base_setup(make_read_only_directory),
                     {"-i", "page.jpg", "-p", "locked/pg", "-c", "page.slices", "-q", "95"},
                     "",
                     102,
                     base_page(1, "locked/pg"),
                     "can't open locked/pg1.jpg\n",
                     {},
                     {},
                     {"locked"}});

    // The third slice file cannot be made, whoever runs the program: the two
    // before it stay whole.
    cases.push_back({"ThirdSliceFileIsADirectory",
                     base_setup([](const std::string &directory) {
                         mkdir((directory + "/pg3.jpg").c_str(), 0755);
                         return std::string();
                     }),
                     base_run(),
                     "",
                     102,
                     base_page(3),
                     "can't open pg3.jpg\n",
                     base_slice_files(2),
                     {},
                     {"pg3.jpg"}});

    // The second slice file lands on a full disk: libjpeg reports the failed
    // write and ends the run with its standard failure status.
    cases.push_back({"SecondSliceFileOnAFullDisk",
                     base_setup([](const std::string &directory) {
                         return symlink("/dev/full", (directory + "/pg2.jpg").c_str()) == 0
                                    ? std::string()
                                    : std::string("no symbolic link to /dev/full here");
                     }),
                     base_run(),
                     "",
                     1,
                     base_page(2),
                     "Output file write error --- out of disk space?\n",
                     base_slice_files(1),
                     {},
                     {}});

    cases.push_back({"HeaderIsADirectory",
                     base_setup([](const std::string &directory) {
                         mkdir((directory + "/header").c_str(), 0755);
                         return std::string();
                     }),
                     base_run({"-h", "header"}),
                     "",
                     0,
                     base_page(4),
                     "Error: could not read file header\n",
                     base_slice_files(3),
                     {},
                     {"header"}});
    cases.push_back({"FooterIsADirectory",
                     base_setup([](const std::string &directory) {
                         mkdir((directory + "/footer").c_str(), 0755);
                         return std::string();
                     }),
                     base_run({"-f", "footer"}),
                     "",
                     0,
                     base_page(4),
                     "Error: could not read file footer\n",
                     base_slice_files(3),
                     {},
                     {"footer"}});
    // Opens, for anyone, but every read fails.
    cases.push_back({"HeaderUnreadable",
                     base_setup(),
                     base_run({"-h", "/proc/self/mem"}),
                     "",
                     0,
                     base_page(4),
                     "Error: could not read file /proc/self/mem\n",
                     base_slice_files(3),
                     {},
                     {}});
    cases.push_back({"FooterWithoutReadPermission",
                     base_setup([](const std::string &directory) {
                         std::string footer = directory + "/footer";
                         write_file(footer, "</body>\n");
                         chmod(footer.c_str(), 0);
                         if (std::FILE *file = std::fopen(footer.c_str(), "r")) {
                             std::fclose(file);
                             return std::string("this user reads a file without read "
                                                "permission (root does); see HeaderUnreadable");
                         }
                         return std::string();
                     }),
                     base_run({"-f", "footer"}),
                     "",
                     0,
                     base_page(4),
                     "Error: could not open file footer\n",
                     base_slice_files(3),
                     {},
                     {}});
    return cases;
}

// A picture of grey noise, some 90 kB of JPEG: the loader's stream takes it in
// two reads of at most 64 KiB, the first of which holds the header.
std::string write_two_read_picture(const std::string &directory)
{
    picture noise;
    noise.width = 320;
    noise.height = 240;
    noise.pixels.resize(static_cast<std::size_t>(noise.width) * noise.height * 3);
    unsigned state = 2024;
    for (std::size_t at = 0; at < noise.pixels.size(); at += 3) {
        state = state * 1103515245u + 12345u;
        noise.pixels[at] = noise.pixels[at + 1] = noise.pixels[at + 2] =
            static_cast<std::uint8_t>(state >> 24);
    }
    write_jpeg(directory + "/page.jpg", noise, 92);
    std::size_t size = read_file(directory + "/page.jpg").size();
    if (size <= 64 * 1024 || size > 128 * 1024)
        return "the noise picture came out " + std::to_string(size) +
               " bytes, not two reads of 64 KiB";
    write_file(directory + "/page.slices", base_slices);
    return "";
}

failure_case injected_fault_case(const std::string &name, injected_fault fault, int status,
                                 const std::string &out, const std::string &err,
                                 std::vector<slice_file> made)
{
    failure_case c;
    c.name = name;
    c.setup = fault.file == "page.jpg" ? write_two_read_picture : base_setup();
    c.arguments = base_run();
    c.status = status;
    c.out = out;
    c.err = err;
    c.slices = std::move(made);
    c.fault = std::move(fault);
    return c;
}

// A read or a close that fails, injected into the run; each comes with the
// same run through the interposer with nothing injected, which must succeed.
std::vector<failure_case> injected_fault_cases()
{
    std::vector<failure_case> cases;
    const std::string unreadable = "Error: could not read file page.jpg\n";
    // A read error is no end of the file: no "Premature end" warning and no
    // grey rows, but status 101 before anything is written.
    cases.push_back(injected_fault_case(
        "PictureReadFailsAtTheHeader",
        {"page.jpg", "read", 1, EIO, "open page.jpg\nread 1 of page.jpg fails\n"}, 101, "",
        unreadable, {}));
    cases.push_back(injected_fault_case(
        "PictureReadFailsPartWay",
        {"page.jpg", "read", 2, EIO, "open page.jpg\nread 2 of page.jpg fails\n"}, 101, "",
        unreadable, {}));
    cases.push_back(injected_fault_case("PictureReadThroughTheInterposerWithoutFault",
                                        {"page.jpg", "", 1, EIO, "open page.jpg\n"}, 0,
                                        base_page(4), "", base_slice_files(3)));

    // The close reports the failure after every byte went out, so the file is
    // on disk whole; the run ends with it.
    cases.push_back(injected_fault_case(
        "FirstSliceFileCloseFailsOverQuota",
        {"pg1.jpg", "close", 1, EDQUOT, "open pg1.jpg\nclose of pg1.jpg fails\n"}, 1, base_page(1),
        "Error: could not write file pg1.jpg\n", base_slice_files(1)));
    cases.push_back(injected_fault_case(
        "SecondSliceFileCloseFails",
        {"pg2.jpg", "close", 1, EIO, "open pg2.jpg\nclose of pg2.jpg fails\n"}, 1, base_page(2),
        "Error: could not write file pg2.jpg\n", base_slice_files(2)));
    cases.push_back(injected_fault_case("SliceFileClosedThroughTheInterposerWithoutFault",
                                        {"pg2.jpg", "", 1, EIO, "open pg2.jpg\n"}, 0, base_page(4),
                                        "", base_slice_files(3)));

    // Standard output is closed at the end of the run, and the close checked.
    cases.push_back(injected_fault_case(
        "StandardOutputCloseFails", {"-", "close", 1, ENOSPC, "close of standard output fails\n"},
        1, base_page(4), "Error: could not write to standard output\n", base_slice_files(3)));
    cases.push_back(injected_fault_case("StandardOutputClosedThroughTheInterposerWithoutFault",
                                        {"-", "", 1, EIO, "close standard output\n"}, 0,
                                        base_page(4), "", base_slice_files(3)));
    return cases;
}

// Pictures that cannot be decoded or are too large leave standard output
// empty and make no slice file; the slice-coordinate file is not even opened.
failure_case refused_picture_case(const std::string &name,
                                  std::function<void(const std::string &)> write_picture,
                                  int status, const std::string &err)
{
    return {name,
            [write_picture](const std::string &directory) {
                write_picture(directory + "/page.jpg");
                return std::string();
            },
            base_run(),
            "",
            status,
            "",
            err,
            {},
            {},
            {}};
}

std::vector<failure_case> picture_cases()
{
    std::vector<failure_case> cases;
    cases.push_back(refused_picture_case(
        "PictureEmpty", [](const std::string &path) { write_file(path, ""); }, 200,
        "Empty input file\n"));
    // Memory runs out for the source rows of a picture of 4095 x 4095 (50 MB
    // in an address space of 24 MB). AddressSanitizer needs terabytes of
    // address space, so there the case cannot run.
    {
        failure_case c = refused_picture_case(
            "MemoryRunsOutForTheSourceRows",
            [](const std::string &path) { write_jpeg(path, make_block_picture(4095, 4095, 512)); },
            1, "Error: out of memory\n");
        c.address_space = rlim_t{24} << 20;
        cases.push_back(c);
    }
    // A directory opens as a file, but its first read fails.
    cases.push_back(refused_picture_case(
        "PictureIsADirectory", [](const std::string &path) { mkdir(path.c_str(), 0755); }, 101,
        "Error: could not read file page.jpg\n"));
    // Two components are neither gray nor colour: refused, not read past the rows.
    cases.push_back(refused_picture_case(
        "PictureOfTwoComponents", [](const std::string &path) { write_two_components(path); }, 200,
        "Error: page.jpg has 2 colour components, which mosaro cannot show\n"));
    cases.push_back(refused_picture_case(
        "PictureTwelveBit",
        [](const std::string &path) {
            write_jpeg(path, make_block_picture(16, 16));
            write_file(path, with_frame(read_file(path), 12, 16, 16));
        },
        200, "Unsupported JPEG data precision 12\n"));
    cases.push_back(refused_picture_case(
        "PictureFourThousandNinetySixWide",
        [](const std::string &path) { write_jpeg(path, make_block_picture(4096, 8)); }, 1,
        size_refusal));
    cases.push_back(refused_picture_case(
        "PictureFourThousandNinetySixHigh",
        [](const std::string &path) { write_jpeg(path, make_block_picture(8, 4096)); }, 1,
        size_refusal));
    cases.push_back(refused_picture_case(
        "PictureStatesAHugeSizeWithNoData",
        [](const std::string &path) {
            write_jpeg(path, make_block_picture(16, 16));
            write_file(path, with_frame(read_file(path), 8, 65500, 65500));
        },
        1, size_refusal));
    cases.push_back(refused_picture_case(
        "PictureOfMoreScansThanTheBound",
        [](const std::string &path) { write_many_scans(path, 16, 16, 101); }, 200,
        "Error: page.jpg has more than 100 scans, it is not decoded\n"));
    cases.push_back(refused_picture_case(
        "PictureOfSixHundredNinetyFourScans",
        [](const std::string &path) { write_many_scans(path, 16, 16, 694); }, 200,
        "Error: page.jpg has more than 100 scans, it is not decoded\n"));
    // The file that the bound is for: 60 kB whose 500 scans each visit all
    // 16 million coefficients, seconds of decoding each hundred.
    cases.push_back(refused_picture_case(
        "PictureOfTinyScansOverAHugeArea",
        [](const std::string &path) { write_tiny_scans(path, 500); }, 200,
        "Inconsistent progression sequence for component 0 coefficient 1\n"
        "Error: page.jpg has more than 100 scans, it is not decoded\n"));

    // A file of exactly as many scans as the bound allows decodes.
    {
        failure_case c;
        c.name = "PictureOfExactlyTheBoundOfScans";
        c.setup = [](const std::string &directory) {
            write_many_scans(directory + "/page.jpg", 64, 64, 100);
            write_file(directory + "/page.slices", base_slices);
            return std::string();
        };
        c.arguments = base_run();
        c.status = 0;
        c.out = base_page(4);
        c.slices = base_slice_files(3);
        cases.push_back(c);
    }
    return cases;
}

// A real file, whole or cut short: what libjpeg makes of it decides the
// outcome, and a picture that decodes gives the base page and its slices.
failure_case real_picture_case(const std::string &name, const std::string &bytes)
{
    failure_case c;
    c.name = name;
    c.setup = [bytes](const std::string &directory) {
        write_file(directory + "/page.jpg", bytes);
        write_file(directory + "/page.slices", base_slices);
        return std::string();
    };
    c.arguments = base_run();
    c.status = -1; // decided by decoding the file, see expected_by_decoding
    return c;
}

std::vector<failure_case> truncation_cases()
{
    std::vector<std::pair<std::string, std::string>> sources;
    std::string scratch = make_temp_dir();
    write_jpeg(scratch + "/baseline.jpg", make_block_picture(96, 64), 92);
    write_jpeg(scratch + "/progressive.jpg", make_block_picture(96, 64), 92, true);
    sources.push_back({"Baseline", read_file(scratch + "/baseline.jpg")});
    sources.push_back({"Progressive", read_file(scratch + "/progressive.jpg")});
    unlink((scratch + "/baseline.jpg").c_str());
    unlink((scratch + "/progressive.jpg").c_str());
    rmdir(scratch.c_str());
    std::string corpus = corpus_dir();
    if (!corpus.empty()) {
        for (const char *file :
             {"flower.jpg", "app13-multiple.jpg", "testimgari.jpg", "hopper_gray.jpg"})
            sources.push_back({std::string("Real_") + file, read_file(corpus + "/" + file)});
    }

    std::vector<failure_case> cases;
    for (const auto &[label, bytes] : sources) {
        if (bytes.empty())
            continue;
        std::size_t step = std::max<std::size_t>(300, bytes.size() / 40);
        for (std::size_t cut = 0; cut < bytes.size(); cut += step)
            cases.push_back(real_picture_case("Truncated" + label + "At" + std::to_string(cut),
                                              bytes.substr(0, cut)));
    }
    // Every real progressive file decodes under the bound on scans.
    if (!corpus.empty()) {
        for (const char *file : {"app13-multiple.jpg", "icc_profile_big.jpg", "truncated_jpeg.jpg"})
            cases.push_back(real_picture_case(std::string("RealProgressive_") + file,
                                              read_file(corpus + "/" + file)));
        cases.push_back(real_picture_case("RealTwelveBit", read_file(corpus + "/monkey12.jpg")));
    }
    for (failure_case &c : cases) {
        for (char &ch : c.name) {
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        }
    }
    return cases;
}

std::vector<failure_case> all_cases()
{
    std::vector<failure_case> cases;
    for (auto make : {surrounding_cases, injected_fault_cases, slice_file_cases, range_cases,
                      picture_cases, truncation_cases}) {
        for (failure_case &c : make())
            cases.push_back(std::move(c));
    }
    return cases;
}

// The environment of a run into which fault is injected: this one, with the
// interposer preloaded and its settings. AddressSanitizer is told that its
// runtime need not be the first library: the interposer comes before it.
std::vector<std::string> fault_environment(const injected_fault &fault, const std::string &log)
{
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; entry++) {
        std::string variable = *entry;
        if (variable.rfind("LD_PRELOAD=", 0) != 0 && variable.rfind("ASAN_OPTIONS=", 0) != 0 &&
            variable.rfind("MOSARO_FAULT_", 0) != 0)
            environment.push_back(variable);
    }
    const char *asan = std::getenv("ASAN_OPTIONS");
    environment.push_back("ASAN_OPTIONS=" + std::string(asan && asan[0] ? asan : "") +
                          (asan && asan[0] ? ":" : "") + "verify_asan_link_order=0");
    environment.push_back("LD_PRELOAD=" MOSARO_FAULT_INJECTION);
    environment.push_back("MOSARO_FAULT_FILE=" + fault.file);
    environment.push_back("MOSARO_FAULT_CALL=" + fault.call);
    environment.push_back("MOSARO_FAULT_AT=" + std::to_string(fault.at));
    environment.push_back("MOSARO_FAULT_ERRNO=" + std::to_string(fault.error));
    environment.push_back("MOSARO_FAULT_LOG=" + log);
    return environment;
}

// Runs mosaro as run_mosaro does, but with standard output (1) or standard
// error (2) closed before it starts (closed -1: neither), within an address
// space of at most address_space bytes (0: no limit), and with fault injected
// (its interposer's log going to fault_log).
run_result run_constrained(const std::string &directory, const std::vector<std::string> &arguments,
                           int closed, rlim_t address_space, const injected_fault &fault = {},
                           const std::string &fault_log = "")
{
    std::string out_path = directory + "/.stdout";
    std::string err_path = directory + "/.stderr";
    std::string binary = mosaro_binary();
    std::vector<char *> argv = {binary.data()};
    std::vector<std::string> copies = arguments;
    for (std::string &argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    std::vector<char *> environment;
    if (!fault.file.empty()) {
        variables = fault_environment(fault, fault_log);
        for (std::string &variable : variables)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
    }
    pid_t child = fork();
    if (child == 0) {
        if (chdir(directory.c_str()) != 0)
            _exit(125);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0)
            _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        if (closed >= 0)
            close(closed);
        rlimit limit = {address_space, address_space};
        if (address_space && setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(124);
        if (environment.empty())
            execv(binary.c_str(), argv.data());
        else
            execve(binary.c_str(), argv.data(), environment.data());
        _exit(127);
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    run_result result;
    result.signalled = WIFSIGNALED(wait_status);
    result.status = result.signalled ? 128 + WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
}

void PrintTo(const failure_case &c, std::ostream *out)
{
    *out << c.name;
}

class FailureInjection : public ::testing::TestWithParam<failure_case>
{
};

// For a real picture the outcome is what libjpeg makes of the file: decoded
// (with its warnings) or refused with status 200 (with its message).
void expected_by_decoding(failure_case &c, const std::string &directory, picture &source)
{
    oracle_result oracle = decode_as_loader(directory + "/page.jpg");
    c.err = oracle.messages;
    if (!oracle.decoded) {
        c.status = 200;
        return;
    }
    c.status = 0;
    c.out = base_page(4);
    c.slices = base_slice_files(3);
    source = oracle.image;
}

TEST_P(FailureInjection, EndsAsItMust)
{
    failure_case c = GetParam();
    std::string directory = make_temp_dir();
#if defined(__SANITIZE_ADDRESS__)
    if (c.address_space)
        GTEST_SKIP() << "the sanitizers need more address space than this case leaves";
#endif
    std::string skip = c.setup(directory);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::set<std::string> inputs = directory_entries(directory);
    picture source;
    if (c.status < 0)
        expected_by_decoding(c, directory, source);
    else if (!c.slices.empty())
        source = decode_as_loader(directory + "/page.jpg").image;

    // The interposer's log lies beside the run's directory, not in it.
    std::string fault_log = directory + ".faults";
    run_result result = c.closed_stream < 0 && !c.address_space && c.fault.file.empty()
                            ? run_mosaro(directory, c.arguments, c.stdout_path)
                            : run_constrained(directory, c.arguments, c.closed_stream,
                                              c.address_space, c.fault, fault_log);
    if (!c.fault.file.empty()) {
        EXPECT_EQ(read_file(fault_log), c.fault.log) << "what the interposer did";
        unlink(fault_log.c_str());
    }
    ASSERT_FALSE(result.signalled) << result.err;
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.stdout_path.empty() && c.closed_stream != 1) {
        EXPECT_EQ(result.out, c.out);
    }
    if (c.closed_stream != 2) {
        EXPECT_EQ(result.err, c.err);
    }

    // On disk: the inputs, untouched directories, and exactly the slice files named.
    std::set<std::string> expected = inputs;
    for (const slice_file &slice : c.slices)
        expected.insert(slice.name);
    for (const std::string &name : c.empty_files)
        expected.insert(name);
    EXPECT_EQ(directory_entries(directory), expected);
    for (const std::string &name : c.directories) {
        EXPECT_TRUE(is_directory(directory + "/" + name)) << name;
        EXPECT_TRUE(directory_entries(directory + "/" + name).empty()) << name;
    }
    for (const std::string &name : c.empty_files)
        EXPECT_EQ(read_file(directory + "/" + name), "") << name;
    for (const slice_file &slice : c.slices)
        expect_slice(directory, slice, source);
}

INSTANTIATE_TEST_SUITE_P(Table, FailureInjection, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<failure_case> &info) {
                             return info.param.name;
                         });

// ---- Memory bounded by the input ----------------------------------------------

// The largest resident size of one run of mosaro, in kB: the run happens in a
// child of a child, so that the figure is that run's alone.
long peak_memory_of_run(const std::string &directory, const std::vector<std::string> &arguments,
                        int &status)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return -1;
    pid_t helper = fork();
    if (helper == 0) {
        close(pipe_ends[0]);
        run_result result = run_mosaro(directory, arguments, "/dev/null");
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        long figures[2] = {usage.ru_maxrss, result.signalled ? -1 : result.status};
        if (write(pipe_ends[1], figures, sizeof figures) != sizeof figures)
            _exit(1);
        _exit(0);
    }
    close(pipe_ends[1]);
    long figures[2] = {-1, -1};
    if (read(pipe_ends[0], figures, sizeof figures) != sizeof figures)
        figures[0] = -1;
    close(pipe_ends[0]);
    waitpid(helper, nullptr, 0);
    status = static_cast<int>(figures[1]);
    return figures[0];
}

// The reader keeps one line buffer: a million lines need no more memory than ten.
TEST(BoundedMemory, MillionLineSliceFileReadsInTheMemoryOfTen)
{
    std::string directory = make_temp_dir();
    write_base_picture(directory, 64, 48);
    // The same ten slices in both, so that only the reading differs.
    std::string few, many;
    for (int k = 0; k < 10; k++)
        few += "0 0 1 1 a link of some length\n";
    many.reserve(31000000);
    for (int k = 0; k < 1000000; k++)
        many +=
            k % 100000 == 0 ? "0 0 1 1 a link of some length\n" : "# a comment of some length\n";
    write_file(directory + "/few.slices", few);
    write_file(directory + "/many.slices", many);
    int status = -1;
    long small = peak_memory_of_run(
        directory, {"-i", "page.jpg", "-p", "pg", "-c", "few.slices", "-q", "50"}, status);
    ASSERT_EQ(status, 0);
    long large = peak_memory_of_run(
        directory, {"-i", "page.jpg", "-p", "pg", "-c", "many.slices", "-q", "50"}, status);
    ASSERT_EQ(status, 0);
    EXPECT_LT(large - small, 2048) << "kB more for a million lines than for ten";
}

// A picture that states its size with next to no data takes the memory of that
// size: the source rows and libjpeg's buffers, nothing more, however it is cut.
TEST(BoundedMemory, PictureTakesNoMoreThanItsStatedSizeNeeds)
{
    std::string directory = make_temp_dir();
    write_jpeg(directory + "/small.jpg", make_block_picture(16, 16), 90, true);
    write_file(directory + "/page.jpg",
               with_frame(read_file(directory + "/small.jpg"), 8, 4095, 4095));
    write_file(directory + "/page.slices", "0 0 4095 4094\n");
    int status = -1;
    long peak = peak_memory_of_run(
        directory, {"-i", "page.jpg", "-p", "pg", "-c", "page.slices", "-q", "50"}, status);
    EXPECT_EQ(status, 0);
    // Rows of 3 bytes a pixel, the slice of 3 bytes a pixel, and a progressive
    // decoder's coefficients of 2 bytes per pixel and component at most.
    const long pixels = 4095L * 4095L;
    const long budget_kb = (pixels * (3 + 3 + 2 * 3)) / 1024 + 64 * 1024;
    EXPECT_LT(peak, budget_kb) << "kB for a picture of 4095 x 4095";
}

TEST(BoundedMemory, HugeStatedSizeIsRefusedBeforeAnyOfItIsTaken)
{
    std::string directory = make_temp_dir();
    write_jpeg(directory + "/small.jpg", make_block_picture(16, 16), 90, true);
    write_file(directory + "/page.jpg",
               with_frame(read_file(directory + "/small.jpg"), 8, 65500, 65500));
    write_file(directory + "/page.slices", "0 0 10 10\n");
    int status = -1;
    long refused = peak_memory_of_run(
        directory, {"-i", "page.jpg", "-p", "pg", "-c", "page.slices", "-q", "50"}, status);
    EXPECT_EQ(status, 1);
    long ordinary = peak_memory_of_run(
        directory, {"-i", "small.jpg", "-p", "pg", "-c", "page.slices", "-q", "50"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_LT(refused - ordinary, 2048) << "kB taken for a picture that is refused";
}

} // namespace
