// Progress of long work: one line on standard error, rewritten in place, only when standard
// error is a terminal (a log or a pipe gets nothing). Cleared when the work ends.
#pragma once

#include <string>

class Progress {
public:
    Progress();
    ~Progress() { clear(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Replaces the line; shown through visible(), as it may hold a path.
    void show(const std::string &line);
    // Removes the line, so that what follows starts on a clean one.
    void clear();

private:
    bool terminal_;
    bool shown_ = false;
};
