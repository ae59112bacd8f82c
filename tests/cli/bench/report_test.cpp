// The bench's statistics, its JSON reader, its report formats and its noise warnings, on figures
// chosen by hand so that each expected value can be checked on paper.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cli/bench/record/json.h"
#include "cli/bench/record/report_json.h"
#include "cli/bench/analysis/noise.h"
#include "cli/bench/analysis/speeds.h"
#include "cli/options.h"
#include "cli/bench/analysis/summary.h"
#include "cli/bench/export/report_formats.h"
#include "cli/bench/export/html.h"
#include "cli/bench/export/page.h"
#include "cli/bench/export/tables.h"
#include "cli/bench/stats/stats.h"

namespace {

TEST(Spread, MedianAbsoluteDeviationOverTheMedian)
{
    // Median 101; deviations 1, 1, 3, 49, 0: their median is 1, whatever the one wild sample says.
    EXPECT_DOUBLE_EQ(relativeSpread({100, 102, 98, 150, 101}), 1.0 / 101);
    // Median 15 of an even count; both deviate by 5.
    EXPECT_DOUBLE_EQ(relativeSpread({10, 20}), 5.0 / 15);
    EXPECT_DOUBLE_EQ(relativeSpread({42}), 0);
    EXPECT_DOUBLE_EQ(relativeSpread({}), 0);
    EXPECT_DOUBLE_EQ(median({3, 1, 2}), 2);
}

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
    for (RankCase c : kRankCases) {
        SCOPED_TRACE(c.why);
        if (std::string(c.why).find("large") != std::string::npos)
            for (int k = 1; k <= 25; k++) c.first.push_back(k), c.second.push_back(25 + k);
        const RankTest t = mannWhitney(c.first, c.second);
        EXPECT_DOUBLE_EQ(t.u, c.u);
        EXPECT_NEAR(t.p, c.p, c.p * 1e-9 + 1e-15);
    }
}

TEST(MannWhitney, SevenRoundsTellAClearShiftFromNoise)
{
    const std::vector<double> base = {100, 103, 98, 101, 99, 102, 100.5};
    std::vector<double> faster, shuffled = {101.2, 99.1, 100.2, 102.4, 98.6, 103.1, 100.7};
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
    EXPECT_FALSE(parseJson(std::string(100, '[') + std::string(100, ']'), &doc, &error));
    EXPECT_EQ(error, "line 1: nested too deeply");
}

// Sizes and counts the options take: 64 bits, a binary suffix where sizes are asked for, and
// everything else refused rather than read in part (strtoll would take "8X" as 8, "-1" as -1).
TEST(Numbers, WholeSizesIn64BitsAndNothingElse)
{
    const long long kTop = 1LL << 40;
    struct Case {
        const char *text;
        bool sizes;
        long long want;   // -1: refused
    };
    const Case cases[] = {
        {"32768", true, 32768},
        {"32K", true, 32768},
        {"12M", true, 12LL << 20},
        {"1024G", true, kTop},
        {"1025G", true, -1},                  // past the high end
        {"0", true, -1},                      // below the low end
        {"32K", false, -1},                   // a suffix where none is allowed
        {"", true, -1},
        {"K", true, -1},                      // a suffix alone
        {"-8M", true, -1},
        {"+8M", true, -1},
        {" 8M", true, -1},
        {"8M ", true, -1},
        {"8X", true, -1},
        {"8k", true, -1},
        {"8KK", true, -1},
        {"0x10", true, -1},
        {"1.5M", true, -1},
        {"9223372036854775808", false, -1},   // 2^63: past 64 bits
        {"9007199254740993G", true, -1},      // fits alone, overflows once scaled
        {"00000000000000000000032K", true, 32768},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'" + (c.sizes ? " as a size" : ""));
        const std::optional<long long> got = wholeSize(c.text, 1, kTop, c.sizes);
        if (c.want < 0) EXPECT_FALSE(got) << *got;
        else EXPECT_EQ(got.value_or(-1), c.want);
    }
    EXPECT_EQ(wholeSize("9223372036854775807", 0, LLONG_MAX, false).value_or(-1), LLONG_MAX);
    // The int form: the same digits, narrowed only within its range.
    EXPECT_EQ(wholeNumber("2147483647", 0, INT_MAX).value_or(-1), INT_MAX);
    EXPECT_FALSE(wholeNumber("4294967297", 0, INT_MAX));   // 2^32 + 1 would narrow to 1
}

TEST(DidYouMean, SuggestsOnlyWhatIsClose)
{
    const std::vector<std::string> options = {"--quick", "--rounds", "--threads", "--json"};
    EXPECT_EQ(didYouMean("--quik", options), " (did you mean '--quick'?)");
    EXPECT_EQ(didYouMean("--thread", options), " (did you mean '--threads'?)");
    EXPECT_EQ(didYouMean("--rouns", options), " (did you mean '--rounds'?)");
    EXPECT_EQ(didYouMean("--frobnicate", options), "");
    EXPECT_EQ(didYouMean("-q", options), "");
    EXPECT_EQ(optionsIn("usage: x [--algo LIST] [--quick]\n  --algo LIST  the algorithms; --no-peers"),
              (std::vector<std::string>{"--algo", "--quick", "--no-peers"}));
}

Row makeRow(RowKind kind, int algo, const char *name, std::optional<Engine> engine, int threads, std::vector<double> rates,
            std::vector<double> share = {})
{
    Row r{kind, algo, name, engine, threads, summarise(rates), {}};
    r.samples.rates = rates;
    r.samples.cpuShare = share.empty() ? std::vector<double>(rates.size(), 0.99) : share;
    return r;
}

