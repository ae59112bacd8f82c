// Writing the companion's files: never a partial file under the final name, never someone else's
// file through a planted link, never a device replaced by a regular file.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/text.h"
#include "image/buffers.h"

enum class OutputFormat { Raw, Png };

// The format when none is asked for: PNG for a path ending in ".png", raw for any other (and "-").
OutputFormat formatOf(const std::string &path);

// Every output goes one of three ways:
// - "-" is standard output, written directly.
// - An existing file that is neither a regular file nor a directory (a character device, a FIFO,
//   a terminal), or a link to one, is opened and written directly, never replaced. A link of
//   /proc/self/fd or /dev/fd (/dev/stdout, bash's >(...)) is written through the descriptor it
//   names, so a pipe or a socket there is written as the shell would.
// - Anything else (a regular file, a new name, a symbolic link, whose final target is written
//   while the link stays) is written to a temporary created exclusively under an unpredictable
//   name in the target's directory, flushed to disk, given the replaced file's permission bits
//   (a new file gets 0666 less the umask), and renamed over the target. SIGINT, SIGTERM and SIGHUP
//   remove a temporary in progress before the program ends by the signal; a write beyond the
//   file-size limit fails as an ordinary error.
// False with a reason on failure; no temporary is left behind.

// Raw: the buffer as it is (4,194,304 bytes, row 0 first, each pixel R, G, B, A). Png: an 8-bit
// RGBA PNG, upright. Pixels never go to a terminal.
bool writeOutput(const std::string &path, OutputFormat format, const Pixel *pixels, std::string *error);

// The text as the whole file.
bool writeText(const std::string &path, const std::string &text, std::string *error);

// True when a file could be written at path: "-", an existing special file, or a name whose
// directory takes the temporary, which is created there and removed again. False with the reason
// otherwise (a missing or read-only directory, /proc or /sys, a directory at the name itself).
// Checked before long work, so that it is not lost.
bool checkOutputPath(const std::string &path, std::string *error);

// What path names, however it is spelt (links, "./", "dir/../", hard links): equal for two paths
// that would read or write one file, "" for "-" and special files, which are never replaced.
// An existing regular file is its device and inode, a new name its directory's and its own name.
std::string fileIdentity(const std::string &path);

// A command's input file, named by the option (or the place on the command line) that gave it:
// {"--image", "p.png"}, {"compared", "a.json"}, {"PROGRAM_A", "./rotbench-cli"}.
struct InputFile {
    std::string option, path;
};

// The rule every command holds its outputs to, before anything runs: at most one of them is
// standard output ("-"), no two are one file, and none is one of the inputs, however spelt. A
// UsageError in one line otherwise, the same in every command: "only one output can go to
// standard output (-)", "'a.json' is named for two outputs (also as './a.json')", "output 'k.so'
// would overwrite the --kernel file './k.so'".
void checkOutputs(const std::vector<std::string> &outputs, const std::vector<InputFile> &inputs);

// The same for the files of one kind of input (the kernels): none given twice, however spelt.
void checkInputsDistinct(const std::vector<InputFile> &inputs);

// Where a command's table goes: standard error when one of the outputs is standard output, so
// that standard output carries one stream; standard output otherwise.
std::FILE *tableStream(const std::vector<std::string> &outputs);

// Before long work: "cannot write PATH: why" for the first output that could not be written, or
// "" when all could (checkOutputPath).
std::string firstUnwritable(const std::vector<std::string> &outputs);
