/*
 * Renders callgrind counts, and the comparison of two sets of them, as text. For one set, the
 * table, the markdown and the HTML page share the cells of textCells() and the columns of
 * kCountColumns, while CSV writes its own wider rows and JSON is left to countsJson(). Outside
 * text is gathered raw by rawHeading() and rawNotes(); the text formats pass it through visible(),
 * and the page hands it on raw because HtmlPage does that itself. The chart picks one miss level
 * for all its points. For a comparison, changeCells() supplies the table, markdown and CSV rows,
 * and comparisonJson() builds the JSON by hand.
 */
#include "cli/bench/export/count_report.h"

#include <algorithm>
#include <cmath>

#include "cli/bench/export/chart.h"
#include "cli/bench/export/html.h"
#include "cli/bench/record/counts_json.h"
#include "cli/bench/record/json.h"
#include "cli/bench/export/tables.h"
#include "cli/text.h"
#include "image/buffers.h"

namespace {

std::string perPixelText(double v)
{
    return fixed(v, v >= 1 ? 4 : 6);
}

std::string angleList(const std::vector<int> &angles)
{
    std::string out;
    for (int a : angles) out += (out.empty() ? "" : ", ") + std::to_string(a);
    return out;
}

// Outside text as it came (the source's path, the machine's name): heading() shows it visibly.
std::vector<std::pair<std::string, std::string>> rawHeading(const CountReport &r)
{
    // sourceLine() takes a RunRecord, so one is filled with just the three source fields; the rest
    // of it keeps its defaults.
    RunRecord run;
    run.sourcePath = r.sourcePath, run.sourceWidth = r.sourceWidth, run.sourceHeight = r.sourceHeight;
    std::string vectors;
    for (const CountResult &row : r.outcome.results)
        if (!row.vectors.empty() && vectors.find(row.vectors) == std::string::npos)
            vectors += (vectors.empty() ? "" : ", ") + row.vectors;
    // The value "--cache" in cache.from stands for sizes given on the command line; other values
    // are printed as the place where the machine's own sizes were read.
    const std::string from = r.cache.from == "--cache" ? "as given by --cache" : "this machine's, from " + r.cache.from;
    const CountOutcome &o = r.outcome;
    // Entries that do not apply get an empty value here and are dropped below, which keeps the
    // order of the lines in one place. The partial line's total adds the rows counted, not counted
    // and left out: with 5, 2 and 1 it reads "5 of 8 rows counted".
    std::vector<std::pair<std::string, std::string>> lines = {
        {"tool", "rotbench-cli " + r.version + ", run at " + r.timeUtc},
        {"partial", o.interruptedBy.empty() ? ""
                                            : "interrupted by " + o.interruptedBy + ": " + std::to_string(o.results.size()) +
                                                  " of " + std::to_string(o.results.size() + o.notCounted.size() + o.leftOut.size()) +
                                                  " rows counted, each to its last step"},
        {"machine", r.machine.cpu + ", " + std::to_string(r.machine.cores) + " cores, " + r.machine.system},
        {"build", r.build.compiler + ", " + r.build.buildType + ": " + r.build.flags},
        {"source", sourceLine(run)},
        {"counter", (r.outcome.valgrindVersion.empty() ? std::string("valgrind") : r.outcome.valgrindVersion) +
                        " callgrind, one process per row, the tuned engine on one thread; run took " +
                        fixed(r.outcome.seconds, 0) + " s"},
        {"steps", std::to_string(r.angles.size()) + " per row at " + angleList(r.angles) +
                      " degrees, each counted alone after one uncounted pass over the same angles; start-up, "
                      "tables, checks and I/O are not counted"},
        {"kernels", r.kernelTimeout > 0 ? kernelTimeoutUnderValgrind(r.kernelTimeout) : ""},
        {"cache", "D1 " + describeCache(r.cache.d1) + "; LL " + describeCache(r.cache.ll) + "; I1 " +
                      describeCache(r.cache.i1) + " (" + from + "; levels between D1 and LL are not modelled)"},
        {"model", "instructions, reads, writes and branches are exact; cache misses and mispredictions come from "
                  "callgrind's model of these caches, not from the processor's counters"},
        {"vectors", "valgrind runs no AVX-512 code: tuned rows are counted on the best path it can run, as the "
                    "counted process reports it: " +
                        (vectors.empty() ? std::string("no tuned row") : vectors)}};
    // Removes the lines without a value, such as "partial" after an uninterrupted run and
    // "kernels" when no kernel timeout is set.
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const auto &line) { return line.second.empty(); }),
                lines.end());
    return lines;
}

