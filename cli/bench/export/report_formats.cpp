/*
 * Turns one Report into text: formatReport picks a writer, and the table, CSV and Markdown writers
 * take their rows through tableRows, so they share one order. Table and Markdown get cells from
 * tableCells and alignment from tableLeft, both resting on tableColumns, while CSV reads figuresOf
 * directly. The two count columns come last and only when counted(report) holds, a test that
 * headers and rows each make for themselves and must agree on. Heading values, findings, notes and
 * warnings pass through visible() before they are written.
 */
#include "cli/bench/export/report_formats.h"

#include <algorithm>
#include <tuple>

#include "cli/bench/export/tables.h"
#include "cli/bench/record/report_json.h"
#include "cli/options.h"
#include "cli/text.h"

const char kWarnedMark[] = "~";
const char kWarnedLegend[] = "~ a warning concerns the row: its figures are less sure";
const char kRatioLegend[] = "vs simple, vs ceiling, vs limit: the median of the rounds' paired ratios (each round's two samples "
                            "taken close in time; vs limit: each sample over the limit timed just before and after it) ± their "
                            "median absolute deviation";

std::string shortName(const std::string &name)
{
    if (name.size() <= kShortName) return name;
    // Three characters are kept free for the dots, and commas or spaces left at the cut are
    // dropped. A 31-character name keeps 27 and comes out at 30; if the 27th is a comma, it comes
    // out at 29.
    std::string cut = name.substr(0, kShortName - 3);
    cut.erase(cut.find_last_not_of(", ") + 1);
    return cut + "...";
}

Format parseFormat(const std::string &text)
{
    // In the order of enum Format, because the index found is cast to it: "json" is at 2, which is
    // Format::Json. A new format needs the same place in both.
    static const std::vector<std::string> names = {"table", "csv", "json", "markdown"};
    for (size_t k = 0; k < names.size(); k++)
        if (text == names[k]) return Format(k);
    throw UsageError("unknown format '" + text + "' (table, csv, json or markdown)" + didYouMean(text, names));
}

namespace {

// Must name the fields of RowFigures::timed() in their order, since csv() writes both without
// comparing them. The count columns are appended there, not here.
const std::vector<std::string> kCsvHeader = {
    "kind", "algo", "name", "engine", "threads", "median_steps_per_s", "min_steps_per_s", "max_steps_per_s",
    "spread", "ns_per_pixel", "vs_simple", "vs_simple_pm", "vs_ceiling", "vs_ceiling_pm", "vs_limit", "vs_limit_pm"};

}  // namespace

// The pointers lead into report.results, so they hold only while the report lives and its results
// are not resized. An order other than Speed or Name leaves the rows as they were recorded.
std::vector<const Row *> tableRows(const Report &report)
{
    std::vector<const Row *> rows;
    for (const Row &r : report.results) rows.push_back(&r);
    // Fastest median first. The sort is stable, so rows with equal medians keep their recorded
    // order and the output does not vary between formats.
    if (report.order == RowOrder::Speed)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row *a, const Row *b) { return a->rates.median > b->rates.median; });
    if (report.order == RowOrder::Name)
        std::stable_sort(rows.begin(), rows.end(), [](const Row *a, const Row *b) {
            // Rows of one name are ordered by engine, and those of one engine by threads.
            return std::tie(a->name, a->engine, a->threads) < std::tie(b->name, b->engine, b->threads);
        });
    return rows;
}

namespace {

// The table's columns; with bench --counts, instructions and last-level misses per pixel last.
std::vector<Column> tableColumns(const Report &report)
{
    // The order in which tableCells pushes its cells: 13, then the two counts. A cell added there
    // without a column here would make alignedTable index past its widths and alignment flags.
    std::vector<Column> columns = {
        {"kind", true},          {"algo", false},        {"name", true},        {"engine", true},
        {"threads", false},      {"median steps/s", false}, {"min steps/s", false}, {"max steps/s", false},
        {"spread", false},       {"ns/pixel", false},    {"vs simple", false},  {"vs ceiling", false},
        {"vs limit", false}};
    if (counted(report)) columns.insert(columns.end(), {{"instr/pixel", false}, {"LL misses/pixel", false}});
    return columns;
}

}  // namespace

