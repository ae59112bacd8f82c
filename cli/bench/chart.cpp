/*
 * Builds two free-standing SVG texts from a finished report, one of bars and one of lines over the
 * angle. Each drawing helper returns the markup of its element, and the chart functions append
 * these to one string, so the order of the appends is the order of painting: background, titles
 * and grid first, figures over them. Both charts send their rates through LogAxis, which gives a
 * fraction of the axis that each scales to its own pixels. The report is only read.
 */
#include "cli/bench/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/text.h"

const char kPlainColour[] = "#3d6fb4";
const char kTunedColour[] = "#2e9e5b";
const char kPeerColour[] = "#e07b22";
const char kKernelColour[] = "#8e44ad";
const char kCeilingBarColour[] = "#9a9a9a";
const char kWhiskerColour[] = "#000000";   // text is #333333, so antialiased glyphs never reach it
const char kCeilingColour[] = "#c62828";

const char *const kLineColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b",
                                    "#e377c2", "#7f7f7f", "#bcbd22", "#17becf", "#393b79", "#ad494a"};
const int kLineColourCount = int(std::size(kLineColours));

namespace {

constexpr int kWidth = 1060;

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string escape(const std::string &s)
{
    // The bytes are read as unsigned, so those of a multi-byte UTF-8 character (0x80 and up) pass
    // through; as signed chars they would be negative, fall under 0x20 and turn into question
    // marks.
    std::string out;
    for (unsigned char ch : s) {
        if (ch == '&') out += "&amp;";
        else if (ch == '<') out += "&lt;";
        else if (ch == '>') out += "&gt;";
        else if (ch == '"') out += "&quot;";
        else if (ch < 0x20 || ch == 0x7f) out += '?';   // no XML character: the file would not parse
        else out += char(ch);
    }
    return out;
}

std::string text(double x, double y, const std::string &s, const char *anchor = "start", const std::string &extra = "")
{
    // Only s is escaped. The anchor and extra go in as they are, so they must be well-formed
    // attribute text, extra with its own leading space.
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
           escape(s) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const char *colour, int width = 2,
                 const char *extra = "")
{
    return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) +
           "\" stroke=\"" + colour + "\" stroke-width=\"" + std::to_string(width) + "\"" + extra + "/>\n";
}

std::string rect(double x, double y, double w, double h, const char *colour)
{
    return "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) + "\" height=\"" + number(h) +
           "\" fill=\"" + colour + "\"/>\n";
}

std::string header(int width, int height)
{
    // The root element is left open for the chart function to close.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"13\" fill=\"#333333\">\n" +
           rect(0, 0, width, height, "#ffffff");
}

// Room for the longest row label at 13 pixels (DejaVu Sans averages under 7.5 pixels a character).
int labelWidth(const std::vector<Row> &rows)
{
    // Sizes are in bytes, so a label with multi-byte characters gets more room, not less. A
    // longest label of 40 bytes gives 40 * 15 / 2 + 10 = 310 pixels.
    size_t longest = 0;
    for (const Row &r : rows) longest = std::max(longest, rowLabel(r).size());
    return int(longest * 15 / 2) + 10;
}

// Title and two subtitle lines: the machine and build, then the plan and the source.
std::string titles(const Report &report, const std::string &title)
{
    const RunRecord &run = report.run;
    return text(20, 28, title, "start", " font-size=\"17\" font-weight=\"bold\"") +
           text(20, 50, report.machine.cpu + ", " + std::to_string(report.machine.cores) + " cores; " +
                            report.build.compiler + " " + report.build.buildType + "; start-up " +
                            number(std::round(report.startupMs)) + " ms; " + run.placement) +
           text(20, 68, planLine(run) + "; source: " + visible(sourceLine(run)));
}