// The heading for the table and markdown. Only the values go through visible(), since the keys are
// literals from rawHeading().
std::vector<std::pair<std::string, std::string>> heading(const CountReport &r)
{
    std::vector<std::pair<std::string, std::string>> lines = rawHeading(r);
    for (auto &line : lines) line.second = visible(line.second);
    return lines;
}

const char kTitle[] = "rotbench-cli count: exact counts per output pixel, 1024 x 1024 RGBA, under callgrind";

// The flag is true for a left-aligned text column and false for a figure; countPage() inverts it
// to tell which columns sort as numbers. The order must match the cells textCells() pushes,
// because the two are paired by position alone.
const std::vector<Column> kCountColumns = {
    {"algo", false}, {"name", true}, {"engine", true}, {"vectors", true}, {"instr/pixel", false},
    {"reads/pixel", false}, {"writes/pixel", false}, {"D1 misses/pixel", false}, {"LL misses/pixel", false},
    {"branches/pixel", false}, {"mispredicts/pixel", false}};

// The first row returned is the headings and the counted rows follow, so the result is never
// empty. countPage() relies on this when it takes the front row as its header.
std::vector<std::vector<std::string>> textCells(const CountReport &report)
{
    std::vector<std::vector<std::string>> out = {headings(kCountColumns)};
    for (const CountResult &r : report.outcome.results) {
        const Counts &t = r.total;
        const CountSubject &s = r.subject;
        // Valgrind runs no AVX-512 code: where bench times another path than the one counted, the row says so.
        const std::string vectors = r.vectors.empty() || r.vectors == report.timedVectors || report.timedVectors.empty()
                                        ? r.vectors
                                        : r.vectors + " (bench times " + report.timedVectors + ")";
        // A negative algo marks a subject without an algorithm number: its algo cell stays blank
        // and its kind is put before its name. Level 1 data misses are the read and write misses
        // added together, the same sum the chart uses when it falls back to that level.
        out.push_back({s.algo >= 0 ? std::to_string(s.algo) : "", s.algo >= 0 ? s.name : subjectKind(s) + (" " + s.name),
                       countEngine(s), vectors, perPixelText(perPixel(r, t.n[kIr])),
                       perPixelText(perPixel(r, t.n[kDr])), perPixelText(perPixel(r, t.n[kDw])),
                       perPixelText(perPixel(r, t.n[kD1mr] + t.n[kD1mw])), perPixelText(llMissesPerPixel(r)),
                       perPixelText(perPixel(r, t.n[kBc])), perPixelText(perPixel(r, t.n[kBcm]))});
    }
    return out;
}

// The rows left out and why, then those an interruption kept from being counted, as it came.
std::vector<std::string> rawNotes(const CountReport &report)
{
    std::vector<std::string> out;
    for (const std::string &l : report.outcome.leftOut) out.push_back("left out: " + l);
    for (const std::string &l : report.outcome.notCounted) out.push_back("not counted (interrupted): " + l);
    return out;
}

// Starts with a blank line to set the notes off from the table, but returns an empty string when
// there are none, so the report does not end in a stray gap. For markdown, visible() runs before
// markdownText(), so what it puts in is escaped too.
std::string notes(const CountReport &report, bool markdown)
{
    std::string out;
    for (const std::string &l : rawNotes(report))
        out += markdown ? "- " + markdownText(visible(l)) + "\n" : visible(l) + "\n";
    return out.empty() ? out : "\n" + out;
}

// Must stay in step with csvCells(): eight fixed columns, then the shown events per pixel, then
// the same events as raw totals. Both functions loop over kShownCounts, so an event added there
// appears in header and rows alike.
std::vector<std::string> csvHeader()
{
    std::vector<std::string> h = {"kind", "algo", "name", "engine", "vectors", "kernel_file", "steps", "pixels"};
    for (CountEvent e : kShownCounts) h.push_back(std::string(kCountNames[e]) + "_per_pixel");
    for (CountEvent e : kShownCounts) h.push_back(kCountNames[e]);
    return h;
}

