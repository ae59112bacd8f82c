// Drives the real window program under an X server of its own: Xvfb, xdotool (XTest input,
// caption), ImageMagick's import (screenshots) and Xlib (the window manager's close message).
#pragma once

#include "tests/support/run_program.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// An X server for one test: input state is global to a display, so tests never share one.
class Xvfb {
public:
    explicit Xvfb(const TempDir &dir);
    ~Xvfb();
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A screenshot, raw RGB, rows from the top of the window.
struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int yFromTop) const { return &rgb[(size_t(yFromTop) * width + x) * 3]; }
    bool operator==(const Shot &o) const { return width == o.width && height == o.height && rgb == o.rgb; }
    bool operator!=(const Shot &o) const { return !(*this == o); }
};

// The fields of a caption in the status format; rates in hundredths.
struct StatusLine {
    bool valid = false;
    int pps = 0, fps = 0, skip = 0, algo = -1;
    std::string name;
};
StatusLine parseStatus(const std::string &caption);

// The window program started under its own Xvfb with the arguments given. Failures to reach a
// state the test waits for throw, with what was last seen.
class WindowProgram {
public:
    explicit WindowProgram(const std::vector<std::string> &args = {});
    ~WindowProgram();
    WindowProgram(const WindowProgram &) = delete;
    WindowProgram &operator=(const WindowProgram &) = delete;

    // Waits for the window by its caption, then moves the pointer in (to 100, 100): with no
    // window manager the keyboard focus follows it, and the jump of entering is spent before
    // any drag.
    void waitWindow();
    // The same wait, or for the program's end: false when it ended first (waitExit() gives its
    // status then).
    bool waitWindowOrExit();
    std::string caption();
    // The caption as it was when waitWindow found the window.
    const std::string &firstCaption() const { return firstCaption_; }
    // Polls the caption until pred holds and returns it.
    std::string waitCaption(const std::function<bool(const std::string &)> &pred, const std::string &what,
                            int timeoutMs = 20000);
    StatusLine waitStatus(const std::function<bool(const StatusLine &)> &pred, const std::string &what,
                      int timeoutMs = 20000);
    // Waits until a rate has been measured: the first interval has ended.
    StatusLine waitRates();

    void key(const std::string &name);   // an xdotool key name: "q", "Escape", "shift+q"
    void drag(int dx, int dy);           // left button from the pointer's place
    Shot shot();
    // Waits until neither the caption nor the window content has changed for stillMs.
    Shot waitStill(int stillMs = 1200, int timeoutMs = 30000);
    std::pair<int, int> size();
    void closeByWindowManager();          // WM_PROTOCOLS / WM_DELETE_WINDOW

    std::optional<int> waitExit(int timeoutMs = 15000);
    std::string errors() const { return readFile((dir_ / "stderr")); }
    pid_t pid() const { return pid_; }
    const TempDir &dir() const { return dir_; }

private:
    std::string xdotool(const std::vector<std::string> &args);
    void expectRunning();

    TempDir dir_;
    Xvfb x_;
    pid_t pid_ = -1;
    std::optional<int> status_;   // once it has ended and been reaped
    std::string window_;
    std::string firstCaption_;
    void *display_ = nullptr;   // Xlib's Display, opened when first needed
};

// What the program's environment gets under a display: the X11 driver, and no shader cache
// written under $HOME.
EnvChanges programEnv(const std::string &display);
