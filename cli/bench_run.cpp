/*
 * Times a set of subjects against each other and reduces each one's samples to median, minimum and
 * maximum rates. measure first warms up each row and derives from that how many steps a sample
 * needs, then goes round the rows taking one sample of each until the plan's rounds or its time
 * cap end the run. A RowRun carries a row's angle, sample size, latest duration and rates through
 * all of this. progress is called ahead of each sample, outside its timed span.
 */
#include "cli/bench_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "rotation/registry.h"

const Plan kFullPlan = {360, 360, 0.25, 7, 3, 120.0};
// minRounds equals rounds here, so the cap of 0 s never cuts the run short.
const Plan kQuickPlan = {0, 90, 0.0, 2, 2, 0.0};

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string describePlan(const Plan &p)
{
    char text[256];
    if (p.warmupSteps == 0)
        std::snprintf(text, sizeof text, "no warm-up, %d rounds of one %d-step sample per row", p.rounds, p.unitSteps);
    else
        std::snprintf(text, sizeof text,
                      "%d warm-up steps per row, then %d rounds of one sample per row in turn, each sample "
                      "%d-step sweeps lasting at least %.2f s (fewer rounds past %.0f s, never under %d)",
                      p.warmupSteps, p.rounds, p.unitSteps, p.minSampleSeconds, p.capSeconds, p.minRounds);
    return text;
}

namespace {

struct RowRun {
    // Carried from the warm-up into the samples and from one sample to the next, so each continues
    // where the last one stopped.
    int angle = 0;          // the last step's degrees
    int steps = 0;          // per sample
    // Estimated from the warm-up at first, then replaced by the time of the latest sample.
    double sampleSeconds = 0;
    std::vector<double> rates;
};

// Runs n steps, continuing the row's angle; returns the seconds they took.
double runSteps(const Subject &s, int n, RowRun &row)
{
    // Runs before the clock starts, so the cost of switching to this subject stays out of the
    // rate.
    s.select();
    const double start = now();
    for (int k = 0; k < n; k++) {
        row.angle = nextAngle(row.angle);
        s.step(row.angle);
        // The output is never read here: keep the compiler from treating a step's stores as
        // dead, or merging steps it can see into, such as the copy.
        asm volatile("" ::: "memory");
    }
    return now() - start;
}

Rates summarise(std::vector<double> rates)
{
    std::sort(rates.begin(), rates.end());
    const size_t n = rates.size();
    // Needs at least one rate. An even count takes the mean of the middle two: 10, 20, 30, 40 give
    // 25.
    const double median = n % 2 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2;
    return {median, rates.front(), rates.back(), int(n)};
}

}  // namespace

std::vector<Rates> measure(const std::vector<Subject> &subjects, const Plan &plan, const RunProgress &progress)
{
    const int rows = int(subjects.size());
    std::vector<RowRun> run(rows);
    for (int r = 0; r < rows; r++) {
        if (plan.warmupSteps > 0) progress({true, 0, plan.rounds, r, rows, 0});
        RowRun &row = run[r];
        const double warmup = runSteps(subjects[r], plan.warmupSteps, row);
        int units = 1;
        if (plan.warmupSteps > 0) {
            // The floor of 1e-9 keeps the division below from meeting zero. A warm-up of 360 steps
            // in 0.1 s, with units of 360 steps and a 0.25 s minimum, gives ceil(2.5) = 3 units,
            // so 1080 steps and an expected 0.3 s.
            const double unitSeconds = std::max(warmup / plan.warmupSteps * plan.unitSteps, 1e-9);
            units = std::max(1, int(std::ceil(plan.minSampleSeconds / unitSeconds)));
        }
        row.steps = units * plan.unitSteps;
        row.sampleSeconds = warmup / std::max(plan.warmupSteps, 1) * row.steps;
    }

    const auto roundSeconds = [&] {
        return std::accumulate(run.begin(), run.end(), 0.0,
                               [](double sum, const RowRun &row) { return sum + row.sampleSeconds; });
    };
    // Taken after the warm-up, so the cap covers the sampling rounds alone.
    const double start = now();
    for (int round = 0; round < plan.rounds; round++) {
        const double elapsed = now() - start, perRound = roundSeconds();
        // Stops before a round that would overrun, not after it: with 100 s gone, 25 s a round and
        // a cap of 120 s, no further round starts once minRounds are done.
        if (round >= plan.minRounds && elapsed + perRound > plan.capSeconds) break;
        // The rounds still to come after this one, as the rule above will decide at this speed.
        int after = plan.rounds - round - 1;
        // The quotient counts this round too, hence the - 1. In round 0 of 7 at 30 s a round, a
        // 120 s cap and minRounds 3: min(6, max(2, 4 - 1)) = 3 more rounds.
        if (perRound > 0)
            after = std::min(after, std::max(plan.minRounds - round - 1,
                                             int((plan.capSeconds - elapsed) / perRound) - 1));
        for (int r = 0; r < rows; r++) {
            // Later rounds at the latest speeds, plus this row and those still waiting in this
            // round.
            double left = after * roundSeconds();
            for (int k = r; k < rows; k++) left += run[k].sampleSeconds;
            progress({false, round, plan.rounds, r, rows, left});
            RowRun &row = run[r];
            row.sampleSeconds = runSteps(subjects[r], row.steps, row);
            row.rates.push_back(row.steps / row.sampleSeconds);
        }
    }

    std::vector<Rates> rates;
    for (const RowRun &row : run) rates.push_back(summarise(row.rates));
    return rates;
}