// Unlike textCells(), the name is written without the subject's kind in front. The pixels column
// is the number of steps times kPixels, widened to 64 bits before the multiplication so that many
// steps cannot overflow a narrower type.
std::vector<std::string> csvCells(const CountResult &r)
{
    const CountSubject &s = r.subject;
    std::vector<std::string> c = {"counts",
                                  s.algo >= 0 ? std::to_string(s.algo) : "",
                                  s.name,
                                  countEngine(s),
                                  r.vectors,
                                  s.kernelPath,
                                  std::to_string(r.perStep.size()),
                                  std::to_string(r.perStep.size() * uint64_t(kPixels))};
    // Six decimals whatever the size of the figure, where the table would drop to four from 1
    // upwards.
    for (CountEvent e : kShownCounts) c.push_back(fixed(perPixel(r, r.total.n[e]), 6));
    for (CountEvent e : kShownCounts) c.push_back(std::to_string(r.total.n[e]));
    return c;
}

}  // namespace

// Table and markdown carry the title, heading and notes; CSV is only the header and the rows, so
// that it stays plain to parse.
std::string formatCounts(const CountReport &report, Format format)
{
    switch (format) {
    case Format::Table: {
        std::string out = std::string(kTitle) + "\n\n";
        // Pads the key to nine characters: "tool" gets five spaces, "machine" two. A key must not
        // be longer than nine, because the subtraction is unsigned and would wrap to a huge count;
        // eight is the longest that still leaves a space before the value.
        for (const auto &[key, value] : heading(report)) out += key + std::string(9 - key.size(), ' ') + value + "\n";
        return out + "\n" + alignedTable(textCells(report), textColumns(kCountColumns)) + notes(report, false);
    }
    case Format::Markdown: {
        std::string out = std::string("**") + kTitle + "**\n\n";
        for (const auto &[key, value] : heading(report)) out += "- " + key + ": " + markdownText(value) + "\n";
        return out + "\n" + markdownTable(textCells(report), textColumns(kCountColumns)) + notes(report, true);
    }
    case Format::Csv: {
        std::string out = csvLine(csvHeader());
        for (const CountResult &r : report.outcome.results) out += csvLine(csvCells(r));
        return out;
    }
    case Format::Json: return countsJson(report);
    }
    // Reached only with a value that matches none of the cases above.
    return "";
}

// One CSV line per row and step, with the raw counts of that step alone. A row that was cut short
// simply has fewer lines.
std::string perAngleCounts(const CountReport &report)
{
    std::vector<std::string> header = {"kind", "algo", "name", "engine", "angle", "pixels"};
    for (CountEvent e : kShownCounts) header.push_back(kCountNames[e]);
    header.push_back("instructions_per_pixel");
    std::string out = csvLine(header);
    for (const CountResult &r : report.outcome.results)
        for (size_t k = 0; k < r.perStep.size(); k++) {
            const CountSubject &s = r.subject;
            // Step k belongs to the k-th angle of the report, so perStep must be in the order of
            // report.angles and no longer than it.
            std::vector<std::string> c = {"counts", s.algo >= 0 ? std::to_string(s.algo) : "", s.name, countEngine(s),
                                          std::to_string(report.angles[k]), std::to_string(kPixels)};
            for (CountEvent e : kShownCounts) c.push_back(std::to_string(r.perStep[k].n[e]));
            // Divided by the pixels of one step, not of the whole row, since these counts cover a
            // single step.
            c.push_back(fixed(double(r.perStep[k].n[kIr]) / kPixels, 4));
            out += csvLine(c);
        }
    return out;
}

namespace {

// The chart's misses: the last level's, or the first level's when no row misses the last one,
// so that the marks spread where the counts differ instead of sharing x = 0.
bool chartsLastLevel(const CountReport &report)
{
    // One row with a last-level miss is enough to choose that level for the whole chart, because
    // the points share an axis. With no rows the answer is false, and the title then says
    // first-level.
    return std::any_of(report.outcome.results.begin(), report.outcome.results.end(),
                       [](const CountResult &r) { return llMissesPerPixel(r) > 0; });
}

// Used for the picture's title and for the page's heading above it, so the two name the same miss
// level.
std::string chartTitle(const CountReport &report)
{
    return std::string("Instructions against ") + (chartsLastLevel(report) ? "last-level" : "first-level") +
           " data cache misses, per output pixel";
}

}  // namespace