// The summary made from the report's figures, as the bench makes it before any format, and its
// lines as the table lays them out: the heading with the method, then each finding indented.
std::vector<std::string> summaryLines(Report &report)
{
    report.summary = summaryOf(report);
    if (report.summary.findings.empty()) return {};
    std::vector<std::string> lines = {report.summary.method.empty() ? "summary"
                                                                    : "summary (" + report.summary.method + ")"};
    for (const Finding &f : report.summary.findings) lines.push_back("  " + f.text);
    return lines;
}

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
        report.warningGroups = noiseLines(report);   // as the bench groups them, before any format
    }
    Report report;
};

TEST_F(Formats, JsonHoldsSamplesRatiosWithUncertaintyAndTheRecord)
{
    Json doc;
    std::string error;
    ASSERT_TRUE(parseJson(formatReport(report, Format::Json), &doc, &error)) << error;
    EXPECT_EQ(doc.find("tool")->find("version")->text, "9.9.9");
    EXPECT_EQ(doc.find("time_utc")->text, "2026-01-02T03:04:05Z");
    EXPECT_FALSE(doc.find("partial")->boolean);
    EXPECT_EQ(doc.find("plan")->find("preset")->text, "quick");
    EXPECT_EQ(doc.find("plan")->find("rounds_run")->number, 3);
    EXPECT_EQ(doc.find("machine")->find("vector_paths")->text, "AVX2");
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
    EXPECT_EQ(tuned.find("vs_simple")->number, 2);
    EXPECT_EQ(tuned.find("vs_simple_pm")->number, 0.5);
    EXPECT_NEAR(tuned.find("spread")->number, 50.0 / 200, 1e-4);
    EXPECT_EQ(results->items[0].find("engine")->type, Json::Null);
    EXPECT_EQ(results->items[4].find("algo")->type, Json::Null);
    EXPECT_EQ(doc.find("ceiling")->find("threads")->number, 1);
}

// What the bench writes, compare reads: the rows by their keys with every sample, the warnings,
// the load and the mark of a partial run, through the one writer and the one reader.
TEST_F(Formats, ReportJsonReadsBackAsWritten)
{
    report.run.interruptedBy = "SIGTERM";
    report.run.loadStart[0] = 2.25, report.run.loadEnd[0] = 3.5;
    const std::string text = reportJson(report);
    EXPECT_EQ(formatReport(report, Format::Json), text);
    BenchResult back;
    std::string error;
    ASSERT_TRUE(readBenchResult({"r.json", text}, &back, &error)) << error;
    ASSERT_EQ(back.rows.size(), report.results.size());
    for (size_t k = 0; k < back.rows.size(); k++) {
        const Row &r = report.results[k];
        SCOPED_TRACE(rowLabel(r));
        EXPECT_EQ(back.rows[k].key(), matchKey(kindName(r.kind), r.algo, r.name, engineOf(r), r.threads));
        EXPECT_EQ(labelOf(back.rows[k]), rowLabel(r));
        EXPECT_EQ(back.rows[k].samples, r.samples.rates);
    }
    EXPECT_TRUE(back.partial);
    EXPECT_EQ(back.loadStart, 2.25);
    EXPECT_EQ(back.loadEnd, 3.5);
    EXPECT_EQ(back.warnings, std::vector<std::string>{"a warning"});
}

TEST_F(Formats, TableShowsEngineThreadsSpreadAndRatiosWithPlusMinus)
{
    const std::string table = formatReport(report, Format::Table);
    EXPECT_NE(table.find("2.000 ± 0.500"), std::string::npos) << table;
    EXPECT_NE(table.find("±25.0%"), std::string::npos) << table;
    for (const char *key : {"tool", "vectors", "placement", "load", "plan", "sampling", "engines"})
        EXPECT_NE(table.find("\n" + std::string(key) + " "), std::string::npos) << key;
    EXPECT_NE(table.find("warning: other work shared the machine: a warning."), std::string::npos) << table;
    // The ratio columns say what they hold.
    EXPECT_NE(table.find("\n" + std::string(kRatioLegend) + "\n"), std::string::npos) << table;
    // The one-thread ceiling is among the results: listed once.
    size_t count = 0;
    for (size_t p = 0; (p = table.find("\nceiling ", p)) != std::string::npos; p++) count++;
    EXPECT_EQ(count, 2u) << table;
}

TEST_F(Formats, CsvAndMarkdownCarryTheSameColumns)
{
    const std::string csv = formatReport(report, Format::Csv);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "kind,algo,name,engine,threads,median_steps_per_s,min_steps_per_s,max_steps_per_s,spread,ns_per_pixel,"
              "vs_simple,vs_simple_pm,vs_ceiling,vs_ceiling_pm,vs_limit,vs_limit_pm");
    EXPECT_NE(csv.find("\nalgorithm,7,\"boundary(int, pre)\",tuned,4,200.0,150.0,250.0,0.2500,"), std::string::npos)
        << csv;
    const std::string md = formatReport(report, Format::Markdown);
    EXPECT_NE(md.find("| algorithm | 7 | boundary(int, pre) | tuned | 4 | 200.0 |"), std::string::npos) << md;
    EXPECT_NE(md.find("- warning: other work shared the machine: a warning."), std::string::npos) << md;
}

TEST_F(Formats, PartialRunIsMarked)
{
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
    const Row spready = report.results[3];
    report.results[3] = makeRow(RowKind::Algorithm, 7, "boundary(int, pre)", Engine::Tuned, 4, {195, 200, 205});
    EXPECT_TRUE(noiseWarnings(report, {"performance"}).empty()) << "a quiet run warns";

    // Drift of 20% in the ceiling while its spread stays low (deviations 0, 500, 100: 3.3%).
    report.results[1] = makeRow(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 4, {3000, 2500, 3100});
    report.results[2] = makeRow(RowKind::Algorithm, 1, "simple", Engine::Plain, 1, {100, 100, 100}, {0.99, 0.52, 0.98});
    report.results[3] = spready;
    report.run.loadStart[0] = 3.2;   // 4 cores, rows on up to 4 threads: none left idle
    std::vector<std::string> w;
    for (const Warning &warning : noiseWarnings(report, {"powersave", "powersave"})) w.push_back(warning.text);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0].rfind("the ceiling (memcpy 4 MiB, 4 threads) drifted between rounds: 2500 to 3100 steps/s, 20%", 0),
              0u) << w[0];
    EXPECT_EQ(w[1], "1  simple, plain, 1 thread: 1 of 3 samples ran on the CPU for as little as 52% of their wall "
                    "time (another process shared its CPU)");
    EXPECT_EQ(w[2], "7  boundary(int, pre), tuned, 4 threads: high spread, half the samples lie beyond ±25% of the median");
    EXPECT_EQ(w[3].rfind("load average 3.20 at the start is above the 0 CPUs the run left idle", 0), 0u) << w[3];
    EXPECT_EQ(w[4], "CPU frequency scaling governor is 'powersave', not 'performance': clock speed may change under the run");
}

