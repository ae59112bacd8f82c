#include "cli/bench/analysis/count_compare.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "cli/bench/count/count_run.h"
#include "cli/output.h"
#include "cli/bench/record/json.h"
#include "cli/bench/export/tables.h"
#include "cli/text.h"
#include "rotation/registry.h"

namespace {

bool readJson(const std::string &text, Json *doc, std::string *error)
{
    std::string why;
    if (!parseJson(text, doc, &why)) return *error = "not JSON (" + visible(why) + ")", false;
    return true;
}

bool isCounts(const Json &doc)
{
    const Json *kind = doc.find("kind");
    return kind && kind->type == Json::String && kind->text == "counts";
}

struct CountRow {
    std::string subject, name, engine;
    int algo = -1;
    uint64_t n[kEvents] = {};
    std::string key() const { return matchKey(subject, algo, name, engine, 1); }   // counts are of one thread
    std::string label() const
    {
        return (algo >= 0 ? std::to_string(algo) + "  " : "kernel ") + visible(name) + (engine.empty() ? "" : ", " + visible(engine));
    }
};

struct CountFile {
    std::string path;
    std::string angles;   // as the file lists them, to refuse counts of different steps
    std::vector<CountRow> rows;
    std::unordered_map<std::string, size_t> at;   // each row's place by its key
};

bool readCounts(const InputText &input, CountFile *file, std::string *error)
{
    const std::string &path = input.path;
    const std::string shown = visible(path);
    Json doc;
    std::string why;
    if (!readJson(input.text, &doc, &why)) return *error = shown + ": " + why, false;
    const Json *results = doc.find("results"), *angles = doc.find("angles");
    const Json *tool = doc.find("tool");
    const Json *toolName = tool ? tool->find("name") : nullptr;
    if (!isCounts(doc) && toolName && toolName->type == Json::String && toolName->text == "rotbench-cli")
        return *error = shown + " holds times, not counts: compare counts with counts, times with times", false;
    if (!isCounts(doc) || !results || results->type != Json::Array || !angles || angles->type != Json::Array)
        return *error = shown + ": not a result of 'rotbench-cli count'", false;
    file->path = path;
    for (const Json &a : angles->items) file->angles += (file->angles.empty() ? "" : ",") + fixed(a.number, 0);
    for (size_t k = 0; k < results->items.size(); k++) {
        const Json &r = results->items[k];
        const std::string where = shown + ": result " + std::to_string(k + 1);
        const Json *subject = r.find("subject"), *name = r.find("name"), *totals = r.find("totals");
        const Json *algo = r.find("algo"), *engine = r.find("engine");
        if (!subject || subject->type != Json::String || !name || name->type != Json::String || !totals ||
            totals->type != Json::Object)
            return *error = where + " lacks its subject, name or totals", false;
        CountRow row;
        row.subject = subject->text, row.name = name->text;
        if (algo && algo->type == Json::Number) {
            // Checked before it is converted: a double beyond int's range is undefined there.
            if (!(algo->number >= 0 && algo->number < kAlgoCount && algo->number == std::floor(algo->number)))
                return *error = where + " (" + visible(row.name) + ") has an algorithm that is not a whole number from 0 to " +
                                std::to_string(kAlgoCount - 1), false;
            row.algo = int(algo->number);
        }
        if (engine && engine->type == Json::String) row.engine = engine->text;
        for (CountEvent e : kShownCounts) {
            const Json *v = totals->find(kCountNames[e]);
            // Exact up to 2^53 as a double: far beyond any count of a few hundred steps.
            if (!v || v->type != Json::Number || v->number < 0 || v->number > 9007199254740992.0 ||
                v->number != std::floor(v->number))
                return *error = where + " (" + visible(row.name) + ") has no whole count " + kCountNames[e], false;
            row.n[e] = uint64_t(v->number);
        }
        if (!file->at.emplace(row.key(), file->rows.size()).second)
            return *error = where + " (" + visible(row.name) + ") appears twice", false;
        file->rows.push_back(row);
    }
    return true;
}

struct Change {
    const CountRow *base, *fresh;   // one of them null for a row in one file only
    CountEvent event;
    int64_t difference() const { return int64_t(fresh->n[event]) - int64_t(base->n[event]); }
    // In percent of the base; a count that grows from 0 grows without bound.
    double percent() const
    {
        const uint64_t b = base->n[event];
        if (b == 0) return difference() == 0 ? 0 : HUGE_VAL;
        return 100.0 * double(difference()) / double(b);
    }
};

std::string signedText(int64_t v)
{
    return (v > 0 ? "+" : "") + std::to_string(v);
}

// "+1.2500%", or "from 0" for a count that was 0.
std::string percentText(double pct)
{
    if (std::isinf(pct)) return "from 0";
    return (pct > 0 ? "+" : "") + fixed(pct, 4) + "%";
}

const std::vector<std::string> kHeader = {"algo", "name", "engine", "count", "base", "new", "difference", "change"};
const std::vector<bool> kLeft = {false, true, true, true, false, false, false, false};

std::vector<std::string> cellsOf(const Change &c)
{
    const CountRow &r = c.base ? *c.base : *c.fresh;
    const std::string a = r.algo >= 0 ? std::to_string(r.algo) : "", name = r.algo >= 0 ? r.name : "kernel " + r.name;
    if (!c.base) return {a, name, r.engine, "", "", "", "", "only in new"};
    if (!c.fresh) return {a, name, r.engine, "", "", "", "", "only in base"};
    return {a, name, r.engine, kCountNames[c.event], std::to_string(c.base->n[c.event]),
            std::to_string(c.fresh->n[c.event]), signedText(c.difference()), percentText(c.percent())};
}

}  // namespace

