"""rotbench-cli bench and compare run as a user runs them: option errors, the exports of one run,
files, progress, interruption, noise warnings, the quick run with every algorithm and the peers,
and compare on files the tests write. Never a check on speed.

Run by CTest as `python3 test_bench_cli.py GROUP`, with ROTBENCH_CLI naming the binary."""
import csv
import io
import json
import os
import pty
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

CLI = os.environ["ROTBENCH_CLI"]
RSVG_CONVERT = os.environ.get("RSVG_CONVERT", "rsvg-convert")
EXAMPLE_KERNEL = os.environ.get("EXAMPLE_KERNEL", "")
# A right kernel of the tests' own (tests/cli/kernels), at a third of the example's cost a step.
RIGHT_KERNEL = os.environ.get("RIGHT_KERNEL", "")
# Every wait for the program is this many times longer where it runs slower than a plain build
# (scripts/sanitize.sh sets it for its sanitized one) on a machine that may be busy.
SLOW = float(os.environ.get("ROTBENCH_TEST_SLOWDOWN", "1"))

COLUMNS = ["kind", "algo", "name", "engine", "threads", "median_steps_per_s", "min_steps_per_s",
           "max_steps_per_s", "spread", "ns_per_pixel", "vs_simple", "vs_simple_pm", "vs_ceiling",
           "vs_ceiling_pm", "vs_limit", "vs_limit_pm"]
TEXT_COLUMNS = ["kind", "algo", "name", "engine", "threads", "median steps/s", "min steps/s",
                "max steps/s", "spread", "ns/pixel", "vs simple", "vs ceiling", "vs limit"]
TOP_KEYS = {"tool", "time_utc", "partial", "interrupted_by", "machine", "build", "source", "plan",
            "engines", "threads", "startup_ms", "peer_checks", "ceiling", "results", "notes", "summary", "ranking",
            "warnings", "warning_groups"}
RESULT_KEYS = {"kind", "algo", "name", "engine", "threads", "steps_per_s", "spread", "samples",
               "cpu_share", "steal", "others", "limit_samples", "two_speeds", "ns_per_pixel", "vs_simple", "vs_simple_pm", "vs_ceiling", "vs_ceiling_pm",
               "vs_limit", "vs_limit_pm", "warned"}
ALGOS = ["DC block", "simple", "boundary", "simple(float)", "boundary(float)", "simple(int)",
         "boundary(int)", "boundary(int, pre)", "boundary(int, unroll)",
         "boundary(int, pre, unroll)", "DC block unroll"]
HALIDE = os.environ.get("ROTBENCH_EXPECT_HALIDE")
HALIDE_ROW = "Halide nearest, 8x16 tiles, vectorize 8, parallel 16-row strips"
LIMIT_ROW = "limit: one read a pixel"
# A short plan on a short list that still names an algorithm with commas in it (CSV must quote it).
SHORT = ["--quick", "--no-peers", "--algo", "boundary(int, pre),1"]
# The shortest run with the peers: one round of simple beside them (a round of the peers takes
# seconds), its JSON on standard output.
WITH_PEERS = ["--quick", "--rounds", "1", "--algo", "1", "--engine", "plain", "--format", "json"]
WARNING = re.compile(r"rotbench-cli bench: warning: ")


def write_png(path, width, height):
    """An 8-bit RGB PNG with a gradient, written with the standard library alone."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes((x * 7 + y) & 255 for x in range(width) for _ in range(3))
                    for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def run_cli(*args, check=True, command="bench"):
    run = subprocess.run([CLI, command, *args], capture_output=True, text=True, timeout=180 * SLOW)
    if check and run.returncode != 0:
        raise AssertionError(f"{command} {' '.join(args)} exited {run.returncode}: {run.stderr}")
    return run


def bench(*args, check=True):
    return run_cli(*args, check=check)


def compare(*args, check=True):
    return run_cli(*args, check=check, command="compare")


def non_warnings(stderr):
    return [l for l in stderr.splitlines() if not WARNING.match(l)]


def json_shape_errors(report):
    """Everything in report that strays from the documented shape, as readable lines."""
    errors = []
    if set(report) != TOP_KEYS:
        errors.append(f"top-level keys {sorted(set(report) ^ TOP_KEYS)}")
    if report.get("tool", {}).get("name") != "rotbench-cli":
        errors.append(f"tool {report.get('tool')}")
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", report.get("time_utc", "")):
        errors.append(f"time_utc {report.get('time_utc')!r}")
    plan = report.get("plan", {})
    if set(plan) != {"preset", "customised", "warmup_steps", "unit_steps", "min_sample_s", "rounds",
                     "min_rounds", "max_time_s", "decide_s", "rounds_run", "seed"}:
        errors.append(f"plan keys {sorted(plan)}")
    load = report.get("machine", {}).get("load_average", {})
    if set(load) != {"start", "end"} or any(len(v) != 3 for v in load.values()):
        errors.append(f"load_average {load}")
    rows = [report["ceiling"], *report.get("results", [])]
    for r in rows:
        if set(r) != RESULT_KEYS:
            errors.append(f"result keys {sorted(set(r) ^ RESULT_KEYS)}")
            continue
        if r["kind"] == "algorithm":
            if not (isinstance(r["algo"], int) and 0 <= r["algo"] <= 10) or r["engine"] not in ("plain", "tuned"):
                errors.append(f"algorithm row with algo {r['algo']!r}, engine {r['engine']!r}")
            if r["engine"] == "plain" and r["threads"] != 1:
                errors.append(f"plain row on {r['threads']} threads")
        elif r["kind"] not in ("peer", "ceiling", "limit") or r["algo"] is not None or r["engine"] is not None:
            errors.append(f"row of kind {r['kind']!r} with algo {r['algo']!r}, engine {r['engine']!r}")
        if not (isinstance(r["threads"], int) and r["threads"] >= 1):
            errors.append(f"{r['name']}: threads {r['threads']!r}")
        s = r["steps_per_s"]
        if set(s) != {"median", "min", "max"} or not 0 < s["min"] <= s["median"] <= s["max"]:
            errors.append(f"steps_per_s {s}")
        if not all(0 <= v <= 1 for v in r["steal"] + r["others"]):
            errors.append(f"{r['name']}: steal {r['steal']}, others {r['others']}")
        split = r["two_speeds"]
        if split is not None and not (split["slow_rounds"] and split["slow"] < split["fast"] and
                                      all(0 <= k < len(r["samples"]) for k in split["slow_rounds"])):
            errors.append(f"{r['name']}: two speeds {split}")
        if len(r["samples"]) != plan.get("rounds_run") or not (len(r["cpu_share"]) == len(r["steal"]) ==
                                                               len(r["others"]) == len(r["samples"])):
            errors.append(f"{r['name']}: {len(r['samples'])} samples in {plan.get('rounds_run')} rounds")
        elif r["samples"] and not (abs(min(r["samples"]) - s["min"]) < 0.06 and abs(max(r["samples"]) - s["max"]) < 0.06):
            errors.append(f"{r['name']}: samples {r['samples']} against {s}")
    errors += ranking_errors(report)
    return errors


def label(row):
    """The row's label as the summary and the ranking name it."""
    name = f"{row['algo']}  {row['name']}" if row["algo"] is not None else row["name"]
    return f"{name}{', ' + row['engine'] if row['engine'] else ''}, {row['threads']} thread{'s' if row['threads'] > 1 else ''}"


def ranking_errors(report):
    """The summary against the table (one figure per claim) and the ranking's pairs in their shape."""
    errors = []
    rows = {label(r): r for r in report.get("results", [])}
    for f in report.get("summary", []):
        over = rows.get(f.get("over"))
        if over is not None and over["kind"] == "algorithm" and over["algo"] == 1 and f["ratio"] is not None:
            if abs(f["ratio"] - rows[f["row"]]["vs_simple"]) > 0.0006:
                errors.append(f"{f['what']}: {f['ratio']} x simple in the summary, {rows[f['row']]['vs_simple']} in the table")
    for q in report.get("ranking", []):
        if set(q) != {"what", "leader", "settled", "seconds", "cpu_time", "duels"} or q["leader"] not in rows:
            errors.append(f"ranking question {q}")
            continue
        for d in q["duels"]:
            if d["row"] not in rows or len(d["rates"]) != len(d["leader_rates"]) or d["steps"] % 90:
                errors.append(f"{q['what']}: duel {d['row']} with {len(d['rates'])} pairs, {d['steps']} steps")
            if d["verdict"] not in ("faster", "slower", "no clear difference", "no pairs"):
                errors.append(f"{q['what']}: verdict {d['verdict']!r}")
    return errors


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def check_derived(test, report):
    """ns per pixel follows from the median; vs simple, vs ceiling and vs limit (over the limit row at
    the row's own thread count, for the rotation rows alone) are the median of the ratios round by
    round (the summary's figure), the ± their deviation (rates printed to 0.01, the derived figures
    to 0.001: they agree to that rounding, which for a median of m steps/s is 0.05 / m of it: a row
    slowed to a few steps a second on a busy machine carries more)."""
    def close(got, want, *medians):
        rounding = 0.002 + sum(0.05 / v for v in medians)
        test.assertLessEqual(abs(got - want), 0.0006 + rounding * abs(want), f"{got} against {want}")

    ceiling = report["ceiling"]["steps_per_s"]["median"]
    simple = [r for r in report["results"] if r["algo"] == 1]
    for r in report["results"]:
        with test.subTest(row=r["name"], engine=r["engine"], threads=r["threads"]):
            m = r["steps_per_s"]["median"]
            close(r["ns_per_pixel"], 1e9 / (m * 1048576), m)
            ratios = [a / b for a, b in zip(r["samples"], report["ceiling"]["samples"])]
            close(r["vs_ceiling"], median(ratios), min(r["samples"]), min(report["ceiling"]["samples"]))
            close(r["vs_ceiling_pm"], median([abs(x - median(ratios)) for x in ratios]))
            limit = [l for l in report["results"] if l["kind"] == "limit" and l["threads"] == r["threads"]]
            if r["kind"] in ("ceiling", "limit") or not limit:
                test.assertIsNone(r["vs_limit"])
                test.assertIsNone(r["vs_limit_pm"])
                test.assertEqual(r["limit_samples"], [])
            else:
                # Each sample over the limit timed beside it.
                beside = r["limit_samples"]
                test.assertEqual(len(beside), len(r["samples"]))
                ratios = [a / b for a, b in zip(r["samples"], beside)]
                close(r["vs_limit"], median(ratios), min(r["samples"]), min(beside))
                close(r["vs_limit_pm"], median([abs(x - median(ratios)) for x in ratios]))
            if simple:
                ratios = [a / b for a, b in zip(r["samples"], simple[0]["samples"])]
                close(r["vs_simple"], median(ratios), min(r["samples"]), min(simple[0]["samples"]))
            else:
                test.assertIsNone(r["vs_simple"])
                test.assertIsNone(r["vs_simple_pm"])


def markdown_rows(text):
    lines = [l for l in text.splitlines() if l.startswith("|")]
    cells = [[c.strip() for c in re.split(r"(?<!\\)\|", l)[1:-1]] for l in lines]
    return cells[0], cells[1], cells[2:]


def render_svg(test, path):
    png = path + ".png"
    subprocess.run([RSVG_CONVERT, "-o", png, path], check=True)
    with open(png, "rb") as f:
        test.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