// A built-in algorithm faster than the copy at its own thread count says the ceiling was
// mis-measured, naming both rows; code from outside (a peer, a kernel) that fast is suspect. One
// faster than the one-thread copy only (the tuned row at 4 threads here) is within its ceiling.
TEST_F(Formats, RowAboveItsCeilingWarns)
{
    report.results[3] = makeRow(RowKind::Algorithm, 7, "boundary(int, pre)", Engine::Tuned, 4, {2000, 2000, 2000});
    EXPECT_TRUE(noiseWarnings(report, {}).empty());
    report.results[4] = makeRow(RowKind::Peer, -1, "OpenCV warpAffine, nearest", std::nullopt, 4, {3500, 3500, 3500});
    std::vector<Warning> w = noiseWarnings(report, {});
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].text, "suspect: OpenCV warpAffine, nearest, 4 threads (3500 steps/s) ran faster than memcpy 4 MiB, "
                         "4 threads (3000 steps/s), a copy of the same bytes; its figures may not be of a rotation");
    EXPECT_EQ(w[0].row, "OpenCV warpAffine, nearest, 4 threads") << "the row is marked as warned";
    report.results[4] = makeRow(RowKind::Kernel, -1, "mine", std::nullopt, 4, {3500, 3500, 3500});
    w = noiseWarnings(report, {});
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].kind, "suspect");
    report.results[3] = makeRow(RowKind::Algorithm, 7, "boundary(int, pre)", Engine::Tuned, 4, {3500, 3500, 3500});
    report.results[4] = makeRow(RowKind::Peer, -1, "OpenCV warpAffine, nearest", std::nullopt, 4, {1000, 1000, 1000});
    w = noiseWarnings(report, {});
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].text, "the ceiling was mis-measured: 7  boundary(int, pre), tuned, 4 threads (3500 steps/s) ran "
                         "faster than memcpy 4 MiB, 4 threads (3000 steps/s), a copy of the same bytes");
}

}  // namespace

namespace {

// Ratios 1 to n over a base of 1 round by round, in a shuffled order: the interval's ends are
// order statistics, whatever order the rounds came in.
Row ratioRow(int n)
{
    std::vector<double> rates;
    for (int k = 0; k < n; k++) rates.push_back(double((k * 3) % n + 1));
    return makeRow(RowKind::Algorithm, 9, "boundary(int, pre, unroll)", Engine::Plain, 1, rates);
}

TEST(PairedRatio, OrderStatisticsThatHoldTheMedian)
{
    struct Case {
        int rounds;
        double low, high, confidence;   // k-th smallest to k-th largest of 1..n; 1 - 2 P(B <= k - 1)
    };
    const Case cases[] = {
        {2, 1, 2, 0.5},              // two rounds: the whole range, at 50%
        {5, 1, 5, 1 - 2.0 / 32},     // too few for 95%: the whole range, at 93.75%
        {7, 1, 7, 1 - 2.0 / 128},    // the full plan's seven: still the whole range, 98.4%
        {10, 2, 9, 1 - 2 * 11.0 / 1024},   // ten: the second from each end, 97.9%
        {20, 6, 15, 1 - 2 * 0.020695},    // P(B <= 5) for 20 trials
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rounds << " rounds");
        const Row row = ratioRow(c.rounds);
        const Row base = makeRow(RowKind::Algorithm, 1, "simple", Engine::Plain, 1, std::vector<double>(c.rounds, 1.0));
        const Interval i = pairedRatio(row, base);
        EXPECT_EQ(i.rounds, c.rounds);
        EXPECT_DOUBLE_EQ(i.value, (c.rounds + 1) / 2.0);
        EXPECT_DOUBLE_EQ(i.low, c.low);
        EXPECT_DOUBLE_EQ(i.high, c.high);
        EXPECT_NEAR(i.confidence, c.confidence, 1e-5);
        EXPECT_GE(i.confidence, c.rounds >= 6 ? 0.95 : 0.0);
    }
}

