#include "cli/bench/export/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "cli/bench/analysis/summary.h"
#include "cli/bench/export/tables.h"
#include "cli/text.h"

const char kPlainColour[] = "#3d6fb4";
const char kTunedColour[] = "#2e9e5b";
const char kPeerColour[] = "#e07b22";
const char kKernelColour[] = "#8e44ad";
const char kLimitColour[] = "#6d4c41";
const char kWhiskerColour[] = "#000000";   // text is #333333, so antialiased glyphs never reach it
const char kCeilingColour[] = "#c62828";

// Twelve colours apart in hue and lightness: algorithm k is drawn in colour k in every panel.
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
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
           escape(s) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string &colour, int width = 2,
                 const char *extra = "")
{
    return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) +
           "\" stroke=\"" + colour + "\" stroke-width=\"" + std::to_string(width) + "\"" + extra + "/>\n";
}

std::string rect(double x, double y, double w, double h, const std::string &colour)
{
    return "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) + "\" height=\"" + number(h) +
           "\" fill=\"" + colour + "\"/>\n";
}

std::string header(int width, int height)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"13\" fill=\"#333333\">\n" +
           rect(0, 0, width, height, "#ffffff");
}

// The row's label with its name shortened as the table shows it.
std::string chartLabel(const Row &r)
{
    Row shown = r;
    shown.name = shortName(r.name);
    return rowLabel(shown);
}

// Room for the longest row label at 13 pixels (DejaVu Sans averages under 7.5 pixels a character).
int labelWidth(const std::vector<const Row *> &rows)
{
    size_t longest = 0;
    for (const Row *r : rows) longest = std::max(longest, chartLabel(*r).size());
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
    double lo, hi;
    std::vector<double> ticks;
    LogAxis(double minValue, double maxValue)
    {
        const auto down = [](double v) {
            const double p = std::pow(10.0, std::floor(std::log10(v)));
            for (double m : {5.0, 2.0, 1.0})
                if (m * p <= v) return m * p;
            return p;
        };
        const auto up = [](double v) {
            const double p = std::pow(10.0, std::floor(std::log10(v)));
            for (double m : {1.0, 2.0, 5.0, 10.0})
                if (m * p >= v) return m * p;
            return 10 * p;
        };
        lo = down(std::max(minValue, 1e-3));
        hi = up(std::max(maxValue, lo * 1.01));
        if (hi <= lo) hi = lo * 2;
        for (double p = std::pow(10.0, std::floor(std::log10(lo))); p <= hi * 1.0001; p *= 10)
            for (double m : {1.0, 2.0, 5.0})
                if (m * p >= lo * 0.9999 && m * p <= hi * 1.0001) ticks.push_back(m * p);
    }
    // Position in [0, 1] of value v.
    double at(double v) const { return (std::log(std::max(v, lo)) - std::log(lo)) / (std::log(hi) - std::log(lo)); }
};

// A linear axis from 0 to a whole 1-2-5 step above the largest value, in about the given steps.
struct LinearAxis {
    double hi, step;
    explicit LinearAxis(double maxValue, int steps = 5)
    {
        const double raw = std::max(maxValue, 1e-6) / steps;
        const double p = std::pow(10.0, std::floor(std::log10(raw)));
        step = raw <= p ? p : raw <= 2 * p ? 2 * p : raw <= 5 * p ? 5 * p : 10 * p;
        hi = std::ceil(std::max(maxValue, 1e-6) / step) * step;
    }
};

const char *barColour(const Row &r)
{
    if (r.kind == RowKind::Peer) return kPeerColour;
    if (r.kind == RowKind::Kernel) return kKernelColour;
    if (r.kind == RowKind::Limit) return kLimitColour;
    return r.engine == Engine::Tuned ? kTunedColour : kPlainColour;
}

constexpr int kPlotWidth = 600;
constexpr int kRowHeight = 28;
constexpr int kBarHeight = 18;
const char kDash[] = " stroke-dasharray=\"6 4\"";

}  // namespace

std::string paleColour(const std::string &hex)
{
    const unsigned v = unsigned(std::strtoul(hex.c_str() + 1, nullptr, 16));
    char out[16];
    // 40% of the colour over white: still its hue, plainly lighter than every solid one.
    const auto mix = [](unsigned c) { return (c * 2 + 255 * 3) / 5; };
    std::snprintf(out, sizeof out, "#%02x%02x%02x", mix(v >> 16), mix(v >> 8 & 255), mix(v & 255));
    return out;
}

