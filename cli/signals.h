// The signals that stop every command of the companion, the one flag they set, and the one
// temporary file they remove.
#pragma once

#include <csignal>
#include <vector>

// SIGINT, SIGTERM and SIGHUP: any of them stops any command, which then ends with status 128 plus
// the signal (130, 143, 129).
extern const std::vector<int> kStopSignals;

// The one interrupt flag: the stop signal a run was asked to stop by while it watched for them
// (watchStops), 0 while none came.
extern volatile std::sig_atomic_t stopSignal;

// Sets the stop signals' handler (again: a library may have set its own since). Unless a run
// watches for them, a stop signal ends the process at once by that signal; while it watches, the
// first one sets stopSignal, so that the run stops at its next step and reports what it has, and
// a second ends the process at once. Either way the temporary being written (removeOnStop) is
// removed first. A signal ignored when the process started (nohup, a background job) stays
// ignored.
void catchStops();

// Whether a run watches for the stop signals (see catchStops), which it catches.
void watchStops(bool on);

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N" for another.
const char *signalName(int sig);

// The stop signals held back for the life of the object, so that the handler never sees a
// temporary half named.
class StopsBlocked {
public:
    StopsBlocked();
    ~StopsBlocked();
    StopsBlocked(const StopsBlocked &) = delete;
    StopsBlocked &operator=(const StopsBlocked &) = delete;

private:
    sigset_t saved_;
};

// The file a stop signal removes before the process ends (a temporary being written), copied;
// nullptr for none. Called with the stop signals blocked.
void removeOnStop(const char *path);