TEST_F(Formats, SummaryNamesTheFastestAndTunedAgainstTheBestPeer)
{
    // A second peer at 4 threads, faster than OpenCV: the tuned row is held to it, not to OpenCV.
    report.results.push_back(makeRow(RowKind::Peer, -1, "Halide nearest, 8x16 tiles, vectorize 8, parallel 16-row strips",
                                     std::nullopt, 4, {100, 80, 125}));
    const std::vector<std::string> lines = summaryLines(report);
    const std::vector<std::string> want = {
        "summary (x simple: as in the table, the median of the 3 rounds' paired ratios, intervals at 75%; faster than "
        "the next, and ties: the ratio of pairs of short samples, each pair taken one right after the other (the "
        "Hodges-Lehmann estimate), or of the rounds, with its interval and confidence)",
        "  fastest plain: 1 simple (the row the ratios are over)",
        "  fastest tuned on 4 threads: 7 boundary(int, pre) (2.00x simple)",
        // Halide over OpenCV round by round 2, 1.6, 2.5: three rounds, so the 95% t interval of the
        // mean log ratio, exp(0.693 -+ 4.303 x 0.223 / sqrt 3), leaves out 1: OpenCV is no rival.
        "  fastest peer: Halide on 4 threads (1.00x simple), 2.00x (1.15x to 3.48x) faster than the next, OpenCV on 4 "
        "threads (over the rounds, 95%)",
        // Round by round 150/100, 200/80, 250/125: 1.5, 2.5, 2.
        "  tuned 7 on 4 threads ran 2.00x (1.50x to 2.50x) faster than Halide on 4 threads",
    };
    EXPECT_EQ(lines, want);
    const std::string table = formatReport(report, Format::Table);
    EXPECT_NE(table.find("\n\n" + want[0] + "\n" + want[1] + "\n"), std::string::npos) << table;

    Json doc;
    std::string error;
    ASSERT_TRUE(parseJson(formatReport(report, Format::Json), &doc, &error)) << error;
    const Json &tunedVsPeer = doc.find("summary")->items.at(3);
    EXPECT_EQ(tunedVsPeer.find("what")->text, "tuned against the best peer");
    EXPECT_EQ(tunedVsPeer.find("row")->text, "7  boundary(int, pre), tuned, 4 threads");
    EXPECT_EQ(tunedVsPeer.find("over")->text, "Halide nearest, 8x16 tiles, vectorize 8, parallel 16-row strips, 4 threads");
    EXPECT_EQ(tunedVsPeer.find("low")->number, 1.5);
    EXPECT_EQ(tunedVsPeer.find("high")->number, 2.5);
    EXPECT_NE(formatReport(report, Format::Markdown).find("\n- " + want[4].substr(2) + "\n"), std::string::npos);
}

TEST_F(Formats, APeerAheadOfTheTunedEngineIsNamedFirst)
{
    report.results[4] = makeRow(RowKind::Peer, -1, "OpenCV warpAffine, nearest", std::nullopt, 4, {300, 500, 500});
    const std::vector<std::string> lines = summaryLines(report);
    // Tuned over OpenCV round by round 0.5, 0.4, 0.5: OpenCV 2.00x (2.00x to 2.50x) ahead.
    EXPECT_EQ(lines.back(), "  OpenCV on 4 threads ran 2.00x (2.00x to 2.50x) faster than tuned 7 on 4 threads");
    // Round by round 0.75, 1.33, 0.83: an interval across 1 names no winner.
    report.results[4] = makeRow(RowKind::Peer, -1, "OpenCV warpAffine, nearest", std::nullopt, 4, {200, 150, 300});
    EXPECT_EQ(summaryLines(report).back(),
              "  OpenCV on 4 threads ran 1.20x (0.75x to 1.33x) as fast as tuned 7 on 4 threads: no clear difference");
}

// Noise said once, as its effect: at most three lines (the ranking, the rows hit harder than the
// rest, the machine), the mark only on a row whose own figures the noise moved more than the
// others', and every finding in full in the JSON.
TEST_F(Formats, NoiseSaidInThreeLinesAndOnlyOutliersMarked)
{
    // Every row at ±4-5% but one at ±25%; every sample short of CPU alike; others' load above the
    // idle CPUs; a ceiling that drifted 20%.
    report.results = {makeRow(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 1, {1000, 1100, 900, 1000, 1050}, {0.6, 0.6, 0.6, 0.6, 0.6}),
                      makeRow(RowKind::Algorithm, 1, "simple", Engine::Plain, 1, {100, 104, 96, 100, 105}, {0.6, 0.6, 0.6, 0.6, 0.6}),
                      makeRow(RowKind::Algorithm, 5, "simple(int)", Engine::Plain, 1, {200, 208, 192, 200, 210}, {0.6, 0.6, 0.6, 0.6, 0.6}),
                      makeRow(RowKind::Algorithm, 7, "boundary(int, pre)", Engine::Plain, 1, {300, 375, 225, 300, 390}, {0.6, 0.6, 0.6, 0.6, 0.6})};
    report.run.threads = {1};
    report.run.loadStart[0] = 9;   // 4 cores, rows on one thread: 3 left idle
    report.warnings = noiseWarnings(report, {"powersave"});
    const std::vector<std::string> lines = noiseLines(report);
    report.warningGroups = lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("the host's speed moved 20% during the run (the copy ceiling's range over its median)", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], "1 row's figures are less sure than the rest's (marked ~; its ± and intervals say by how much): "
                        "7  boundary(int, pre), plain, 1 thread (spread ±25%); more rounds (--rounds 11) narrow them");
    EXPECT_EQ(lines[2].rfind("other work shared the machine: load average 9.00 at the start is above the 3 CPUs the run left "
                             "idle: other processes competed for its CPUs; CPU frequency scaling governor is 'powersave', "
                             "not 'performance': clock speed may change under the run; samples of 4 of 4 rows got as little "
                             "as 60% of their CPU time. Every figure is lower than an idle machine's",
                             0),
              0u)
        << lines[2];
    for (const Row &r : report.results) EXPECT_EQ(warned(report, r), r.algo == 7) << rowLabel(r);

    // The file form gives the lines; the form for standard output, which took them, counts them.
    const std::string table = formatReport(report, Format::Table);
    EXPECT_NE(table.find("\nwarning: " + lines[0] + "\nwarning: " + lines[1] + "\nwarning: " + lines[2] + "\n"),
              std::string::npos)
        << table;
    const std::string shown = formatReport(report, Format::Table, WarningsIn::Elsewhere);
    EXPECT_EQ(shown.find("warning: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\n3 warnings on standard error; the JSON lists each of the " +
                         std::to_string(report.warnings.size()) + " findings behind them\n"),
              std::string::npos)
        << shown;
    int marked = 0;
    for (size_t p = 0; (p = shown.find(" ~ ", p)) != std::string::npos; p++) marked++;
    EXPECT_EQ(marked, 1) << shown;
    EXPECT_NE(shown.find("\n" + std::string(kWarnedLegend) + "\n"), std::string::npos);

    Json doc;
    std::string error;
    ASSERT_TRUE(parseJson(formatReport(report, Format::Json), &doc, &error)) << error;
    EXPECT_EQ(doc.find("warnings")->items.size(), report.warnings.size());
    EXPECT_GE(report.warnings.size(), 7u) << "spread, drift, four rows short of CPU, load, governor";
    EXPECT_EQ(doc.find("warning_groups")->items.size(), 3u);
    EXPECT_TRUE(doc.find("results")->items[3].find("warned")->boolean);
    EXPECT_FALSE(doc.find("results")->items[2].find("warned")->boolean);

    // A quiet run, its rows alike within 1%: no line at all (a tie of rows that close is no noise).
    for (Row &r : report.results) r = makeRow(r.kind, r.algo, r.name.c_str(), r.engine, 1, {100, 101, 99});
    report.run.loadStart[0] = 0.5;
    report.warnings = noiseWarnings(report, {"performance"});
    EXPECT_EQ(noiseLines(report), std::vector<std::string>{});
}