std::string chartSVG(const Report &report)
{
    // Bars for what was measured on a linear axis from 0 fitted to them, so that a bar twice as
    // long is twice as fast. A copy ceiling up to twice the fastest row widens the axis to take it
    // in; one faster still would squeeze the rows, and is cut. Each ceiling is a dashed outline of
    // its own above the bars, cut where it passes the axis, and a dashed line across the bars
    // where it falls within it.
    std::vector<const Row *> bars, ceilings;
    for (const Row *r : tableRows(report)) (r->kind == RowKind::Ceiling ? ceilings : bars).push_back(r);
    const std::vector<const Row *> &scaled = bars.empty() ? ceilings : bars;
    double fastest = 0;
    for (const Row *r : scaled) fastest = std::max(fastest, r->rates.max);
    double hi = fastest;
    for (const Row *c : ceilings)
        if (c->rates.median <= 2 * fastest) hi = std::max(hi, c->rates.max);
    const LinearAxis axis(hi, 8);
    std::vector<const Row *> drawn = ceilings;
    drawn.insert(drawn.end(), bars.begin(), bars.end());
    const int plotLeft = std::max(300, labelWidth(drawn) + 20), plotRight = plotLeft + kPlotWidth;
    const auto xOf = [&](double v) { return plotLeft + std::min(v, axis.hi) / axis.hi * (plotRight - plotLeft); };
    const auto inRange = [&](double v) { return v <= axis.hi; };

    int within = 0;
    for (const Row *c : ceilings) within += inRange(c->rates.median);
    const int plotTop = 112 + 16 * within;
    const int plotBottom = plotTop + int(drawn.size()) * kRowHeight;
    const int height = plotBottom + 64;
    // The medians in a column of their own right of the plot, clear of every whisker and line;
    // room there for the counts beside them when there are any.
    const int valueX = plotRight + 14;
    const bool counted = std::any_of(bars.begin(), bars.end(), [](const Row *r) { return r->instructionsPerPixel >= 0; });
    // Each rotation row's median also says how far it is from the limit at its thread count.
    const bool limited = std::any_of(bars.begin(), bars.end(), [](const Row *r) { return r->kind == RowKind::Limit; });
    std::string svg = header(std::max(kWidth, valueX + (counted ? 400 : 190) + (limited ? 110 : 0)), height);
    svg += titles(report, "Rotation steps per second, 1024 x 1024 RGBA (higher is faster)");

    // Legend: swatches smaller than any bar, so a bar is never mistaken for one.
    int lx = 20;
    const int ly = 84;
    std::vector<std::pair<std::string, const char *>> swatches = {
        {kPlainColour, "plain engine"}, {kTunedColour, "tuned engine"}, {kPeerColour, "peer library"}};
    if (std::any_of(bars.begin(), bars.end(), [](const Row *r) { return r->kind == RowKind::Kernel; }))
        swatches.push_back({kKernelColour, "kernel"});
    if (limited) swatches.push_back({kLimitColour, "limit"});
    if (std::any_of(bars.begin(), bars.end(), [&](const Row *r) { return warned(report, *r); }))
        swatches.push_back({paleColour(kPlainColour), "pale: warned"});
    for (const auto &[colour, label] : swatches) {
        svg += rect(lx, ly, 14, 14, colour);
        svg += text(lx + 20, ly + 12, label);
        lx += 125;
    }
    svg += line(lx, ly + 7, lx + 24, ly + 7, kWhiskerColour);
    svg += text(lx + 30, ly + 12, "min to max");
    lx += 110;
    svg += line(lx, ly + 7, lx + 24, ly + 7, kCeilingColour, 2, kDash);
    svg += text(lx + 30, ly + 12, "copy ceiling");

    for (double v = 0; v <= axis.hi * 1.0001; v += axis.step) {
        const double x = std::round(xOf(v));
        svg += line(x, plotTop - 4, x, plotBottom, "#dddddd", 1);
        svg += text(x, plotBottom + 18, number(v), "middle");
    }
    svg += text((plotLeft + plotRight) / 2.0, plotBottom + 44, "steps per second, linear scale from 0", "middle");
    svg += text(valueX, plotTop - 8, "median", "start", " font-weight=\"bold\"");

    for (size_t k = 0; k < drawn.size(); k++) {
        const Row &r = *drawn[k];
        const int y = plotTop + int(k) * kRowHeight + (kRowHeight - kBarHeight) / 2;
        const int mid = y + kBarHeight / 2;
        const bool pale = warned(report, r);
        svg += text(plotLeft - 10, mid + 5, chartLabel(r) + (pale ? std::string(" ") + kWarnedMark : ""), "end");
        std::string median = number(std::round(r.rates.median));
        if (r.kind == RowKind::Ceiling) {
            // An outline, not a bar: the ceiling is what a row is held to, not a rotation.
            // Past the axis it stays open on the right and ends in an arrow.
            const double end = xOf(r.rates.median), top = y + 2, bottom = y + kBarHeight - 2;
            svg += line(plotLeft, top, end, top, kCeilingColour, 2, kDash);
            svg += line(plotLeft, bottom, end, bottom, kCeilingColour, 2, kDash);
            if (inRange(r.rates.median)) {
                svg += line(end, top, end, bottom, kCeilingColour, 2);
            } else {
                svg += "<polygon points=\"" + number(end) + "," + number(mid - 6) + " " + number(end + 9) + "," +
                       number(mid) + " " + number(end) + "," + number(mid + 6) + "\" fill=\"" + kCeilingColour + "\"/>\n";
                median += ", " + fixed(r.rates.median / axis.hi, 1) + "x the axis end";
            }
        } else {
            svg += rect(plotLeft, y, xOf(r.rates.median) - plotLeft, kBarHeight,
                        pale ? paleColour(barColour(r)) : barColour(r));
        }
        if (inRange(r.rates.median)) {
            // Whisker caps are shorter than the bar, so its top and bottom rows stay whole.
            const double wl = xOf(r.rates.min), wh = xOf(r.rates.max);
            svg += line(wl, mid, wh, mid, kWhiskerColour);
            svg += line(wl, mid - 5, wl, mid + 5, kWhiskerColour);
            svg += line(wh, mid - 5, wh, mid + 5, kWhiskerColour);
        }
        if (const std::optional<Ratio> limit = vsLimit(report, r)) median += ", " + fixed(limit->value, 2) + "x limit";
        // With bench --counts, the counts that explain the time beside it.
        if (r.instructionsPerPixel >= 0)
            median += "  (" + number(std::round(r.instructionsPerPixel * 100) / 100) + " instructions, " +
                      number(r.llMissesPerPixel) + " LL misses a pixel)";
        svg += text(valueX, mid + 5, median);
        if (ceilingBeaten(report, r))   // the warning's mark: the ceiling at this count was mis-measured
            svg += text(valueX + 8 * median.size(), mid + 5, "  above its ceiling", "start",
                        std::string(" fill=\"") + kCeilingColour + "\"");
    }
    svg += line(plotLeft, plotTop - 4, plotLeft, plotBottom, "#333333", 1);

    // Each ceiling within the axis as a dashed line across the bars, its label on a line of its own
    // above the plot.
    int labelRow = 0;
    for (const Row *c : ceilings) {
        if (!inRange(c->rates.median)) continue;
        const double cx = xOf(c->rates.median);
        const int ty = plotTop - 12 - 16 * (within - 1 - labelRow++);
        svg += line(cx, ty + 4, cx, plotBottom, kCeilingColour, 2, kDash);
        svg += text(cx, ty, "copy ceiling, " + threadsText(c->threads) + ": " + number(std::round(c->rates.median)),
                    cx > (plotLeft + plotRight) / 2.0 ? "end" : "start");
    }
    svg += "</svg>\n";
    return svg;
}