std::vector<std::vector<std::string>> tableCells(const Report &report, bool shorten)
{
    std::vector<std::vector<std::string>> out = {headings(tableColumns(report))};
    for (const Row *row : tableRows(report)) {
        const RowFigures f = figuresOf(report, *row);
        // A missing ratio stays an empty cell, which the text tables print as "-", instead of a
        // lone "±".
        const auto pm = [](const std::string &value, const std::string &pm) { return value.empty() ? "" : value + " ± " + pm; };
        // The mark is added after shortening so that the cut cannot remove it; a shortened name
        // can therefore take 32 characters with its space and mark.
        const std::string name = (shorten ? shortName(f.name) : f.name) +
                                 (warned(report, *row) ? std::string(" ") + kWarnedMark : "");
        out.push_back({f.kind, f.algo, name, f.engine, f.threads, f.median, f.min, f.max,
                       "±" + percent(row->rates.spread, 1), f.nsPerPixel, pm(f.vsSimple, f.vsSimplePm),
                       pm(f.vsCeiling, f.vsCeilingPm), pm(f.vsLimit, f.vsLimitPm)});
        if (counted(report)) out.back().insert(out.back().end(), {f.instructions, f.llMisses});
    }
    return out;
}

std::vector<bool> tableLeft(const Report &report)
{
    return textColumns(tableColumns(report));
}

