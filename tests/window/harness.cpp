#include "tests/window/harness.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <thread>

// Last: Xlib defines macros such as Bool and Status.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineIn(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads fd until end of file or the deadline; false at the deadline.
bool readAll(int fd, std::string &into, Clock::time_point deadline)
{
    char buf[65536];
    for (;;) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) return false;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return true;
        into.append(buf, size_t(n));
    }
}

// A helper program on the test's display, its standard output without the final line ends.
ProgramResult onDisplay(const std::vector<std::string> &argv, const std::string &display)
{
    ProgramResult r = runProgram(argv, {{{"DISPLAY", display}}, 10000});
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r;
}

}  // namespace

Xvfb::Xvfb(const TempDir &dir)
{
    // 1046 rows at least, or the window's bottom rows (the image's row 0) are cut off; depth 24,
    // as depth 8 offers no GL visual. -displayfd picks a free display and tells its number.
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = spawn({"Xvfb", "-screen", "0", "1280x1100x24", "-nolisten", "tcp", "-noreset", "-displayfd", "3"},
                 {}, dir / "xvfb.log", fds[1]);
    close(fds[1]);
    std::string number;
    readAll(fds[0], number, deadlineIn(10000));   // ends when Xvfb closes the descriptor
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) {
        stop(pid_);
        throw std::runtime_error("Xvfb gave no display: " + readFile((dir / "xvfb.log")));
    }
    display_ = ":" + number;
}

Xvfb::~Xvfb()
{
    kill(pid_, SIGTERM);
    if (!::waitExit(pid_, 5000)) stop(pid_);
}

StatusLine parseStatus(const std::string &caption)
{
    static const std::regex format(R"(^(\d+)\.(\d\d) pps (\d+)\.(\d\d) fps \(skip (\d+)\) algo-(\d+)\((.*)\)$)");
    StatusLine s;
    std::smatch m;
    if (!std::regex_match(caption, m, format)) return s;
    s.valid = true;
    s.pps = std::stoi(m[1]) * 100 + std::stoi(m[2]);
    s.fps = std::stoi(m[3]) * 100 + std::stoi(m[4]);
    s.skip = std::stoi(m[5]);
    s.algo = std::stoi(m[6]);
    s.name = m[7];
    return s;
}

EnvChanges programEnv(const std::string &display)
{
    return {{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}, {"MESA_SHADER_CACHE_DISABLE", "true"}};
}

WindowProgram::WindowProgram(const std::vector<std::string> &args) : x_(dir_)
{
    std::vector<std::string> argv = {ROTBENCH_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawn(argv, programEnv(x_.display()), (dir_ / "stderr"));
}

WindowProgram::~WindowProgram()
{
    if (display_) XCloseDisplay(static_cast<Display *>(display_));
    if (!status_) stop(pid_);
}

void WindowProgram::expectRunning()
{
    if (waitExit(0))
        throw std::runtime_error("the program ended early with status " + std::to_string(*status_) +
                                 ", standard error: " + errors());
}

std::string WindowProgram::xdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return onDisplay(argv, x_.display()).out;
}

bool WindowProgram::waitWindowOrExit()
{
    // By caption, not by pid: a search by pid can catch a short-lived first window. The caption
    // appears with the first drawn frame, after start-up has built its tables.
    const auto deadline = deadlineIn(30000);
    while (window_.empty()) {
        if (waitExit(0)) return false;
        if (Clock::now() >= deadline) throw std::runtime_error("no window with a status caption appeared");
        // The caption is read by the same call that finds the window, so that on a busy machine
        // the first one is still there to be seen; the window's id then comes from a second search.
        const char *pattern = R"(pps .* fps \(skip)";
        const std::string named = xdotool({"search", "--name", pattern, "getwindowname", "%1"});
        if (named.empty()) {
            pause(15);
            continue;
        }
        firstCaption_ = named.substr(0, named.find('\n'));
        const std::string found = xdotool({"search", "--name", pattern});
        window_ = found.substr(0, found.find('\n'));
    }
    xdotool({"mousemove", "--window", window_, "100", "100"});
    return true;
}