// A logarithmic axis over [lo, hi], widened to whole 1-2-5 ticks.
struct LogAxis {
    // For finite rates the constructor leaves 0 < lo < hi, which at() needs for its logarithms and
    // its division. On an axis from 20 to 500, at(100) is ln 5 / ln 25 = 0.5, and a value below lo
    // gives 0.
    double lo, hi;
    std::vector<double> ticks;
    // Rates from 30 to 420 give lo = 20, hi = 500 and the ticks 20, 50, 100, 200 and 500.
    LogAxis(double minValue, double maxValue)
    {
        // The largest 1, 2 or 5 times a power of ten not above v; the last return serves when
        // rounding in log10 or pow has put p just above v.
        const auto down = [](double v) {
            const double p = std::pow(10.0, std::floor(std::log10(v)));
            for (double m : {5.0, 2.0, 1.0})
                if (m * p <= v) return m * p;
            return p;
        };
        // The smallest such step not below v. The 10 is needed at the top of a decade: 700 is past
        // 5 x 100 and goes to 1000.
        const auto up = [](double v) {
            const double p = std::pow(10.0, std::floor(std::log10(v)));
            for (double m : {1.0, 2.0, 5.0, 10.0})
                if (m * p >= v) return m * p;
            return 10 * p;
        };
        // A rate of 0 has no logarithm, so the minimum is raised to 1e-3.
        lo = down(std::max(minValue, 1e-3));
        // The maximum is taken at least one percent above lo, so equal rates still span an axis:
        // all at 200 gives 200 to 500.
        hi = up(std::max(maxValue, lo * 1.01));
        if (hi <= lo) hi = lo * 2;
        // Starts at the decade holding lo and passes over steps outside the axis; the small
        // tolerances keep the end ticks when multiplying has moved them by a rounding error.
        for (double p = std::pow(10.0, std::floor(std::log10(lo))); p <= hi * 1.0001; p *= 10)
            for (double m : {1.0, 2.0, 5.0})
                if (m * p >= lo * 0.9999 && m * p <= hi * 1.0001) ticks.push_back(m * p);
    }
    // Position in [0, 1] of value v.
    double at(double v) const { return (std::log(std::max(v, lo)) - std::log(lo)) / (std::log(hi) - std::log(lo)); }
};

const char *barColour(const Row &r)
{
    // The kind is settled first, so the engine field decides only for rows that are none of these
    // three.
    if (r.kind == RowKind::Peer) return kPeerColour;
    if (r.kind == RowKind::Kernel) return kKernelColour;
    if (r.kind == RowKind::Ceiling) return kCeilingBarColour;
    return r.engine == Engine::Tuned ? kTunedColour : kPlainColour;
}

constexpr int kPlotWidth = 600;
constexpr int kPlotTop = 126;
constexpr int kRowHeight = 28;
constexpr int kBarHeight = 18;

}  // namespace