namespace {

std::string peersLine(const BuildInfo &b)
{
    // An empty version means the library was not built in; the line says so instead of leaving the
    // name out.
    const auto one = [](const char *name, const std::string &version) {
        return std::string(name) + (version.empty() ? " not found at build time" : " " + version);
    };
    return one("OpenCV", b.opencv) + ", " + one("pixman", b.pixman) + ", " + one("Halide", b.halide);
}

std::string loadLine(const RunRecord &run)
{
    return fixed(run.loadStart[0], 2) + " at start, " + fixed(run.loadEnd[0], 2) + " at end (1-minute load average; " +
           fixed(run.ownThreads, 1) + " CPUs kept busy by this run)";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> headingLines(const Report &r)
{
    const RunRecord &run = r.run;
    std::vector<std::pair<std::string, std::string>> lines = {{"tool", "rotbench-cli " + run.version + ", run at " + run.timeUtc},
            {"machine", r.machine.cpu + ", " + std::to_string(r.machine.cores) + " cores, " + r.machine.system},
            {"vectors", "tuned engine: " + r.machine.vectorPaths},
            {"placement", run.placement},
            {"load", loadLine(run)},
            {"build", r.build.compiler + ", " + r.build.buildType + ": " + r.build.flags},
            {"peers", peersLine(r.build)},
            {"source", sourceLine(run)},
            {"start-up", fixed(r.startupMs, 1) + " ms"},
            {"plan", planLine(run)},
            {"sampling", describePlan(run.plan)},
            {"engines", joined(run.engines, [](Engine e) { return std::string(engineName(e)); }) + "; threads " +
                            joined(run.threads, [](int t) { return std::to_string(t); })}};
    return lines;
}

const char kReportTitle[] = "rotbench-cli bench: rotation steps per second, 1024 x 1024 RGBA, one degree a step";

namespace {

// Shown visibly: the machine's name and the source's come from outside.
std::vector<std::pair<std::string, std::string>> heading(const Report &r)
{
    std::vector<std::pair<std::string, std::string>> lines = headingLines(r);
    for (auto &line : lines) line.second = visible(line.second);
    return lines;
}

// "summary", with how its ratios were taken in parentheses where they have intervals.
std::string summaryHeading(const Summary &summary)
{
    return summary.method.empty() ? "summary" : "summary (" + summary.method + ")";
}

// Decides whether the legend for the mark is printed, so a report without marked rows does not
// explain a mark the reader cannot find.
bool anyWarned(const Report &report)
{
    for (const Row *r : tableRows(report))
        if (warned(report, *r)) return true;
    return false;
}

std::string table(const Report &report, WarningsIn where)
{
    std::string out = std::string(kReportTitle) + "\n\n";
    // Values start at column 12. A key may have at most 11 characters: the subtraction is
    // unsigned, and a longer key would wrap it to a huge count of spaces. The longest now,
    // "placement", has 9 and gets two.
    for (const auto &[key, value] : heading(report)) out += key + std::string(11 - key.size(), ' ') + value + "\n";
    out += "\n" + alignedTable(tableCells(report, true), tableLeft(report));
    out += kRatioLegend + std::string("\n");
    if (anyWarned(report)) out += kWarnedLegend + std::string("\n");
    if (!report.summary.findings.empty()) out += "\n" + summaryHeading(report.summary) + "\n";
    for (const Finding &f : report.summary.findings) out += "  " + visible(f.text) + "\n";
    if (!report.notes.empty() || !report.warnings.empty()) out += "\n";
    for (const std::string &n : report.notes) out += visible(n) + "\n";
    const std::vector<std::string> &lines = report.warningGroups;
    // Counts the groups, which are the lines printed elsewhere, and then the single warnings
    // behind them. Two groups made of seven warnings read "2 warnings on standard error; the JSON
    // lists each of the 7 findings behind them".
    if (where == WarningsIn::Elsewhere && !lines.empty())
        out += std::to_string(lines.size()) + (lines.size() == 1 ? " warning" : " warnings") +
               " on standard error; the JSON lists each of the " + std::to_string(report.warnings.size()) +
               " findings behind them\n";
    if (where == WarningsIn::Report)
        for (const std::string &w : lines) out += "warning: " + visible(w) + "\n";
    return out;
}

std::string csv(const Report &report)
{
    std::vector<std::string> header = kCsvHeader;
    if (counted(report)) header.insert(header.end(), {"instructions_per_pixel", "ll_misses_per_pixel"});
    std::string out = csvLine(header);
    for (const Row *row : tableRows(report)) {
        const RowFigures f = figuresOf(report, *row);
        // Unlike the table, CSV keeps a ratio and its deviation in separate columns, and no warned
        // mark is added to the name.
        std::vector<std::string> c = f.timed();
        // The same order as the two names appended to the header above.
        if (counted(report)) c.insert(c.end(), {f.instructions, f.llMisses});
        out += csvLine(c);
    }
    return out;
}

std::string markdown(const Report &report)
{
    std::string out = std::string("**") + kReportTitle + "**\n\n";
    // heading() has already applied visible(), so only Markdown's own marks are left to escape.
    // Findings, notes and warnings below need both calls, visible() first.
    for (const auto &[key, value] : heading(report)) out += "- " + key + ": " + markdownText(value) + "\n";
    out += "\n" + markdownTable(tableCells(report, false), tableLeft(report));
    out += "\n" + markdownText(kRatioLegend) + "\n";
    // The legend begins with "~", which some renderers read as strikethrough, hence the escape.
    if (anyWarned(report)) out += "\n" + markdownText(kWarnedLegend) + "\n";
    if (!report.summary.findings.empty()) out += "\n**" + markdownText(summaryHeading(report.summary)) + "**\n\n";
    for (const Finding &f : report.summary.findings) out += "- " + markdownText(visible(f.text)) + "\n";
    if (!report.notes.empty() || !report.warnings.empty()) out += "\n";
    for (const std::string &n : report.notes) out += "- " + markdownText(visible(n)) + "\n";
    // Markdown has no WarningsIn choice: the groups are listed here even when standard error
    // showed them too.
    for (const std::string &w : report.warningGroups) out += "- warning: " + markdownText(visible(w)) + "\n";
    return out;
}

}  // namespace

// The warnings argument affects the table alone; the other three formats ignore it.
std::string formatReport(const Report &report, Format format, WarningsIn warnings)
{
    switch (format) {
    case Format::Table: return table(report, warnings);
    case Format::Csv: return csv(report);
    case Format::Json: return reportJson(report);
    case Format::Markdown: return markdown(report);
    }
    // Reached only by a value outside the four enumerators, since each case returns.
    return "";
}