void WindowProgram::waitWindow()
{
    if (!waitWindowOrExit()) expectRunning();   // throws, with the status and what was said
}

std::string WindowProgram::caption() { return xdotool({"getwindowname", window_}); }

std::string WindowProgram::waitCaption(const std::function<bool(const std::string &)> &pred,
                                       const std::string &what, int timeoutMs)
{
    const auto deadline = deadlineIn(timeoutMs);
    std::string last;
    for (;;) {
        expectRunning();
        last = caption();
        if (pred(last)) return last;
        if (Clock::now() >= deadline)
            throw std::runtime_error("caption never showed " + what + "; last: \"" + last + "\"");
        pause(15);
    }
}

StatusLine WindowProgram::waitStatus(const std::function<bool(const StatusLine &)> &pred, const std::string &what,
                                 int timeoutMs)
{
    return parseStatus(waitCaption([&](const std::string &c) { return pred(parseStatus(c)); }, what, timeoutMs));
}

StatusLine WindowProgram::waitRates()
{
    return waitStatus([](const StatusLine &s) { return s.valid && s.pps > 0; }, "a measured rate");
}

void WindowProgram::key(const std::string &name) { xdotool({"key", name}); }

void WindowProgram::drag(int dx, int dy)
{
    // XTest throughout (a button sent to a window is never received); one motion carries the
    // whole distance.
    xdotool({"mousedown", "1", "mousemove", "--window", window_, std::to_string(100 + dx),
             std::to_string(100 + dy), "mouseup", "1"});
}

Shot WindowProgram::shot()
{
    expectRunning();
    const auto [w, h] = size();
    const std::string path = (dir_ / "shot.rgb");
    const ProgramResult r = onDisplay({"/usr/bin/import", "-window", window_, "-depth", "8", "rgb:" + path},
                                      x_.display());
    Shot s;
    s.width = w;
    s.height = h;
    const std::string bytes = readFile(path);
    if (r.status != 0 || bytes.size() != size_t(w) * h * 3)
        throw std::runtime_error("screenshot failed: status " + std::to_string(r.status) + ", " +
                                 std::to_string(bytes.size()) + " bytes, " + r.err);
    s.rgb.assign(bytes.begin(), bytes.end());
    return s;
}

Shot WindowProgram::waitStill(int stillMs, int timeoutMs)
{
    const auto deadline = deadlineIn(timeoutMs);
    std::string c0 = caption();
    Shot s0 = shot();
    auto since = Clock::now();
    for (;;) {
        pause(100);
        const std::string c = caption();
        Shot s = shot();
        if (c != c0 || s != s0) {
            c0 = c;
            s0 = std::move(s);
            since = Clock::now();
        } else if (Clock::now() - since >= std::chrono::milliseconds(stillMs)) {
            return s0;
        }
        if (Clock::now() >= deadline) throw std::runtime_error("the window never stood still; caption: " + c0);
    }
}

std::pair<int, int> WindowProgram::size()
{
    if (!display_) display_ = XOpenDisplay(x_.display().c_str());
    if (!display_) throw std::runtime_error("cannot open " + x_.display());
    XWindowAttributes a;
    if (!XGetWindowAttributes(static_cast<Display *>(display_), std::stoul(window_), &a))
        throw std::runtime_error("no attributes for window " + window_);
    return {a.width, a.height};
}

void WindowProgram::closeByWindowManager()
{
    size();   // opens the connection
    Display *d = static_cast<Display *>(display_);
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = std::stoul(window_);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
    XFlush(d);
}

std::optional<int> WindowProgram::waitExit(int timeoutMs)
{
    if (!status_) status_ = ::waitExit(pid_, timeoutMs);
    return status_;
}
