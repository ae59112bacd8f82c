/*
 * Builds a page by appending finished markup to one body string, so sections appear in the order
 * their methods are called. Headings, cells and other text pass through htmlText(), whereas a
 * chart's SVG and a list's class name go in unchanged. str() wraps the body with the title, the
 * style and the sort script. Table cells and script work together: a numeric cell carries its
 * number in data-v, and the script sorts by that instead of the displayed text.
 */
#include "cli/bench/export/html.h"

#include <cstdlib>

#include "cli/text.h"

namespace {

// Sorting by a click on a header cell: numbers by data-v, the rest as text; a second click on the
// same column reverses. Kept small and free of anything a browser could refuse offline.
const char kSortScript[] = R"(<script>
(function () {
  function key(cell, numeric) {
    if (!numeric) return cell.textContent;
    var v = parseFloat(cell.getAttribute('data-v'));
    return isNaN(v) ? -Infinity : v;
  }
  document.querySelectorAll('table.sortable').forEach(function (table) {
    var heads = table.tHead.rows[0].cells;
    Array.prototype.forEach.call(heads, function (th, column) {
      th.addEventListener('click', function () {
        var numeric = th.classList.contains('num');
        var down = th.getAttribute('aria-sort') !== (numeric ? 'descending' : 'ascending');
        var body = table.tBodies[0];
        var rows = Array.prototype.slice.call(body.rows);
        rows.sort(function (a, b) {
          var x = key(a.cells[column], numeric), y = key(b.cells[column], numeric);
          var order = numeric ? y - x : (x < y ? -1 : x > y ? 1 : 0);
          return down ? order : -order;
        });
        rows.forEach(function (r) { body.appendChild(r); });
        Array.prototype.forEach.call(heads, function (h) { h.removeAttribute('aria-sort'); });
        th.setAttribute('aria-sort', down === numeric ? 'descending' : 'ascending');
      });
    });
  });
})();
</script>
)";

// The selectors depend on class names written by the methods below (facts, wide, sortable, num,
// warned) and on the aria-sort attribute the script sets, which draws the arrow. Rename them in
// both places.
const char kStyle[] = R"(<style>
body { font-family: "DejaVu Sans", Verdana, sans-serif; font-size: 14px; color: #222; margin: 24px; max-width: 1400px; }
h1 { font-size: 20px; } h2 { font-size: 16px; margin-top: 28px; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: 2px 16px; }
dl.facts dt { font-weight: bold; } dl.facts dd { margin: 0; }
div.wide { overflow-x: auto; }
table.sortable { border-collapse: collapse; }
table.sortable th { cursor: pointer; background: #eef; text-align: left; padding: 4px 6px; user-select: none; }
table.sortable th[aria-sort=ascending]::after { content: " \25B2"; }
table.sortable th[aria-sort=descending]::after { content: " \25BC"; }
table.sortable td { padding: 3px 6px; border-top: 1px solid #ddd; }
table.sortable td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
tr.warned td { color: #888; }
ul.warnings li { color: #8a4b00; }
figure { margin: 12px 0; } figure svg { max-width: 100%; height: auto; }
</style>
)";

// The number a cell starts with ("1.234 ± 0.1" gives 1.234, "±3.2%" gives 3.2), or "" for none.
std::string leadingNumber(const std::string &cell)
{
    // Starts at the first digit or minus sign, which skips a leading sign such as ±.
    size_t at = cell.find_first_of("-0123456789");
    if (at == std::string::npos) return "";
    char *end = nullptr;
    const double v = std::strtod(cell.c_str() + at, &end);
    // Nothing was converted, as with a cell that is just "-".
    if (end == cell.c_str() + at) return "";
    char text[40];
    // Seventeen significant digits are enough to carry a double through text unchanged, so sorting
    // sees the value that was parsed; the buffer has ample room for them.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

}  // namespace

std::string htmlText(const std::string &text)
{
    std::string out;
    // visible() comes first, so whatever it puts in place of a character is escaped as well.
    for (char ch : visible(text)) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += ch;
        }
    }
    return out;
}

HtmlPage::HtmlPage(std::string title) : title_(std::move(title)) {}

void HtmlPage::facts(const std::vector<std::pair<std::string, std::string>> &facts)
{
    body_ += "<dl class=\"facts\">\n";
    for (const auto &[key, value] : facts) body_ += "<dt>" + htmlText(key) + "</dt><dd>" + htmlText(value) + "</dd>\n";
    body_ += "</dl>\n";
}

// Without lines the heading is left out too, so callers can pass an empty list freely. cssClass
// goes into the tag as it is and must be a plain class name.
void HtmlPage::list(const std::string &heading, const std::vector<std::string> &lines, const std::string &cssClass)
{
    if (lines.empty()) return;
    body_ += "<h2>" + htmlText(heading) + "</h2>\n<ul" + (cssClass.empty() ? "" : " class=\"" + cssClass + "\"") + ">\n";
    for (const std::string &l : lines) body_ += "<li>" + htmlText(l) + "</li>\n";
    body_ += "</ul>\n";
}

// numeric needs an entry for each column, and no row may have more cells than it. Ids count up
// from table-1 within the page, so several tables stay distinct.
void HtmlPage::table(const std::string &heading, const Table &t)
{
    // A table wider than the window scrolls on its own; the page around it keeps its width.
    body_ += "<h2>" + htmlText(heading) + "</h2>\n<div class=\"wide\"><table class=\"sortable\" id=\"table-" +
             std::to_string(++tables_) + "\">\n<thead><tr>";
    for (size_t c = 0; c < t.header.size(); c++)
        body_ += std::string("<th") + (t.numeric[c] ? " class=\"num\"" : "") + " title=\"click to sort\">" +
                 htmlText(t.header[c]) + "</th>";
    body_ += "</tr></thead>\n<tbody>\n";
    for (size_t r = 0; r < t.rows.size(); r++) {
        // marked may be empty or shorter than the rows; rows beyond its end count as unmarked.
        const bool marked = r < t.marked.size() && t.marked[r];
        body_ += marked ? "<tr class=\"warned\">" : "<tr>";
        for (size_t c = 0; c < t.rows[r].size(); c++) {
            const std::string &cell = t.rows[r][c];
            // Without a number data-v is empty, which the script reads as minus infinity: such
            // cells come last on the first click, which sorts numbers from the largest down.
            body_ += t.numeric[c] ? "<td class=\"num\" data-v=\"" + leadingNumber(cell) + "\">" : std::string("<td>");
            body_ += htmlText(cell.empty() ? "-" : cell) + "</td>";
        }
        body_ += "</tr>\n";
    }
    body_ += "</tbody>\n</table></div>\n";
    if (!t.legend.empty()) body_ += "<p>" + htmlText(t.legend) + "</p>\n";
}

// The SVG is inserted unescaped, since escaping would show its source instead of the picture; it
// must be complete markup with its own text already escaped.
void HtmlPage::chart(const std::string &heading, const std::string &svg)
{
    body_ += "<h2>" + htmlText(heading) + "</h2>\n<figure>\n" + svg + "</figure>\n";
}

void HtmlPage::paragraph(const std::string &text)
{
    body_ += "<p>" + htmlText(text) + "</p>\n";
}

std::string HtmlPage::str() const
{
    // The script stands after the body because it looks for the tables as soon as it runs; placed
    // in the head it would find none.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + htmlText(title_) +
           "</title>\n" + kStyle + "</head>\n<body>\n<h1>" + htmlText(title_) + "</h1>\n" + body_ + kSortScript +
           "</body>\n</html>\n";
}
