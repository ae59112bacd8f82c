// One page to share: a self-contained HTML file (no external script, style, font or image) that
// the bench, compare and the other result commands build from sections in order.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The text with &, <, >, " and ' as entities, and everything a terminal or a reader would act on
// made visible as visible() does: outside text (names, paths) cannot add markup.
std::string htmlText(const std::string &text);

class HtmlPage {
public:
    explicit HtmlPage(std::string title);

    // Key and value lines, as the text report's heading.
    void facts(const std::vector<std::pair<std::string, std::string>> &facts);
    // A heading and one list item per line; a class of "warnings" draws them as such.
    void list(const std::string &heading, const std::vector<std::string> &lines, const std::string &cssClass = "");
    // A table whose header cells sort it when clicked (again: the other way). Numeric columns
    // sort by the number a cell starts with; marked rows are drawn pale and their first text
    // cell carries the mark. legend, when not empty, says what the mark means, under the table.
    struct Table {
        std::vector<std::string> header;
        std::vector<std::vector<std::string>> rows;
        std::vector<bool> numeric;        // per column
        std::vector<bool> marked;         // per row; empty for none
        std::string legend;
    };
    void table(const std::string &heading, const Table &table);
    // An SVG picture inline, under a heading.
    void chart(const std::string &heading, const std::string &svg);
    // A paragraph of text.
    void paragraph(const std::string &text);

    // The whole page.
    std::string str() const;

private:
    std::string title_;
    std::string body_;
    int tables_ = 0;
};