std::vector<double> perAngleRates(const Row &row)
{
    std::vector<double> rates(360, 0.0);
    const std::vector<std::vector<float>> &rounds = row.samples.angleRounds;
    for (int a = 0; a < 360; a++) {
        std::vector<double> taken;
        for (const std::vector<float> &round : rounds)
            if (round[a] > 0) taken.push_back(round[a]);
        if (!taken.empty()) {
            std::sort(taken.begin(), taken.end());
            const size_t n = taken.size();
            rates[a] = n % 2 ? taken[n / 2] : (taken[n / 2 - 1] + taken[n / 2]) / 2;
        } else if (row.samples.angleSteps[a] > 0 && row.samples.angleSeconds[a] > 0) {
            rates[a] = row.samples.angleSteps[a] / row.samples.angleSeconds[a];
        }
    }
    return rates;
}

std::vector<Dip> findDips(const std::vector<double> &rates)
{
    std::vector<double> nonzero;
    for (double v : rates)
        if (v > 0) nonzero.push_back(v);
    if (nonzero.empty()) return {};
    std::nth_element(nonzero.begin(), nonzero.begin() + nonzero.size() / 2, nonzero.end());
    const double typical = nonzero[nonzero.size() / 2];
    std::vector<Dip> dips;
    for (int a = 0; a < 360;) {
        if (!(rates[a] > 0 && rates[a] * kDipFactor < typical)) {
            a++;
            continue;
        }
        Dip d{a, a, a, typical / rates[a]};
        for (; a < 360 && rates[a] > 0 && rates[a] * kDipFactor < typical; a++) {
            d.last = a;
            if (typical / rates[a] > d.depth) d.depth = typical / rates[a], d.deepest = a;
        }
        if (d.last - d.first + 1 >= kDipMinDegrees) dips.push_back(d);
    }
    return dips;
}