std::string chartSVG(const Report &report)
{
    // Starting from the ceiling and widening by every row's extremes keeps each whisker and the
    // ceiling's dashed line inside the axis.
    double lo = ceilingOf(report).rates.min, hi = ceilingOf(report).rates.max;
    for (const Row &r : report.results) lo = std::min(lo, r.rates.min), hi = std::max(hi, r.rates.max);
    const LogAxis axis(lo, hi);
    // Row labels end at plotLeft; room on the right for the median's label.
    const int plotLeft = std::max(300, labelWidth(report.results) + 20), plotRight = plotLeft + kPlotWidth;
    const auto xOf = [&](double v) { return plotLeft + axis.at(v) * (plotRight - plotLeft); };

    const int rows = int(report.results.size());
    const int plotBottom = kPlotTop + rows * kRowHeight;
    const int height = plotBottom + 64;
    // The 100 pixels past the plot take the median labels, which can start as far as 6 pixels
    // right of it.
    std::string svg = header(std::max(kWidth, plotRight + 100), height);
    svg += titles(report, "Rotation steps per second, 1024 x 1024 RGBA (higher is faster)");

    // Legend: swatches smaller than any bar, so a bar is never mistaken for one.
    int lx = 20;
    const int ly = 84;
    std::vector<std::pair<const char *, const char *>> swatches = {
        {kPlainColour, "plain engine"}, {kTunedColour, "tuned engine"}, {kPeerColour, "peer library"}};
    if (std::any_of(report.results.begin(), report.results.end(), [](const Row &r) { return r.kind == RowKind::Kernel; }))
        swatches.push_back({kKernelColour, "kernel"});
    swatches.push_back({kCeilingBarColour, "copy ceiling"});
    for (const auto &[colour, label] : swatches) {
        svg += rect(lx, ly, 14, 14, colour);
        svg += text(lx + 20, ly + 12, label);
        lx += 130;
    }
    svg += line(lx, ly + 7, lx + 24, ly + 7, kWhiskerColour);
    svg += text(lx + 30, ly + 12, "min to max");
    lx += 110;
    svg += line(lx, ly + 7, lx + 24, ly + 7, kCeilingColour, 2, " stroke-dasharray=\"6 4\"");
    svg += text(lx + 30, ly + 12, "ceiling, 1 thread");

    for (double v : axis.ticks) {
        const double x = std::round(xOf(v));
        svg += line(x, kPlotTop - 4, x, plotBottom, "#dddddd", 1);
        svg += text(x, plotBottom + 18, number(v), "middle");
    }
    svg += text((plotLeft + plotRight) / 2.0, plotBottom + 44,
                "steps per second, logarithmic scale (each grid line 1, 2, 5 x 10^n)", "middle");

    for (int k = 0; k < rows; k++) {
        const Row &r = report.results[k];
        // Centres the bar in its row: the first runs from 126 + 5 = 131 to 149, with its middle at
        // 140.
        const int y = kPlotTop + k * kRowHeight + (kRowHeight - kBarHeight) / 2;
        const int mid = y + kBarHeight / 2;
        svg += text(plotLeft - 10, mid + 5, rowLabel(r), "end");
        svg += rect(plotLeft, y, xOf(r.rates.median) - plotLeft, kBarHeight, barColour(r));
        // Whisker caps are shorter than the bar, so its top and bottom rows stay whole.
        const double wl = xOf(r.rates.min), wh = xOf(r.rates.max);
        svg += line(wl, mid, wh, mid, kWhiskerColour);
        svg += line(wl, mid - 5, wl, mid + 5, kWhiskerColour);
        svg += line(wh, mid - 5, wh, mid + 5, kWhiskerColour);
        svg += text(wh + 6, mid + 5, number(std::round(r.rates.median)));
    }
    svg += line(plotLeft, kPlotTop - 4, plotLeft, plotBottom, "#333333", 1);

    // Drawn after the bars, so that the dashed line shows across those it passes.
    const double cx = xOf(ceilingOf(report).rates.median);
    svg += line(cx, kPlotTop - 8, cx, plotBottom, kCeilingColour, 2, " stroke-dasharray=\"6 4\"");
    svg += text(cx, kPlotTop - 12, "ceiling " + number(std::round(ceilingOf(report).rates.median)), "middle");
    svg += "</svg>\n";
    return svg;
}

std::vector<double> perAngleRates(const Row &row)
{
    // Total steps over total seconds, so a slow step weighs by the time it took: 3 steps in 0.01 s
    // and 1 in 0.03 s give 4 / 0.04 = 100. Both arrays must hold 360 entries.
    std::vector<double> rates(360, 0.0);
    for (int a = 0; a < 360; a++)
        if (row.samples.angleSteps[a] > 0 && row.samples.angleSeconds[a] > 0)
            rates[a] = row.samples.angleSteps[a] / row.samples.angleSeconds[a];
    return rates;
}

namespace {

constexpr int kAngleLeft = 90, kAngleRight = 700, kAngleTop = 90, kAngleBottom = 560;

// One polyline per run of consecutive degrees that have a figure.
std::string angleLine(const std::vector<double> &rates, const LogAxis &axis, const char *colour, const char *dash)
{
    std::string out, points;
    // Ends the current run. With no points pending it does nothing, so a long gap adds no empty
    // elements.
    const auto flush = [&] {
        if (!points.empty())
            out += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"3\"" + dash +
                   " points=\"" + points + "\"/>\n";
        points.clear();
    };
    // With steps at degrees 1 to 180 only, degree 0 flushes nothing, 181 writes one polyline of
    // 180 points and the rest add nothing.
    for (int a = 0; a < 360; a++) {
        if (rates[a] <= 0) {
            flush();
            continue;
        }
        // Divided by 359, not 360, so that the last degree lands on the right edge.
        const double x = kAngleLeft + a / 359.0 * (kAngleRight - kAngleLeft);
        const double y = kAngleBottom - axis.at(rates[a]) * (kAngleBottom - kAngleTop);
        points += (points.empty() ? "" : " ") + number(x) + "," + number(y);
    }
    flush();
    return out;
}

}  // namespace

