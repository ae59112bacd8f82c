/*
 * Draws a benchmark report as one SVG document, a horizontal bar per result with a whisker from
 * its slowest to its fastest sample. chartSVG first finds the largest rate, picks a round tick
 * step and axis end from it, and thereby fixes the scale that places the grid, bars, whiskers and
 * ceiling line. Small helpers each return one SVG element as text, and the document is their
 * concatenation. SVG paints in document order, so the order of the appends decides what covers
 * what: background, legend, grid, rows, then the axis and the ceiling line.
 */
#include "cli/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

const char kAlgorithmColour[] = "#3d6fb4";
const char kPeerColour[] = "#e07b22";
const char kKernelColour[] = "#2e8b57";
const char kWhiskerColour[] = "#000000";   // text is #333333, so antialiased glyphs never reach it
const char kCeilingColour[] = "#c62828";

namespace {

constexpr int kWidth = 980;
constexpr int kPlotLeft = 300;    // row labels end here
constexpr int kPlotRight = 880;   // room on the right for the median's label
// Leaves room above the rows for the title, the machine line, the legend and the ceiling's label,
// which sits 12 above this.
constexpr int kPlotTop = 104;
constexpr int kRowHeight = 28;
constexpr int kBarHeight = 18;

std::string number(double v)
{
    char text[32];
    // Six significant digits without trailing zeros: 300 stays "300" and 412.5 stays "412.5", but
    // a value from a million up can turn to exponent form.
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string escape(const std::string &s)
{
    // Works character by character into a new string, so the & of an entity just written is not
    // escaped again.
    std::string out;
    for (char ch : s) {
        if (ch == '&') out += "&amp;";
        else if (ch == '<') out += "&lt;";
        else if (ch == '>') out += "&gt;";
        else if (ch == '"') out += "&quot;";
        else out += ch;
    }
    return out;
}

std::string text(double x, double y, const std::string &s, const char *anchor = "start", const char *extra = "")
{
    // s is escaped, but anchor and extra go into the tag as they are; extra must begin with a
    // space to stay apart from the attribute before it.
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
           escape(s) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const char *colour, int width = 2, const char *extra = "")
{
    return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) +
           "\" stroke=\"" + colour + "\" stroke-width=\"" + std::to_string(width) + "\"" + extra + "/>\n";
}

std::string rect(double x, double y, double w, double h, const char *colour)
{
    return "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) + "\" height=\"" + number(h) +
           "\" fill=\"" + colour + "\"/>\n";
}

// A tick step of 1, 2 or 5 times a power of ten giving at most eight steps up to top.
double tickStep(double top)
{
    // top must be above zero for the logarithm. For top 900, raw is 112.5 and power 100; 100 is
    // too small, so the step is 200.
    const double raw = top / 8, power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw) return m * power;
    // Reached when raw lies above 5 times the power: top 5600 gives raw 700 and power 100, so the
    // step is 1000.
    return 10 * power;
}

}  // namespace