namespace {

constexpr int kAngleLeft = 90, kAngleRight = 700;
constexpr int kPanelPlotTop = 40, kPanelPlotHeight = 190, kPanelHeight = 320, kFirstPanel = 100;
constexpr int kDipLabels = 3;   // per panel, the deepest
// Lines a panel draws: its fastest rows, those that decide what is fastest at each angle; the
// others share one grey band from their lowest to their highest figure at each degree, since
// eleven lines over one another read as none. A panel of one more row than this draws them all.
constexpr int kAngleLines = 3;
const char kBandColour[] = "#d4d4d4";

struct Panel {
    std::string title;
    std::vector<const Row *> rows;
    const Row *ceiling = nullptr;   // the copy ceiling at the panel's thread count
};

// A panel per engine and thread count, then one for the peers and kernels at each thread count.
std::vector<Panel> panelsOf(const Report &report)
{
    std::vector<const Row *> ceilings;
    for (const Row *r : tableRows(report))
        if (r->kind == RowKind::Ceiling) ceilings.push_back(r);
    const auto ceilingAt = [&](int threads) {
        const Row *best = ceilings.empty() ? nullptr : ceilings.front();
        for (const Row *c : ceilings)
            if (c->threads == threads) best = c;
        return best;
    };
    std::vector<Panel> panels;
    const auto add = [&](const std::string &title, int threads, const std::function<bool(const Row &)> &which) {
        Panel p{title, {}, ceilingAt(threads)};
        for (const Row &r : report.results)
            if (which(r)) p.rows.push_back(&r);
        if (!p.rows.empty()) panels.push_back(p);
    };
    add("plain engine, 1 thread", 1, [](const Row &r) { return r.kind == RowKind::Algorithm && r.engine == Engine::Plain; });
    for (int t : report.run.threads)
        add("tuned engine, " + threadsText(t), t,
            [t](const Row &r) { return r.kind == RowKind::Algorithm && r.engine == Engine::Tuned && r.threads == t; });
    for (int t : report.run.threads)
        add("peers and kernels, " + threadsText(t), t, [t](const Row &r) {
            return (r.kind == RowKind::Peer || r.kind == RowKind::Kernel) && r.threads == t;
        });
    if (panels.empty()) add("copy ceilings", 1, [](const Row &r) { return r.kind == RowKind::Ceiling; });
    return panels;
}

// The band between the lowest and the highest of the rows' figures at each degree: one polygon
// per run of degrees where any of them has one.
std::string angleBand(const std::vector<const std::vector<double> *> &rows, const std::function<double(double)> &yOf)
{
    std::string out;
    const auto xAt = [](int a) { return number(kAngleLeft + a / 359.0 * (kAngleRight - kAngleLeft)); };
    for (int a = 0; a < 360;) {
        std::vector<std::pair<double, double>> run;   // low and high per degree
        const int first = a;
        for (; a < 360; a++) {
            double lo = 0, hi = 0;
            for (const std::vector<double> *r : rows)
                if ((*r)[a] > 0) lo = lo > 0 ? std::min(lo, (*r)[a]) : (*r)[a], hi = std::max(hi, (*r)[a]);
            if (hi <= 0) break;
            run.push_back({lo, hi});
        }
        if (run.empty()) {
            a++;
            continue;
        }
        std::string points;
        for (size_t k = 0; k < run.size(); k++) points += xAt(first + int(k)) + "," + number(yOf(run[k].second)) + " ";
        for (size_t k = run.size(); k-- > 0;) points += xAt(first + int(k)) + "," + number(yOf(run[k].first)) + " ";
        out += "<polygon fill=\"" + std::string(kBandColour) + "\" points=\"" + points.substr(0, points.size() - 1) + "\"/>\n";
    }
    return out;
}

// One polyline per run of consecutive degrees that have a figure.
std::string angleLine(const std::vector<double> &rates, const std::function<double(double)> &yOf,
                      const std::string &colour)
{
    std::string out, points;
    const auto flush = [&] {
        if (!points.empty())
            out += "<polyline fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"3\" points=\"" + points + "\"/>\n";
        points.clear();
    };
    for (int a = 0; a < 360; a++) {
        if (rates[a] <= 0) {
            flush();
            continue;
        }
        const double x = kAngleLeft + a / 359.0 * (kAngleRight - kAngleLeft);
        points += (points.empty() ? "" : " ") + number(x) + "," + number(yOf(rates[a]));
    }
    flush();
    return out;
}

}  // namespace