std::string angleChartSVG(const Report &report)
{
    std::vector<const Row *> rows;
    for (const Row &r : report.results) rows.push_back(&r);
    // 0 stands for nothing found yet. Degrees without a figure are left out, as their 0 would pull
    // the axis down to its floor; with no figure at all the axis is 1 to 10.
    double lo = 0, hi = 0;
    for (const Row *r : rows)
        for (double v : perAngleRates(*r))
            if (v > 0) lo = lo > 0 ? std::min(lo, v) : v, hi = std::max(hi, v);
    const LogAxis axis(lo > 0 ? lo : 1, hi > 0 ? hi : 10);

    // Thirty rows need 30 * 20 + 110 = 710 pixels, more than the plot's 620, so a long legend sets
    // the height.
    const int legendHeight = int(rows.size()) * 20 + kAngleTop + 20;
    const int height = std::max(kAngleBottom + 60, legendHeight);
    std::string svg = header(std::max(kWidth, kAngleRight + 70 + labelWidth(report.results)), height);
    svg += titles(report, "Steps per second at each angle, 1024 x 1024 RGBA (higher is faster)");

    for (double v : axis.ticks) {
        const double y = std::round(kAngleBottom - axis.at(v) * (kAngleBottom - kAngleTop));
        svg += line(kAngleLeft, y, kAngleRight, y, "#dddddd", 1);
        svg += text(kAngleLeft - 8, y + 4, number(v), "end");
    }
    // The last pass, at 360, is moved back to 359, so the right edge gets a line and label of its
    // own after 315.
    for (int a = 0; a <= 360; a += 45) {
        const double x = std::round(kAngleLeft + std::min(a, 359) / 359.0 * (kAngleRight - kAngleLeft));
        svg += line(x, kAngleTop, x, kAngleBottom, "#dddddd", 1);
        svg += text(x, kAngleBottom + 18, std::to_string(std::min(a, 359)), "middle");
    }
    svg += text((kAngleLeft + kAngleRight) / 2.0, kAngleBottom + 40, "angle (degrees)", "middle");
    svg += text(24, (kAngleTop + kAngleBottom) / 2.0, "steps per second, logarithmic scale", "middle",
                " transform=\"rotate(-90 24 " + number((kAngleTop + kAngleBottom) / 2.0) + ")\"");
    svg += line(kAngleLeft, kAngleTop, kAngleLeft, kAngleBottom, "#333333", 1);
    svg += line(kAngleLeft, kAngleBottom, kAngleRight, kAngleBottom, "#333333", 1);

    // Solid lines for the plain engine and the ceilings, dashed for the tuned engine, dotted for peers.
    for (size_t k = 0; k < rows.size(); k++) {
        const Row &r = *rows[k];
        // The curve and its legend entry must share one colour and dash, or the legend would not
        // identify it.
        const char *colour = kLineColours[k % kLineColourCount];
        const char *dash = r.engine == Engine::Tuned ? " stroke-dasharray=\"8 4\""
                         : r.kind == RowKind::Peer ? " stroke-dasharray=\"2 3\"" : "";
        svg += angleLine(perAngleRates(r), axis, colour, dash);
        const int y = kAngleTop + 10 + int(k) * 20;
        svg += line(kAngleRight + 20, y, kAngleRight + 50, y, colour, 3, dash);
        svg += text(kAngleRight + 58, y + 4, rowLabel(r));
    }
    svg += "</svg>\n";
    return svg;
}
