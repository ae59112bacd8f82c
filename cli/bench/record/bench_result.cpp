/*
 * Turns the text of a saved bench run back into a BenchResult, refusing it at the first
 * requirement that does not hold. The JSON is parsed whole, the tool name and the results array
 * are checked, then each result is validated field by field into a ResultRow and appended in file
 * order. Warnings, load figures and the partial flag come last and are read leniently: a missing
 * or mistyped one does not fail the read.
 */
#include "cli/bench/record/bench_result.h"

#include <cmath>
#include <unordered_set>

#include "cli/text.h"
#include "rotation/registry.h"

namespace {

// The 1-minute figure of a load average array, or -1.
double loadOf(const Json *load)
{
    if (!load || load->type != Json::Array || load->items.empty() || load->items[0].type != Json::Number) return -1;
    // Only the first figure is used: [0.42, 0.5, 0.6] gives 0.42. A negative or non-finite one
    // gives -1, as a missing array does.
    const double v = load->items[0].number;
    return std::isfinite(v) && v >= 0 ? v : -1;
}

}  // namespace

std::string labelOf(const ResultRow &r)
{
    return rowLabel(r.algo, r.name, r.engine, r.threads);
}


// Each failure sets *error and yields false through the comma operator, so the read stops there.
// By then input may already hold the path and the rows before the bad one; it is complete only
// when true is returned.
bool readBenchResult(const InputText &in, BenchResult *input, std::string *error)
{
    const std::string &path = in.path, &text = in.text;
    input->path = path;
    const std::string shown = visible(path);
    std::string why;
    Json doc;
    if (!parseJson(text, &doc, &why)) return *error = shown + ": not JSON (" + visible(why) + ")", false;
    const Json *tool = doc.find("tool"), *results = doc.find("results");
    const Json *name = tool ? tool->find("name") : nullptr;
    if (!name || name->type != Json::String || name->text != "rotbench-cli" || !results ||
        results->type != Json::Array)
        return *error = shown + ": not a result of 'rotbench-cli bench'", false;
    std::unordered_set<std::string> keys;
    for (size_t k = 0; k < results->items.size(); k++) {
        const Json &r = results->items[k];
        const std::string where = shown + ": result " + std::to_string(k + 1);
        const Json *kind = r.find("kind"), *rowName = r.find("name"), *threads = r.find("threads");
        const Json *algo = r.find("algo"), *engine = r.find("engine"), *samples = r.find("samples");
        RowKind known;
        if (!kind || kind->type != Json::String || !parseKind(kind->text, &known) || !rowName ||
            rowName->type != Json::String || !threads || threads->type != Json::Number)
            return *error = where + " lacks its kind, name or thread count", false;
        // Names shown as bench shows them, whatever the file holds: controls made visible.
        ResultRow row;
        row.kind = kind->text, row.name = visible(rowName->text);
        // Each number checked before it is converted: a double beyond int's range is undefined there.
        const auto whole = [](const Json *v, int low, int high) {
            // 4.0 passes and 4.5 does not; NaN fails the comparisons. The type is tested first, so
            // a string in a number's place is refused too.
            return v->type == Json::Number && v->number >= low && v->number <= high && v->number == std::floor(v->number);
        };
        if (!whole(threads, 1, 1024))
            return *error = where + " (" + row.name + ") has a thread count that is not a whole number from 1 to 1024", false;
        row.threads = int(threads->number);
        // Absent and null both leave row.algo at its default; anything else must be a whole number
        // below kAlgoCount.
        if (algo && algo->type != Json::Null) {
            if (!whole(algo, 0, kAlgoCount - 1))
                return *error = where + " (" + row.name + ") has an algorithm that is not a whole number from 0 to " +
                                std::to_string(kAlgoCount - 1), false;
            row.algo = int(algo->number);
        }
        if (engine && engine->type == Json::String) row.engine = visible(engine->text);
        if (!samples || samples->type != Json::Array || samples->items.empty())
            return *error = where + " (" + row.name + ") has no samples", false;
        for (const Json &s : samples->items) {
            // Written as !(x > 0) so that NaN is refused along with zero and negatives.
            if (s.type != Json::Number || !(s.number > 0) || !std::isfinite(s.number))
                return *error = where + " (" + row.name + ") has a sample that is not a positive number", false;
            row.samples.push_back(s.number);
        }
        // insert reports false in second when an earlier row had the same key.
        if (!keys.insert(row.key()).second) return *error = where + " (" + row.name + ") appears twice", false;
        input->rows.push_back(row);
    }
    // What the run recorded about its own noise, carried into the comparison.
    if (const Json *warnings = doc.find("warnings"); warnings && warnings->type == Json::Array)
        for (const Json &w : warnings->items)
            if (w.type == Json::String) input->warnings.push_back(w.text);
    const Json *machine = doc.find("machine");
    const Json *load = machine ? machine->find("load_average") : nullptr;
    // Without a load_average both figures keep their defaults; with one, a malformed start or end
    // becomes -1.
    if (load) input->loadStart = loadOf(load->find("start")), input->loadEnd = loadOf(load->find("end"));
    const Json *partial = doc.find("partial");
    input->partial = partial && partial->type == Json::Bool && partial->boolean;
    return true;
}
