// The companion's source picture: the file the user named, or the test pattern.
#pragma once

#include <optional>
#include <string>

// Runs start-up with the PNG file at path as the source (null: the test pattern). A file that
// cannot be used is the user's to fix, not a reason to fall back: false, start-up not run, and
// in *error one line naming the file and why, such as "a.png: not a PNG file".
// *width and *height, when given, receive the picture's own size (0 for the test pattern).
bool startupWithImage(const char *path /* null: test pattern */, std::string *error, int *width = nullptr,
                      int *height = nullptr);

// The same for a command's --image (none: the test pattern), a failure said on standard error in
// one line, "rotbench-cli COMMAND: a.png: not a PNG file", the file's name made visible.
bool startupOrSay(const char *command, const std::optional<std::string> &image, int *width = nullptr,
                  int *height = nullptr);
