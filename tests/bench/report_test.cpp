// The bench's statistics, its JSON reader, its report formats and its noise warnings, on figures
// chosen by hand so that each expected value can be checked on paper.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/json.h"
#include "cli/noise.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/stats.h"

namespace {

TEST(Spread, MedianAbsoluteDeviationOverTheMedian)
{
    // Median 101; deviations 1, 1, 3, 49, 0: their median is 1, whatever the one wild sample says.
    EXPECT_DOUBLE_EQ(relativeSpread({100, 102, 98, 150, 101}), 1.0 / 101);
    // Median 15 of an even count; both deviate by 5.
    EXPECT_DOUBLE_EQ(relativeSpread({10, 20}), 5.0 / 15);
    // One sample has no deviation and an empty list has no median to divide by; both count as a
    // spread of 0.
    EXPECT_DOUBLE_EQ(relativeSpread({42}), 0);
    EXPECT_DOUBLE_EQ(relativeSpread({}), 0);
    // The input is unsorted: the middle by value is wanted, not by place.
    EXPECT_DOUBLE_EQ(median({3, 1, 2}), 2);
}

// The value u counts the pairs in which the first side is larger, a tie as a half: {1, 3, 5}
// against {2, 4, 6} has 3 > 2, 5 > 2 and 5 > 4, so 3. The value p is two-sided, hence the factor 2
// in the exact cases.
struct RankCase {
    std::vector<double> first, second;
    double u, p;
    const char *why;
};
const RankCase kRankCases[] = {
    {{1, 2, 3}, {4, 5, 6}, 0, 2.0 / 20, "exact: 1 of the C(6,3) = 20 orderings is as extreme, each side"},
    {{1, 2, 3, 4}, {5, 6, 7, 8}, 0, 2.0 / 70, "exact: the smallest p four against four can give"},
    {{5, 6, 7, 8}, {1, 2, 3, 4}, 16, 2.0 / 70, "exact: the same from the other side, U = n1 n2"},
    {{1, 3, 5}, {2, 4, 6}, 3, 2 * 7.0 / 20, "exact: counts of U 0..3 for 3 and 3 are 1, 1, 2, 3"},
    {{1, 2}, {3}, 0, 2.0 / 3, "exact: three orderings"},
    // Ties: midranks 1, 3, 3, 5.5 for the first, R1 = 12.5, U = 2.5; mean 8; variance
    // 16/12 x (9 - (24 + 6) / 56) = 11.2857; z = (5.5 - 0.5) / 3.3594; p = erfc(z / sqrt 2).
    {{1, 2, 2, 3}, {2, 3, 4, 5}, 2.5, 0.13665824773814753, "normal with the tie correction"},
    // No ties but 50 values: normal, U = 0, mean 312.5, variance 625 x 51 / 12.
    {{}, {}, 0, 1.4156562248495634e-09, "normal for large samples (filled below)"},
    {{5, 5, 5}, {5, 5}, 3, 1, "all equal: nothing tells them apart"},
    {{}, {1, 2}, 0, 1, "an empty side"},
};

TEST(MannWhitney, HandComputedCases)
{
    // The case is taken by copy because the large one is filled in here, while the table is const.
    for (RankCase c : kRankCases) {
        SCOPED_TRACE(c.why);
        // The case is recognised by the word "large" in its text, so no other entry may contain
        // it. It gets 1 to 25 against 26 to 50, no value of the first above any of the second,
        // hence U = 0.
        if (std::string(c.why).find("large") != std::string::npos)
            for (int k = 1; k <= 25; k++) c.first.push_back(k), c.second.push_back(25 + k);
        const RankTest t = mannWhitney(c.first, c.second);
        EXPECT_DOUBLE_EQ(t.u, c.u);
        // The tolerance is mostly relative, since a fixed one would let nearly any value pass for
        // the p near 1.4e-09.
        EXPECT_NEAR(t.p, c.p, c.p * 1e-9 + 1e-15);
    }
}

TEST(MannWhitney, SevenRoundsTellAClearShiftFromNoise)
{
    const std::vector<double> base = {100, 103, 98, 101, 99, 102, 100.5};
    std::vector<double> faster, shuffled = {101.2, 99.1, 100.2, 102.4, 98.6, 103.1, 100.7};
    // Ten percent more puts the lowest value, 107.8, above the highest of base, 103. Of the 3432
    // ways to split 14 values into two sevens only one is that extreme on each side, whereas the
    // shuffled set lies among the base values.
    for (double v : base) faster.push_back(v * 1.1);
    EXPECT_LT(mannWhitney(faster, base).p, 0.05);
    EXPECT_GT(mannWhitney(shuffled, base).p, 0.05);
}

TEST(Json, ReadsWhatTheBenchWrites)
{
    Json doc;
    std::string error;
    ASSERT_TRUE(parseJson("{\"a\": [1, -2.5e2, true, null], \"b\": {\"c\": \"x\\u00e9\\ud83d\\ude00\\n\"}}", &doc, &error))
        << error;
    const Json *a = doc.find("a");
    // The test for null comes first, so a missing key fails the assertion instead of being
    // dereferenced.
    ASSERT_TRUE(a && a->type == Json::Array && a->items.size() == 4);
    EXPECT_EQ(a->items[1].number, -250);
    EXPECT_TRUE(a->items[2].boolean);
    EXPECT_EQ(a->items[3].type, Json::Null);
    EXPECT_EQ(doc.find("b")->find("c")->text, "x\xc3\xa9\xf0\x9f\x98\x80\n");
    EXPECT_EQ(doc.find("missing"), nullptr);
}

TEST(Json, RefusesWhatIsNotJson)
{
    const std::pair<const char *, const char *> cases[] = {
        {"", "line 1: unexpected end of the text"},
        {"{\"a\" 1}", "line 1: expected ':'"},
        {"{\"a\": 1}\nx", "line 2: text after the value"},
        {"[1,\n2,\n]", "line 3: expected a value"},
        {"01", "line 1: text after the value"},
        {"\"abc", "line 1: unterminated string"},
        {"\"\\ud800\"", "line 1: unpaired surrogate in a string"},
        {"nul", "line 1: unknown word"},
        {"1.", "line 1: expected digits after '.'"},
    };
    for (const auto &[text, want] : cases) {
        Json doc;
        std::string error;
        EXPECT_FALSE(parseJson(text, &doc, &error)) << text;
        EXPECT_EQ(error, want) << text;
    }
    Json doc;
    std::string error;
    // The brackets balance and the text is valid JSON, so depth alone is the reason to refuse it.
    EXPECT_FALSE(parseJson(std::string(100, '[') + std::string(100, ']'), &doc, &error));
    EXPECT_EQ(error, "line 1: nested too deeply");
}

TEST(DidYouMean, SuggestsOnlyWhatIsClose)
{
    const std::vector<std::string> options = {"--quick", "--rounds", "--threads", "--json"};
    // The suggestion comes with its leading space and parentheses, ready to be appended to an
    // error message; with nothing close enough the result is empty and the message stays as it
    // was.
    EXPECT_EQ(didYouMean("--quik", options), " (did you mean '--quick'?)");
    EXPECT_EQ(didYouMean("--thread", options), " (did you mean '--threads'?)");
    EXPECT_EQ(didYouMean("--rouns", options), " (did you mean '--rounds'?)");
    EXPECT_EQ(didYouMean("--frobnicate", options), "");
    EXPECT_EQ(didYouMean("-q", options), "");
    // Each option is listed once, in the order it first appears: --algo stands twice in the text.
    // Placeholders such as LIST are left out.
    EXPECT_EQ(optionsIn("usage: x [--algo LIST] [--quick]\n  --algo LIST  the algorithms; --no-peers"),
              (std::vector<std::string>{"--algo", "--quick", "--no-peers"}));
}

// Builds a row whose summary and raw samples come from the same rates, so the two can't disagree.
// Without given shares every sample gets a CPU share of 0.99, high enough to raise no noise
// warning.
Row makeRow(RowKind kind, int algo, const char *name, std::optional<Engine> engine, int threads, std::vector<double> rates,
            std::vector<double> share = {})
{
    Row r{kind, algo, name, engine, threads, summarise(rates), {}};
    r.samples.rates = rates;
    r.samples.cpuShare = share.empty() ? std::vector<double>(rates.size(), 0.99) : share;
    return r;
}

// The tests refer to results by index: 0 and 1 are the ceiling at one and four threads, 2 is
// simple, 3 the tuned row with the wide spread, 4 the peer. Adding or moving a row means changing
// those indices.
class Formats : public testing::Test {
protected:
    void SetUp() override
    {
        report.machine = {"Test CPU", 4, "Linux", "AVX2"};
        report.build = {"GNU 12", "Release", "-O3", "4.6.0", "", "14.0.0"};
        report.run.version = "9.9.9";
        report.run.timeUtc = "2026-01-02T03:04:05Z";
        report.run.plan = kQuickPlan;
        report.run.roundsRun = 3;
        report.run.engines = {Engine::Plain, Engine::Tuned};
        report.run.threads = {1, 4};
        report.run.placement = "not pinned";
        report.run.loadStart[0] = 0.5, report.run.loadEnd[0] = 1.5, report.run.ownThreads = 1;
        report.results = {makeRow(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 1, {1000, 1000, 1000}),
                          makeRow(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 4, {3000, 3100, 2900}),
                          makeRow(RowKind::Algorithm, 1, "simple", Engine::Plain, 1, {100, 100, 100}),
                          // Round by round 1.5, 2, 2.5 times simple: ratio 2 (of the medians), ± 0.5.
                          makeRow(RowKind::Algorithm, 7, "boundary(int, pre)", Engine::Tuned, 4, {150, 200, 250}),
                          makeRow(RowKind::Peer, -1, "OpenCV warpAffine, nearest", std::nullopt, 4, {50, 50, 50})};
        report.checks = {{"OpenCV warpAffine, nearest", 4, 0.99, 0.999, true, 0}};
        report.notes = {"check: OpenCV"};
        report.warnings = {"a warning"};
    }
    Report report;
};

TEST_F(Formats, JsonHoldsSamplesRatiosWithUncertaintyAndTheRecord)
{
    Json doc;
    std::string error;
    // The report is read back with the bench's own parser, so the test checks values and not the
    // layout of the text.
    ASSERT_TRUE(parseJson(formatReport(report, Format::Json), &doc, &error)) << error;
    EXPECT_EQ(doc.find("tool")->find("version")->text, "9.9.9");
    EXPECT_EQ(doc.find("time_utc")->text, "2026-01-02T03:04:05Z");
    EXPECT_FALSE(doc.find("partial")->boolean);
    EXPECT_EQ(doc.find("plan")->find("preset")->text, "quick");
    EXPECT_EQ(doc.find("plan")->find("rounds_run")->number, 3);
    EXPECT_EQ(doc.find("machine")->find("vector_paths")->text, "AVX2");
    // What does not apply is written as null instead of being left out, here and for the engine of
    // a ceiling and the algo of a peer below.
    EXPECT_EQ(doc.find("machine")->find("pinned_cpu")->type, Json::Null);
    EXPECT_EQ(doc.find("source")->find("kind")->text, "test pattern");
    EXPECT_EQ(doc.find("peer_checks")->items.size(), 1u);
    EXPECT_EQ(doc.find("warnings")->items.at(0).text, "a warning");
    const Json *results = doc.find("results");
    ASSERT_EQ(results->items.size(), 5u);
    const Json &tuned = results->items[3];
    EXPECT_EQ(tuned.find("engine")->text, "tuned");
    EXPECT_EQ(tuned.find("threads")->number, 4);
    ASSERT_EQ(tuned.find("samples")->items.size(), 3u);
    EXPECT_EQ(tuned.find("samples")->items[2].number, 250);
    // The only simple row runs plain on one thread, and the tuned row on four threads is measured
    // against it: 200 / 100.
    EXPECT_EQ(tuned.find("vs_simple")->number, 2);
    EXPECT_EQ(tuned.find("vs_simple_pm")->number, 0.5);
    // The deviations from 200 are 50, 0 and 50, so their median is 50; the tolerance leaves room
    // for rounding in the written figure.
    EXPECT_NEAR(tuned.find("spread")->number, 50.0 / 200, 1e-4);
    EXPECT_EQ(results->items[0].find("engine")->type, Json::Null);
    EXPECT_EQ(results->items[4].find("algo")->type, Json::Null);
    // Of the two ceilings, the one-thread row is the one given at the top level.
    EXPECT_EQ(doc.find("ceiling")->find("threads")->number, 1);
}

TEST_F(Formats, TableShowsEngineThreadsSpreadAndRatiosWithPlusMinus)
{
    const std::string table = formatReport(report, Format::Table);
    EXPECT_NE(table.find("2.000 ± 0.500"), std::string::npos) << table;
    EXPECT_NE(table.find("±25.0%"), std::string::npos) << table;
    for (const char *key : {"tool", "vectors", "placement", "load", "plan", "sampling", "engines"})
        EXPECT_NE(table.find("\n" + std::string(key) + " "), std::string::npos) << key;
    EXPECT_NE(table.find("warning: a warning"), std::string::npos);
    // The one-thread ceiling is among the results: listed once.
    size_t count = 0;
    // Moving p on by one after each hit keeps find from returning the same place for ever.
    for (size_t p = 0; (p = table.find("\nceiling ", p)) != std::string::npos; p++) count++;
    EXPECT_EQ(count, 2u) << table;
}

TEST_F(Formats, CsvAndMarkdownCarryTheSameColumns)
{
    const std::string csv = formatReport(report, Format::Csv);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "kind,algo,name,engine,threads,median_steps_per_s,min_steps_per_s,max_steps_per_s,spread,ns_per_pixel,"
              "vs_simple,vs_simple_pm,vs_ceiling,vs_ceiling_pm");
    // The comma inside the name forces quotes in CSV; the Markdown row below carries the same name
    // without them.
    EXPECT_NE(csv.find("\nalgorithm,7,\"boundary(int, pre)\",tuned,4,200.0,150.0,250.0,0.2500,"), std::string::npos)
        << csv;
    const std::string md = formatReport(report, Format::Markdown);
    EXPECT_NE(md.find("| algorithm | 7 | boundary(int, pre) | tuned | 4 | 200.0 |"), std::string::npos) << md;
    EXPECT_NE(md.find("- warning: a warning"), std::string::npos);
}