const char *lineColour(const Row &row, int position)
{
    return kLineColours[(row.kind == RowKind::Algorithm ? row.algo : position) % kLineColourCount];
}

std::string angleChartSVG(const Report &report)
{
    const std::vector<Panel> panels = panelsOf(report);
    std::vector<const Row *> all;
    for (const Panel &p : panels) all.insert(all.end(), p.rows.begin(), p.rows.end());
    bool anyWarned = false;
    for (const Row *r : all) anyWarned |= warned(report, *r);

    const int height = kFirstPanel + int(panels.size()) * kPanelHeight + 20;
    std::string svg = header(std::max(kWidth, kAngleRight + 70 + labelWidth(all)), height);
    svg += titles(report, "Steps per second at each angle, 1024 x 1024 RGBA (higher is faster)");
    // What every panel shares, said once.
    svg += text(20, 86, "Each point: the median over the rounds' sweeps at that degree. Dashed red: the copy ceiling. "
                        "Rings: dips, where a row takes over " + number(kDipFactor) + "x its median time a step.");
    if (anyWarned) svg += text(20, 104, "Pale: a warning concerns the row (~).");

    for (size_t p = 0; p < panels.size(); p++) {
        const Panel &panel = panels[p];
        const int top = kFirstPanel + int(p) * kPanelHeight + 10;
        const int plotTop = top + kPanelPlotTop, plotBottom = plotTop + kPanelPlotHeight;
        std::vector<std::vector<double>> rates;
        double lo = 0, hi = 0;
        for (const Row *r : panel.rows) {
            rates.push_back(perAngleRates(*r));
            for (double v : rates.back())
                if (v > 0) lo = lo > 0 ? std::min(lo, v) : v, hi = std::max(hi, v);
        }
        // A ceiling within a factor of 4 of the rows takes the axis with it, which on a log axis
        // costs the rows little room; one farther off is named above the panel instead.
        if (panel.ceiling && hi > 0) {
            const double c = panel.ceiling->rates.median;
            if (c > hi && c <= 4 * hi) hi = c;
            if (c < lo && c * 4 >= lo) lo = c;
        }
        const LogAxis axis(lo > 0 ? lo : 1, hi > 0 ? hi : 10);
        const auto yOf = [&](double v) { return plotBottom - axis.at(v) * (plotBottom - plotTop); };

        svg += text(kAngleLeft, top + 24, panel.title, "start", " font-size=\"15\" font-weight=\"bold\"");
        for (double v : axis.ticks) {
            const double y = std::round(yOf(v));
            svg += line(kAngleLeft, y, kAngleRight, y, "#dddddd", 1);
            svg += text(kAngleLeft - 8, y + 4, number(v), "end");
        }
        for (int a = 0; a <= 360; a += 45) {
            const double x = std::round(kAngleLeft + std::min(a, 359) / 359.0 * (kAngleRight - kAngleLeft));
            svg += line(x, plotTop, x, plotBottom, "#dddddd", 1);
            svg += text(x, plotBottom + 16, std::to_string(std::min(a, 359)), "middle");
        }
        svg += text((kAngleLeft + kAngleRight) / 2.0, plotBottom + 34, "angle (degrees)", "middle");
        const double mid = (plotTop + plotBottom) / 2.0;
        svg += text(24, mid, "steps/s, log scale", "middle", " transform=\"rotate(-90 24 " + number(mid) + ")\"");
        svg += line(kAngleLeft, plotTop, kAngleLeft, plotBottom, "#333333", 1);
        svg += line(kAngleLeft, plotBottom, kAngleRight, plotBottom, "#333333", 1);

        if (panel.ceiling) {
            const double c = panel.ceiling->rates.median;
            const std::string label = "copy ceiling, " + threadsText(panel.ceiling->threads) + ": " + number(std::round(c));
            if (c >= axis.lo && c <= axis.hi) {
                svg += line(kAngleLeft, yOf(c), kAngleRight, yOf(c), kCeilingColour, 2, kDash);
                svg += text(kAngleRight - 4, yOf(c) - 5, label, "end");
            } else {
                svg += text(kAngleRight, top + 24, label + (c > axis.hi ? ", above the axis" : ", below the axis"), "end");
            }
        }

        // The fastest rows as lines, in the legend fastest first; the rest as the band under them.
        std::vector<size_t> order(panel.rows.size());
        for (size_t k = 0; k < order.size(); k++) order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return panel.rows[a]->rates.median > panel.rows[b]->rates.median;
        });
        const size_t lines = order.size() <= size_t(kAngleLines) + 1 ? order.size() : size_t(kAngleLines);
        std::vector<const std::vector<double> *> banded;
        std::string others;
        for (size_t n = lines; n < order.size(); n++) {
            const Row &r = *panel.rows[order[n]];
            banded.push_back(&rates[order[n]]);
            others += (others.empty() ? "" : ", ") + (r.kind == RowKind::Algorithm ? std::to_string(r.algo) : shortName(summaryName(r)));
        }
        svg += angleBand(banded, yOf);
        std::vector<std::pair<Dip, size_t>> dips;
        for (size_t n = 0; n < lines; n++) {
            const size_t k = order[n];
            const Row &r = *panel.rows[k];
            const std::string colour = warned(report, r) ? paleColour(lineColour(r, int(k))) : lineColour(r, int(k));
            svg += angleLine(rates[k], yOf, colour);
            const int y = plotTop + 6 + int(n) * 18;
            svg += line(kAngleRight + 20, y, kAngleRight + 50, y, colour, 3);
            svg += text(kAngleRight + 58, y + 4, chartLabel(r) + (warned(report, r) ? std::string(" ") + kWarnedMark : ""));
            for (const Dip &d : findDips(rates[k])) dips.push_back({d, k});
        }
        if (!banded.empty()) {
            const int y = plotTop + 6 + int(lines) * 18;
            svg += rect(kAngleRight + 20, y - 6, 30, 12, kBandColour);
            svg += text(kAngleRight + 58, y + 4, "range of the other " + std::to_string(banded.size()) + ":");
            svg += text(kAngleRight + 58, y + 22, shortName(others));
        }
        std::sort(dips.begin(), dips.end(), [](const auto &a, const auto &b) { return a.first.depth > b.first.depth; });
        // Each named dip: a numbered ring at its deepest point, its row and degrees on a line of its
        // own under the panel, where labels cannot cover the curves or each other.
        for (size_t n = 0; n < dips.size() && n < size_t(kDipLabels); n++) {
            const auto &[d, k] = dips[n];
            const Row &r = *panel.rows[k];
            const double x = kAngleLeft + d.deepest / 359.0 * (kAngleRight - kAngleLeft);
            const double y = yOf(rates[k][d.deepest]);
            const std::string mark = std::to_string(n + 1);
            svg += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"5\" fill=\"none\" stroke=\"#333333\"/>\n";
            svg += text(x + 7, y + 14, mark, "start", " font-size=\"12\" font-weight=\"bold\"");
            const std::string name = r.kind == RowKind::Algorithm ? std::to_string(r.algo) + " " + r.name : summaryName(r);
            svg += text(kAngleLeft, plotBottom + 52 + 15 * int(n),
                        "dip " + mark + ": " + shortName(name) + " at " + std::to_string(d.first) + "-" +
                            std::to_string(d.last) + "\u00b0, " + fixed(d.depth, 1) + "x its median time",
                        "start", " font-size=\"12\"");
        }
    }
    svg += "</svg>\n";
    return svg;
}

