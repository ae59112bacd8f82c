// The companion's one way of catching a signal.
#pragma once

#include <vector>

// Sets handler for each of the signals, with the flags given and all of them blocked while it
// runs. A signal ignored when the process started (nohup, a background job) stays ignored.
void catchSignals(const std::vector<int> &signals, void (*handler)(int), int flags);