std::string chartSVG(const Report &report)
{
    // The ceiling counts along with the rows' fastest samples, so that neither a whisker nor the
    // ceiling line can fall beyond the axis.
    double top = report.ceiling.rates.max;
    for (const Row &r : report.results) top = std::max(top, r.rates.max);
    const double step = tickStep(top);
    // Rounded up to a whole number of steps, so the last grid line is the plot's right edge: top
    // 900 with step 200 ends at 1000.
    const double axisMax = std::ceil(top / step) * step;
    // Maps 0 to kPlotLeft and axisMax to kPlotRight; on an axis to 1000, a rate of 500 lands at
    // 300 + 0.5 * 580 = 590.
    const auto xOf = [&](double v) { return kPlotLeft + v / axisMax * (kPlotRight - kPlotLeft); };

    const int rows = int(report.results.size());
    const int plotBottom = kPlotTop + rows * kRowHeight;
    // The 64 below the plot hold the tick numbers, 18 down, and the axis caption, 44 down. Five
    // rows give a plot bottom of 244 and a height of 308.
    const int height = plotBottom + 64;

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
                      std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
                      std::to_string(height) + "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"13\"" +
                      " fill=\"#333333\">\n";
    svg += rect(0, 0, kWidth, height, "#ffffff");
    svg += text(20, 28, "Rotation steps per second, 1024 x 1024 RGBA (higher is faster)", "start",
                " font-size=\"17\" font-weight=\"bold\"");
    svg += text(20, 50, report.machine.cpu + ", " + std::to_string(report.machine.cores) + " cores; " +
                            report.build.compiler + " " + report.build.buildType + "; start-up " +
                            number(std::round(report.startupMs)) + " ms");

    // Legend: swatches smaller than any bar, so a bar is never mistaken for one.
    int lx = 20;
    const int ly = 66;
    std::vector<std::pair<const char *, const char *>> swatches = {{kAlgorithmColour, "algorithm (median)"},
                                                                   {kPeerColour, "peer library (median)"}};
    // The kernel swatch appears only when a kernel row does; lx then moves the entries after it to
    // the right.
    if (std::any_of(report.results.begin(), report.results.end(), [](const Row &r) { return r.kind == RowKind::Kernel; }))
        swatches.push_back({kKernelColour, "kernel (median)"});
    for (const auto &[colour, label] : swatches) {
        svg += rect(lx, ly, 14, 14, colour);
        svg += text(lx + 20, ly + 12, label);
        lx += 190;
    }
    svg += line(lx, ly + 7, lx + 24, ly + 7, kWhiskerColour);
    svg += text(lx + 30, ly + 12, "min to max");
    lx += 120;
    svg += line(lx, ly + 7, lx + 24, ly + 7, kCeilingColour, 2, " stroke-dasharray=\"6 4\"");
    svg += text(lx + 30, ly + 12, "copy ceiling: " + report.ceiling.name);

    // Grid and axis.
    for (double v = 0; v <= axisMax + step / 2; v += step) {
        // Whole pixels keep the vertical grid lines evenly sharp. The loop's bound has half a step
        // to spare, so rounding errors summed up in v cannot drop the last line.
        const double x = std::round(xOf(v));
        svg += line(x, kPlotTop - 4, x, plotBottom, "#dddddd", 1);
        svg += text(x, plotBottom + 18, number(v), "middle");
    }
    svg += text((kPlotLeft + kPlotRight) / 2.0, plotBottom + 44, "steps per second", "middle");

    for (int k = 0; k < rows; k++) {
        const Row &r = report.results[k];
        // Centres the bar in its row: row 0 starts at 104 + (28 - 18) / 2 = 109, with its middle
        // at 118.
        const int y = kPlotTop + k * kRowHeight + (kRowHeight - kBarHeight) / 2;
        const int mid = y + kBarHeight / 2;
        svg += text(kPlotLeft - 10, mid + 5, rowLabel(r), "end");
        svg += rect(kPlotLeft, y, xOf(r.rates.median) - kPlotLeft, kBarHeight,
                    r.kind == RowKind::Peer     ? kPeerColour
                    : r.kind == RowKind::Kernel ? kKernelColour
                                                : kAlgorithmColour);
        // Whisker caps are shorter than the bar, so its top and bottom rows stay whole.
        const double lo = xOf(r.rates.min), hi = xOf(r.rates.max);
        svg += line(lo, mid, hi, mid, kWhiskerColour);
        svg += line(lo, mid - 5, lo, mid + 5, kWhiskerColour);
        svg += line(hi, mid - 5, hi, mid + 5, kWhiskerColour);
        // Placed past the whisker's right end so the two do not overlap, though the number shown
        // is the median and not the maximum.
        svg += text(hi + 6, mid + 5, number(std::round(r.rates.median)));
    }
    // Drawn after the bars, so that they do not cover the axis they start from.
    svg += line(kPlotLeft, kPlotTop - 4, kPlotLeft, plotBottom, "#333333", 1);

    // The line marks the ceiling's median, while the scale above made room for its maximum. It
    // comes after the rows and so stays visible across the bars.
    const double cx = xOf(report.ceiling.rates.median);
    svg += line(cx, kPlotTop - 8, cx, plotBottom, kCeilingColour, 2, " stroke-dasharray=\"6 4\"");
    svg += text(cx, kPlotTop - 12, "ceiling " + number(std::round(report.ceiling.rates.median)), "middle");
    svg += "</svg>\n";
    return svg;
}
