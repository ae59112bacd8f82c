/*
 * Compares two count files exactly. compareCountFiles looks up each base row in the other file by
 * key, records its counts in all, copies what differs to shown and words the summary and notes;
 * grownBeyond then filters shown. The changes hold pointers to the rows of both files, so the
 * files must outlive the comparison.
 */
#include "cli/bench/analysis/count_compare.h"

#include <cmath>

#include "cli/bench/record/numbers.h"
#include "cli/text.h"

double CountChange::percent() const
{
    // Reads both sides, so it is for matched rows only. A count going from 1000 to 1010 gives 1.
    const uint64_t b = base->n[event];
    if (b == 0) return difference() == 0 ? 0 : HUGE_VAL;
    return 100.0 * double(difference()) / double(b);
}

std::string percentText(double pct)
{
    // Infinity is how percent() marks growth from a base of 0.
    if (std::isinf(pct)) return "from 0";
    return (pct > 0 ? "+" : "") + fixed(pct, 4) + "%";
}

CountComparison compareCountFiles(const CountFile &base, const CountFile &fresh)
{
    CountComparison c;
    for (const CountRow &b : base.rows) {
        const auto found = fresh.at.find(b.key());
        const CountRow *n = found == fresh.at.end() ? nullptr : &fresh.rows[found->second];
        if (!n) {
            c.all.push_back({&b, nullptr, kIr});
            c.onlyBase++;
            continue;
        }
        c.matched++;
        bool changed = false;
        // Each shown count gets an entry, changed or not, while the row counts once in changedRows
        // however many of its counts differ.
        for (CountEvent e : kShownCounts) c.all.push_back({&b, n, e}), changed |= b.n[e] != n->n[e];
        c.changedRows += changed;
    }
    for (const CountRow &f : fresh.rows)
        if (!base.at.count(f.key())) c.all.push_back({nullptr, &f, kIr}), c.onlyNew++;
    const CountChange *largest = nullptr;
    for (const CountChange &change : c.all) {
        // The null checks come first because difference() reads both rows; a row on one side
        // passes on to shown.
        if (change.base && change.fresh && change.difference() == 0) continue;
        c.shown.push_back(change);
        // The strict comparison keeps the first of equal growths. Growth from 0 is infinite and so
        // beats any finite one.
        if (change.base && change.fresh && change.difference() > 0 && (!largest || change.percent() > largest->percent()))
            largest = &change;
    }
    c.summary = std::to_string(c.matched) + " rows in both: " + std::to_string(c.changedRows) +
                " with changed counts, " + std::to_string(c.matched - c.changedRows) + " identical";
    if (largest)
        c.summary += "; largest growth " + percentText(largest->percent()) + " (" + kCountNames[largest->event] +
                     " of " + largest->base->label() + ")";
    c.summary += "; " + std::to_string(c.onlyBase) + " only in base, " + std::to_string(c.onlyNew) + " only in new";
    const CountFile *sides[2] = {&base, &fresh};
    const char *names[2] = {"base", "new"}, *others[2] = {"new", "base"};
    for (int k = 0; k < 2; k++) {
        const CountFile &f = *sides[k];
        c.partial[k] = f.partial;
        if (!f.partial) continue;
        const size_t missing = f.notCounted.size();
        c.notes.push_back(std::string(names[k]) + " " + visible(f.path) + " is partial: its run was interrupted" +
                          (f.interruptedBy.empty() ? "" : " by " + visible(f.interruptedBy)) + " with " +
                          std::to_string(missing) + (missing == 1 ? " row" : " rows") + " not counted; a row only in " +
                          others[k] + " may be one of them, not a row gone");
    }
    return c;
}

std::vector<CountChange> grownBeyond(const CountComparison &comparison, double pct)
{
    std::vector<CountChange> grown;
    // Growth from 0 passes any finite pct.
    for (const CountChange &c : comparison.shown)
        if (c.base && c.fresh && c.difference() > 0 && c.percent() > pct) grown.push_back(c);
    return grown;
}