namespace {

constexpr int kScatterLeft = 100, kScatterRight = 860, kScatterTop = 110, kScatterBottom = 620;

}  // namespace

std::string scatterSVG(const std::string &title, const std::string &subtitle, const std::string &xLabel,
                       const std::string &yLabel, const std::vector<std::pair<const char *, const char *>> &legend,
                       const std::vector<ChartPoint> &points)
{
    double xMax = 0, yMax = 0;
    for (const ChartPoint &p : points) xMax = std::max(xMax, p.x), yMax = std::max(yMax, p.y);
    const LinearAxis xAxis(xMax), yAxis(yMax);
    const auto xOf = [&](double v) { return kScatterLeft + v / xAxis.hi * (kScatterRight - kScatterLeft); };
    const auto yOf = [&](double v) { return kScatterBottom - v / yAxis.hi * (kScatterBottom - kScatterTop); };
    std::string svg = header(kWidth, kScatterBottom + 70);
    svg += text(20, 28, title, "start", " font-size=\"17\" font-weight=\"bold\"") + text(20, 50, subtitle);
    int lx = 20;
    for (const auto &[colour, label] : legend) {
        svg += "<circle cx=\"" + number(lx + 7) + "\" cy=\"77\" r=\"6\" fill=\"" + colour + "\"/>\n";
        svg += text(lx + 20, 82, label);
        lx += 150;
    }
    for (double v = 0; v <= xAxis.hi * 1.0001; v += xAxis.step) {
        const double x = std::round(xOf(v));
        svg += line(x, kScatterTop, x, kScatterBottom, "#dddddd", 1);
        svg += text(x, kScatterBottom + 18, number(v), "middle");
    }
    for (double v = 0; v <= yAxis.hi * 1.0001; v += yAxis.step) {
        const double y = std::round(yOf(v));
        svg += line(kScatterLeft, y, kScatterRight, y, "#dddddd", 1);
        svg += text(kScatterLeft - 8, y + 4, number(v), "end");
    }
    svg += line(kScatterLeft, kScatterTop, kScatterLeft, kScatterBottom, "#333333", 1);
    svg += line(kScatterLeft, kScatterBottom, kScatterRight, kScatterBottom, "#333333", 1);
    svg += text((kScatterLeft + kScatterRight) / 2.0, kScatterBottom + 44, xLabel, "middle");
    svg += text(24, (kScatterTop + kScatterBottom) / 2.0, yLabel, "middle",
                " transform=\"rotate(-90 24 " + number((kScatterTop + kScatterBottom) / 2.0) + ")\"");
    // Labels right of their marks, moved down past labels already placed so that none overlap.
    std::vector<std::pair<double, double>> placed;   // left x and baseline of each label
    for (const ChartPoint &p : points) {
        const double x = xOf(p.x), y = yOf(p.y);
        svg += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"5\" fill=\"" + p.colour + "\"/>\n";
        const double width = p.label.size() * 7.5;
        double ly = y + 4;
        for (bool moved = true; moved;) {
            moved = false;
            for (const auto &[px, py] : placed)
                if (std::abs(py - ly) < 14 && x + 8 < px + width && px < x + 8 + width) ly = py + 14, moved = true;
        }
        if (ly != y + 4) svg += line(x + 4, y, x + 8, ly - 4, "#999999", 1);
        svg += text(x + 8, ly, p.label);
        placed.push_back({x + 8, ly});
    }
    svg += "</svg>\n";
    return svg;
}