std::string countChartSVG(const CountReport &report)
{
    const bool lastLevel = chartsLastLevel(report);
    std::vector<ChartPoint> points;
    for (const CountResult &r : report.outcome.results) {
        const CountSubject &s = r.subject;
        // The kind is tested before the engine, so a kernel or peer library keeps its own colour
        // whatever its engine field holds; the engine only separates the remaining rows.
        const char *colour = s.kind == CountSubject::Kernel ? kKernelColour
                             : s.kind == CountSubject::Peer ? kPeerColour
                             : s.engine == Engine::Tuned    ? kTunedColour
                                                            : kPlainColour;
        // The label is the number and name, with ", tuned" added for the tuned engine so that an
        // algorithm's two points can be told apart. Without an algorithm number it is the kind and
        // the name. x is the miss level chosen above, y the instructions.
        points.push_back({s.algo >= 0 ? std::to_string(s.algo) + " " + s.name + (s.engine == Engine::Tuned ? ", tuned" : "")
                                      : subjectKind(s) + (" " + s.name),
                          lastLevel ? llMissesPerPixel(r) : perPixel(r, r.total.n[kD1mr] + r.total.n[kD1mw]),
                          instructionsPerPixel(r), colour});
    }
    std::string subtitle = "callgrind's model of D1 " + describeCache(report.cache.d1) + ", LL " +
                           describeCache(report.cache.ll) + "; " + std::to_string(report.angles.size()) +
                           " steps per row";
    // The two engine entries are in the legend in any case; kernels and peer libraries are listed
    // only when a point has their colour.
    bool anyKernel = false, anyPeer = false;
    for (const ChartPoint &p : points) anyKernel |= p.colour == kKernelColour, anyPeer |= p.colour == kPeerColour;
    // Tells the reader why the axis shows first-level misses. Without points nothing is said,
    // since there are no rows for the statement to be about.
    if (!lastLevel && !points.empty()) subtitle += "; no row misses the last level";
    std::vector<std::pair<const char *, const char *>> legend = {{kPlainColour, "plain engine"},
                                                                 {kTunedColour, "tuned engine"}};
    if (anyKernel) legend.push_back({kKernelColour, "kernel"});
    if (anyPeer) legend.push_back({kPeerColour, "peer library"});
    return scatterSVG(chartTitle(report), visible(subtitle),
                      std::string(lastLevel ? "last-level" : "first-level (D1)") + " data misses per pixel (simulated)",
                      "instructions per pixel", legend, points);
}

std::string countPage(const CountReport &report)
{
    HtmlPage page(kTitle);
    // The raw heading and, below, the raw notes are passed, because the page makes text visible
    // when it escapes it; using heading() here would apply visible() twice.
    page.facts(rawHeading(report));
    HtmlPage::Table table;
    std::vector<std::vector<std::string>> cells = textCells(report);
    table.header = cells.front();
    // Skips the row of headings, already taken as the table's header.
    table.rows.assign(cells.begin() + 1, cells.end());
    // textColumns() gives true for text, while the page wants true for numbers, hence the
    // negation.
    for (bool left : textColumns(kCountColumns)) table.numeric.push_back(!left);
    page.table("Counts per output pixel (click a column to sort)", table);
    page.chart(chartTitle(report), countChartSVG(report));
    page.list("Notes", rawNotes(report));
    return page.str();
}

