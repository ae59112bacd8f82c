// What a bench run writes besides standard output: the report in any format, the bar chart, the
// per-angle CSV, the angle chart and the HTML page, each to a file of its own, all from the same run.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/export/report_formats.h"

struct Output {
    std::string path;
    enum What { Report, Chart, PerAngle, AngleChart, Page } what;
    Format format;   // of a Report
};

// Steps per second of each row at each degree a timed step ran at, as CSV: kind, algo, name,
// engine, threads, angle, steps_per_s.
std::string perAngleCsv(const Report &report);

// The output's whole text.
std::string exportText(const Report &report, const Output &output);

// Writes each output safely; false when one could not be written (each failure said in a line on
// standard error, the others still written).
bool writeOutputs(const Report &report, const std::vector<Output> &outputs);
