#include "cli/signals.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

const std::vector<int> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t stopSignal = 0;

namespace {

// What the handler reads: fixed buffers and flags, since it may only read memory and call
// async-signal-safe functions.
char tempPath[PATH_MAX + 32];
volatile std::sig_atomic_t tempActive = 0;
volatile std::sig_atomic_t watching = 0;

void onStop(int sig)
{
    if (tempActive) unlink(tempPath);
    if (watching && !stopSignal && !tempActive) {
        stopSignal = sig;
        return;
    }
    // Ends the process by the same signal, as the shell expects (status 128 + sig): it is blocked
    // in the handler and delivered, with its default action, as the handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void catchStops()
{
    // No SA_RESTART: a wait (a poll, a read from a worker) returns at once to look at the flag.
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    for (int sig : kStopSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : kStopSignals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
    }
}

void watchStops(bool on)
{
    catchStops();
    watching = on;
}

const char *signalName(int sig)
{
    if (sig == SIGINT) return "SIGINT";
    if (sig == SIGTERM) return "SIGTERM";
    if (sig == SIGHUP) return "SIGHUP";
    static thread_local char other[32];
    std::snprintf(other, sizeof other, "signal %d", sig);
    return other;
}

StopsBlocked::StopsBlocked()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : kStopSignals) sigaddset(&stops, sig);
    pthread_sigmask(SIG_BLOCK, &stops, &saved_);
}

StopsBlocked::~StopsBlocked()
{
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

void removeOnStop(const char *path)
{
    if (!path) {
        tempActive = 0;
        return;
    }
    const size_t n = std::strlen(path);
    tempActive = 0;
    if (n >= sizeof tempPath) return;   // output.cpp makes none longer
    std::memcpy(tempPath, path, n + 1);
    tempActive = 1;
}
