// What compare's counts mode and ab conclude, on records made by hand: the rows matched by key,
// the one-sided rows listed, each verdict held to its test and to the noise floor, and the
// summary lines the formats then lay out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/bench/analysis/comparison.h"
#include "cli/bench/analysis/count_compare.h"
#include "cli/bench/analysis/pairing.h"

namespace {

// ---- counts --------------------------------------------------------------------------------

CountRow countRow(const char *subject, int algo, const char *name, const char *engine, uint64_t instructions)
{
    CountRow r;
    r.subject = subject, r.algo = algo, r.name = name, r.engine = engine;
    // Adding the event's own number gives every count of a row a different value, so reading the
    // wrong event would show. The instructions are set afterwards, as this loop would overwrite
    // them if they are among the shown counts.
    for (CountEvent e : kShownCounts) r.n[e] = 1000 + e;   // the same in both files unless set
    r.n[kIr] = instructions;
    return r;
}

CountFile countFile(const std::vector<CountRow> &rows)
{
    CountFile f;
    // The key maps to the row's index, so the size has to be read before the push: for the first
    // row it is 0. The comma operator guarantees that order.
    for (const CountRow &r : rows) f.at.emplace(r.key(), f.rows.size()), f.rows.push_back(r);
    return f;
}

TEST(CountComparison, MatchesByKeyAndNamesTheLargestGrowth)
{
    // Rows listed in another order on each side: matched by subject, engine and algorithm, not place.
    const CountFile base = countFile({countRow("algorithm", 1, "simple", "plain", 100),
                                      countRow("algorithm", 9, "boundary(int, pre, unroll)", "tuned", 200),
                                      countRow("kernel", -1, "nearest", "", 300)});
    const CountFile fresh = countFile({countRow("algorithm", 9, "boundary(int, pre, unroll)", "tuned", 210),
                                       countRow("algorithm", 1, "simple", "plain", 100),
                                       countRow("peer", -1, "pixman", "", 50)});
    const CountComparison c = compareCountFiles(base, fresh);
    // Rows 1 and 9 are in both files; the kernel stands only in base and the peer only in new.
    EXPECT_EQ(c.matched, 2);
    EXPECT_EQ(c.changedRows, 1);
    EXPECT_EQ(c.onlyBase, 1);
    EXPECT_EQ(c.onlyNew, 1);
    // Every count of both matched rows, then one entry each for the rows of one side.
    EXPECT_EQ(c.all.size(), 2 * std::size(kShownCounts) + 2);
    ASSERT_EQ(c.shown.size(), 3u);   // the one changed count and the two one-sided rows
    EXPECT_EQ(c.shown[0].event, kIr);
    // From 200 to 210 instructions is a growth of 10, or 5% of the base value.
    EXPECT_EQ(c.shown[0].difference(), 10);
    EXPECT_DOUBLE_EQ(c.shown[0].percent(), 5.0);
    // A one-sided row has a null pointer for the side it lacks, so code that walks shown must
    // check before using either.
    EXPECT_EQ(c.shown[1].fresh, nullptr);
    EXPECT_EQ(c.shown[2].base, nullptr);
    EXPECT_EQ(c.summary, "2 rows in both: 1 with changed counts, 1 identical; largest growth +5.0000% (instructions "
                         "of 9  boundary(int, pre, unroll), tuned); 1 only in base, 1 only in new");
    EXPECT_EQ(grownBeyond(c, 4.99).size(), 1u);
    EXPECT_TRUE(grownBeyond(c, 5.0).empty()) << "a growth of exactly the limit passes";
}

TEST(CountComparison, ACountFromZeroGrowsWithoutBoundAndAFallIsNoGrowth)
{
    // The second row starts as a copy of the first, so just the two counts set below can differ.
    CountRow was = countRow("algorithm", 5, "simple(int)", "plain", 400), now = was;
    was.n[kDLmr] = 0, now.n[kDLmr] = 3;
    now.n[kIr] = 300;   // fewer instructions: a change, never a growth
    // The comparison points into both files: they outlive it.
    const CountFile base = countFile({was}), fresh = countFile({now});
    const CountComparison c = compareCountFiles(base, fresh);
    ASSERT_EQ(c.shown.size(), 2u);
    EXPECT_EQ(percentText(c.shown[0].percent()), "-25.0000%");
    // A growth from 0 has no finite percentage. It is held as infinity, which puts it above every
    // finite limit, even the 1e6 below, and is printed as words.
    EXPECT_TRUE(std::isinf(c.shown[1].percent()));
    EXPECT_EQ(percentText(c.shown[1].percent()), "from 0");
    EXPECT_NE(c.summary.find("largest growth from 0 (ll_read_misses of 5  simple(int), plain)"), std::string::npos)
        << c.summary;
    const std::vector<CountChange> grown = grownBeyond(c, 1e6);
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_EQ(grown[0].event, kDLmr);
}

// ---- bench results --------------------------------------------------------------------------

ResultRow resultRow(const char *kind, int algo, const char *name, const char *engine, double from)
{
    ResultRow r;
    r.kind = kind, r.algo = algo, r.name = name, r.engine = engine;
    // Seven distinct samples, from up to from + 6, put the median at from + 3; the expected
    // changes below are built on that.
    for (int k = 0; k < 7; k++) r.samples.push_back(from + k);
    return r;
}

TEST(Comparison, OneRunASideJudgedOnItsSamplesBeyondTheReferenceRowsMove)
{
    Comparison c;
    // Each side is a list of runs, and here it holds a single one, which is why the wider
    // single-run noise floor is used.
    c.base = {BenchResult{"a.json", {resultRow("ceiling", -1, "memcpy 4 MiB", "", 1000),
                                     resultRow("algorithm", 9, "boundary(int, pre, unroll)", "tuned", 100),
                                     resultRow("algorithm", 2, "boundary", "plain", 50),
                                     resultRow("kernel", -1, "nearest", "", 10)}, {}}};
    c.fresh = {BenchResult{"b.json", {resultRow("algorithm", 2, "boundary", "plain", 51),
                                      resultRow("algorithm", 9, "boundary(int, pre, unroll)", "tuned", 200),
                                      resultRow("ceiling", -1, "memcpy 4 MiB", "", 1000)}, {}}};
    c.noise = kSingleRunNoise;
    compareRows(c);
    ASSERT_EQ(c.matches.size(), 4u);   // in base's order, then the rows only in new
    EXPECT_EQ(c.matches[0].verdict, "no clear change");   // the reference row, unmoved
    EXPECT_EQ(c.matches[1].verdict, "faster");            // twice as fast, all seven samples apart
    // The medians are 203 and 103, so the change is about +97%, well beyond the floor.
    EXPECT_NEAR(c.matches[1].change, 100 * (203.0 / 103 - 1), 1e-9);
    // pHolm is p corrected for the number of rows tested together, and such a correction can only
    // raise it.
    EXPECT_LE(c.matches[1].p, c.matches[1].pHolm);
    EXPECT_EQ(c.matches[2].verdict, "no clear change");   // +2%, within the 50% floor of one run a side
    EXPECT_EQ(c.matches[3].verdict, "only in base");
    // The ceiling has the same samples on both sides, so the reference shows no movement between
    // the runs.
    EXPECT_DOUBLE_EQ(c.drift, 0);
    EXPECT_EQ(summaryLine(c).rfind("summary: over 3 matched rows, new is ", 0), 0u) << summaryLine(c);
    EXPECT_NE(summaryLine(c).find("; 1 faster, 0 slower, 2 no clear change"), std::string::npos) << summaryLine(c);
    EXPECT_TRUE(slowerBeyond(c, 0).empty()) << "a faster row is never slower";
    // With the sides exchanged the same samples tell the opposite story. The earlier matches and
    // lines are cleared so that only the second pass is looked at.
    std::swap(c.base, c.fresh);
    c.matches.clear(), c.lines.clear();
    compareRows(c);
    // Slower is measured here as the loss from base: 103 / 203 leaves about 51% of the speed, a
    // loss of 49%, which lies between the two limits.
    ASSERT_EQ(slowerBeyond(c, 40), std::vector<std::string>{"9  boundary(int, pre, unroll), tuned, 1 thread"});
    EXPECT_TRUE(slowerBeyond(c, 60).empty()) << "half the speed is 49% slower";
}

// ---- ab's pairs ----------------------------------------------------------------------------

WorkerRow workerRow(int index, const char *kind, int algo, const char *name, const char *engine)
{
    WorkerRow r;
    // The index is the row's place in its own worker's list and takes no part in the matching.
    r.index = index, r.kind = kind, r.algo = algo, r.name = name, r.engine = engine;
    return r;
}

TEST(AbPairs, RowsMatchedByKeyInAsOrderAndTheOthersListed)
{
    const std::vector<WorkerRow> a = {workerRow(0, "algorithm", 9, "boundary(int, pre, unroll)", "tuned"),
                                      workerRow(1, "kernel", -1, "nearest", ""), workerRow(2, "peer", -1, "pixman", "")};
    const std::vector<WorkerRow> b = {workerRow(0, "kernel", -1, "nearest", ""),
                                      workerRow(1, "algorithm", 1, "simple", "plain"),
                                      workerRow(2, "algorithm", 9, "boundary(int, pre, unroll)", "tuned")};
    std::vector<std::string> onlyA, onlyB;
    const std::vector<Pairing> rows = matchRows(a, b, &onlyA, &onlyB);
    // The two shared rows come in a's order, 9 before the kernel, although b lists them the other
    // way round.
    ASSERT_EQ(rows.size(), 2u);
    // Each side keeps its own place in its worker's list: the requests name it.
    EXPECT_EQ(rows[0].a.index, 0);
    EXPECT_EQ(rows[0].b.index, 2);
    EXPECT_EQ(rows[1].a.index, 1);
    EXPECT_EQ(rows[1].b.index, 0);
    EXPECT_EQ(onlyA, std::vector<std::string>{"pixman, 1 thread"});
    EXPECT_EQ(onlyB, std::vector<std::string>{"1  simple, plain, 1 thread"});
}

// Ten pairs of a row whose B runs at `factor` times A's rate, each pair a little apart.
Pairing pairs(const char *name, double factor, int count = 10)
{
    // Both sides carry the same row, so only the rates can produce a verdict. A count of 0 gives a
    // pairing that matched but was never measured.
    Pairing p;
    p.a = p.b = workerRow(0, "algorithm", 2, name, "plain");
    for (int k = 0; k < count; k++) {
        p.rateA.push_back(100 + k);
        // The last factor makes the ratios rise slightly from pair to pair, from factor to factor
        // times 1.0009, so they are not all equal but stay far closer together than the 1% floor.
        p.rateB.push_back((100 + k) * factor * (1 + 0.0001 * k));
        p.stealA.push_back(0), p.stealB.push_back(0);
    }
    return p;
}

TEST(AbPairs, VerdictsHeldToTheTestAndTheNoiseFloor)
{
    struct Case {
        double factor;
        const char *verdict;
    };
    const Case cases[] = {
        {1.2, "faster"},
        {0.8, "slower"},
        {1.005, "no clear change"},   // every pair agrees, but within the 1% floor
        {0.995, "no clear change"},
    };
    std::vector<Pairing> rows;
    for (const Case &c : cases) rows.push_back(pairs("boundary", c.factor));
    // The row without pairs goes last, so that rows[k] still belongs to cases[k] in the loop
    // below.
    rows.push_back(pairs("boundary", 1.5, 0));
    // All rows are judged in one call because the corrected p of each depends on how many are
    // tested together.
    judge(rows, 1.0);
    for (size_t k = 0; k < std::size(cases); k++) {
        SCOPED_TRACE(testing::Message() << "B at " << cases[k].factor << " times A");
        EXPECT_EQ(rows[k].verdict, cases[k].verdict);
        // The rates of a pair differ from the plain factor by less than 0.1%, so 1% is ample room
        // for the ratio.
        EXPECT_NEAR(rows[k].ratio, cases[k].factor, 0.01 * cases[k].factor);
        EXPECT_LE(rows[k].low, rows[k].ratio);
        EXPECT_GE(rows[k].high, rows[k].ratio);
        EXPECT_GE(rows[k].pHolm, rows[k].p) << "the correction never lowers p";
    }
    EXPECT_EQ(rows.back().verdict, "no pairs");
    EXPECT_EQ(verdictLine(rows.back()), "2  boundary, plain, 1 thread: no pairs taken");
    EXPECT_EQ(verdictLine(rows[0]).rfind("2  boundary, plain, 1 thread: B is 1.2", 0), 0u) << verdictLine(rows[0]);
    // Slower is measured here by the inverse ratio, unlike the loss from base used for the bench
    // results. The row at 0.995 is only about 0.5% slower and stays under the limit.
    EXPECT_EQ(slowerBeyond(rows, 20).size(), 1u);   // 1 / 0.8 is 25% slower
    EXPECT_TRUE(slowerBeyond(rows, 30).empty());
}

TEST(AbPairs, FindingsSumUpTheRowsWithPairsAndWarnOfSteal)
{
    AbRun run;
    // The third row has no pairs: it still gets a line of its own, but counts neither in
    // rowsWithPairs nor in the mean, which is the square root of two ratios and not a cube root of
    // three.
    run.rows = {pairs("boundary", 1.2), pairs("simple", 0.8), pairs("boundary(float)", 1, 0)};
    // A single sample out of ten that lost 20% of its time is enough for a warning, and the other
    // rows must stay without one.
    run.rows[1].stealB[3] = 0.2;
    run.onlyB = {"9 boundary(int, pre, unroll), tuned, 4 threads"};
    judge(run.rows, 1.0);
    const AbFindings f = findingsOf(run);
    EXPECT_EQ(f.rowsWithPairs, 2);
    EXPECT_NEAR(f.geometric, std::sqrt(run.rows[0].ratio * run.rows[1].ratio), 1e-12);
    EXPECT_EQ(f.lines.size(), 3u);
    // The direction is taken from the computed mean, here near the root of 1.2 x 0.8, about 0.98,
    // so the wording is tested against the figure itself.
    const std::string direction = f.geometric >= 1 ? " faster" : " slower";
    EXPECT_EQ(f.summary.rfind("summary: over 2 rows, B is ", 0), 0u) << f.summary;
    EXPECT_NE(f.summary.find(direction + " than A (geometric mean of the ratios)"), std::string::npos) << f.summary;
    ASSERT_EQ(f.warnings.size(), 1u);
    EXPECT_EQ(f.warnings[0].rfind("2  simple, plain, 1 thread: samples lost up to 20%", 0), 0u) << f.warnings[0];
    EXPECT_EQ(f.notes.back(), "only in B, left out: 9 boundary(int, pre, unroll), tuned, 4 threads");
    // With no rows there is no mean to take, and the summary must say so instead of giving a
    // ratio.
    run.rows.clear();
    EXPECT_EQ(findingsOf(run).summary, "summary: no pairs taken");
}

}  // namespace