namespace {

// Only the plus has to be added, as to_string() writes the minus itself: 5 gives "+5", -3 gives
// "-3" and 0 stays "0".
std::string signedText(int64_t v)
{
    return (v > 0 ? "+" : "") + std::to_string(v);
}

// A change's cells; its last is the change as the table shows it ("+1.2500%", "from 0") or, for
// CSV, as a bare number ("+1.2500", "inf").
std::vector<std::string> changeCells(const CountChange &c, bool bare)
{
    // At least one side must be set: base is preferred, and fresh is dereferenced when base is
    // null. The naming cells come from whichever side is there.
    const CountRow &r = c.base ? *c.base : *c.fresh;
    const std::string a = r.algo >= 0 ? std::to_string(r.algo) : "", name = r.algo >= 0 ? r.name : "kernel " + r.name;
    // A row found on one side only has nothing to subtract, so its four figure cells are blank and
    // the last cell says where it was found. Blanks keep it at eight cells, matching
    // kChangeColumns.
    if (!c.base) return {a, name, r.engine, "", "", "", "", "only in new"};
    if (!c.fresh) return {a, name, r.engine, "", "", "", "", "only in base"};
    const double pct = c.percent();
    // An infinite percentage is spelled "inf" in CSV. Otherwise the bare form has a sign and four
    // decimals: 1.25 becomes "+1.2500", -0.5 becomes "-0.5000" and 0 becomes "0.0000".
    const std::string change = !bare ? percentText(pct) : std::isinf(pct) ? "inf" : (pct > 0 ? "+" : "") + fixed(pct, 4);
    return {a, name, r.engine, kCountNames[c.event], std::to_string(c.base->n[c.event]),
            std::to_string(c.fresh->n[c.event]), signedText(c.difference()), change};
}

// Names the eight cells of changeCells() in their order. The CSV has its own header, which differs
// in the last column: there it is change_pct, as the value carries no percent sign.
const std::vector<Column> kChangeColumns = {{"algo", false}, {"name", true},  {"engine", true},      {"count", true},
                                            {"base", false}, {"new", false},  {"difference", false}, {"change", false}};

std::string comparisonJson(const CountComparison &c, const std::string &basePath, const std::string &freshPath)
{
    const auto flag = [](bool partial) { return partial ? "true" : "false"; };
    // Element 0 of partial is the base and element 1 the new file. Paths, notes and the summary go
    // through jsonString(), which supplies their quotes as well as the escaping.
    std::string text = "{\n  \"kind\": \"counts comparison\", \"base\": " + jsonString(basePath) + ", \"new\": " +
                       jsonString(freshPath) + ",\n  \"partial\": {\"base\": " + flag(c.partial[0]) +
                       ", \"new\": " + flag(c.partial[1]) + "}, \"notes\": [" + joined(c.notes, jsonString) +
                       "],\n  \"summary\": " + jsonString(c.summary) + ",\n  \"rows\": [";
    for (size_t k = 0; k < c.all.size(); k++) {
        const CountChange &ch = c.all[k];
        const CountRow &r = ch.base ? *ch.base : *ch.fresh;
        // A missing number or engine is written as null rather than as -1 or an empty string. The
        // object opened here is closed by whichever branch follows.
        text += std::string(k ? "," : "") + "\n    {\"subject\": " + jsonString(r.subject) +
                ", \"algo\": " + (r.algo >= 0 ? std::to_string(r.algo) : "null") + ", \"name\": " + jsonString(r.name) +
                ", \"engine\": " + (r.engine.empty() ? "null" : jsonString(r.engine));
        // With both sides present the event and its figures are written; otherwise the object has
        // only_in instead, so a reader should test for that key before looking for the counts.
        if (ch.base && ch.fresh)
            text += ", \"count\": " + jsonString(kCountNames[ch.event]) + ", \"base\": " +
                    std::to_string(ch.base->n[ch.event]) + ", \"new\": " + std::to_string(ch.fresh->n[ch.event]) +
                    ", \"difference\": " + std::to_string(ch.difference()) + ", \"change_pct\": " +
                    jsonNumber(ch.percent(), 6) + "}";
        else
            text += std::string(", \"only_in\": ") + (ch.base ? "\"base\"" : "\"new\"") + "}";
    }
    // With no rows the bracket closes at once and gives "rows": []; otherwise it goes on a line of
    // its own after the last object.
    return text + (c.all.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace

// Table and markdown list c.shown, while CSV and JSON write c.all, so the latter two can hold rows
// that the former leave out.
std::string formatCountComparison(const CountComparison &c, const std::string &basePath, const std::string &freshPath,
                                  Format format)
{
    const std::string title = "rotbench-cli compare: counts, base " + visible(basePath) + ", new " + visible(freshPath);
    std::vector<std::vector<std::string>> rows = {headings(kChangeColumns)};
    for (const CountChange &ch : c.shown) {
        rows.push_back(changeCells(ch, false));
        for (std::string &cell : rows.back()) cell = visible(cell);   // names from the files, shown
    }
    std::string notes;
    switch (format) {
    case Format::Table:
        for (const std::string &n : c.notes) notes += n + "\n";
        // With nothing to show, the table is dropped altogether, headings included, and the
        // summary follows the title directly.
        return title + "\n\n" + (c.shown.empty() ? "" : alignedTable(rows, textColumns(kChangeColumns)) + "\n") +
               "summary: " + c.summary + "\n" + notes;
    case Format::Markdown:
        // The newline in front makes each note a markdown paragraph of its own; without it the
        // notes would run together with the summary.
        for (const std::string &n : c.notes) notes += "\n" + markdownText(n) + "\n";
        return "**" + markdownText(title) + "**\n\n" +
               (c.shown.empty() ? "" : markdownTable(rows, textColumns(kChangeColumns)) + "\n") + markdownText(c.summary) +
               "\n" + notes;
    case Format::Csv: {
        std::string text = csvLine({"algo", "name", "engine", "count", "base", "new", "difference", "change_pct"});
        for (const CountChange &ch : c.all) text += csvLine(changeCells(ch, true));
        return text;
    }
    case Format::Json: return comparisonJson(c, basePath, freshPath);
    }
    return "";
}