bool isCountsText(const std::string &text)
{
    Json doc;
    std::string error;
    return readJson(text, &doc, &error) && isCounts(doc);
}

int compareCounts(const InputText &baseInput, const InputText &freshInput, Format format, const std::string &output,
                  std::optional<double> failOnMore)
{
    CountFile base, fresh;
    std::string error;
    const auto fail = [](const std::string &line) {
        std::fprintf(stderr, "rotbench-cli compare: %s\n", line.c_str());
        return 1;
    };
    const std::string &basePath = baseInput.path, &freshPath = freshInput.path;
    if (!readCounts(baseInput, &base, &error) || !readCounts(freshInput, &fresh, &error)) return fail(error);
    if (base.angles != fresh.angles)
        return fail("the two files count different steps (degrees " + base.angles + " and " + fresh.angles +
                    "): their totals cannot be compared");

    // Every count of every matched row (the CSV and JSON hold them all); the table only those that changed.
    std::vector<Change> all, shown;
    int matched = 0, changedRows = 0, onlyBase = 0, onlyNew = 0;
    const Change *largest = nullptr;
    for (const CountRow &b : base.rows) {
        const auto found = fresh.at.find(b.key());
        const CountRow *n = found == fresh.at.end() ? nullptr : &fresh.rows[found->second];
        if (!n) {
            all.push_back({&b, nullptr, kIr});
            onlyBase++;
            continue;
        }
        matched++;
        bool changed = false;
        for (CountEvent e : kShownCounts) all.push_back({&b, n, e}), changed |= b.n[e] != n->n[e];
        changedRows += changed;
    }
    for (const CountRow &f : fresh.rows)
        if (!base.at.count(f.key())) all.push_back({nullptr, &f, kIr}), onlyNew++;
    for (const Change &c : all) {
        if (c.base && c.fresh && c.difference() == 0) continue;
        shown.push_back(c);
        if (c.base && c.fresh && c.difference() > 0 && (!largest || c.percent() > largest->percent())) largest = &c;
    }
    std::string summary = std::to_string(matched) + " rows in both: " + std::to_string(changedRows) +
                          " with changed counts, " + std::to_string(matched - changedRows) + " identical";
    if (largest)
        summary += "; largest growth " + percentText(largest->percent()) + " (" + kCountNames[largest->event] + " of " +
                   largest->base->label() + ")";
    summary += "; " + std::to_string(onlyBase) + " only in base, " + std::to_string(onlyNew) + " only in new";

    const std::string title = "rotbench-cli compare: counts, base " + visible(basePath) + ", new " + visible(freshPath);
    std::vector<std::vector<std::string>> rows = {kHeader};
    for (const Change &c : shown) {
        rows.push_back(cellsOf(c));
        for (std::string &cell : rows.back()) cell = visible(cell);   // names from the files, shown
    }
    std::string text;
    switch (format) {
    case Format::Table:
        text = title + "\n\n" + (shown.empty() ? "" : alignedTable(rows, kLeft) + "\n") + "summary: " + summary + "\n";
        break;
    case Format::Markdown:
        text = "**" + markdownText(title) + "**\n\n" + (shown.empty() ? "" : markdownTable(rows, kLeft) + "\n") +
               markdownText(summary) + "\n";
        break;
    case Format::Csv:
        text = csvLine({"algo", "name", "engine", "count", "base", "new", "difference", "change_pct"});
        for (const Change &c : all) {
            std::vector<std::string> cells = cellsOf(c);
            if (cells[7] == "from 0") cells[7] = "inf";
            else if (!cells[7].empty() && cells[7].back() == '%') cells[7].pop_back();
            text += csvLine(cells);
        }
        break;
    case Format::Json: {
        text = "{\n  \"kind\": \"counts comparison\", \"base\": " + jsonString(basePath) + ", \"new\": " +
               jsonString(freshPath) + ",\n  \"summary\": " + jsonString(summary) + ",\n  \"rows\": [";
        for (size_t k = 0; k < all.size(); k++) {
            const Change &c = all[k];
            const CountRow &r = c.base ? *c.base : *c.fresh;
            text += std::string(k ? "," : "") + "\n    {\"subject\": " + jsonString(r.subject) +
                    ", \"algo\": " + (r.algo >= 0 ? std::to_string(r.algo) : "null") + ", \"name\": " + jsonString(r.name) +
                    ", \"engine\": " + (r.engine.empty() ? "null" : jsonString(r.engine));
            if (c.base && c.fresh)
                text += ", \"count\": " + jsonString(kCountNames[c.event]) + ", \"base\": " +
                        std::to_string(c.base->n[c.event]) + ", \"new\": " + std::to_string(c.fresh->n[c.event]) +
                        ", \"difference\": " + std::to_string(c.difference()) + ", \"change_pct\": " +
                        jsonNumber(c.percent(), 6) + "}";
            else
                text += std::string(", \"only_in\": ") + (c.base ? "\"base\"" : "\"new\"") + "}";
        }
        text += all.empty() ? "]\n}\n" : "\n  ]\n}\n";
        break;
    }
    }
    if (output.empty()) std::fputs(text.c_str(), stdout);
    else if (!writeText(output, text, &error)) return fail("cannot write " + visible(output) + ": " + error);
    if (!failOnMore) return 0;
    std::string grown;
    int count = 0;
    for (const Change &c : shown)
        if (c.base && c.fresh && c.difference() > 0 && c.percent() > *failOnMore) {
            grown += (grown.empty() ? "" : "; ") + c.base->label() + ": " + kCountNames[c.event] + " " +
                     percentText(c.percent());
            count++;
        }
    if (grown.empty()) return 0;
    return fail(std::to_string(count) + " counts grew by more than " + fixed(*failOnMore, 2) + "%: " + grown);
}