class Usage(unittest.TestCase):
    """A command line to correct: status 2, one line saying why with a near option where one is
    close and where to read more, never the whole usage; nothing run."""

    CASES = [
        (["--format", "xml"], "unknown format 'xml' (table, csv, json or markdown)"),
        (["--format", "jsn"], "unknown format 'jsn' (table, csv, json or markdown) (did you mean 'json'?)"),
        (["--format"], "option --format needs a value"),
        (["--algo", "11"], "unknown algorithm '11'"),
        (["--algo", "simpel"], "unknown algorithm 'simpel' (0 to 10, x, or a name as 'rotbench-cli --help' "
                               "lists) (did you mean 'simple'?)"),
        (["--algo", "1,,2"], "unknown algorithm ''"),
        (["--algo", "9,x,9"], "algorithm '9' is listed twice"),
        (["--quick=yes"], "option --quick takes no value"),
        (["--quik"], "unknown option --quik (did you mean '--quick'?)"),
        (["--thread", "4"], "unknown option --thread (did you mean '--threads'?)"),
        (["--frobnicate"], "unknown option --frobnicate"),
        (["extra"], "unexpected argument 'extra'"),
        (["--rounds", "0"], "--rounds takes a whole number from 1 to 10000, not '0'"),
        (["--warmup", "-1"], "--warmup takes a whole number from 0 to 1000, not '-1'"),
        (["--rounds", "\t3"], "--rounds takes a whole number from 1 to 10000, not '\\t3'"),
        (["--max-time", "-1"], "--max-time takes seconds from 0 to 86400, not '-1'"),
        (["--min-sample-time", "abc"], "--min-sample-time takes seconds from 0 to 86400, not 'abc'"),
        (["--cpu", "999"], "CPU 999 is not one this process may run on"),
        (["--threads", "0"], "thread count '0' is not a whole number from 1 to 1024, nor all"),
        (["--threads", "1,,2"], "thread count '' is not a whole number from 1 to 1024, nor all"),
        (["--threads", "1,al"], "thread count 'al' is not a whole number from 1 to 1024, nor all (did you mean 'all'?)"),
        (["--engine", "tuneed"], "unknown engine 'tuneed' (plain, tuned or both) (did you mean 'tuned'?)"),
        (["--json", "a.json", "--csv", "a.json"], "'a.json' is named for two outputs"),
        (["--json", "-", "--csv", "-"], "only one output can go to standard output (-)"),
        (["--sort", "fast"], "unknown order 'fast' (speed or name)"),
        (["--quiet=1"], "option --quiet takes no value"),
        (["--kernel-timeout", "0"], "--kernel-timeout takes seconds above 0, not '0'"),
        (["--kernel-timeout", "-1"], "--kernel-timeout takes seconds from 0 to 86400, not '-1'"),
    ]

    def test_bench_errors(self):
        usage = bench("--help").stdout
        self.assertTrue(usage.startswith("usage: rotbench-cli bench"), usage)
        self.assertIn("Stopping rule", usage)
        for args, why in self.CASES:
            with self.subTest(args=args):
                run = bench(*args, check=False)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertTrue(run.stderr.startswith("rotbench-cli bench: " + why), run.stderr)
                self.assertTrue(run.stderr.endswith("; try 'rotbench-cli bench --help'\n"), run.stderr)

    def test_every_command_answers_in_one_line(self):
        cases = [
            (["render", "--algoo", "1"], "rotbench-cli render: unknown option --algoo (did you mean '--algo'?); "
                                         "try 'rotbench-cli render --help'\n"),
            (["verify", "--bogus"], "rotbench-cli verify: unknown option --bogus; try 'rotbench-cli verify --help'\n"),
            (["compare", "--fail-on-slowr", "5"], "rotbench-cli compare: unknown option --fail-on-slowr (did you mean "
                                                 "'--fail-on-slower'?); try 'rotbench-cli compare --help'\n"),
            (["compare", "a.json"], "rotbench-cli compare: compare takes two result files, BASE.json and NEW.json, "
                                    "or runs on each side of '--'; 1 given; try 'rotbench-cli compare --help'\n"),
            (["compare", "a.json", "--"], "rotbench-cli compare: no result file after '--'; try 'rotbench-cli "
                                          "compare --help'\n"),
            (["ab", "a"], "rotbench-cli ab: ab takes two programs, PROGRAM_A and PROGRAM_B; 1 given; try "
                          "'rotbench-cli ab --help'\n"),
            (["ab", "a", "b", "--pairs", "0"], "rotbench-cli ab: --pairs takes a whole number from 1 to 10000, not "
                                               "'0'; try 'rotbench-cli ab --help'\n"),
            (["ab", "a", "b", "--noise", "x"], "rotbench-cli ab: --noise takes a percentage from 0 to 100, not 'x'; "
                                               "try 'rotbench-cli ab --help'\n"),
            # The row selection read as bench reads it, before any worker starts.
            (["ab", "a", "b", "--algo", "99"], "rotbench-cli ab: unknown algorithm '99' (0 to 10, x, or a name as "
                                               "'rotbench-cli --help' lists); try 'rotbench-cli ab --help'\n"),
            (["ab", "a", "b", "--threads", "1,al"], "rotbench-cli ab: thread count 'al' is not a whole number from 1 to "
                                                    "1024, nor all (did you mean 'all'?); try 'rotbench-cli ab --help'\n"),
            (["compare", "a", "b", "--noise", " 5"], "rotbench-cli compare: --noise takes a percentage of 0 or more, "
                                                     "not ' 5'; try 'rotbench-cli compare --help'\n"),
            (["bench", "--seed", "-1"], "rotbench-cli bench: --seed takes a whole number from 0 to 2147483647, not "
                                        "'-1'; try 'rotbench-cli bench --help'\n"),
            (["compare", "a", "b", "--fail-on-slower", "-3"], "rotbench-cli compare: --fail-on-slower takes a "
                                                              "percentage of 0 or more, not '-3'; try 'rotbench-cli "
                                                              "compare --help'\n"),
            (["bnech"], "rotbench-cli: unknown command 'bnech' (did you mean 'bench'?); try 'rotbench-cli --help'\n"),
            ([], "rotbench-cli: no command given; try 'rotbench-cli --help'\n"),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                run = subprocess.run([CLI, *args], capture_output=True, text=True, timeout=60 * SLOW)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr, want)