// Samples that split into two speeds (a collapse in some rounds) against samples merely spread.
struct SplitCase {
    std::vector<double> rates;
    std::vector<int> slowRounds;   // empty: no split
    const char *why;
};
const SplitCase kSplitCases[] = {
    {{6000, 5900, 2600, 6100, 5800, 6050, 5950}, {2}, "one round collapsed to under half"},
    {{1000, 400, 1020, 420, 980}, {1, 3}, "two rounds at 0.41x"},
    {{400, 410, 1000, 405, 990}, {0, 1, 3}, "most rounds slow: still two speeds"},
    {{1000, 1000, 700, 1000}, {2}, "a gap of 1.43x"},
    {{1000, 1000, 720, 1000}, {}, "a gap of 1.39x is below the threshold"},
    {{2264, 2839, 2980, 3014, 3386, 3485, 4522}, {}, "spread out, no gap much wider than the rest"},
    {{100, 145, 210, 300}, {}, "gaps of 1.45x, but each group wider than the gap: a spread"},
    {{1000, 300}, {}, "two samples cannot tell a split from a spread"},
    {{}, {}, "no samples"},
};

TEST(TwoSpeeds, SplitOnlyWhereTheGapIsWiderThanEitherGroup)
{
    for (const SplitCase &c : kSplitCases) {
        Samples s;
        s.rates = c.rates;
        const std::optional<TwoSpeeds> split = twoSpeeds(s);
        EXPECT_EQ(split.has_value(), !c.slowRounds.empty()) << c.why;
        if (split) {
            EXPECT_EQ(split->slowRounds, c.slowRounds) << c.why;
        }
    }
}

// What the machine did in the slow rounds against the others names the likely cause.
TEST(TwoSpeeds, TheSlowRoundsFiguresSayWhy)
{
    Samples s;
    s.rates = {5276, 2656, 6093, 5900};
    s.cpuShare = {0.71, 0.44, 0.59, 0.7};
    s.others = {0.2, 0.5, 0.1, 0.3};
    s.steal = {0, 0.001, 0, 0};
    std::optional<TwoSpeeds> split = twoSpeeds(s);
    ASSERT_TRUE(split);
    EXPECT_DOUBLE_EQ(split->slow, 2656);
    EXPECT_DOUBLE_EQ(split->fast, 5900);
    EXPECT_DOUBLE_EQ(split->share[0], 0.44);
    EXPECT_DOUBLE_EQ(split->share[1], 0.7);
    EXPECT_DOUBLE_EQ(split->others[1], 0.2);
    EXPECT_EQ(twoSpeedsText(*split),
              "1 of 4 rounds ran at 0.45x the others' speed (2656 against 5900 steps/s); in it its CPU share 44% (70% in "
              "the others), others' work 50% (20%) of its CPUs, steal 0% (0%): other work took its CPUs");
    s.others = {0.2, 0.2, 0.2, 0.2};
    s.steal = {0, 0.3, 0, 0};
    EXPECT_NE(twoSpeedsText(*twoSpeeds(s)).find(": the hypervisor took its CPUs"), std::string::npos);
    s.steal = {0, 0, 0, 0};
    EXPECT_NE(twoSpeedsText(*twoSpeeds(s)).find(": neither steal nor other work rose, its own threads waited"),
              std::string::npos);
    s.cpuShare = {1, 0.98, 1, 1};
    EXPECT_NE(twoSpeedsText(*twoSpeeds(s)).find("nor did its CPU share fall: others' memory traffic or the host"),
              std::string::npos);
    // The rows line keeps the slow rounds and the cause, without the figures behind them.
    EXPECT_EQ(twoSpeedsBrief(*twoSpeeds(s)),
              "1 of 4 rounds ran at 0.45x the others' speed: others' memory traffic or the host slowed it unseen");
    // A report written before the other work was recorded: its figures left at 0, not misread.
    s.others.clear();
    split = twoSpeeds(s);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->others[0], 0);
}

