/*
 * Derives the figures a report shows from its rows and their samples. The comparisons look up a
 * base row in report.results, the first match winning, and pass it to ratio; figuresOf then
 * gathers them as text, with an empty cell where a figure does not apply. Nothing is stored
 * between calls, so the figures follow the report as it stands.
 */
#include "cli/bench/record/report.h"

#include <algorithm>

#include "cli/bench/record/numbers.h"
#include "cli/bench/stats/stats.h"
#include "cli/options.h"
#include "image/buffers.h"

const Row &ceilingOf(const Report &report)
{
    // Stands in for a missing ceiling so that the reference returned is valid; it is shared and
    // lives as long as the program.
    static const Row none;
    const Row *one = ceilingAt(report, 1);
    return one ? *one : none;
}

std::string matchKey(const std::string &kind, int algo, const std::string &name, const std::string &engine,
                     int threads)
{
    // A row with a number is matched by it and its name is left out, so a renamed algorithm still
    // matches: kind "tuned", no engine, 1 thread and algo 9 give "tuned||1|9".
    return kind + "|" + engine + "|" + std::to_string(threads) + "|" + (algo >= 0 ? std::to_string(algo) : name);
}

std::string sourceLine(const RunRecord &run)
{
    if (run.sourcePath.empty()) return "test pattern";
    return run.sourcePath + " (" + std::to_string(run.sourceWidth) + " x " + std::to_string(run.sourceHeight) +
           ")";
}

std::string planLine(const RunRecord &run)
{
    std::string line = std::string(run.plan.preset) + " plan" + (run.planCustomised ? " (changed)" : "") + ", " +
                       std::to_string(run.roundsRun) + " of " + std::to_string(run.plan.rounds) + " rounds run";
    if (!run.interruptedBy.empty()) line += ", partial: interrupted by " + run.interruptedBy;
    return line;
}

double nsPerPixel(const Row &row)
{
    // Nanoseconds in a second over pixels done in a second. A median of zero gives infinity, not a
    // usable figure.
    return 1e9 / (row.rates.median * kPixels);
}

namespace {

// The same figure as the summary's: the median of the rounds' paired ratios, a of the row over b
// of its base (the ratio of the medians only for rows without samples).
Ratio ratio(const Row &row, const Row &base, const std::vector<double> &a, const std::vector<double> &b)
{
    // Sample k is set against sample k, so a slow spell that hit both in one round largely cancels
    // out. Samples without a partner, or with a base of zero, are dropped.
    std::vector<double> perRound;
    for (size_t k = 0; k < std::min(a.size(), b.size()); k++)
        if (b[k] > 0) perRound.push_back(a[k] / b[k]);
    // A deviation of 0 here means that none was measured; a base without a positive median gives 0
    // instead of a division by zero.
    if (perRound.empty()) return {base.rates.median > 0 ? row.rates.median / base.rates.median : 0, 0};
    return {median(perRound), medianDeviation(perRound)};
}

Ratio ratio(const Row &row, const Row &base)
{
    return ratio(row, base, row.samples.rates, base.samples.rates);
}

}  // namespace

std::optional<Ratio> vsSimple(const Report &report, const Row &row)
{
    for (const Row &r : report.results)
        if (r.kind == RowKind::Algorithm && r.algo == 1) return ratio(row, r);
    return std::nullopt;
}

Ratio vsCeiling(const Report &report, const Row &row)
{
    // The base is the ceiling on one thread whatever the row's own thread count, unlike vsLimit
    // and ceilingBeaten, which match the threads.
    return ratio(row, ceilingOf(report));
}

const Row *ceilingAt(const Report &report, int threads)
{
    for (const Row &r : report.results)
        if (r.kind == RowKind::Ceiling && r.threads == threads) return &r;
    return nullptr;
}

std::optional<Ratio> vsLimit(const Report &report, const Row &row)
{
    // These rows are bounds themselves, so their cells stay empty.
    if (row.kind == RowKind::Ceiling || row.kind == RowKind::Limit) return std::nullopt;
    for (const Row &r : report.results)
        if (r.kind == RowKind::Limit && r.threads == row.threads)
            // Each sample over the limit timed beside it, where it was.
            return row.samples.limitRates.empty() ? ratio(row, r)
                                                  : ratio(row, r, row.samples.rates, row.samples.limitRates);
    return std::nullopt;
}

const Row *ceilingBeaten(const Report &report, const Row &row)
{
    if (row.kind == RowKind::Ceiling) return nullptr;
    const Row *ceiling = ceilingAt(report, row.threads);
    // Judged by the medians alone, and a tie does not count as beaten.
    return ceiling && row.rates.median > ceiling->rates.median ? ceiling : nullptr;
}

bool warned(const Report &report, const Row &row)
{
    // A warning names its row by label, so the text must be the same one rowLabel gives; warnings
    // without marks are passed over.
    const std::string label = rowLabel(row);
    for (const Warning &w : report.warnings)
        if (w.marks && w.row == label) return true;
    return false;
}

std::vector<std::string> RowFigures::timed() const
{
    // The order is that of the columns, and the two figures from counts are left out.
    return {kind,       algo,     name,       engine,      threads, median,  min,        max,
            spread,     nsPerPixel, vsSimple, vsSimplePm, vsCeiling, vsCeilingPm, vsLimit, vsLimitPm};
}

RowFigures figuresOf(const Report &report, const Row &row)
{
    const std::optional<Ratio> simple = vsSimple(report, row);
    const Ratio ceiling = vsCeiling(report, row);
    const std::optional<Ratio> limit = vsLimit(report, row);
    // A negative figure means the row was not counted, while zero is a real count. Both count
    // cells depend on this one test.
    const bool hasCounts = row.instructionsPerPixel >= 0;
    // The values are matched to the fields by position, and as they are all strings a swapped pair
    // would still compile.
    return {kindName(row.kind),
            row.algo >= 0 ? std::to_string(row.algo) : "",
            row.name,
            engineOf(row),
            std::to_string(row.threads),
            fixed(row.rates.median, 1),
            fixed(row.rates.min, 1),
            fixed(row.rates.max, 1),
            fixed(row.rates.spread, 4),
            fixed(nsPerPixel(row), 3),
            simple ? fixed(simple->value, 3) : "",
            simple ? fixed(simple->pm, 3) : "",
            fixed(ceiling.value, 3),
            fixed(ceiling.pm, 3),
            limit ? fixed(limit->value, 3) : "",
            limit ? fixed(limit->pm, 3) : "",
            hasCounts ? fixed(row.instructionsPerPixel, 4) : "",
            hasCounts ? fixed(row.llMissesPerPixel, 6) : ""};
}

bool counted(const Report &report)
{
    for (const Row &r : report.results)
        if (r.instructionsPerPixel >= 0) return true;
    return false;
}

RowOrder parseOrder(const std::string &text)
{
    if (text == "speed") return RowOrder::Speed;
    if (text == "name") return RowOrder::Name;
    // The match is exact, capitals included, and there is no fallback order: an empty text throws
    // too.
    throw UsageError("unknown order '" + text + "' (speed or name)" + didYouMean(text, {"speed", "name"}));
}
