/*
 * Writes a count run as JSON and reads such a file back for comparison. Writing builds the text by
 * hand, from small helpers for a row, a set of counts and a cache level, and emits every event.
 * Reading goes through the general parser, checks that the document is of kind "counts", and takes
 * from each result only its identity and the counts in kShownCounts. Both directions take their
 * keys from kCountNames, so renaming an entry there makes files written earlier unreadable if the
 * event is among the shown ones.
 */
#include "cli/bench/record/counts_json.h"

#include <cmath>

#include "cli/bench/record/json.h"
#include "cli/bench/record/numbers.h"
#include "cli/text.h"
#include "image/buffers.h"
#include "rotation/registry.h"

namespace {

std::string jsonCounts(const Counts &c)
{
    std::string out = "{";
    // The separator goes before each entry but the first, which leaves no trailing comma; JSON
    // does not allow one.
    for (int e = 0; e < kEvents; e++)
        out += std::string(e ? ", " : "") + "\"" + kCountNames[e] + "\": " + std::to_string(c.n[e]);
    return out + "}";
}

std::string jsonRow(const CountResult &r)
{
    const CountSubject &s = r.subject;
    std::string perPixelJson = "{";
    // The same keys as in the totals, each divided by the row's steps times kPixels.
    // readCountsFile does not look at these figures.
    for (int e = 0; e < kEvents; e++)
        perPixelJson += std::string(e ? ", " : "") + "\"" + kCountNames[e] + "\": " + jsonNumber(perPixel(r, r.total.n[e]), 6);
    perPixelJson += "}";
    // A negative algo marks a kernel or a peer, and turns both algo and engine into null. The
    // pixel count is multiplied in 64 bits, so many steps cannot overflow an int.
    return "{\"kind\": \"counts\", \"subject\": " + jsonString(subjectKind(s)) +
           ", \"algo\": " + (s.algo >= 0 ? std::to_string(s.algo) : "null") + ", \"name\": " + jsonString(s.name) +
           ", \"engine\": " + (s.algo >= 0 ? jsonString(countEngine(s)) : "null") + ", \"threads\": 1" +
           ", \"vectors\": " + (r.vectors.empty() ? "null" : jsonString(r.vectors)) +
           ", \"kernel_file\": " + (s.kind == CountSubject::Kernel ? jsonString(s.kernelPath) : "null") +
           ", \"steps\": " + std::to_string(r.perStep.size()) +
           ", \"pixels\": " + std::to_string(r.perStep.size() * uint64_t(kPixels)) +
           ",\n     \"totals\": " + jsonCounts(r.total) + ",\n     \"per_pixel\": " + perPixelJson + "}";
}

std::string jsonLevel(const CacheLevel &c)
{
    return "{\"size\": " + std::to_string(c.size) + ", \"ways\": " + std::to_string(c.ways) +
           ", \"line\": " + std::to_string(c.line) + ", \"simulated_ways\": " + std::to_string(c.simulatedWays) + "}";
}

// The parser's reason may quote the file's content, so it is made visible before it enters the
// message. The caller puts the file's name in front.
bool readJson(const std::string &text, Json *doc, std::string *error)
{
    std::string why;
    if (!parseJson(text, doc, &why)) return *error = "not JSON (" + visible(why) + ")", false;
    return true;
}

// The top-level kind is what tells a counts file from a times file; a missing or non-string kind
// counts as no.
bool isCounts(const Json &doc)
{
    const Json *kind = doc.find("kind");
    return kind && kind->type == Json::String && kind->text == "counts";
}

}  // namespace

std::string countsJson(const CountReport &r)
{
    std::string angles;
    for (int a : r.angles) angles += (angles.empty() ? "" : ", ") + std::to_string(a);
    std::string out = "{\n";
    out += "  \"tool\": {\"name\": \"rotbench-cli\", \"version\": " + jsonString(r.version) + "},\n";
    out += "  \"kind\": \"counts\",\n";
    out += "  \"time_utc\": " + jsonString(r.timeUtc) + ",\n";
    const CountOutcome &o = r.outcome;
    // partial and interrupted_by both derive from interruptedBy, so they cannot disagree: an empty
    // name gives false and null.
    out += "  \"partial\": " + std::string(o.interruptedBy.empty() ? "false" : "true") + ", \"interrupted_by\": " +
           (o.interruptedBy.empty() ? "null" : jsonString(o.interruptedBy)) + ", \"not_counted\": [" +
           joined(o.notCounted, jsonString) + "],\n";
    out += "  \"machine\": {\"cpu\": " + jsonString(r.machine.cpu) + ", \"cores\": " + std::to_string(r.machine.cores) +
           ", \"system\": " + jsonString(r.machine.system) + "},\n";
    out += "  \"build\": {\"compiler\": " + jsonString(r.build.compiler) + ", \"build_type\": " +
           jsonString(r.build.buildType) + ", \"flags\": " + jsonString(r.build.flags) + "},\n";
    // An empty path stands for the test pattern, and is written as that kind with a null path.
    out += "  \"source\": {\"kind\": " + std::string(r.sourcePath.empty() ? "\"test pattern\"" : "\"image\"") +
           ", \"path\": " + (r.sourcePath.empty() ? "null" : jsonString(r.sourcePath)) +
           ", \"width\": " + std::to_string(r.sourceWidth) + ", \"height\": " + std::to_string(r.sourceHeight) + "},\n";
    out += "  \"counter\": {\"valgrind\": " + jsonString(r.outcome.valgrindVersion) +
           ", \"tool\": \"callgrind\", \"seconds\": " + jsonNumber(r.outcome.seconds, 1) + "},\n";
    out += "  \"cache\": {\"from\": " + jsonString(r.cache.from) + ", \"i1\": " + jsonLevel(r.cache.i1) +
           ",\n            \"d1\": " + jsonLevel(r.cache.d1) + ",\n            \"ll\": " + jsonLevel(r.cache.ll) + "},\n";
    out += "  \"angles\": [" + angles + "], \"steps\": " + std::to_string(r.angles.size()) +
           ", \"pixels_per_step\": " + std::to_string(kPixels) + ",\n";
    out += "  \"results\": [";
    for (size_t k = 0; k < r.outcome.results.size(); k++)
        out += std::string(k ? "," : "") + "\n    " + jsonRow(r.outcome.results[k]);
    // With no rows the bracket closes on the same line, giving []; otherwise it goes on a line of
    // its own after the last row.
    out += r.outcome.results.empty() ? "],\n" : "\n  ],\n";
    out += "  \"left_out\": [";
    for (size_t k = 0; k < r.outcome.leftOut.size(); k++)
        out += std::string(k ? ", " : "") + jsonString(r.outcome.leftOut[k]);
    out += "]\n}\n";
    return out;
}

