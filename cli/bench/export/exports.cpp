/*
 * Turns one finished report into the text of each requested output and writes it to that output's
 * path. writeOutputs() takes the outputs in order, and exportText() picks the renderer for each.
 */
#include "cli/bench/export/exports.h"

#include <cstdio>

#include "cli/bench/export/tables.h"
#include "cli/bench/export/chart.h"
#include "cli/bench/export/page.h"
#include "cli/output.h"

std::string perAngleCsv(const Report &report)
{
    std::string out = csvLine({"kind", "algo", "name", "engine", "threads", "angle", "steps_per_s"});
    for (const Row &r : report.results) {
        const std::vector<double> rates = perAngleRates(r);
        // Needs an entry for each degree from 0 to 359. Degrees without a positive rate get no
        // line, so gaps mean "not timed" rather than zero.
        for (int a = 0; a < 360; a++)
            if (rates[a] > 0)
                out += csvLine({kindName(r.kind), r.algo >= 0 ? std::to_string(r.algo) : "", r.name, engineOf(r),
                                std::to_string(r.threads), std::to_string(a), fixed(rates[a], 1)});
    }
    return out;
}

std::string exportText(const Report &report, const Output &o)
{
    switch (o.what) {
    // A path of "-" has the warnings left out of the report text, to be given elsewhere.
    case Output::Report: return formatReport(report, o.format, o.path == "-" ? WarningsIn::Elsewhere : WarningsIn::Report);
    case Output::Chart: return chartSVG(report);
    case Output::PerAngle: return perAngleCsv(report);
    case Output::AngleChart: return angleChartSVG(report);
    case Output::Page: return reportPage(report);
    }
    return "";
}

namespace {

void cannotWrite(const Output &o, const std::string &error)
{
    std::fprintf(stderr, "rotbench-cli bench: cannot write %s: %s\n", visible(o.path).c_str(), error.c_str());
}

}  // namespace

bool writeOutputs(const Report &report, const std::vector<Output> &outputs)
{
    // A failure clears this but does not end the loop, so later outputs are still attempted.
    bool ok = true;
    std::string error;
    for (const Output &o : outputs)
        if (!writeText(o.path, exportText(report, o), &error)) {
            cannotWrite(o, error);
            ok = false;
        }
    return ok;
}