// A row that split is named in the rows line beside the other marked rows (no fourth line), and
// its split is in the JSON; a row that did not split has null there.
TEST_F(Formats, TwoSpeedsFoldIntoTheRowsLineAndTheJson)
{
    report.results = {makeRow(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 1, {1000, 1010, 990, 1000, 1005}),
                      makeRow(RowKind::Algorithm, 1, "simple", Engine::Plain, 1, {100, 104, 96, 100, 105}),
                      makeRow(RowKind::Algorithm, 9, "boundary(int, pre, unroll)", Engine::Tuned, 8,
                              {5276, 2656, 6093, 5900, 5800}, {0.71, 0.44, 0.59, 0.7, 0.7}),
                      makeRow(RowKind::Algorithm, 7, "boundary(int, pre)", Engine::Plain, 1, {300, 375, 225, 300, 390})};
    report.results[2].samples.others = {0.2, 0.5, 0.1, 0.3, 0.2};
    report.results[2].samples.steal = {0, 0, 0, 0, 0};
    report.run.threads = {1, 8};
    findTwoSpeeds(report);
    report.warnings = noiseWarnings(report, {"performance"});
    const std::vector<std::string> lines = noiseLines(report);
    ASSERT_EQ(lines.size(), 2u) << "the rows line and the machine's (one row's samples short of CPU)";
    EXPECT_EQ(lines[1].rfind("other work shared the machine: samples of 1 of 4 rows got as little as 44%", 0), 0u) << lines[1];
    EXPECT_EQ(lines[0], "2 rows' figures are less sure than the rest's (marked ~; its ± and intervals say by how much): "
                        "9  boundary(int, pre, unroll), tuned, 8 threads (1 of 5 rounds ran at 0.45x the "
                        "others' speed: other work took its CPUs); "
                        "7  boundary(int, pre), plain, 1 thread (spread ±25%); more rounds (--rounds 11) narrow them");
    for (const Row &r : report.results) EXPECT_EQ(warned(report, r), r.algo == 9 || r.algo == 7) << rowLabel(r);

    Json doc;
    std::string error;
    ASSERT_TRUE(parseJson(formatReport(report, Format::Json), &doc, &error)) << error;
    const Json &results = *doc.find("results");
    const Json *split = results.items[2].find("two_speeds");
    ASSERT_TRUE(split && split->type == Json::Object);
    ASSERT_EQ(split->find("slow_rounds")->items.size(), 1u);
    EXPECT_EQ(split->find("slow_rounds")->items[0].number, 1);
    EXPECT_EQ(split->find("slow")->number, 2656);
    EXPECT_EQ(split->find("fast")->number, 5850);
    EXPECT_EQ(split->find("others")->items[0].number, 0.5);
    EXPECT_EQ(split->find("cpu_share")->items[1].number, 0.7);
    EXPECT_EQ(results.items[2].find("others")->items.size(), 5u);
    EXPECT_EQ(results.items[1].find("two_speeds")->type, Json::Null);
}

// Rows the ranking could not tell apart, though their medians lie apart: the ranking line says
// how far, from the ties the summary holds.
TEST_F(Formats, TiedRowsFarApartAreSaidInTheRankingLine)
{
    // Round by round 160/150, 190/200, 240/250 over 7: 1.07, 0.95, 0.96, median 0.96 (4% from 7),
    // its interval across 1.
    report.results.push_back(makeRow(RowKind::Algorithm, 9, "boundary(int, pre, unroll)", Engine::Tuned, 4, {160, 190, 240}));
    report.warnings = {};
    const std::vector<std::string> summary = summaryLines(report);
    ASSERT_GE(summary.size(), 3u);
    EXPECT_EQ(summary[2], "  fastest tuned on 4 threads: 7 and 9: no clear difference among them; 9 at 0.96x of 7 (0.85x to "
                          "1.16x) (over the rounds, 95%)");
    const std::vector<std::string> lines = noiseLines(report);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "the ranking left rows tied that it put up to 4% apart (1 question ends in a tie in the summary): "
                        "a quieter machine, --cpu N or a longer --decide-time parts closer rows");
}

// The ranking: which rows could be fastest by the rounds, and the summary's line once the pairs
// have decided, a winner with its margin over the closest row, or a tie.
class Ranked : public Formats {
protected:
    void SetUp() override
    {
        Formats::SetUp();
        report.run.threads = {1};
        report.results = {makeRow(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 1, {1000, 1000, 1000, 1000, 1000, 1000, 1000}),
                          makeRow(RowKind::Algorithm, 1, "simple", Engine::Tuned, 1, {100, 100, 100, 100, 100, 100, 100}),
                          // Within a few percent of each other, round by round either ahead.
                          makeRow(RowKind::Algorithm, 5, "simple(int)", Engine::Tuned, 1, {200, 190, 210, 200, 205, 205, 200}),
                          makeRow(RowKind::Algorithm, 8, "boundary(int, unroll)", Engine::Tuned, 1, {205, 200, 200, 195, 210, 200, 204}),
                          makeRow(RowKind::Algorithm, 9, "boundary(int, pre, unroll)", Engine::Tuned, 1, {210, 205, 212, 208, 201, 214, 209})};
    }

    Duel duel(int rival, PairedVerdict verdict, double ratio, double low, double high)
    {
        Duel d;
        d.rival = rival;
        d.judged.verdict = verdict, d.judged.ratio = ratio, d.judged.low = low, d.judged.high = high;
        d.judged.pairs = 24, d.judged.confidence = 0.995;
        return d;
    }

    std::string line(const std::string &what)
    {
        for (const std::string &l : summaryLines(report))
            if (l.rfind("  " + what + ":", 0) == 0) return l;
        return "";
    }
};

TEST_F(Ranked, RivalsAreTheRowsTheRoundsCannotTellFromTheLeader)
{
    const std::vector<Contest> contests = rankingContests(report);
    ASSERT_EQ(contests.size(), 1u);
    EXPECT_EQ(contests[0].what, "fastest tuned on 1 thread");
    EXPECT_EQ(contests[0].leader, 4);
    EXPECT_EQ(contests[0].rivals, (std::vector<int>{2, 3})) << "simple, at half the speed, is out";
    EXPECT_EQ(contests[0].members, (std::vector<int>{1, 2, 3, 4}));
    // Without pairs the rounds' verdict stands: a tie of the three.
    EXPECT_EQ(line("fastest tuned on 1 thread").rfind("  fastest tuned on 1 thread: 5, 8 and 9: no clear difference among them; ", 0), 0u)
        << line("fastest tuned on 1 thread");
}

