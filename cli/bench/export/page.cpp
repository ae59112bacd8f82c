/*
 * Builds the HTML report by handing an HtmlPage its parts in reading order, then returns str().
 * The table's cells, alignment and row order come from the same functions the text formats use, so
 * both show the same figures.
 */
#include "cli/bench/export/page.h"

#include <cctype>

#include "cli/bench/export/chart.h"
#include "cli/bench/export/html.h"
#include "cli/bench/export/report_formats.h"

namespace {

bool hasPerAngleFigures(const Report &report)
{
    for (const Row &r : report.results)
        for (int steps : r.samples.angleSteps)
            if (steps > 0) return true;
    return false;
}

}  // namespace

std::string reportPage(const Report &report)
{
    HtmlPage page(kReportTitle);
    page.facts(headingLines(report));

    std::vector<std::string> found;
    for (const Finding &f : report.summary.findings) found.push_back(f.text);
    page.list("Summary", found);
    if (!found.empty() && !report.summary.method.empty()) {
        // The method is a phrase that summaryHeading puts in parentheses; here it becomes a
        // sentence. The cast keeps a byte above 127 from reaching toupper as a negative value.
        std::string note = report.summary.method + ".";
        note[0] = char(std::toupper((unsigned char)note[0]));
        page.paragraph(note);
    }

    HtmlPage::Table table;
    std::vector<std::vector<std::string>> cells = tableCells(report, false);
    // tableCells returns the header row even without results, so front() and begin() + 1 are
    // valid.
    table.header = cells.front();
    table.rows.assign(cells.begin() + 1, cells.end());
    for (bool left : tableLeft(report)) table.numeric.push_back(!left);
    // Filled in tableRows order, as the cells are, so marked[k] belongs to rows[k].
    for (const Row *r : tableRows(report)) table.marked.push_back(warned(report, *r));
    table.legend = kRatioLegend;
    for (bool m : table.marked)
        if (m) table.legend = std::string(kRatioLegend) + ". " + kWarnedLegend;
    page.table("Rows (click a column to sort)", table);

    page.list("Warnings", report.warningGroups, "warnings");
    page.chart("Steps per second", chartSVG(report));
    if (hasPerAngleFigures(report)) page.chart("Steps per second at each angle", angleChartSVG(report));
    page.list("Notes", report.notes);
    return page.str();
}