// On false, *error holds the reason and file may be partly filled with what was read before the
// failure, so it is complete only on true. Each result is checked fully before it is added to
// file->rows.
bool readCountsFile(const InputText &input, CountFile *file, std::string *error)
{
    const std::string &path = input.path;
    const std::string shown = visible(path);
    Json doc;
    std::string why;
    if (!readJson(input.text, &doc, &why)) return *error = shown + ": " + why, false;
    const Json *results = doc.find("results"), *angles = doc.find("angles");
    const Json *tool = doc.find("tool");
    const Json *toolName = tool ? tool->find("name") : nullptr;
    // Tested before the general refusal below, so that a file from the same tool but of another
    // kind gets a message saying what was mixed up.
    if (!isCounts(doc) && toolName && toolName->type == Json::String && toolName->text == "rotbench-cli")
        return *error = shown + " holds times, not counts: compare counts with counts, times with times", false;
    if (!isCounts(doc) || !results || results->type != Json::Array || !angles || angles->type != Json::Array)
        return *error = shown + ": not a result of 'rotbench-cli count'", false;
    file->path = path;
    const Json *partial = doc.find("partial"), *by = doc.find("interrupted_by"), *notCounted = doc.find("not_counted");
    file->partial = partial && partial->type == Json::Bool && partial->boolean;
    // The signal's name and the uncounted rows are taken only when partial is true; in a file not
    // marked partial they are ignored.
    if (file->partial && by && by->type == Json::String) file->interruptedBy = by->text;
    if (file->partial && notCounted && notCounted->type == Json::Array)
        for (const Json &n : notCounted->items)
            if (n.type == Json::String) file->notCounted.push_back(n.text);
    // The angles become one string joined by commas without spaces, in the file's order.
    for (const Json &a : angles->items) file->angles += (file->angles.empty() ? "" : ",") + fixed(a.number, 0);
    for (size_t k = 0; k < results->items.size(); k++) {
        const Json &r = results->items[k];
        const std::string where = shown + ": result " + std::to_string(k + 1);
        const Json *subject = r.find("subject"), *name = r.find("name"), *totals = r.find("totals");
        const Json *algo = r.find("algo"), *engine = r.find("engine");
        if (!subject || subject->type != Json::String || !name || name->type != Json::String || !totals ||
            totals->type != Json::Object)
            return *error = where + " lacks its subject, name or totals", false;
        // Subject, name and engine are stored as the file has them; visible() is applied only
        // where a name goes into a message.
        CountRow row;
        row.subject = subject->text, row.name = name->text;
        // An algo that is not a number, such as the null written for kernels and peers, leaves
        // row.algo at its default.
        if (algo && algo->type == Json::Number) {
            // Checked before it is converted: a double beyond int's range is undefined there.
            if (!(algo->number >= 0 && algo->number < kAlgoCount && algo->number == std::floor(algo->number)))
                return *error = where + " (" + visible(row.name) + ") has an algorithm that is not a whole number from 0 to " +
                                std::to_string(kAlgoCount - 1), false;
            row.algo = int(algo->number);
        }
        if (engine && engine->type == Json::String) row.engine = engine->text;
        // Only the shown counts are required. A file without i1_misses, for example, is still
        // accepted, and that entry of row.n keeps its initial value.
        for (CountEvent e : kShownCounts) {
            const Json *v = totals->find(kCountNames[e]);
            // Exact up to 2^53 as a double: far beyond any count of a few hundred steps.
            if (!v || v->type != Json::Number || v->number < 0 || v->number > 9007199254740992.0 ||
                v->number != std::floor(v->number))
                return *error = where + " (" + visible(row.name) + ") has no whole count " + kCountNames[e], false;
            // The checks above make this conversion exact: the value is whole, not negative and at
            // most 2^53.
            row.n[e] = uint64_t(v->number);
        }
        // The map gets the index the row is about to take, so this must come before the push_back:
        // the first row is stored under 0. A key already present makes second false, and the file
        // is refused.
        if (!file->at.emplace(row.key(), file->rows.size()).second)
            return *error = where + " (" + visible(row.name) + ") appears twice", false;
        file->rows.push_back(row);
    }
    return true;
}

// Text that does not parse gives false just as JSON of another kind does, and the parse error is
// dropped. The whole text is parsed here, and again if it is then passed to readCountsFile.
bool isCountsText(const std::string &text)
{
    Json doc;
    std::string error;
    return readJson(text, &doc, &error) && isCounts(doc);
}