TEST_F(Ranked, AWinnerOnlyWhenEveryRivalIsCalledSlower)
{
    Decision d;
    d.contest = rankingContests(report).at(0);
    d.duels = {duel(2, PairedVerdict::Slower, 0.90, 0.86, 0.94), duel(3, PairedVerdict::Slower, 0.95, 0.92, 0.98)};
    d.settled = true;
    report.decisions = {d};
    // The margin over the closest, 8: 1 / 0.95 (1 / 0.98 to 1 / 0.92).
    EXPECT_EQ(line("fastest tuned on 1 thread"),
              "  fastest tuned on 1 thread: 9 boundary(int, pre, unroll) (2.09x simple), 1.05x (1.02x to 1.09x) faster "
              "than the next, 8 boundary(int, unroll) (24 pairs in CPU time, 99.5%)");

    report.decisions[0].duels[1] = duel(3, PairedVerdict::Unclear, 0.99, 0.96, 1.02);
    EXPECT_EQ(line("fastest tuned on 1 thread"),
              "  fastest tuned on 1 thread: 8 and 9: no clear difference among them; 8 at 0.99x of 9 (0.96x to 1.02x) "
              "(24 pairs in CPU time, 99.5%)");
    Json doc;
    std::string error;
    ASSERT_TRUE(parseJson(formatReport(report, Format::Json), &doc, &error)) << error;
    const Json &f = doc.find("summary")->items.at(0);
    EXPECT_EQ(f.find("tie")->items.at(0).find("row")->text, "8  boundary(int, unroll), tuned, 1 thread");
    EXPECT_EQ(f.find("tie")->items.at(0).find("vs_winner")->find("high")->number, 1.02);
    EXPECT_EQ(f.find("next")->type, Json::Null);
    const Json &ranking = doc.find("ranking")->items.at(0);
    EXPECT_EQ(ranking.find("duels")->items.at(1).find("verdict")->text, "no clear difference");
    EXPECT_EQ(ranking.find("duels")->items.at(0).find("verdict")->text, "slower");
}

// The best thread count of an algorithm, and the rows on more threads called slower named in one
// line with the likely cause.
TEST_F(Ranked, SlowerOnMoreThreadsNamedWithItsCause)
{
    report.run.threads = {1, 4};
    report.run.loadStart[0] = 3.5;   // 4 cores: the 4-thread rows shared their CPUs with others' work
    report.results.push_back(makeRow(RowKind::Algorithm, 9, "boundary(int, pre, unroll)", Engine::Tuned, 4, {150, 160, 140, 155, 150, 152, 149}, std::vector<double>(7, 0.7)));
    EXPECT_EQ(line("best thread count of tuned 9"),
              "  best thread count of tuned 9: 1 thread (2.09x simple), 1.40x (1.28x to 1.51x) faster than the next, on "
              "4 threads (over the rounds, 98%)");
    EXPECT_EQ(line("slower on more threads than on fewer"),
              "  slower on more threads than on fewer: tuned 9 on 4 threads at 0.71x of its speed on 1 thread (CPUs busy: "
              "a load average of 3.5 beside its 4 threads on 4 CPUs)");
    report.run.loadStart[0] = 0;
    EXPECT_NE(line("slower on more threads than on fewer").find("(the pool waiting: its threads ran 70% of the time)"),
              std::string::npos);
}

// The names in the table's name column, top to bottom.
std::vector<std::string> tableNames(const std::string &table)
{
    std::vector<std::string> names;
    const size_t header = table.find("\nkind ");
    size_t p = table.find('\n', header + 1) + 1;
    for (size_t end; (end = table.find('\n', p)) != std::string::npos && end > p &&
                     table.compare(p, std::strlen(kRatioLegend), kRatioLegend) != 0;
         p = end + 1) {
        // Cells are apart by two spaces or more; a name holds single spaces only.
        std::vector<std::string> cells;
        std::string line = table.substr(p, end - p) + "  ";
        for (size_t at = 0, gap; (gap = line.find("  ", at)) != std::string::npos; at = line.find_first_not_of(' ', gap))
            if (gap > at) cells.push_back(line.substr(at, gap - at));
        names.push_back(cells.at(2) + "/" + cells.at(4));
    }
    return names;
}

TEST_F(Formats, SortBySpeedOrNameAndLongNamesShortenedInTheTableOnly)
{
    const std::string halide = "Halide nearest, 8x16 tiles, vectorize 8, parallel 16-row strips";
    report.results.push_back(makeRow(RowKind::Peer, -1, halide.c_str(), std::nullopt, 1, {500, 500, 500}));
    const std::vector<std::string> run = {"memcpy 4 MiB/1", "memcpy 4 MiB/4", "simple/1", "boundary(int, pre)/4",
                                          "OpenCV warpAffine, nearest/4", "Halide nearest, 8x16 tiles.../1"};
    EXPECT_EQ(tableNames(formatReport(report, Format::Table)), run);
    report.order = RowOrder::Speed;
    EXPECT_EQ(tableNames(formatReport(report, Format::Table)),
              (std::vector<std::string>{run[1], run[0], run[5], run[3], run[2], run[4]}));
    report.order = RowOrder::Name;
    EXPECT_EQ(tableNames(formatReport(report, Format::Table)),
              (std::vector<std::string>{run[5], run[4], run[3], run[0], run[1], run[2]}));
    EXPECT_LE(shortName(halide).size(), kShortName);
    EXPECT_EQ(shortName("boundary(int, pre, unroll)"), "boundary(int, pre, unroll)");
    EXPECT_NE(formatReport(report, Format::Markdown).find("| " + halide + " |"), std::string::npos);
    EXPECT_NE(formatReport(report, Format::Csv).find(",\"" + halide + "\","), std::string::npos);
    EXPECT_THROW(parseOrder("fast"), UsageError);
}

}  // namespace