TEST_F(Formats, PartialRunIsMarked)
{
    // A non-empty interruptedBy is all that marks the run as partial; the same report without it
    // gave false above.
    report.run.interruptedBy = "SIGINT";
    Json doc;
    std::string error;
    ASSERT_TRUE(parseJson(formatReport(report, Format::Json), &doc, &error)) << error;
    EXPECT_TRUE(doc.find("partial")->boolean);
    EXPECT_EQ(doc.find("interrupted_by")->text, "SIGINT");
    EXPECT_NE(formatReport(report, Format::Table).find("partial: interrupted by SIGINT"), std::string::npos);
}

TEST_F(Formats, NoiseWarningsNameEachProblem)
{
    // The wide row is kept aside, since the quiet case needs results[3] replaced first: 195, 200,
    // 205 deviate by 5, a spread of 2.5%, where the original has 25%.
    const Row spready = report.results[3];
    report.results[3] = makeRow(RowKind::Algorithm, 7, "boundary(int, pre)", Engine::Tuned, 4, {195, 200, 205});
    EXPECT_EQ(noiseWarnings(report, {"performance"}), std::vector<std::string>{}) << "a quiet run warns";

    // Drift of 20% in the ceiling while its spread stays low (deviations 0, 500, 100: 3.3%).
    report.results[1] = makeRow(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 4, {3000, 2500, 3100});
    // Only the middle sample, at 0.52, is to be counted; its neighbours at 0.99 and 0.98 are
    // ordinary. The equal rates keep this row from adding a spread warning.
    report.results[2] = makeRow(RowKind::Algorithm, 1, "simple", Engine::Plain, 1, {100, 100, 100}, {0.99, 0.52, 0.98});
    report.results[3] = spready;
    report.run.loadStart[0] = 3.2;   // 4 cores, rows on up to 4 threads: none left idle
    const std::vector<std::string> w = noiseWarnings(report, {"powersave", "powersave"});
    // One warning for each disturbance set up above: drift, CPU share, spread, load and governor.
    // The two CPUs with the same governor share one.
    ASSERT_EQ(w.size(), 5u);
    // rfind with position 0 can match only at the very start, so this is a prefix test and the
    // rest of the line is left open.
    EXPECT_EQ(w[0].rfind("the ceiling (memcpy 4 MiB, 4 threads) drifted between rounds: 2500 to 3100 steps/s, 20%", 0),
              0u) << w[0];
    EXPECT_EQ(w[1], "1  simple, plain, 1 thread: 1 of 3 samples ran on the CPU for as little as 52% of their wall "
                    "time (another process shared its CPU)");
    EXPECT_EQ(w[2], "7  boundary(int, pre), tuned, 4 threads: high spread, half the samples lie beyond ±25% of the median");
    EXPECT_EQ(w[3].rfind("load average 3.20 at the start is above the 0 CPUs the run left idle", 0), 0u) << w[3];
    EXPECT_EQ(w[4], "CPU frequency scaling governor is 'powersave', not 'performance': clock speed may change under the run");
}

}  // namespace