class Exports(unittest.TestCase):
    """One run writes every format at once, beside the table on standard output: the same rows,
    the same figures, the samples behind them and the record of the run."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        cls.paths = {k: os.path.join(d, name) for k, name in [
            ("json", "r.json"), ("csv", "r.csv"), ("markdown", "r.md"), ("chart", "bars.svg"),
            ("per-angle", "angles.csv"), ("angle-chart", "angles.svg")]}
        # The full plan shortened, its pairs to a second as a quick run's (the ranking's own test
        # takes them further).
        args = ["--rounds", "2", "--min-sample-time", "0.01", "--warmup", "0", "--decide-time", "1", "--no-peers",
                "--algo", "boundary(int, pre),1", "--threads", "1,2", "--seed", "4242"]
        for k, p in cls.paths.items():
            args += ["--" + k, p]
        cls.result = bench(*args)
        with open(cls.paths["json"]) as f:
            cls.report = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_json_shape_and_record(self):
        r = self.report
        self.assertEqual(json_shape_errors(r), [])
        self.assertEqual(r["plan"]["rounds_run"], 2)
        self.assertEqual(r["plan"]["preset"], "full")
        self.assertTrue(r["plan"]["customised"])
        self.assertEqual(r["plan"]["warmup_steps"], 0)
        self.assertEqual(r["plan"]["unit_steps"], 360)
        self.assertEqual(r["plan"]["seed"], 4242)
        self.assertFalse(r["partial"])
        self.assertEqual(r["engines"], ["plain", "tuned"])
        self.assertEqual(r["threads"], [1, 2])
        self.assertEqual(r["source"], {"kind": "test pattern", "path": None, "width": 0, "height": 0})
        self.assertRegex(r["machine"]["vector_paths"],
                         r"^(portable|AVX2|AVX-512)(, forced by ROTBENCH_VECTORS)? \(available: .*portable\)$")
        self.assertTrue(any(re.fullmatch(r"limit: read by (AVX-512 gathers|AVX2 loads|scalar loads), 16\.16 fixed "
                                         r"point on the zero-padded sources", n) for n in r["notes"]), r["notes"])
        # The five buffers, 30 MiB, however many of them the system put in large pages.
        self.assertTrue(any(re.fullmatch(r"pages: \d+ of the image buffers' 30 MiB in 2 MiB pages"
                                         r"( \(none given: every row runs slower on small pages\))?", n)
                            for n in r["notes"]), r["notes"])
        self.assertIsNone(r["machine"]["pinned_cpu"])
        self.assertEqual([(x["kind"], x["algo"], x["engine"], x["threads"]) for x in r["results"]],
                         [("ceiling", None, None, 1), ("ceiling", None, None, 2),
                          ("limit", None, None, 1), ("limit", None, None, 2),
                          ("algorithm", 7, "plain", 1), ("algorithm", 7, "tuned", 1), ("algorithm", 7, "tuned", 2),
                          ("algorithm", 1, "plain", 1), ("algorithm", 1, "tuned", 1), ("algorithm", 1, "tuned", 2)])
        self.assertEqual(r["ceiling"], r["results"][0])
        check_derived(self, r)

    def test_stdout_table_and_csv_markdown_agree_with_json(self):
        medians = [f"{x['steps_per_s']['median']:.1f}" for x in self.report["results"]]
        with open(self.paths["csv"]) as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows[0], COLUMNS)
        self.assertEqual([row[5] for row in rows[1:]], medians)
        self.assertEqual(rows[5][:5], ["algorithm", "7", "boundary(int, pre)", "plain", "1"])
        with open(self.paths["markdown"]) as f:
            header, rule, md = markdown_rows(f.read())
        self.assertEqual(header, TEXT_COLUMNS)
        self.assertEqual([row[5] for row in md], medians)
        lines = self.result.stdout.splitlines()
        for key in ("tool", "machine", "vectors", "placement", "load", "build", "peers", "source",
                    "start-up", "plan", "sampling", "engines"):
            self.assertTrue(any(l.startswith(key + " ") for l in lines), key)
        self.assertIn("plan       full plan (changed), 2 of 2 rounds run", lines)
        header = next(i for i, l in enumerate(lines) if l.startswith("kind "))
        table = lines[header + 1:header + 1 + len(medians)]
        self.assertEqual([l.split()[0] for l in table], ["ceiling"] * 2 + ["limit"] * 2 + ["algorithm"] * 6)
        for l, m in zip(table, medians):
            self.assertIn(f"  {m}  ", l)
            self.assertRegex(l, r"±\d+\.\d%")
        self.assertRegex(table[7], r"1\.000 ± 0\.000")   # simple over itself, round by round
        self.assertEqual(non_warnings(self.result.stderr), [])

    def test_per_angle_profile(self):
        with open(self.paths["per-angle"]) as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows[0], ["kind", "algo", "name", "engine", "threads", "angle", "steps_per_s"])
        by_row = {}
        for kind, algo, name, engine, threads, angle, rate in rows[1:]:
            by_row.setdefault((kind, algo, engine, threads), []).append(int(angle))
            self.assertGreater(float(rate), 0)
        self.assertEqual(len(by_row), len(self.report["results"]))
        for key, angles in by_row.items():
            self.assertEqual(angles, list(range(360)), key)

    def test_charts_render(self):
        for k in ("chart", "angle-chart"):
            with self.subTest(chart=k):
                render_svg(self, self.paths[k])
        with open(self.paths["chart"]) as f:
            self.assertIn("full plan (changed), 2 of 2 rounds run; source: test pattern", f.read())

    def test_compare_with_itself_finds_no_change(self):
        out = compare(self.paths["json"], self.paths["json"], "--format", "json", "--fail-on-slower", "0")
        rows = json.loads(out.stdout)["rows"]
        self.assertEqual(len(rows), len(self.report["results"]))
        for row in rows:
            self.assertEqual((row["verdict"], row["change_pct"], row["p"]), ("no clear change", 0.0, 1.0), row)


class Files(unittest.TestCase):
    """Every output is checked before the first sample; --output and --format keep working;
    --image names the source."""

    def test_output_and_chart(self):
        with tempfile.TemporaryDirectory() as d:
            out, chart = os.path.join(d, "report.json"), os.path.join(d, "chart.svg")
            run = bench(*SHORT, "--format", "json", "--output", out, "--chart", chart)
            self.assertEqual(run.stdout, "")
            self.assertEqual(sorted(os.listdir(d)), ["chart.svg", "report.json"])
            with open(out) as f:
                self.assertEqual(json_shape_errors(json.load(f)), [])
            render_svg(self, chart)

    def test_unwritable_output_fails_before_any_sample(self):
        with tempfile.TemporaryDirectory() as d:
            good = os.path.join(d, "good.json")
            for flag in ("--output", "--csv", "--chart", "--per-angle", "--angle-chart"):
                with self.subTest(flag=flag):
                    missing = os.path.join(d, "no-such-dir", "out")
                    # A full plan would take minutes: a refusal before sampling returns at once.
                    start = time.monotonic()
                    run = bench("--json", good, flag, missing, check=False)
                    self.assertLess(time.monotonic() - start, 20)
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(run.stdout, "")
                    self.assertEqual(run.stderr.splitlines(), [f"rotbench-cli bench: cannot write {missing}: "
                                                               + run.stderr.split(": ", 2)[2].rstrip("\n")])
                    self.assertEqual(os.listdir(d), [])

    def test_outputs_that_are_one_file_are_refused(self):
        """However spelt: through ./, a link, a hard link, or the image itself. Nothing runs."""
        with tempfile.TemporaryDirectory() as d:
            png = os.path.join(d, "p.png")
            write_png(png, 4, 4)
            a = os.path.join(d, "a.json")
            with open(a, "w") as f:
                f.write("{}")
            os.symlink(a, os.path.join(d, "link.json"))
            os.link(a, os.path.join(d, "hard.json"))
            cases = [
                (["--json", "a.json", "--csv", "./a.json"], "'a.json' is named for two outputs (also as './a.json')"),
                (["--json", "new.json", "--csv", "sub/../new.json"], "'new.json' is named for two outputs"),
                (["--json", "a.json", "--markdown", "link.json"], "(also as 'link.json')"),
                (["--json", "hard.json", "--output", "a.json"], "is named for two outputs"),
                (["--image", "p.png", "--chart", "./p.png"], "output './p.png' would overwrite the --image file 'p.png'"),
            ]
            os.mkdir(os.path.join(d, "sub"))
            for args, why in cases:
                with self.subTest(args=args):
                    run = subprocess.run([CLI, "bench", *args], capture_output=True, text=True, timeout=30 * SLOW, cwd=d)
                    self.assertEqual(run.returncode, 2, run.stderr)
                    self.assertIn(why, run.stderr)
                    self.assertEqual(run.stdout, "")
            with open(a) as f:
                self.assertEqual(f.read(), "{}")

    def test_pipes_and_places_no_file_can_go(self):
        """/dev/stdout and bash's >(...) that are pipes are written in place; /proc is refused before
        the run; a reader that quits early loses the table only, said in one line."""
        with tempfile.TemporaryDirectory() as d:
            for target in ("/dev/stdout", ">(cat)"):
                with self.subTest(target=target):
                    script = f"{shlex.join([CLI, 'bench', *SHORT, '--engine', 'plain', '--quiet'])} --json {target} | cat"
                    run = subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=120 * SLOW)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    time.sleep(0.2)
                    self.assertEqual(json_shape_errors(json.loads(run.stdout)), [])
            start = time.monotonic()
            run = bench("--json", "/proc/r.json", check=False)
            self.assertLess(time.monotonic() - start, 20, "refused before the run")
            self.assertEqual(run.returncode, 1)
            self.assertTrue(run.stderr.startswith("rotbench-cli bench: cannot write /proc/r.json: "), run.stderr)
            out = os.path.join(d, "t.json")
            script = f"{shlex.join([CLI, 'bench', *SHORT, '--engine', 'plain', '--json', out])} | true; echo \"status $?\" >&2"
            run = subprocess.run(["bash", "-o", "pipefail", "-c", script], capture_output=True, text=True, timeout=120 * SLOW)
            self.assertIn("rotbench-cli bench: cannot write standard output: Broken pipe\n", run.stderr)
            self.assertIn("status 1", run.stderr)
            with open(out) as f:
                self.assertEqual(json_shape_errors(json.load(f)), [])

    def test_image_is_the_source(self):
        with tempfile.TemporaryDirectory() as d:
            picture = os.path.join(d, "picture.png")
            write_png(picture, 300, 200)
            out = os.path.join(d, "r.json")
            lines = bench(*SHORT, "--image", picture, "--json", out).stdout.splitlines()
            self.assertIn("source     " + picture + " (300 x 200)", lines)
            with open(out) as f:
                self.assertEqual(json.load(f)["source"], {"kind": "image", "path": picture, "width": 300, "height": 200})

    def test_unusable_image(self):
        with tempfile.TemporaryDirectory() as d:
            text = os.path.join(d, "not.png")
            with open(text, "w") as f:
                f.write("plain text\n")
            run = bench(*SHORT, "--image", text, check=False)
            self.assertEqual(run.returncode, 1)
            self.assertEqual(run.stdout, "")
            self.assertEqual(run.stderr, f"rotbench-cli bench: {text}: not a PNG file\n")


def run_on_terminal(args, until=None, then=None):
    """Runs bench with standard error on a terminal; once `until` appears there, sends signal `then`.
    Returns (status, stdout, what the terminal showed)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([CLI, "bench", *args], stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    seen, sent = b"", False
    while True:
        ready, _, _ = select.select([master], [], [], 120)
        if not ready:
            proc.kill()
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:   # the terminal closes with the process
            break
        if not chunk:
            break
        seen += chunk
        if until and not sent and until.encode() in seen:
            proc.send_signal(then)
            sent = True
    out, _ = proc.communicate(timeout=120 * SLOW)
    os.close(master)
    return proc.returncode, out.decode(), seen.decode()


class Progress(unittest.TestCase):
    """On a terminal, stderr shows which row runs and how far the run is; the report is unchanged."""

    def test_progress_on_a_terminal(self):
        status, out, text = run_on_terminal([*SHORT, "--engine", "plain", "--format", "csv"])
        self.assertEqual(status, 0)
        # Each round takes the four rows once, in its own shuffled order.
        shown = re.findall(r"round (\d) of 2, row (\d) of 4: ((?:limit, )?[^\r,]+, [^\r]*?thread)", text)
        for r in ("1", "2"):
            self.assertEqual([row for rnd, row, _ in shown if rnd == r], ["1", "2", "3", "4"], text)
            self.assertEqual(sorted(label for rnd, _, label in shown if rnd == r),
                             ["1  simple, plain, 1 thread", "7  boundary(int, pre), plain, 1 thread",
                              LIMIT_ROW + ", 1 thread", "memcpy 4 MiB, 1 thread"], text)
        self.assertTrue(text.endswith("\r\x1b[K") or "warning: " in text, "the last progress line is not cleared")
        self.assertEqual(next(csv.reader(io.StringIO(out))), COLUMNS)


class Streams(unittest.TestCase):
    """Standard output carries one stream: an export to - puts the table on standard error, or
    nowhere with --quiet; the summary follows the table."""

    def test_export_to_stdout_parses(self):
        run = bench(*SHORT, "--json", "-")
        report = json.loads(run.stdout)
        self.assertEqual(json_shape_errors(report), [])
        self.assertIn("\nkind ", run.stderr)
        self.assertRegex(run.stderr, r"\nsummary \(x simple: as in the table, the median of the 2 rounds' paired "
                                     r"ratios, intervals at 50%; [^\n]*\)\n  fastest plain: ")
        self.assertEqual([f["what"] for f in report["summary"]], ["fastest plain", "fastest tuned on 1 thread"])
        csv_run = bench(*SHORT, "--quiet", "--csv", "-")
        self.assertEqual(next(csv.reader(io.StringIO(csv_run.stdout))), COLUMNS)
        self.assertNotIn("kind ", csv_run.stderr)

    def test_quiet_writes_the_files_only(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "r.json")
            run = bench(*SHORT, "--quiet", "--json", out)
            self.assertEqual(run.stdout, "")
            self.assertEqual(non_warnings(run.stderr), [])
            with open(out) as f:
                self.assertEqual(json_shape_errors(json.load(f)), [])

    def test_sort_by_speed(self):
        run = bench(*SHORT, "--engine", "plain", "--sort", "speed", "--json", "-")
        table = run.stderr.splitlines()
        header = next(i for i, l in enumerate(table) if l.startswith("kind "))
        rows = [re.split(r"  +", l) for l in table[header + 1:header + 4]]
        medians = [float(r[5]) for r in rows]
        self.assertEqual(medians, sorted(medians, reverse=True), table)
        # The JSON keeps the run's order, which compare and the exports' readers rely on.
        self.assertEqual([r["name"] for r in json.loads(run.stdout)["results"]],
                         ["memcpy 4 MiB", LIMIT_ROW, "boundary(int, pre)", "simple"])


class Interrupt(unittest.TestCase):
    """Ctrl-C, SIGTERM or SIGHUP during the rounds: the rounds finished are reported to every output,
    marked partial, and the status says which signal ended the run."""

    def test_signals(self):
        for sig, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            with self.subTest(signal=sig.name), tempfile.TemporaryDirectory() as d:
                out = os.path.join(d, "r.json")
                got, stdout, text = run_on_terminal(
                    ["--quick", "--rounds", "10000", "--no-peers",
                     "--algo", "9", "--engine", "plain", "--json", out], until="round 3 of", then=sig)
                self.assertEqual(got, status, text)
                self.assertIn(f"interrupted by {sig.name}: the report holds the ", text)
                with open(out) as f:
                    report = json.load(f)
                self.assertEqual(json_shape_errors(report), [])
                self.assertTrue(report["partial"])
                self.assertEqual(report["interrupted_by"], sig.name)
                self.assertGreaterEqual(report["plan"]["rounds_run"], 2)
                self.assertLess(report["plan"]["rounds_run"], 10000)
                self.assertIn(f"partial: interrupted by {sig.name}", stdout)


class Noise(unittest.TestCase):
    """A busy loop on the CPU the run is pinned to: the bench says its samples were short of CPU."""

    def test_pinned_run_beside_a_busy_loop_warns(self):
        cpus = sorted(os.sched_getaffinity(0))
        if len(cpus) < 2:
            self.skipTest("only one CPU is usable: no CPU to share with a busy loop apart from the test's own")
        cpu = cpus[-1]
        busy = subprocess.Popen([sys.executable, "-c",
                                 f"import os\nos.sched_setaffinity(0, {{{cpu}}})\nwhile True: pass"])
        try:
            time.sleep(0.2)   # the loop is running and pinned before the bench starts
            with tempfile.TemporaryDirectory() as d:
                out = os.path.join(d, "r.json")
                run = bench("--cpu", str(cpu), "--quick", "--rounds", "3", "--no-peers", "--algo", "9",
                            "--engine", "plain", "--json", out)
                with open(out) as f:
                    report = json.load(f)
        finally:
            busy.kill()
            busy.wait()
        self.assertEqual(report["machine"]["pinned_cpu"], cpu)
        self.assertIn(f"placement  pinned: one-thread rows on CPU {cpu}", run.stdout)
        shared = [w for w in report["warnings"] if "another process shared its CPU" in w]
        self.assertEqual(len(shared), 3, report["warnings"])   # the ceiling, the limit and 9
        # Said once, as its effect: every row lost its CPU alike, so the machine's line says it
        # and neither row is marked; every finding stays in the JSON.
        lines = [l for l in run.stderr.splitlines() if WARNING.match(l)]
        self.assertLessEqual(len(lines), 3, run.stderr)
        self.assertEqual(report["warning_groups"], [WARNING.sub("", l) for l in lines])
        machine = [l for l in lines if l.startswith("rotbench-cli bench: warning: other work shared the machine: ")]
        self.assertEqual(len(machine), 1, run.stderr)
        self.assertRegex(machine[0], r"samples of 3 of 3 rows got as little as \d+% of their CPU time\. ")
        self.assertIn("--cpu N on a CPU nothing else uses", machine[0])
        # A row may still be marked for a finding of its own (the copy's spread on a machine whose
        # other work contends for memory), never for the sharing alone.
        for row in report["results"]:
            if row["warned"]:
                own = [w for w in report["warnings"] if row["name"] in w and "another process shared its CPU" not in w]
                self.assertTrue(own, f"{row['name']} marked for the sharing alone: {report['warnings']}")
        self.assertNotIn("warning: ", run.stdout)
        self.assertIn(f"{len(lines)} warning{'s' if len(lines) > 1 else ''} on standard error; the JSON lists each of "
                      f"the {len(report['warnings'])} findings behind them", run.stdout)
        # Sharing one CPU with one busy loop gives each about half of it.
        self.assertLess(min(report["ceiling"]["cpu_share"] + report["results"][1]["cpu_share"]), 0.85)

    def test_unpinned_heading(self):
        run = bench(*SHORT, "--engine", "plain")
        self.assertRegex(run.stdout, r"\nplacement  not pinned: the scheduler places threads on CPUs [0-9,-]+\n")


class Ranking(unittest.TestCase):
    """After the rounds, the rows that could be fastest are timed again in pairs within the budget
    given; the summary names a winner or the tie, with the ratio and interval that decided it."""

    ARGS = ["--quick", "--rounds", "3", "--no-peers", "--algo", "8,9", "--engine", "tuned"]

    def test_pairs_within_the_budget_decide_the_line(self):
        run = bench(*self.ARGS, "--decide-time", "3", "--json", "-")
        report = json.loads(run.stdout)
        self.assertEqual(json_shape_errors(report), [])
        self.assertEqual(report["plan"]["decide_s"], 3)
        self.assertIn("then up to 3 s of paired samples", run.stderr)
        [q] = report["ranking"]
        self.assertEqual(q["what"], "fastest tuned on 1 thread")
        self.assertTrue(q["cpu_time"], "one-thread rows are paired in CPU time")
        self.assertLessEqual(q["seconds"], 3 + 5, "the budget holds, but for the pair under way")
        [f] = [f for f in report["summary"] if f["what"] == q["what"]]
        self.assertIn(f"\n  {f['text']}\n", run.stderr)
        if not q["duels"]:   # the rounds told the two apart
            self.assertRegex(f["text"], r"faster than the next, [89] boundary\(int, [a-z, ]+\) \(over the rounds, \d+%\)$")
            return
        [d] = q["duels"]
        self.assertGreater(len(d["rates"]), 0)
        if d["verdict"] == "slower":
            self.assertEqual(f["next"], d["row"])
            self.assertEqual(f["margin"]["pairs"], len(d["rates"]))
            self.assertRegex(f["text"], rf"faster than the next, [89] boundary\(int, [a-z, ]+\) \({len(d['rates'])} pairs in "
                                        r"CPU time, [\d.]+%\)$")
        else:
            self.assertEqual([t["row"] for t in f["tie"]], [d["row"]])
            self.assertRegex(f["text"], r"^fastest tuned on 1 thread: 8 and 9: no clear difference among them; ")

    def test_no_budget_leaves_the_rounds_answer(self):
        report = json.loads(bench(*self.ARGS, "--decide-time", "0", "--json", "-").stdout)
        self.assertEqual(json_shape_errors(report), [])
        for q in report["ranking"]:
            self.assertEqual(q["seconds"], 0)
            self.assertEqual({d["verdict"] for d in q["duels"]} - {"no pairs"}, set())
        self.assertRegex(report["summary"][0]["text"], r"\(over the rounds, \d+%\)$")


# The one quick run with every algorithm and the peers that the Quick tests and the page's test
# (test_html_page.py) read: the table, the JSON and the page of `bench --quick --threads 1,2`, in
# QUICK_RUN (a directory), written by QuickRun.
QUICK_RUN = os.environ.get("QUICK_RUN", "")
QUICK_ARGS = ["--quick", "--threads", "1,2", "--json", os.path.join(QUICK_RUN, "report.json"),
              "--html", os.path.join(QUICK_RUN, "report.html")]


def quick_run():
    """(the record of the run: args, status, stdout, stderr; its JSON report)."""
    with open(os.path.join(QUICK_RUN, "run.json")) as f:
        run = json.load(f)
    with open(os.path.join(QUICK_RUN, "report.json")) as f:
        return run, json.load(f)


class QuickRun(unittest.TestCase):
    def test_record_the_run(self):
        os.makedirs(QUICK_RUN, exist_ok=True)
        for name in os.listdir(QUICK_RUN):
            os.remove(os.path.join(QUICK_RUN, name))
        run = bench(*QUICK_ARGS, check=False)
        record = os.path.join(QUICK_RUN, "run.json")
        with open(record + ".tmp", "w") as f:
            json.dump({"args": QUICK_ARGS, "status": run.returncode, "stdout": run.stdout, "stderr": run.stderr}, f)
        os.replace(record + ".tmp", record)
        self.assertEqual(run.returncode, 0, run.stderr)


class Quick(unittest.TestCase):
    """The smoke run CI makes: all eleven algorithms on both engines and every peer built in, on one
    thread and two."""

    def test_quick_run(self):
        run, report = quick_run()
        self.assertEqual(run["status"], 0, run["stderr"])
        self.assertEqual(non_warnings(run["stderr"]), [])
        self.assertEqual(json_shape_errors(report), [])
        check_derived(self, report)
        results = report["results"]
        self.assertEqual([(r["kind"], r["threads"]) for r in results[:4]],
                         [("ceiling", 1), ("ceiling", 2), ("limit", 1), ("limit", 2)])
        for engine, threads in (("plain", 1), ("tuned", 1), ("tuned", 2)):
            rows = [r for r in results if r["kind"] == "algorithm" and r["engine"] == engine and r["threads"] == threads]
            self.assertEqual([r["name"] for r in rows], ALGOS)
            self.assertEqual([r["algo"] for r in rows], list(range(11)))
        self.assertEqual(report["threads"], [1, 2])

    def test_peers_at_each_thread_count(self):
        """OpenCV and Halide at each count of --threads, pixman at one; each checked and passed."""
        _, report = quick_run()
        peers = [(r["name"], r["threads"]) for r in report["results"] if r["kind"] == "peer"]
        opencv, pixman = os.environ.get("ROTBENCH_EXPECT_OPENCV"), os.environ.get("ROTBENCH_EXPECT_PIXMAN")
        want = [("OpenCV warpAffine, nearest", n) for n in (1, 2)] if opencv else []
        want += [(HALIDE_ROW, n) for n in (1, 2)] if HALIDE else []
        want += [("pixman composite SRC, nearest", 1)] if pixman else []
        self.assertEqual(peers, want)
        self.assertEqual([c["passed"] for c in report["peer_checks"]], [True] * len(peers))
        self.assertEqual(report["build"]["opencv"], opencv or None)
        self.assertEqual(report["build"]["pixman"], pixman or None)

    def test_halide_compile_reported_apart(self):
        """Halide's one JIT compile happens before any timing and has a note of its own."""
        if not HALIDE:
            self.skipTest("Halide not built in")
        text = quick_run()[0]["stdout"]
        self.assertRegex(text, r"\nprepare: Halide " + re.escape(HALIDE) +
                         r": pipeline JIT-compiled for [^ ]+ in [1-9][0-9]* ms, once, before any timing\n")
        self.assertEqual(text.count("prepare: "), 1, text)
        self.assertRegex(text, r"\ncheck: " + re.escape(HALIDE_ROW) + r", 1 thread: ")
        self.assertRegex(text, r"\ncheck: " + re.escape(HALIDE_ROW) + r", 2 threads: ")

    def test_halide_that_cannot_compile_is_left_out(self):
        """A JIT target Halide cannot compile for costs its rows, said in one line: no crash."""
        if not HALIDE:
            self.skipTest("Halide not built in")
        run = subprocess.run([CLI, "bench", *WITH_PEERS],
                             capture_output=True, text=True, timeout=120 * SLOW,
                             env={**os.environ, "HL_JIT_TARGET": "no-such-target"})
        self.assertEqual(run.returncode, 0, run.stderr)
        # One line says so; any other line is a noise warning about the run itself.
        lines = run.stderr.splitlines()
        self.assertEqual(lines[0], "rotbench-cli bench: Halide left out: Error: Did not understand Halide "
                                   "target no-such-target")
        self.assertEqual([line for line in lines[1:] if not WARNING.match(line)], [], run.stderr)
        names = [r["name"] for r in json.loads(run.stdout)["results"]]
        self.assertNotIn(HALIDE_ROW, names)
        self.assertIn("simple", names)

    def test_peer_module_beside_the_program_or_where_installed(self):
        """The module is looked for beside the program's own file and in the installed place fixed
        at build time, never relative to a copy of the program: one planted a level up is never
        loaded. Without it the bench says so in one line and times the rest."""
        module = os.path.join(os.path.dirname(CLI), "rotbench-peers.so")
        installed = os.environ["ROTBENCH_INSTALLED_PEERS"]
        args = ["bench", *WITH_PEERS]
        with tempfile.TemporaryDirectory() as tmp:
            tmp = os.path.realpath(tmp)
            program, planted, mark = os.path.join(tmp, "bin"), os.path.join(tmp, "lib", "rotbench"), os.path.join(tmp, "mark")
            for d in (program, planted):
                os.makedirs(d)
            shutil.copy2(CLI, program)
            shutil.copy2(os.environ["STALE_PEERS"], os.path.join(planted, "rotbench-peers.so"))
            env = dict(os.environ, PEER_MARK=mark)

            run = subprocess.run([os.path.join(program, "rotbench-cli"), *args], capture_output=True, text=True,
                                 timeout=180 * SLOW, env=env)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(non_warnings(run.stderr),
                             [f"rotbench-cli bench: peers left out: no rotbench-peers.so beside the program or where "
                              f"it is installed (looked for {program}/rotbench-peers.so and {installed})"])
            self.assertFalse(os.path.exists(mark), "the planted module's constructor ran")
            report = json.loads(run.stdout)
            self.assertEqual([r["name"] for r in report["results"] if r["kind"] == "peer"], [])
            self.assertEqual([r["name"] for r in report["results"] if r["kind"] == "algorithm"], ["simple"])

            shutil.copy2(module, program)
            run = subprocess.run([os.path.join(program, "rotbench-cli"), *args], capture_output=True, text=True,
                                 timeout=180 * SLOW)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(non_warnings(run.stderr), [])
            peers = {r["name"] for r in json.loads(run.stdout)["results"] if r["kind"] == "peer"}
            want = {name for name, built in (("OpenCV warpAffine, nearest", os.environ.get("ROTBENCH_EXPECT_OPENCV")),
                                             (HALIDE_ROW, HALIDE),
                                             ("pixman composite SRC, nearest", os.environ.get("ROTBENCH_EXPECT_PIXMAN")))
                    if built}
            self.assertEqual(peers, want)

    def test_peer_judged_on_its_worst_angle_at_every_angle_it_runs(self):
        """A peer right at the check angles and on the mean, but wrong at 90 degrees, which a quick run
        times: left out, said in one line, status 1."""
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy2(CLI, tmp)
            shutil.copy2(os.environ["ONE_ANGLE_PEERS"], os.path.join(tmp, "rotbench-peers.so"))
            os.chmod(os.path.join(tmp, "rotbench-peers.so"), 0o644)
            run = subprocess.run([os.path.join(tmp, "rotbench-cli"), "bench", *WITH_PEERS], capture_output=True, text=True,
                                 timeout=180 * SLOW)
            self.assertEqual(run.returncode, 1, run.stderr)
            [line] = non_warnings(run.stderr)
            self.assertRegex(line, r"^rotbench-cli bench: wrong at 90 degrees, 1 thread fails its check against simple "
                                   r"\(.*; 9[0-9]\.\d\d% at 90 degrees\); left out$")
            self.assertEqual([r["kind"] for r in json.loads(run.stdout)["results"]], ["ceiling", "limit", "algorithm"])

    def test_peer_module_refused(self):
        """A module someone else could have written is refused before it is loaded (its
        constructors never run); one of another build is refused before anything of it is called.
        One line each; the rest is timed."""
        args = ["bench", *WITH_PEERS]
        with tempfile.TemporaryDirectory() as tmp:
            tmp = os.path.realpath(tmp)
            shutil.copy2(CLI, tmp)
            beside, mark = os.path.join(tmp, "rotbench-peers.so"), os.path.join(tmp, "mark")
            env = dict(os.environ, PEER_MARK=mark)
            cases = [(0o664, None, "writable by its group"), (0o646, None, "writable by others")]
            if os.geteuid() == 0:
                cases.append((0o644, 65534, "owned by user 65534, neither root nor this user"))
            for mode, owner, why in cases:
                with self.subTest(why=why):
                    shutil.copy2(os.environ["STALE_PEERS"], beside)
                    os.chmod(beside, mode)
                    if owner is not None:
                        os.chown(beside, owner, -1)
                    run = subprocess.run([os.path.join(tmp, "rotbench-cli"), *args],
                                         capture_output=True, text=True, timeout=180 * SLOW, env=env)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(non_warnings(run.stderr), [f"rotbench-cli bench: peers left out: refused {beside}: {why}"])
                    self.assertFalse(os.path.exists(mark), "the module's constructor ran")
            os.chown(beside, os.geteuid(), -1)
            os.chmod(beside, 0o644)
            run = subprocess.run([os.path.join(tmp, "rotbench-cli"), *args],
                                 capture_output=True, text=True, timeout=180 * SLOW, env=env)
            self.assertEqual(run.returncode, 0, run.stderr)
            lines = non_warnings(run.stderr)
            self.assertEqual(len(lines), 1, run.stderr)
            self.assertTrue(lines[0].startswith(f"rotbench-cli bench: peers left out: {beside} is not the peer module "
                                                "of this build (built as "), run.stderr)
            self.assertNotIn("stale peer module ran", run.stderr)
            self.assertEqual([r["name"] for r in json.loads(run.stdout)["results"] if r["kind"] == "algorithm"], ["simple"])

    def test_peer_right_only_while_watched(self):
        """A peer, like a kernel, has the output each timed sample leaves checked after it: one that
        turns the source only when its steps are spaced out, as in the checks, is refused."""
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy2(CLI, tmp)
            shutil.copy2(os.environ["WATCHED_PEERS"], os.path.join(tmp, "rotbench-peers.so"))
            run = subprocess.run([os.path.join(tmp, "rotbench-cli"), "bench", *WITH_PEERS], capture_output=True, text=True,
                                 timeout=180 * SLOW)
            self.assertEqual(run.returncode, 1, run.stderr)
            lines = non_warnings(run.stderr)
            self.assertEqual(len(lines), 1, run.stderr)
            self.assertRegex(lines[0], r"^rotbench-cli bench: peer watched, 1 thread fails its check after a timed "
                                       r"sample \(its output at \d+ degrees: [\d.]+% of pixels equal to simple's or a "
                                       r"one-pixel neighbour\); left out$")
            report = json.loads(run.stdout)
            self.assertEqual([r["name"] for r in report["results"] if r["kind"] == "peer"], [])
            self.assertIn("check: watched, 1 thread: ", "\n".join(report["notes"]), "it passed before timing")


def result_file(path, rows, tool="rotbench-cli", **record):
    with open(path, "w") as f:
        json.dump({"tool": {"name": tool, "version": "0"}, "results": rows, **record}, f)


def row(kind, algo, name, engine, threads, samples):
    return {"kind": kind, "algo": algo, "name": name, "engine": engine, "threads": threads, "samples": samples}


BASE = [100.0, 101.5, 99.0, 102.0, 98.5, 100.5, 101.0]


class Compare(unittest.TestCase):
    """compare on two files the test writes: medians, change, rank-test verdicts, rows in one file
    only, the four formats, --fail-on-slower, and one line for each kind of bad input."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        d = self.dir.name
        self.base, self.new = os.path.join(d, "base.json"), os.path.join(d, "new.json")
        result_file(self.base, [
            row("ceiling", None, "memcpy 4 MiB", None, 1, [v * 20 for v in BASE]),
            row("algorithm", 9, "boundary(int, pre, unroll)", "tuned", 4, BASE),
            row("algorithm", 9, "boundary(int, pre, unroll)", "plain", 1, BASE),
            row("algorithm", 5, "simple(int)", "plain", 1, BASE),
            row("peer", None, "pixman composite SRC, nearest", None, 1, BASE),
            row("algorithm", 2, "boundary", "plain", 1, BASE)])
        result_file(self.new, [
            row("ceiling", None, "memcpy 4 MiB", None, 1, [v * 20 * 1.01 for v in reversed(BASE)]),
            row("algorithm", 9, "boundary(int, pre, unroll)", "tuned", 4, [v * 1.25 for v in BASE]),
            row("algorithm", 9, "boundary(int, pre, unroll)", "plain", 1, [v + 0.25 for v in reversed(BASE)]),
            row("algorithm", 5, "simple(int)", "plain", 1, [v * 0.7 for v in BASE]),
            row("peer", None, "pixman composite SRC, nearest", None, 1, BASE),
            row("algorithm", 3, "simple(float)", "tuned", 1, BASE)])

    def tearDown(self):
        self.dir.cleanup()

    def test_verdicts_and_formats(self):
        # No noise floor: the reference row (the ceiling, +1%) moved little, so its drift leaves
        # +-2% without a verdict and the rank test decides the rest.
        rows = json.loads(compare(self.base, self.new, "--noise", "0", "--format", "json").stdout)["rows"]
        got = [(r["kind"], r["algo"], r["engine"], r["threads"], r["change_pct"], r["verdict"]) for r in rows]
        self.assertEqual(got, [
            ("ceiling", None, None, 1, 1.0, "no clear change"),
            ("algorithm", 9, "tuned", 4, 25.0, "faster"),
            ("algorithm", 9, "plain", 1, 0.2, "no clear change"),
            ("algorithm", 5, "plain", 1, -30.0, "slower"),
            ("peer", None, None, 1, 0.0, "no clear change"),
            ("algorithm", 2, "plain", 1, None, "only in base"),
            ("algorithm", 3, "tuned", 1, None, "only in new")])
        # Seven against seven, wholly apart: the exact two-sided p is 2 / C(14, 7) = 2 / 3432.
        self.assertEqual(rows[1]["p"], round(2 / 3432, 4))
        # Holm over the five matched rows: the two smallest p times 5 and 4, made monotone.
        self.assertEqual(rows[1]["p_holm"], round(5 * 2 / 3432, 4))
        self.assertEqual(rows[3]["p_holm"], round(5 * 2 / 3432, 4))
        self.assertEqual((rows[1]["base_median"], rows[1]["new_median"]), (100.5, 125.6))
        table = compare(self.base, self.new, "--noise", "0").stdout
        self.assertRegex(table, r"9\s+boundary\(int, pre, unroll\)\s+tuned\s+4\s+100\.5\s+125\.6\s+\+25\.0\s+0\.0006\s+0\.0029\s+faster")
        self.assertRegex(table, r"2\s+boundary\s+plain\s+1\s+100\.5\s+-\s+-\s+-\s+-\s+only in base")
        lines = list(csv.reader(io.StringIO(compare(self.base, self.new, "--noise", "0", "--format", "csv").stdout)))
        self.assertEqual(lines[0], ["kind", "algo", "name", "engine", "threads", "base_median", "new_median",
                                    "change_pct", "p", "p_holm", "verdict"])
        self.assertEqual(lines[4][-4:], ["-30.0", "0.0006", "0.0029", "slower"])
        header, rule, md = markdown_rows(compare(self.base, self.new, "--noise", "0", "--format", "markdown").stdout)
        self.assertEqual(len(md), 7)
        self.assertEqual(md[1][-1], "faster")

    def test_html_page(self):
        page = os.path.join(self.dir.name, "compare.html")
        table = compare(self.base, self.new, "--noise", "0", "--html", page).stdout
        self.assertIn("faster", table)   # the table still goes to standard output
        with open(page, encoding="utf-8") as f:
            html = f.read()
        self.assertIn("<dt>base</dt><dd>" + self.base + "</dd>", html)
        self.assertIn("<p>summary: over 5 matched rows, new is -2.4% in steps per second (geometric mean); 1 faster, "
                      "1 slower, 3 no clear change</p>", html)
        self.assertIn("<p>one run a side: separate runs share no state of the machine", html)
        self.assertEqual(html.count("<tr>"), 8)   # the header and seven rows
        self.assertIn('<td class="num" data-v="25">+25.0</td>', html)
        missing = os.path.join(self.dir.name, "no-such-dir", "c.html")
        run = compare(self.base, self.new, "--html", missing, check=False)
        self.assertEqual((run.returncode, run.stdout), (1, ""))
        self.assertTrue(run.stderr.startswith(f"rotbench-cli compare: cannot write {missing}: "), run.stderr)

    def test_fail_on_slower(self):
        self.assertEqual(compare(self.base, self.new, "--noise", "0", "--fail-on-slower", "40").returncode, 0)
        # One run a side with the default floor: -30% is no verdict, so nothing fails.
        self.assertEqual(compare(self.base, self.new, "--fail-on-slower", "20").returncode, 0)
        run = compare(self.base, self.new, "--noise", "0", "--fail-on-slower", "20", check=False)
        self.assertEqual(run.returncode, 1)
        self.assertIn("slower", run.stdout)   # the comparison is still printed
        self.assertEqual(run.stderr, "rotbench-cli compare: 1 rows significantly slower by more than 20.0%: "
                                     "5  simple(int), plain, 1 thread\n")

    def test_one_run_a_side_is_held_to_its_drift(self):
        # The default floor: +25% and -30% from one run a side get no verdict, and the output says
        # what one run a side cannot tell.
        out = compare(self.base, self.new, "--format", "json").stdout
        report = json.loads(out)
        self.assertEqual({r["verdict"] for r in report["rows"] if r["base_median"] and r["new_median"]},
                         {"no clear change"})
        self.assertEqual(report["noise_pct"], 50.0)
        self.assertTrue(report["notes"][0].startswith("one run a side: separate runs share no state of the machine"))
        self.assertIn("reference rows moved: memcpy 4 MiB, 1 thread +1.0%", report["notes"][1])
        # Two samples a side (two --quick runs) can never reach significance, and the output says so.
        d = self.dir.name
        quick = [os.path.join(d, "q1.json"), os.path.join(d, "q2.json")]
        for path, scale in zip(quick, (1, 2)):
            result_file(path, [row("ceiling", None, "memcpy 4 MiB", None, 1, [2000, 2010]),
                               row("algorithm", 9, "boundary(int, pre, unroll)", "plain", 1, [100 * scale, 101 * scale])])
        self.assertIn("2 samples a side: the smallest p possible is 0.3333, so no row can be called changed",
                      compare(*quick, "--noise", "0").stdout)
        # The reference rows' drift widens the band: with the ceiling and simple 40% faster, a row
        # 60% faster gets no verdict even without a floor, one 150% faster does.
        d = self.dir.name
        drifted = os.path.join(d, "drifted.json")
        base, new = os.path.join(d, "b.json"), os.path.join(d, "n.json")
        result_file(base, [row("ceiling", None, "memcpy 4 MiB", None, 1, BASE),
                           row("algorithm", 1, "simple", "plain", 1, BASE),
                           row("algorithm", 7, "boundary(int, pre)", "plain", 1, BASE),
                           row("algorithm", 9, "boundary(int, pre, unroll)", "plain", 1, BASE)])
        result_file(new, [row("ceiling", None, "memcpy 4 MiB", None, 1, [v * 1.4 for v in BASE]),
                          row("algorithm", 1, "simple", "plain", 1, [v * 1.38 for v in BASE]),
                          row("algorithm", 7, "boundary(int, pre)", "plain", 1, [v * 1.6 for v in BASE]),
                          row("algorithm", 9, "boundary(int, pre, unroll)", "plain", 1, [v * 2.5 for v in BASE])])
        report = json.loads(compare(base, new, "--noise", "0", "--format", "json").stdout)
        self.assertEqual([r["verdict"] for r in report["rows"]],
                         ["no clear change", "no clear change", "no clear change", "faster"])
        self.assertAlmostEqual(report["drift_band_pct"], round((1.4 ** 2 - 1) * 100, 1), places=1)

    def test_several_runs_a_side(self):
        d = self.dir.name
        def runs(name, count, scale):
            paths = []
            for k in range(count):
                path = os.path.join(d, f"{name}{k}.json")
                # Each run's own samples: the run's level with a little spread around it.
                level = (100 + 3 * k) * scale
                result_file(path, [row("ceiling", None, "memcpy 4 MiB", None, 1, [v * 20 for v in BASE]),
                                   row("algorithm", 9, "boundary(int, pre, unroll)", "plain", 1,
                                       [level + x / 10 for x in range(5)])])
                paths.append(path)
            return paths
        # Three a side, wholly apart: still no verdict, and the output says why.
        report = json.loads(compare(*runs("b", 3, 1), "--", *runs("n", 3, 1.5), "--format", "json").stdout)
        self.assertEqual(len(report["base"]), 3)
        self.assertEqual(report["rows"][1]["verdict"], "no clear change")
        self.assertEqual(report["rows"][1]["p"], 0.1)
        self.assertIn("3 runs a side: the smallest p possible is 0.1, so no row can be called changed", report["notes"])
        # The runs' medians are the observations: the base median is the middle run's (103.2).
        self.assertEqual(report["rows"][1]["base_median"], 103.2)
        # Seven a side, wholly apart: 2 / C(14, 7), times 2 rows for Holm; called faster.
        report = json.loads(compare(*runs("b", 7, 1), "--", *runs("n", 7, 1.5), "--format", "json").stdout)
        self.assertEqual(report["rows"][1]["p_holm"], round(2 * 2 / 3432, 4))
        self.assertEqual(report["rows"][1]["verdict"], "faster")
        self.assertEqual(report["rows"][0]["verdict"], "no clear change")
        self.assertIn("7 runs a side: each run's median is one observation of its row", report["notes"])
        # Four a side can reach 0.05 for one row, but not over two with Holm's correction.
        text = compare(*runs("b", 4, 1), "--", *runs("n", 4, 1.5)).stdout
        self.assertIn("4 runs a side: the smallest p possible is 0.02857; over 2 rows Holm's correction needs one "
                      "below 0.025, so no row can be called changed", text)

    def test_inputs_noise_and_summary_carried(self):
        d = self.dir.name
        base, new = os.path.join(d, "b.json"), os.path.join(d, "n.json")
        result_file(base, [row("ceiling", None, "memcpy 4 MiB", None, 1, BASE),
                           row("algorithm", 9, "boundary(int, pre, unroll)", "plain", 1, BASE)],
                    machine={"load_average": {"start": [3.5, 2, 1], "end": [4.25, 2, 1]}},
                    warnings=["load average 3.50 at the start is above\u001b]0;x\u0007 the CPUs"], partial=True)
        result_file(new, [row("ceiling", None, "memcpy 4 MiB", None, 1, [v * 1.21 for v in BASE]),
                          row("algorithm", 9, "boundary(int, pre, unroll)", "plain", 1, [v * 0.9 for v in BASE])])
        text = compare(base, new).stdout
        self.assertIn(f"base {base}: load average 3.50 at the start, 4.25 at the end; partial (interrupted); "
                      "1 warnings:\n  warning: load average 3.50 at the start is above\\x1b]0;x\\x07 the CPUs\n", text)
        self.assertIn(f"new {new}: load average not recorded; no warnings", text)
        self.assertNotIn("\x1b", text)
        # (1.21 * 0.9) ** 0.5 = 1.0436: +4.4%.
        self.assertIn("summary: over 2 matched rows, new is +4.4% in steps per second (geometric mean); 0 faster, "
                      "0 slower, 2 no clear change", text)

    def test_names_are_shown_visibly_and_json_stays_json(self):
        """Names from a file drive no terminal and forge no line; medians past the range of a
        double become null in the JSON, with a warning, instead of inf."""
        d = self.dir.name
        forged = os.path.join(d, "forged.json")
        result_file(forged, [row("peer", None, "x\x1b]0;owned\x07\nalgorithm  1  simple  faked", "\x1b[2J", 1, BASE)])
        for fmt in ("table", "markdown", "csv", "json"):
            with self.subTest(format=fmt):
                out = compare(forged, forged, "--format", fmt).stdout
                self.assertNotIn("\x1b", out)
                self.assertNotIn("\x07", out)
                self.assertNotIn("\nalgorithm  1  simple  faked", out)
        self.assertIn("x\\x1b]0;owned\\x07\\nalgorithm  1  simple  faked", compare(forged, forged).stdout)
        # Markup and formulas from a file stay inert in Markdown and CSV; the numbers stay numbers.
        planted = os.path.join(d, "<img src=x onerror=alert(1)>.json")
        result_file(planted, [row("kernel", None, "<img src=x onerror=alert(1)>", None, 1, BASE),
                              row("kernel", None, "=SUM(A1:A9)", None, 1, BASE)])
        md = compare(planted, self.base, "--format", "markdown").stdout
        self.assertNotIn("<img", md)
        self.assertIn("| kernel | - | &lt;img src=x onerror=alert(1)&gt; | - | 1 |", md)
        self.assertIn("**rotbench-cli compare: base " + d.replace("_", "\\_") + "/&lt;img src=x onerror=alert(1)&gt;.json, new", md)
        lines = compare(planted, self.base, "--format", "csv").stdout.splitlines()
        self.assertIn("kernel,,'=SUM(A1:A9),,1,100.5,,,,,only in base", lines)
        self.assertIn("algorithm,5,simple(int),plain,1,,100.5,,,,only in new", lines)
        big, tiny = os.path.join(d, "big.json"), os.path.join(d, "tiny.json")
        result_file(big, [row("algorithm", 1, "simple", "plain", 1, [1.7e308] * 4)])
        result_file(tiny, [row("algorithm", 1, "simple", "plain", 1, [1e-300] * 4)])
        # The median of samples near the top of the range is one of them, not their overflowing sum.
        rows = json.loads(compare(big, big, "--format", "json").stdout)["rows"]
        self.assertEqual((rows[0]["base_median"], rows[0]["new_median"]), (1.7e308, 1.7e308))
        # A change past the range: null in every field (json.loads takes no inf), words in the text.
        run = compare(tiny, big, "--format", "json")
        doc = json.loads(run.stdout)
        self.assertEqual((doc["rows"][0]["change_pct"], doc["drift_band_pct"]), (None, None))
        self.assertIn("rotbench-cli compare: warning: 1  simple, plain, 1 thread: a median or the change is beyond the "
                      "range of a double (null in the JSON)", run.stderr)
        text = compare(tiny, big).stdout
        self.assertIn("summary: over 1 matched rows, the change in steps per second is beyond the range of a double", text)
        self.assertIn("reference rows moved: 1  simple, plain, 1 thread beyond the range of a double: no verdict "
                      "for any change", text)
        self.assertIn(" " + "%.1f" % 1.7e308 + " ", text)   # the whole median, not its first 63 digits
        self.assertNotIn("inf", text)

    def test_output_over_an_input_is_refused(self):
        d = self.dir.name
        os.link(self.base, os.path.join(d, "hard.json"))
        for args, why in (([self.base, self.new, "--output", self.base], f"output '{self.base}' would overwrite the "
                                                                         f"compared file '{self.base}'"),
                          ([self.base, self.new, "--output", os.path.join(d, ".", "new.json")], "would overwrite"),
                          ([self.base, self.new, "--html", os.path.join(d, "hard.json")], "would overwrite"),
                          ([self.base, self.new, "--output", os.path.join(d, "o"), "--html", os.path.join(d, "o")],
                           "is named for two outputs")):
            with self.subTest(args=args):
                with open(self.base, "rb") as f:
                    before = f.read()
                run = compare(*args, check=False)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(why, run.stderr)
                with open(self.base, "rb") as f:
                    self.assertEqual(f.read(), before)

    def test_bad_input_one_line(self):
        d = self.dir.name
        def write(name, text):
            path = os.path.join(d, name)
            with open(path, "w") as f:
                f.write(text)
            return path
        other = os.path.join(d, "other.json")
        result_file(other, [], tool="hyperfine")
        no_samples = os.path.join(d, "empty.json")
        result_file(no_samples, [row("algorithm", 1, "simple", "plain", 1, [])])
        cases = [
            (os.path.join(d, "missing.json"), "missing.json: cannot open: No such file or directory"),
            (write("bad.json", '{"tool": {"name": "rotbench-cli"},\n "results": [1, }'), "bad.json: not JSON (line 2: expected a value)"),
            (write("text.json", "plain text"), "text.json: not JSON (line 1: expected a value)"),
            (other, "other.json: not a result of 'rotbench-cli bench'"),
            (no_samples, "empty.json: result 1 (simple) has no samples"),
            # NUL bytes and other controls are no white space; a number past a double is none.
            (write("nul.json", '{"tool": {"name": "rotbench-cli"}, "results": []}' + "\0" * 100),
             "nul.json: not JSON (line 1: text after the value)"),
            (write("bell.json", '{"tool": \x07{"name": "rotbench-cli"}, "results": []}'),
             "bell.json: not JSON (line 1: control character outside a string)"),
            (write("huge.json", '{"tool": {"name": "rotbench-cli"}, "results": [1e400]}'),
             "huge.json: not JSON (line 1: number beyond the range of a double)"),
            ("/dev/zero", "/dev/zero: not a regular file or a pipe (a device)"),
            (d, d + ": cannot read: Is a directory"),
        ]
        sparse = os.path.join(d, "sparse.json")
        with open(sparse, "w") as f:
            f.truncate((64 << 20) + 1)
        cases.append((sparse, "sparse.json: larger than 64 MiB"))
        # Every number is checked before it is converted.
        for field, value, why in (("threads", 1e300, "a thread count that is not a whole number from 1 to 1024"),
                                  ("threads", 0, "a thread count that is not a whole number from 1 to 1024"),
                                  ("threads", -4, "a thread count that is not a whole number from 1 to 1024"),
                                  ("threads", 1.5, "a thread count that is not a whole number from 1 to 1024"),
                                  ("algo", 11, "an algorithm that is not a whole number from 0 to 10"),
                                  ("algo", -1e300, "an algorithm that is not a whole number from 0 to 10")):
            bad = row("algorithm", 1, "simple", "plain", 1, BASE)
            bad[field] = value
            path = os.path.join(d, f"{field}-{value}.json")
            result_file(path, [bad])
            cases.append((path, f"{field}-{value}.json: result 1 (simple) has {why}"))
        for path, why in cases:
            for args in ([self.base, path], [path, self.base]):
                with self.subTest(args=args):
                    run = subprocess.run([CLI, "compare", *args], capture_output=True, text=True, timeout=20 * SLOW)
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(run.stdout, "")
                    self.assertEqual(run.stderr, f"rotbench-cli compare: {os.path.join(d, why)}\n")


# A stand-in for a worker, to make the parts that go wrong: it speaks the protocol (or not, as
# told; version 2 by default, which has no build request) on the descriptor ab names (on standard output with --old, as protocol 1 did), lists the
# rows it is given with --rows (KIND|ALGO|NAME|ENGINE;...) and those left out with --left (WHY;...), claims --prepared seconds a step, answers
# each sample of row I with the rate given for it in thousands of steps a second (after taking that
# long, as a real worker would, unless --no-wait), and can die after a number of samples, sleep in each, print on its
# standard output at start, or leave children running (one in its process group, one outside).
FAKE_WORKER = r"""#!PYTHON
import os, signal, subprocess, sys, time
args = sys.argv[1:]
def option(name, default=None):
    return args[args.index(name) + 1] if name in args else default
rows = [r.split("|") for r in args[args.index("--rows") + 1].split(";")] if "--rows" in args else [["algorithm", "1", "simple", "plain"]]
rates = [1000 * float(r) for r in option("--rates", "100").split(",")]
die_after = int(option("--die-after", "-1"))
pause = float(option("--pause", "0"))
greeting = option("--hello", "rotbench-worker 2 9.9.9")
left = option("--left", "").split(";") if option("--left") else []
prepared = option("--prepared", "0.0001")
if option("--print"):
    print(option("--print"), flush=True)
out = sys.stdout if "--old" in args else os.fdopen(int(os.environ["ROTBENCH_WORKER_FD"]), "w")
if option("--pid-file"):
    with open(option("--pid-file") + "." + str(os.getpid()), "w") as f:
        f.write(str(os.getpid()))
if option("--children"):
    for k, apart in enumerate([False, True]):
        child = subprocess.Popen(["sleep", "60"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=apart)
        with open(option("--children") + "." + str(child.pid), "w") as f:
            f.write(str(child.pid))
samples = 0
for line in sys.stdin:
    words = line.split()
    if words == ["hello"]:
        print(greeting, file=out, flush=True)
    elif words == ["build"]:
        print(option("--build", "build\tFake 1.0\tRelease\t-O2 -ffp-contract=off"), file=out, flush=True)
    elif words == ["rows"]:
        print(f"rows {len(rows)}", file=out)
        for k, (kind, algo, name, engine) in enumerate(rows):
            print(f"row\t{k}\t{kind}\t{algo}\t1\t{engine}\t{name}", file=out)
        out.flush()
    elif words == ["left"]:
        print(f"left {len(left)}", file=out)
        for why in left:
            print(f"left\t{why}", file=out)
        out.flush()
    elif words[0] == "prepare":
        print(f"prepared {words[1]} {prepared}", file=out, flush=True)
    elif words[0] == "sample":
        samples += 1
        if samples == die_after:
            os.kill(os.getpid(), signal.SIGKILL)
        rate = rates[int(words[1])] * (1 + 0.001 * (samples % 7))
        time.sleep(pause + (0 if "--no-wait" in args else int(words[2]) / rate))
        print(f"sample {words[1]} {rate} 1.0 0.0", file=out, flush=True)
"""


def ab(*args, check=True, timeout=300 * SLOW):
    run = subprocess.run([CLI, "ab", *args], capture_output=True, text=True, timeout=timeout)
    if check and run.returncode != 0:
        raise AssertionError(f"ab {' '.join(args)} exited {run.returncode}: {run.stderr}")
    return run


class Ab(unittest.TestCase):
    """ab with stand-in workers (its verdicts on known ratios, the protocol's failures, Ctrl-C),
    the worker mode itself, and ab of this build against itself."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.fake = os.path.join(self.dir.name, "fake-worker")
        with open(self.fake, "w") as f:
            f.write(FAKE_WORKER.replace("PYTHON", sys.executable))
        os.chmod(self.fake, 0o755)

    def tearDown(self):
        self.dir.cleanup()

    def test_verdicts_from_the_pairs(self):
        rows = "algorithm|1|simple|plain;algorithm|9|boundary(int, pre, unroll)|tuned;ceiling|-1|memcpy 4 MiB|-"
        run = ab(self.fake, self.fake, "--pairs", "10", "--seed", "3",
                 "--a-arg", "--rows", "--a-arg", rows, "--a-arg", "--rates", "--a-arg", "100,200,1000",
                 "--b-arg", "--rows", "--b-arg", rows, "--b-arg", "--rates", "--b-arg", "125,160,1000")
        out = run.stdout
        self.assertIn("1  simple, plain, 1 thread: B is 1.25x faster than A (1.25x to 1.25x, 95%, 10 pairs)\n", out)
        self.assertIn("9  boundary(int, pre, unroll), tuned, 1 thread: B is 1.25x slower than A (1.25x to 1.25x, 95%, "
                      "10 pairs)\n", out)
        self.assertIn("memcpy 4 MiB, 1 thread: no clear change (1.00x to 1.00x)\n", out)
        # (1.25 * 0.8 * 1) ** (1/3) = 1: the summary's geometric mean.
        self.assertIn("summary: over 3 rows, B is 1.00x faster than A (geometric mean of the ratios)\n", out)
        self.assertIn("rows shuffled each pair (seed 3)", out)
        self.assertIn("\nA build: not reported (a worker of protocol 2)\n", out)
        report = json.loads(ab(self.fake, self.fake, "--pairs", "10", "--format", "json",
                               "--a-arg", "--rows", "--a-arg", rows, "--a-arg", "--rates", "--a-arg", "100,200,1000",
                               "--b-arg", "--rows", "--b-arg", rows, "--b-arg", "--rates", "--b-arg", "125,160,1000").stdout)
        self.assertFalse(report["partial"])
        self.assertIsNone(report["a"]["build"])
        self.assertEqual([(r["verdict"], r["pairs"], len(r["a"]), len(r["b"])) for r in report["rows"]],
                         [("faster", 10, 10, 10), ("slower", 10, 10, 10), ("no clear change", 10, 10, 10)])
        self.assertEqual(report["rows"][0]["ratio"], 1.25)
        # Holm over three rows: no raw p is above the corrected one.
        for r in report["rows"]:
            self.assertGreaterEqual(r["p_holm"], r["p"])
        # --fail-on-slower: B's 20% loss on one row.
        args = ["--pairs", "10", "--a-arg", "--rows", "--a-arg", rows, "--a-arg", "--rates", "--a-arg", "100,200,1000",
                "--b-arg", "--rows", "--b-arg", rows, "--b-arg", "--rates", "--b-arg", "125,160,1000"]
        self.assertEqual(ab(self.fake, self.fake, "--fail-on-slower", "30", *args).returncode, 0)
        failed = ab(self.fake, self.fake, "--fail-on-slower", "20", *args, check=False)
        self.assertEqual(failed.returncode, 1)
        self.assertEqual(failed.stderr, "rotbench-cli ab: 1 rows slower on B by more than 20.0%: "
                                        "9  boundary(int, pre, unroll), tuned, 1 thread\n")
        # Too few pairs: the output says no verdict can be reached.
        few = ab(self.fake, self.fake, "--pairs", "5").stdout
        self.assertIn("5 pairs: the smallest p possible is 0.0625, so no row can be called changed", few)
        self.assertIn("1  simple, plain, 1 thread: no clear change (", few)

    def test_html_page(self):
        rows = "algorithm|1|simple|plain;ceiling|-1|memcpy 4 MiB|-"
        page = os.path.join(self.dir.name, "ab.html")
        ab(self.fake, self.fake, "--pairs", "6", "--html", page, "--seed", "5",
           "--a-arg", "--rows", "--a-arg", rows, "--a-arg", "--rates", "--a-arg", "100,1000",
           "--b-arg", "--rows", "--b-arg", rows, "--b-arg", "--rates", "--b-arg", "125,1000")
        with open(page, encoding="utf-8") as f:
            html = f.read()
        self.assertIn("<li>1  simple, plain, 1 thread: B is 1.25x faster than A (1.25x to 1.25x, 95%, 6 pairs)</li>", html)
        self.assertIn("<p>summary: over 2 rows, B is", html)
        self.assertEqual(html.count("<tr>"), 3)   # the header and two rows
        self.assertIn('<table class="sortable"', html)

    def test_names_inert_in_markdown_and_csv(self):
        rows = "kernel|-1|<img src=x onerror=alert(1)>|-;kernel|-1|@SUM(A1:A9)|-"
        args = [self.fake, self.fake, "--pairs", "2", "--a-arg", "--rows", "--a-arg", rows, "--a-arg", "--rates",
                "--a-arg", "100,100", "--b-arg", "--rows", "--b-arg", rows, "--b-arg", "--rates", "--b-arg", "100,100"]
        md = ab(*args, "--format", "markdown").stdout
        self.assertNotIn("<img", md)
        self.assertIn("- &lt;img src=x onerror=alert(1)&gt;, 1 thread: no clear change", md)
        self.assertIn("| kernel | - | &lt;img src=x onerror=alert(1)&gt; | - | 1 | 2 |", md)
        csv_lines = ab(*args, "--format", "csv").stdout.splitlines()
        self.assertTrue(csv_lines[2].startswith("kernel,,'@SUM(A1:A9),,1,2,"), csv_lines)

    def test_one_sided_rows_left_out(self):
        out = ab(self.fake, self.fake, "--pairs", "6",
                 "--a-arg", "--rows", "--a-arg", "algorithm|1|simple|plain;kernel|-1|mine|-",
                 "--b-arg", "--rows", "--b-arg", "algorithm|1|simple|plain;algorithm|1|simple|tuned").stdout
        self.assertIn("only in A, left out: mine, 1 thread\n", out)
        self.assertIn("only in B, left out: 1  simple, tuned, 1 thread\n", out)
        self.assertEqual(len([l for l in out.splitlines() if l.startswith("algorithm ")]), 1)

    def test_rows_a_worker_left_out_fail_the_run(self):
        """A kernel that failed its check in a worker is named in the report and on standard error,
        and the status is 1, as bench's would be."""
        why = "kernel wrong (./wrong.so) fails its check against simple (0.06% at 30 degrees)"
        side = ["--b-arg", "--hello", "--b-arg", "rotbench-worker 4 9.9.9", "--b-arg", "--left", "--b-arg", why]
        run = ab(self.fake, self.fake, "--pairs", "6", "--format", "json", *side, check=False)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertEqual(run.stderr, f"rotbench-cli ab: B left out {why}\n")
        report = json.loads(run.stdout)
        self.assertEqual(report["left_out"], {"a": [], "b": [why]})
        self.assertIn(f"left out by B: {why}", report["notes"])
        self.assertEqual(report["rows"][0]["pairs"], 6)
        self.assertIn(f"left out by B: {why}\n", ab(self.fake, self.fake, "--pairs", "6", *side, check=False).stdout)

    def test_bad_parts_one_line(self):
        d = self.dir.name
        cases = [
            ([os.path.join(d, "missing"), self.fake], f"A ({os.path.join(d, 'missing')}): cannot run it: No such file or directory"),
            (["/bin/true", self.fake], "A (/bin/true) is not a rotbench worker: it ended with status 0 before answering"),
            ([self.fake, "/bin/echo"], "B (/bin/echo) is not a rotbench worker: it ended with status 0 before answering, "
                                       "having printed 'bench --worker --no-peers'"),
            ([self.fake, self.fake, "--b-arg", "--hello", "--b-arg", "rotbench-worker 5 9.9.9"],
             f"B ({self.fake}) speaks worker protocol 5; this build speaks 2 to 4"),
            # A build of protocol 1 answers on its standard output.
            ([self.fake, self.fake, "--a-arg", "--old", "--a-arg", "--hello", "--a-arg", "rotbench-worker 1 0.1.0"],
             f"A ({self.fake}) speaks worker protocol 1; this build speaks 2 to 4"),
            ([self.fake, self.fake, "--b-arg", "--hello", "--b-arg", "rotbench-worker 3 9.9.9", "--b-arg", "--build",
              "--b-arg", "built by hand"], f"B ({self.fake}) answered 'build' with 'built by hand'"),
            ([self.fake, self.fake, "--a-arg", "--hello", "--a-arg", "hello there"],
             f"A ({self.fake}) is not a rotbench worker: it answered 'hello there'"),
        ]
        for args, why in cases:
            with self.subTest(args=args):
                run = ab(*args, check=False)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr, f"rotbench-cli ab: {why}\n")
        # A worker that refuses the row selection says why itself; ab names it.
        run = ab(CLI, CLI, "--a-arg", "--algo", "--a-arg", "99", check=False)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, "")
        self.assertEqual(run.stderr.splitlines()[-1], f"rotbench-cli ab: A ({CLI}) refused its arguments (status 2) "
                                                      "before answering")
        self.assertIn("unknown algorithm '99'", run.stderr)
        # A worker that cannot start says why itself, and is named as one that could not start.
        missing = os.path.join(d, "missing.png")
        run = ab(CLI, CLI, "--algo", "1", "--engine", "plain", "--image", missing, check=False)
        self.assertEqual((run.returncode, run.stdout), (1, ""))
        self.assertEqual(run.stderr.splitlines(), [f"rotbench-cli bench: {missing}: cannot open: No such file or directory",
                                                   f"rotbench-cli ab: A ({CLI}) could not start; its own line above says why"])

    def test_claims_bounded(self):
        """What a worker claims is held to bounds, and the side that broke the protocol is named at
        once: no sample is asked that the claims would make last for hours."""
        fake = self.fake
        cases = [
            (["--a-arg", "--prepared", "--a-arg", "1e-12"],
             rf"A \({re.escape(fake)}\) broke the protocol: it answered 'prepare 0' with 'prepared 0 1e-12', a step of "
             r"1e-12 s \(a step takes from 1e-08 s to 10 s\)"),
            (["--b-arg", "--prepared", "--b-arg", "1e6"],
             rf"B \({re.escape(fake)}\) broke the protocol: it answered 'prepare 0' with 'prepared 0 1e6', a step of "
             r"1e\+06 s \(a step takes from 1e-08 s to 10 s\)"),
            # 1080 steps at 1000 a second are 1.08 s, answered at once.
            (["--b-arg", "--no-wait", "--b-arg", "--rates", "--b-arg", "1"],
             rf"B \({re.escape(fake)}\) broke the protocol: it answered 'sample 0 1080' with 'sample 0 [0-9.]+ 1.0 0.0', "
             r"1\.0[0-9]+ s of steps, in a sample that took 0\.[0-9]+ s \(a step takes at least 1e-08 s\)"),
        ]
        for extra, why in cases:
            with self.subTest(extra=extra):
                run = ab(fake, fake, "--pairs", "2", *extra, check=False, timeout=60 * SLOW)
                self.assertEqual(run.returncode, 1)
                lines = run.stderr.splitlines()
                self.assertEqual(len(lines), 1, run.stderr)
                self.assertRegex(lines[0], "^rotbench-cli ab: " + why + " after 0 whole rounds of pairs$")
        # The steps of a sample: the slower side's claim caps them at a minute's worth (66 quarter turns
        # of 0.01 s steps), however fast the other side claims to be; and they are counted in 64 bits,
        # up to the protocol's bound, for a long --min-sample-time on a fast row.
        for extra, steps in [(["--min-sample-time", "0.001", "--a-arg", "--prepared", "--a-arg", "1e-8",
                               "--b-arg", "--prepared", "--b-arg", "0.01"], 66 * 90),
                             (["--min-sample-time", "3600", "--a-arg", "--prepared", "--a-arg", "1e-8", "--b-arg",
                               "--prepared", "--b-arg", "1e-8", "--a-arg", "--rates", "--a-arg", "50000",
                               "--b-arg", "--rates", "--b-arg", "50000"], 99999990)]:
            with self.subTest(extra=extra):
                report = json.loads(ab(fake, fake, "--pairs", "1", "--format", "json", *extra, timeout=60 * SLOW).stdout)
                self.assertEqual(report["rows"][0]["steps"], steps)

    def test_children_of_workers_ended(self):
        """What a worker starts and leaves running, in its process group or out of it, ends with ab."""
        prefix = os.path.join(self.dir.name, "child")
        ab(self.fake, self.fake, "--pairs", "2", "--a-arg", "--children", "--a-arg", prefix,
           "--b-arg", "--children", "--b-arg", prefix, timeout=60 * SLOW)
        children = [int(f.split(".")[1]) for f in os.listdir(self.dir.name) if f.startswith("child.")]
        self.assertEqual(len(children), 4)
        for pid in children:
            with self.assertRaises(ProcessLookupError, msg=f"child {pid} still runs"):
                os.kill(pid, 0)

    def test_a_worker_that_dies_keeps_the_pairs_taken(self):
        # B dies at its 7th sample: 6 whole pairs of the one row, reported as partial, status 1.
        run = ab(self.fake, self.fake, "--pairs", "20", "--format", "json", "--b-arg", "--die-after", "--b-arg", "7",
                 check=False)
        self.assertEqual(run.returncode, 1)
        why = f"B ({self.fake}) died (killed by signal 9, Killed) after 6 whole rounds of pairs"
        self.assertEqual(run.stderr, f"rotbench-cli ab: {why}\n")
        report = json.loads(run.stdout)
        self.assertTrue(report["partial"])
        self.assertEqual(report["stopped_by"], why)
        self.assertEqual(report["rows"][0]["pairs"], 6)

    def test_interrupt_ends_both_workers(self):
        """Any stop signal: both workers ended, the pairs taken reported, marked partial."""
        for sig, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            with self.subTest(signal=sig.name), tempfile.TemporaryDirectory() as d:
                pids = os.path.join(d, "pid")
                proc = subprocess.Popen([CLI, "ab", self.fake, self.fake, "--pairs", "10000", "--a-arg", "--pid-file",
                                         "--a-arg", pids, "--b-arg", "--pid-file", "--b-arg", pids, "--a-arg", "--pause",
                                         "--a-arg", "0.01", "--format", "json"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 60
                while len([f for f in os.listdir(d) if f.startswith("pid.")]) < 2 and time.monotonic() < deadline:
                    time.sleep(0.05)
                time.sleep(1)
                proc.send_signal(sig)
                out, err = proc.communicate(timeout=30 * SLOW)
                self.assertEqual(proc.returncode, status, err)
                report = json.loads(out)
                self.assertTrue(report["partial"])
                self.assertTrue(report["stopped_by"].startswith(f"interrupted by {sig.name} after "), report["stopped_by"])
                self.assertGreater(report["rows"][0]["pairs"], 0)
                workers = [int(f.split(".")[1]) for f in os.listdir(d) if f.startswith("pid.")]
                self.assertEqual(len(workers), 2)
                for pid in workers:
                    with self.assertRaises(ProcessLookupError, msg=f"worker {pid} still runs"):
                        os.kill(pid, 0)

    def test_worker_protocol(self):
        requests = "hello\nbuild\nrows\nleft\nsample 1 360\nprepare 1\nsample 1 360\nprepare 9\nfly\nquit\n"
        run = subprocess.run([CLI, "bench", "--worker", "--no-peers", "--algo", "1", "--engine", "plain",
                              "--warmup", "0"], input=requests, capture_output=True, text=True, timeout=120 * SLOW)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertRegex(lines.pop(0), r"^rotbench-worker 4 \S+$")
        self.assertRegex(lines.pop(0), r"^build\t\w[^\t]*\t\w+\t[^\t]*-ffp-contract=off")
        self.assertEqual(lines[0:5], ["rows 3", "row\t0\tceiling\t-1\t1\t-\tmemcpy 4 MiB",
                                      "row\t1\tlimit\t-1\t1\t-\t" + LIMIT_ROW,
                                      "row\t2\talgorithm\t1\t1\tplain\tsimple", "left 0"])
        self.assertEqual(lines[5], "error row 1 is not prepared")
        self.assertRegex(lines[6], r"^prepared 1 [0-9.e-]+$")
        self.assertRegex(lines[7], r"^sample 1 [0-9.e+]+ [0-9.]+ [0-9.]+$")
        self.assertEqual(lines[8:], ["error unknown request 'prepare 9'", "error unknown request 'fly'"])

    def test_this_build_against_itself(self):
        out = os.path.join(self.dir.name, "ab.json")
        run = ab(CLI, CLI, "--algo", "1", "--engine", "tuned", "--pairs", "4", "--min-sample-time", "0",
                 "--json", out, "--b-arg", "--kernel", "--b-arg", RIGHT_KERNEL)
        with open(out) as f:
            report = json.load(f)
        self.assertEqual([(r["kind"], r["name"], r["engine"], r["pairs"]) for r in report["rows"]],
                         [("ceiling", "memcpy 4 MiB", None, 4), ("limit", LIMIT_ROW, None, 4),
                          ("algorithm", "simple", "tuned", 4)])
        self.assertEqual(report["only_in_b"], ["right, 1 thread"])
        self.assertEqual(report["a"]["version"], report["b"]["version"])
        # Each side's build, as its worker reported it: this one's twice.
        self.assertEqual(report["a"]["build"], report["b"]["build"])
        self.assertIn("-ffp-contract=off", report["a"]["build"]["flags"])
        self.assertIn("\nB build: " + report["b"]["build"]["compiler"] + ", " + report["b"]["build"]["build_type"] + ": ",
                      run.stdout)
        for r in report["rows"]:
            self.assertEqual(r["steps"] % 90, 0)
            self.assertTrue(all(v > 0 for v in r["a"] + r["b"]))
            self.assertTrue(all(0 <= v <= 1 for v in r["steal_a"] + r["steal_b"]))
        self.assertIn("placement: not pinned: the scheduler placed both workers' threads on CPUs ", run.stdout)
        self.assertIn("4 pairs: the smallest p possible is 0.125, so no row can be called changed", run.stdout)


class Rules(unittest.TestCase):
    """One rule of outputs in every command: the same command line gets the same refusal (status 2,
    one line, nothing written) from bench, count, ab, compare and render; an export to standard
    output moves the table to standard error; a compared file may be a pipe."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        d = self.dir.name
        write_png(os.path.join(d, "p.png"), 4, 4)
        shutil.copy(EXAMPLE_KERNEL, os.path.join(d, "k.so"))
        with open(os.path.join(d, "prog"), "w") as f:
            f.write(FAKE_WORKER.replace("PYTHON", sys.executable))
        os.chmod(os.path.join(d, "prog"), 0o755)
        for name in ("a.json", "b.json"):
            result_file(os.path.join(d, name), [row("algorithm", 1, "simple", "plain", 1, BASE)])

    def tearDown(self):
        self.dir.cleanup()

    def run_in_dir(self, *args):
        return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=60 * SLOW, cwd=self.dir.name)

    # Each command line with what makes it whole: the programs of ab, the files of compare.
    LEAD = {"bench": [], "count": [], "ab": ["./prog", "./prog"], "compare": ["a.json", "b.json"],
            "render": ["--angle", "30"]}
    CASES = [
        (["bench", "count", "ab"], ["--json", "r.json", "--csv", "./r.json"],
         "'r.json' is named for two outputs (also as './r.json')"),
        (["compare"], ["--output", "r.json", "--html", "./r.json"], "'r.json' is named for two outputs (also as './r.json')"),
        (["bench", "count", "ab"], ["--json", "-", "--csv", "-"], "only one output can go to standard output (-)"),
        (["compare"], ["--output", "-", "--html", "-"], "only one output can go to standard output (-)"),
        (["bench", "count"], ["--kernel", "./k.so", "--json", "k.so"], "output 'k.so' would overwrite the --kernel file './k.so'"),
        (["render"], ["--kernel", "./k.so", "--output", "k.so"], "output 'k.so' would overwrite the --kernel file './k.so'"),
        (["ab"], ["--b-arg", "--kernel", "--b-arg", "./k.so", "--json", "k.so"],
         "output 'k.so' would overwrite the --kernel file './k.so'"),
        (["bench", "count"], ["--image", "p.png", "--chart", "./p.png"], "output './p.png' would overwrite the --image file 'p.png'"),
        (["ab"], ["--image", "p.png", "--html", "./p.png"], "output './p.png' would overwrite the --image file 'p.png'"),
        (["ab"], ["--json", "prog"], "output 'prog' would overwrite the PROGRAM_A file './prog'"),
        (["compare"], ["--output", "./b.json"], "output './b.json' would overwrite the compared file 'b.json'"),
        (["bench", "count"], ["--kernel", "k.so", "--kernel", "./k.so"], "--kernel file 'k.so' is given twice (as './k.so')"),
    ]

    def test_the_same_refusal_in_every_command(self):
        d = self.dir.name
        def contents():
            out = {}
            for name in os.listdir(d):
                with open(os.path.join(d, name), "rb") as f:
                    out[name] = f.read()
            return out
        before = contents()
        for commands, args, why in self.CASES:
            for command in commands:
                with self.subTest(command=command, args=args):
                    run = self.run_in_dir(command, *self.LEAD[command], *args)
                    self.assertEqual(run.returncode, 2, run.stderr)
                    self.assertEqual(run.stdout, "")
                    self.assertEqual(run.stderr, f"rotbench-cli {command}: {why}; try 'rotbench-cli {command} --help'\n")
        self.assertEqual(contents(), before)
        # render reads its --image before it writes: an output over it stays allowed.
        run = self.run_in_dir("render", "--algo", "1", "--image", "p.png", "--angle", "30", "--output", "./p.png")
        self.assertEqual(run.returncode, 0, run.stderr)

    def test_table_to_standard_error_beside_an_export_to_standard_output(self):
        run = self.run_in_dir("ab", "./prog", "./prog", "--pairs", "2", "--json", "-")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(json.loads(run.stdout)["rows"][0]["pairs"], 2)
        self.assertTrue(run.stderr.startswith("rotbench-cli ab\n"), run.stderr)
        run = self.run_in_dir("compare", "a.json", "b.json", "--html", "-")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.stdout.startswith("<!DOCTYPE html>"), run.stdout[:80])
        self.assertTrue(run.stderr.startswith("rotbench-cli compare: base a.json, new b.json\n"), run.stderr)

    def test_compared_file_may_be_a_pipe(self):
        """bash's <(...), /dev/stdin on a pipe and a named FIFO are read as the file would be; one
        that does not end stops at the size cap."""
        d = self.dir.name
        want = self.run_in_dir("compare", "a.json", "b.json", "--format", "json")
        self.assertEqual(want.returncode, 0, want.stderr)
        rows = json.loads(want.stdout)["rows"]
        fifo = os.path.join(d, "fifo.json")
        os.mkfifo(fifo)
        for script in (f"{shlex.quote(CLI)} compare <(cat a.json) b.json --format json",
                       f"cat a.json | {shlex.quote(CLI)} compare /dev/stdin b.json --format json",
                       # The writer gives up if no reader comes, so that no shell is left waiting.
                       f"(sleep 0.5; timeout 10 sh -c 'cat a.json > fifo.json') & {shlex.quote(CLI)} compare fifo.json "
                       "b.json --format json; s=$?; wait; exit $s"):
            with self.subTest(script=script):
                run = subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=60 * SLOW, cwd=d)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(json.loads(run.stdout)["rows"], rows)
        run = subprocess.run(["bash", "-c", f"{shlex.quote(CLI)} compare <(yes) b.json"], capture_output=True,
                             text=True, timeout=60 * SLOW, cwd=d)
        self.assertEqual(run.returncode, 1)
        self.assertRegex(run.stderr, r"^rotbench-cli compare: /dev/fd/\d+: larger than 64 MiB\n$")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)