namespace {

TEST(HtmlPage, OutsideTextCannotAddMarkup)
{
    EXPECT_EQ(htmlText("<script>a & 'b' \"c\"</script>"), "&lt;script&gt;a &amp; &#39;b&#39; &quot;c&quot;&lt;/script&gt;");
    EXPECT_EQ(htmlText("bell\a, \xff"), "bell\\x07, \\xff");   // controls and stray bytes as visible() shows them
    HtmlPage page("t <1>");
    HtmlPage::Table t;
    t.header = {"name", "steps/s"};
    t.rows = {{"</td><img src=x>", "12.5 ± 0.3"}, {"b", ""}};
    t.numeric = {false, true};
    t.marked = {true, false};
    t.legend = "~ marked";
    page.table("rows", t);
    const std::string html = page.str();
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find("<title>t &lt;1&gt;</title>"), std::string::npos);
    EXPECT_NE(html.find("<tr class=\"warned\"><td>&lt;/td&gt;&lt;img src=x&gt;</td><td class=\"num\" data-v=\"12.5\">"),
              std::string::npos) << html;
    EXPECT_NE(html.find("<td class=\"num\" data-v=\"\">-</td>"), std::string::npos) << "an empty cell sorts last";
    EXPECT_NE(html.find("<th class=\"num\" title=\"click to sort\">steps/s</th>"), std::string::npos);
    // Self-contained: nothing the page would fetch.
    for (const char *outside : {" src=\"", " href=\"", "@import", "url("}) EXPECT_EQ(html.find(outside), std::string::npos) << outside;
}

// Names from outside are inert in Markdown (no HTML, no link, no emphasis, no extra cell) and in
// CSV (no formula), while numbers stay numbers.
TEST(Tables, OutsideTextIsInertInMarkdownAndCsv)
{
    const struct {
        std::string in, markdown;
    } cases[] = {
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"a & b", "a &amp; b"},
        {"[x](javascript:y)", "\\[x\\](javascript:y)"},
        {"*b* _i_ `c` ~s~ # h", "\\*b\\* \\_i\\_ \\`c\\` \\~s\\~ \\# h"},
        {"a|b\\c", "a\\|b\\\\c"},
        {"plain 1.25x (95%)", "plain 1.25x (95%)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(markdownText(c.in), c.markdown) << c.in;
        EXPECT_EQ(markdownTable({{"name"}, {c.in}}, {true}), "| name |\n|---|\n| " + c.markdown + " |\n") << c.in;
    }
    EXPECT_EQ(csvLine({"=HYPERLINK(\"x\")", "+1+cmd", "-2+3", "@SUM(A1)", "\tx"}),
              "\"'=HYPERLINK(\"\"x\"\")\",'+1+cmd,'-2+3,'@SUM(A1),'\tx\n");
    EXPECT_EQ(csvLine({"-30.0", "+25.0", "1e-05", "-.5", "1.5E+3", "12", "", "a=b"}), "-30.0,+25.0,1e-05,-.5,1.5E+3,12,,a=b\n");
    EXPECT_EQ(csvLine({"-", "+", "-e5", "1e", "-1.2.3"}), "'-,'+,'-e5,1e,'-1.2.3\n");
}

// A kernel named as markup, and as a formula: the bench's Markdown and CSV carry it inert, in the
// table, the summary, the notes and the warnings alike.
TEST_F(Formats, KernelNamedAsMarkupOrFormulaIsInert)
{
    for (const std::string name : {"<img src=x onerror=alert(1)>", "=SUM(A1:A9)"}) {
        report.results.push_back(makeRow(RowKind::Kernel, -1, name.c_str(), std::nullopt, 1, {900, 900, 900}));
        report.notes = {"kernel " + name + " loaded"};
        report.warnings = {{"high spread", name, "±25%", name + ": spread ±25%"}};
        const std::string md = formatReport(report, Format::Markdown), csv = formatReport(report, Format::Csv);
        EXPECT_EQ(md.find("<img"), std::string::npos) << md;
        EXPECT_NE(md.find("| kernel | - | " + markdownText(name) + " |"), std::string::npos) << md;
        EXPECT_EQ(csv.find(",=SUM"), std::string::npos) << csv;
        report.results.pop_back();
    }
}

TEST_F(Formats, PageHoldsFactsSummaryTableWarningsNotesAndCharts)
{
    report.warnings = {{"high spread", rowLabel(report.results[3]), "spread ±25%", "spread", true}};
    report.summary = summaryOf(report);
    report.warningGroups = noiseLines(report);
    const std::string html = reportPage(report);
    // The summary's method, a sentence of its own under the findings: taken from the data, not
    // out of the table's heading.
    EXPECT_NE(html.find("<p>X simple: as in the table, the median of the 3 rounds&#39; paired ratios"), std::string::npos);
    for (const char *part : {"<dt>machine</dt><dd>Test CPU, 4 cores, Linux</dd>", "<h2>Summary</h2>",
                             "<li>fastest tuned on 4 threads: 7 boundary(int, pre) (2.00x simple)</li>",
                             "<table class=\"sortable\"", "<h2>Warnings</h2>", "<li>check: OpenCV</li>",
                             "<tr class=\"warned\"><td>algorithm</td>", "boundary(int, pre) ~</td>"})
        EXPECT_NE(html.find(part), std::string::npos) << part;
    // Five rows: the table body holds one line each.
    size_t rows = 0;
    for (size_t p = 0; (p = html.find("<tr", p)) != std::string::npos; p++) rows++;
    EXPECT_EQ(rows, 1 + report.results.size());
    EXPECT_EQ(html.find("Steps per second at each angle"), std::string::npos) << "no per-angle figures, no angle chart";
    report.results[2].samples.angleSteps[5] = 3, report.results[2].samples.angleSeconds[5] = 0.01;
    const std::string withAngles = reportPage(report);
    size_t charts = 0;
    for (size_t p = 0; (p = withAngles.find("<svg ", p)) != std::string::npos; p++) charts++;
    EXPECT_EQ(charts, 2u);
}

}  // namespace
