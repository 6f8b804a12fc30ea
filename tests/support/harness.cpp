// SPDX-License-Identifier: MIT
// Test harness: process runner, files, and libjpeg in both directions.
#include "tests/support/harness.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <ftw.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>

// Gives the tests their outside world: child processes for the programs under test, scratch
// directories, whole-file reads and writes, and JPEG pictures made, decoded and compared. A
// program run forks, sends its output to files in the working directory and reads them back into a
// run_result. The picture writers share one encoder, and decoding turns libjpeg errors into a
// false result and a message. The comparisons work on decoded samples, three to a pixel. The list
// of scratch directories is the one piece of shared state; it is emptied from disk when the
// process exits.
std::string mosaro_binary()
{
    return MOSARO_BINARY;
}

std::string corpus_dir()
{
    // The directory set at build time is tried first, and an empty setting is skipped. When
    // neither candidate is a directory the result is an empty string, which callers must tell
    // apart from a path.
    const char *candidates[] = {MOSARO_CORPUS_DIR, "/work/shared/corpus"};
    for (const char *candidate : candidates) {
        struct stat info;
        if (candidate[0] && stat(candidate, &info) == 0 && S_ISDIR(info.st_mode))
            return candidate;
    }
    return "";
}

static std::vector<std::string> temp_dirs;

// remove() takes both files and empty directories. A non-zero result stops nftw, so one entry that
// cannot be removed ends the walk of that directory, while the remaining directories are still
// tried.
static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

// Each test process removes the directories it made when it ends, unless
// MOSARO_KEEP_TEST_DIRS is set for a look at them.
static void remove_temp_dirs()
{
    if (std::getenv("MOSARO_KEEP_TEST_DIRS"))
        return;
    // FTW_DEPTH visits the contents before their directory, which is therefore empty when its turn
    // comes. FTW_PHYS keeps the walk from following symbolic links out of the scratch directory.
    for (const std::string &dir : temp_dirs)
        nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// The child's exit status carries the answer: 0 when the paths were reachable, k + 1 for the first
// unreachable one, 255 when the change of user failed. If paths[2] is closed the child exits with
// 3, and the parent names paths[3 - 1].
std::string nobody_cannot_reach(const std::vector<std::string> &paths)
{
    // access() answers for the real user, so the question is asked by a child
    // that has become nobody.
    pid_t child = fork();
    if (child == 0) {
        // The groups go before the user: after setuid the process no longer has the privilege to
        // change them.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(255);
        // An exit status holds one byte, so the limit of 250 keeps k + 1 clear of 255.
        for (std::size_t k = 0; k < paths.size() && k < 250; k++) {
            if (access(paths[k].c_str(), X_OK) != 0)
                _exit(static_cast<int>(k) + 1);
        }
        _exit(0);
    }
    int wait_status = 0;
    if (child < 0 || waitpid(child, &wait_status, 0) != child || !WIFEXITED(wait_status))
        return "cannot ask as nobody";
    int answer = WEXITSTATUS(wait_status);
    if (answer == 0)
        return "";
    if (answer == 255)
        return "this user cannot become nobody";
    return "nobody cannot reach " + paths[static_cast<std::size_t>(answer) - 1] +
           " (a folder above it is closed to other users)";
}

std::string make_temp_dir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/mosaro-test-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with its
    // own terminating NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        std::abort();
    // One registration is enough, since the handler goes through the whole list at exit.
    if (temp_dirs.empty())
        std::atexit(remove_temp_dirs);
    temp_dirs.push_back(name.data());
    return name.data();
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// True for a directory as well; a symbolic link counts only if its target exists.
bool file_exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string mosaro_check_binary()
{
    return MOSARO_CHECK_BINARY;
}

run_result run_mosaro(const std::string &directory, const std::vector<std::string> &arguments,
                      const std::string &stdout_path)
{
    return run_program(mosaro_binary(), directory, arguments, stdout_path);
}

// The child changes into the directory before it opens the output files and starts the binary, so
// relative paths would be resolved from there; pass absolute ones. With a stdout_path the output
// stays in that file and result.out is empty.
run_result run_program(const std::string &binary, const std::string &directory,
                       const std::vector<std::string> &arguments, const std::string &stdout_path)
{
    std::string out_path = directory + "/.stdout";
    std::string err_path = directory + "/.stderr";
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(binary.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child == 0) {
        if (chdir(directory.c_str()) != 0)
            _exit(125);
        const std::string &target = stdout_path.empty() ? out_path : stdout_path;
        int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0)
            _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        execv(binary.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the atexit handlers; with exit() the child
        // would delete the scratch directories its parent still uses.
        _exit(127);
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    run_result result;
    result.signalled = WIFSIGNALED(wait_status);
    // A signal is reported as in a shell, so SIGABRT (6) gives 134; signalled tells it from an
    // ordinary exit with 134.
    result.status =
        result.signalled ? 128 + WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
    result.out = stdout_path.empty() ? read_file(out_path) : "";
    result.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
}

picture make_block_picture(int width, int height, int block_size)
{
    picture image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            // Each block has one flat colour. The second block of the top row has block = 7, which
            // gives 679 % 256 = 167, 479 % 256 = 223 and 1087 % 256 = 63.
            unsigned block = static_cast<unsigned>((x / block_size) * 7 + (y / block_size) * 13);
            std::uint8_t *pixel = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<std::uint8_t>((block * 97) % 256);
            pixel[1] = static_cast<std::uint8_t>((block * 57 + 80) % 256);
            pixel[2] = static_cast<std::uint8_t>((block * 151 + 30) % 256);
        }
    }
    return image;
}

