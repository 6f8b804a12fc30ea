// SPDX-License-Identifier: MIT
// Fuzz target: the whole program on a picture and a slice-coordinate file
// together, through mosaro's own main. One input holds both:
//   byte 0        quality (1..100) and whether the slice file is also the header
//   bytes 1 and 2 length of the slice-coordinate text (little endian, at most 1024)
//   then          the slice-coordinate text, and the picture in all the rest
// Slice files go to $MOSARO_FUZZ_OUT (default /tmp/mosaro-fuzz-out), standard
// output to /dev/null. A picture of more than a million pixels but at most
// 4095 on a side is passed over: cutting it up to 128 times would only spend time.
// The program ends the run with exit(): run one input per process.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

#define main mosaro_main
#include "driver/main.cpp"
#undef main

namespace
{
constexpr std::size_t max_slice_text = 1024;
constexpr unsigned long max_cut_pixels = 1UL << 20;

struct peek_error {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void on_peek_error(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<peek_error *>(cinfo->err)->jump, 1);
}

// Whether the picture's header states a size worth cutting; a picture that
// libjpeg cannot read a header from is always run (it ends with status 200).
bool worth_running(const std::uint8_t *picture, std::size_t size)
{
    jpeg_decompress_struct cinfo;
    peek_error error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_peek_error;
    error.manager.emit_message = [](j_common_ptr, int) {};
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, picture, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    unsigned long width = cinfo.image_width;
    unsigned long height = cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    if (width >= max_picture_side || height >= max_picture_side)
        return true;
    return width * height <= max_cut_pixels;
}

std::string memory_file(const char *label, const std::uint8_t *data, std::size_t size)
{
    int fd = memfd_create(label, 0);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    int quality = 1 + data[0] % 100;
    bool slices_as_header = data[0] & 0x80;
    std::size_t text_size = (data[1] | std::size_t{data[2]} << 8) % (max_slice_text + 1);
    data += 3;
    size -= 3;
    if (text_size > size)
        text_size = size;
    const std::uint8_t *picture = data + text_size;
    std::size_t picture_size = size - text_size;
    if (picture_size > 0 && !worth_running(picture, picture_size))
        return 0;

    const char *out = std::getenv("MOSARO_FUZZ_OUT");
    std::string out_dir = out && out[0] ? out : "/tmp/mosaro-fuzz-out";
    mkdir(out_dir.c_str(), 0755);
    std::string prefix = out_dir + "/s";
    std::string picture_name = memory_file("picture", picture, picture_size);
    std::string slice_name = memory_file("slices", data, text_size);
    std::string quality_text = std::to_string(quality);
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();

    std::string arguments[] = {"mosaro",   "-i", picture_name, "-p", prefix,    "-c",
                               slice_name, "-q", quality_text, "-h", slice_name};
    int argc = slices_as_header ? 11 : 9;
    char *argv[12];
    for (int i = 0; i < argc; i++)
        argv[i] = arguments[i].data();
    argv[argc] = nullptr;
    return mosaro_main(argc, argv);
}
