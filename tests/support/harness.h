// SPDX-License-Identifier: MIT
// What the tests share: running the built mosaro in a directory of its own,
// files in and out, and JPEG pictures made and decoded through libjpeg.
#ifndef MOSARO_TESTS_HARNESS_H
#define MOSARO_TESTS_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "render/picture.h" // the picture that screenshots and decoded JPEG files read into

struct run_result {
    int status;      // exit status, or 128 + signal number
    bool signalled;  // ended by a signal: never an acceptable outcome
    std::string out; // standard output, whole
    std::string err; // standard error, whole
};

// Runs the built mosaro with arguments in directory. Standard output goes to
// stdout_path when one is given (then out stays empty), else it is captured.
run_result run_mosaro(const std::string &directory, const std::vector<std::string> &arguments,
                      const std::string &stdout_path = "");

// The same for any program, mosaro-check among them.
run_result run_program(const std::string &binary, const std::string &directory,
                       const std::vector<std::string> &arguments,
                       const std::string &stdout_path = "");

std::string mosaro_binary();
std::string mosaro_check_binary();
// A fresh, empty directory under the system's temporary directory.
std::string make_temp_dir();
// Why the unprivileged user nobody cannot reach every one of paths (search a
// folder, run a program), or "" when it can: a case that runs as nobody is
// skipped when the checkout lies in a folder closed to other users.
std::string nobody_cannot_reach(const std::vector<std::string> &paths);
// The folder of real-world JPEG files, or "" when this machine has none.
std::string corpus_dir();

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);

// A picture of flat blocks of block_size pixels whose colours differ a lot, so a
// slice cut a few pixels off shows while compression noise does not.
picture make_block_picture(int width, int height, int block_size = 16);
// Writes picture as a JPEG (baseline, 4:2:0 for colour unless full_chroma).
void write_jpeg(const std::string &path, const picture &image, int quality = 95,
                bool progressive = false);
// One scan of a progressive scan script, of a grey picture's one component:
// coefficients ss to se, the point transform going from ah to al.
struct progressive_scan {
    int ss, se, ah, al;
};
// Writes a grey picture (1 component) as a progressive JPEG, quality 75,
// with the scans of script.
void write_progressive_jpeg(const std::string &path, const picture &grey,
                            const std::vector<progressive_scan> &script);
// A grayscale progressive JPEG of exactly scans scans (64 to 694): the DC
// scan, then for each AC coefficient a first scan with a point transform of
// up to 10 bits and one refinement scan for each of those bits.
void write_many_scans(const std::string &path, int width, int height, int scans);
// Decodes path as the tests see it: 3 components for colour, 1 for gray.
// Returns false (with no picture) when libjpeg cannot decode it.
bool decode_jpeg(const std::string &path, picture &image, std::string *error = nullptr);
// The rectangle of width x height pixels at x, y of a 3-component picture.
picture crop(const picture &source, int x, int y, int width, int height);
// How far a slice file's pixels lie from what encoding the same rectangle of
// source with the program's own encoder settings gives: 0 for a correct cut,
// whatever the picture, since both go through the same libjpeg.
double reencoding_rms(const picture &slice, const picture &source, int x, int y, int quality,
                      const std::string &scratch_dir);
// Root-mean-square difference between a slice and the rectangle x, y of source.
double rectangle_rms(const picture &slice, const picture &source, int x, int y);

#endif
