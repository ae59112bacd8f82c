/*
 * Rewrites one terminal line by returning to its start and erasing it; shown_ lets clear() do
 * nothing when no line stands.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>

#include "cli/text.h"

Progress::Progress() : terminal_(isatty(STDERR_FILENO) == 1) {}

void Progress::show(const std::string &line)
{
    if (!terminal_) return;
    std::fprintf(stderr, "\r\033[K%s", visible(line).c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::clear()
{
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}