namespace {
// The tests' one JPEG encoder: baseline, libjpeg's simple progression, or
// the scan script given (scans of the first component).
void encode_jpeg(const std::string &path, const picture &image, int quality, bool progressive,
                 const std::vector<progressive_scan> &script)
{
    std::vector<jpeg_scan_info> scans;
    for (const progressive_scan &scan : script) {
        jpeg_scan_info info{};
        // The braces zero component_index, so each scan refers to component 0.
        info.comps_in_scan = 1;
        info.Ss = scan.ss;
        info.Se = scan.se;
        info.Ah = scan.ah;
        info.Al = scan.al;
        scans.push_back(info);
    }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = image.components;
    cinfo.in_color_space = image.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space and overwrite quality and scan settings, so this call
    // comes after the former and before the latter.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    if (!scans.empty()) {
        // libjpeg keeps only the pointer, so scans must live until compression has finished.
        cinfo.scan_info = scans.data();
        cinfo.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::size_t stride = static_cast<std::size_t>(image.width) * image.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&image.pixels[cinfo.next_scanline * stride]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::fclose(file);
    jpeg_destroy_compress(&cinfo);
}
} // namespace

void write_jpeg(const std::string &path, const picture &image, int quality, bool progressive)
{
    encode_jpeg(path, image, quality, progressive, {});
}

void write_progressive_jpeg(const std::string &path, const picture &grey,
                            const std::vector<progressive_scan> &script)
{
    encode_jpeg(path, grey, 75, false, script);
}

// One DC scan and 63 AC scans make the minimum of 64; each coefficient can add up to ten
// refinement scans, so the count stays within 64 to 694. For scans = 80, extra is 16: coefficient
// 1 takes 10, coefficient 2 takes 6, the others none.
void write_many_scans(const std::string &path, int width, int height, int scans)
{
    std::vector<progressive_scan> script = {{0, 0, 0, 0}};
    int extra = scans - 64;
    for (int k = 1; k <= 63; k++) {
        int bits = std::max(0, std::min(10, extra));
        extra -= bits;
        script.push_back({k, k, 0, bits});
        // Each refinement sends one more low bit. With bits = 2 the scans run (0, 2), (2, 1), (1,
        // 0) in ah and al, ending at full precision.
        for (int bit = bits; bit > 0; bit--)
            script.push_back({k, k, bit, bit - 1});
    }
    picture grey;
    grey.width = width;
    grey.height = height;
    grey.components = 1;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            grey.pixels.push_back(static_cast<std::uint8_t>((x * 12 + y) & 255));
    write_progressive_jpeg(path, grey, script);
}

namespace {
struct test_error {
    // Must stay the first member: on_test_error casts the manager's address back to the whole
    // struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_test_error(j_common_ptr cinfo)
{
    auto *error = reinterpret_cast<test_error *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings also end here, so a picture that libjpeg can patch up still counts as decoded.
void quiet_message(j_common_ptr)
{
}

// Kept apart so that nothing with a destructor lives across the setjmp.
bool decode_into(std::FILE *file, picture &image, test_error &error)
{
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_test_error;
    error.manager.output_message = quiet_message;
    // A libjpeg error lands here with a non-zero value. The image may already have its size and
    // some rows by then, so its contents mean nothing after false.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output sizes are set by jpeg_start_decompress and cannot be read earlier.
    image.width = static_cast<int>(cinfo.output_width);
    image.height = static_cast<int>(cinfo.output_height);
    image.components = cinfo.output_components;
    std::size_t stride = static_cast<std::size_t>(image.width) * image.components;
    image.pixels.assign(stride * image.height, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &image.pixels[cinfo.output_scanline * stride];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}
} // namespace

bool decode_jpeg(const std::string &path, picture &image, std::string *error_text)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (error_text)
            *error_text = "cannot open " + path;
        return false;
    }
    test_error error;
    error.message[0] = '\0';
    bool decoded = decode_into(file, image, error);
    std::fclose(file);
    if (!decoded && error_text)
        *error_text = error.message;
    return decoded;
}

// x and y place the slice's top left corner in the source. Both pictures need three components,
// and the rectangle must lie inside the source. A difference of 2 in every sample gives 2; an
// empty slice gives 0.
double rectangle_rms(const picture &slice, const picture &source, int x, int y)
{
    double sum = 0;
    std::size_t count = 0;
    for (int row = 0; row < slice.height; row++) {
        for (int column = 0; column < slice.width; column++) {
            for (int c = 0; c < 3; c++) {
                int a = slice.pixels[(static_cast<std::size_t>(row) * slice.width + column) * 3 + c];
                int b = source.pixels[(static_cast<std::size_t>(y + row) * source.width + x +
                                       column) * 3 + c];
                sum += double(a - b) * (a - b);
                count++;
            }
        }
    }
    return count ? std::sqrt(sum / count) : 0;
}

picture crop(const picture &source, int x, int y, int width, int height)
{
    picture part;
    part.width = width;
    part.height = height;
    for (int row = 0; row < height; row++) {
        auto begin = source.pixels.begin() +
                     static_cast<std::ptrdiff_t>((static_cast<std::size_t>(y + row) * source.width + x) * 3);
        part.pixels.insert(part.pixels.end(), begin, begin + width * 3);
    }
    return part;
}

// Encodes the same rectangle of the source with the tests' own encoder and measures the slice
// against that, so the loss that JPEG itself causes at this quality is present on both sides.
double reencoding_rms(const picture &slice, const picture &source, int x, int y, int quality,
                      const std::string &scratch_dir)
{
    std::string path = scratch_dir + "/.reference.jpg";
    write_jpeg(path, crop(source, x, y, slice.width, slice.height), quality);
    picture reference;
    if (!decode_jpeg(path, reference))
        return 1e9;
    unlink(path.c_str());
    return rectangle_rms(slice, reference, 0, 0);
}
