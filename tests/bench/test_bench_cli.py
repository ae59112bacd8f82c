"""rotbench-cli bench run as a user runs it: option errors, the four formats, files, progress,
and the quick run with every algorithm and the peers built in. Never a check on speed.

Run by CTest as `python3 test_bench_cli.py GROUP`, with ROTBENCH_CLI naming the binary."""
import csv
import io
import json
import os
import pty
import re
import subprocess
import sys
import tempfile
import unittest
import struct
import zlib

CLI = os.environ["ROTBENCH_CLI"]
RSVG_CONVERT = os.environ.get("RSVG_CONVERT", "rsvg-convert")

COLUMNS = ["kind", "algo", "name", "threads", "median_steps_per_s", "min_steps_per_s",
           "max_steps_per_s", "ns_per_pixel", "vs_simple", "vs_ceiling"]
TEXT_COLUMNS = ["kind", "algo", "name", "threads", "median steps/s", "min steps/s", "max steps/s",
                "ns/pixel", "vs simple", "vs ceiling"]
RESULT_KEYS = {"kind", "algo", "name", "threads", "steps_per_s", "ns_per_pixel", "vs_simple",
               "vs_ceiling"}
ALGOS = ["DC block", "simple", "boundary", "simple(float)", "boundary(float)", "simple(int)",
         "boundary(int)", "boundary(int, pre)", "boundary(int, unroll)",
         "boundary(int, pre, unroll)", "DC block unroll"]
HALIDE = os.environ.get("ROTBENCH_EXPECT_HALIDE")
HALIDE_ROW = "Halide nearest, 8x16 tiles, vectorize 8, parallel 16-row strips"
# A short run that still names an algorithm with commas in it (CSV must quote it).
SHORT = ["--quick", "--no-peers", "--algo", "boundary(int, pre),1"]


def write_png(path, width, height):
    """An 8-bit RGB PNG with a gradient, written with the standard library alone."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes((x * 7 + y) & 255 for x in range(width) for _ in range(3))
                    for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def bench(*args, check=True):
    run = subprocess.run([CLI, "bench", *args], capture_output=True, text=True, timeout=120)
    if check and run.returncode != 0:
        raise AssertionError(f"bench {' '.join(args)} exited {run.returncode}: {run.stderr}")
    return run


class Usage(unittest.TestCase):
    """A command line to correct: status 2, one line saying why, then the usage; nothing run."""

    CASES = [
        (["--format", "xml"], "unknown format 'xml' (table, csv, json or markdown)"),
        (["--format"], "option --format needs a value"),
        (["--algo", "11"], "unknown algorithm '11'"),
        (["--algo", "1,,2"], "unknown algorithm ''"),
        (["--algo", "boundary(int, pre"], "unknown algorithm 'boundary(int, pre'"),
        (["--algo", "9,x,9"], "algorithm '9' is listed twice"),
        (["--quick=yes"], "option --quick takes no value"),
        (["--no-peers=1"], "option --no-peers takes no value"),
        (["--output"], "option --output needs a value"),
        (["--chart"], "option --chart needs a value"),
        (["--image"], "option --image needs a value"),
        (["--frobnicate"], "unknown option --frobnicate"),
        (["extra"], "unexpected argument 'extra'"),
    ]

    def test_errors(self):
        usage = bench("--help").stdout
        self.assertTrue(usage.startswith("usage: rotbench-cli bench"), usage)
        self.assertIn("Stopping rule", usage)
        for args, why in self.CASES:
            with self.subTest(args=args):
                run = bench(*args, check=False)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, "")
                first, _, rest = run.stderr.partition("\n")
                self.assertTrue(first.startswith("rotbench-cli bench: " + why), first)
                self.assertEqual(rest, usage)


def json_shape_errors(report):
    """Everything in report that strays from the documented shape, as readable lines."""
    errors = []
    if set(report) != {"machine", "build", "startup_ms", "ceiling", "results"}:
        errors.append(f"top-level keys {sorted(report)}")
    if set(report.get("ceiling", {})) != {"name", "steps_per_s"}:
        errors.append(f"ceiling keys {sorted(report.get('ceiling', {}))}")
    for key in ("machine", "build"):
        if not isinstance(report.get(key), dict):
            errors.append(f"{key} is not an object")
    rates = [report["ceiling"]["steps_per_s"]]
    for r in report.get("results", []):
        if set(r) != RESULT_KEYS:
            errors.append(f"result keys {sorted(r)}")
            continue
        rates.append(r["steps_per_s"])
        if r["kind"] == "algorithm":
            if not (isinstance(r["algo"], int) and 0 <= r["algo"] <= 10):
                errors.append(f"algorithm row with algo {r['algo']!r}")
        elif r["kind"] != "peer" or r["algo"] is not None:
            errors.append(f"row of kind {r['kind']!r} with algo {r['algo']!r}")
        if not (isinstance(r["threads"], int) and r["threads"] >= 1):
            errors.append(f"{r['name']}: threads {r['threads']!r}")
    for s in rates:
        if set(s) != {"median", "min", "max"} or not 0 < s["min"] <= s["median"] <= s["max"]:
            errors.append(f"steps_per_s {s}")
    return errors


def check_derived(test, report):
    """ns per pixel, vs simple and vs ceiling all follow from the medians (printed to 0.1, the
    derived figures to 0.001, so they agree to that rounding)."""
    def close(got, want):
        test.assertLessEqual(abs(got - want), 0.0006 + 0.002 * abs(want), f"{got} against {want}")

    ceiling = report["ceiling"]["steps_per_s"]["median"]
    simple = [r for r in report["results"] if r["algo"] == 1]
    for r in report["results"]:
        with test.subTest(row=r["name"], threads=r["threads"]):
            median = r["steps_per_s"]["median"]
            close(r["ns_per_pixel"], 1e9 / (median * 1048576))
            close(r["vs_ceiling"], median / ceiling)
            if simple:
                close(r["vs_simple"], median / simple[0]["steps_per_s"]["median"])
            else:
                test.assertIsNone(r["vs_simple"])


def markdown_rows(text):
    lines = [l for l in text.splitlines() if l.startswith("|")]
    cells = [[c.strip() for c in re.split(r"(?<!\\)\|", l)[1:-1]] for l in lines]
    return cells[0], cells[1], cells[2:]


class Formats(unittest.TestCase):
    """Each format carries the same rows and columns; the rows come in the order asked for."""

    @classmethod
    def setUpClass(cls):
        cls.runs = {f: bench(*SHORT, "--format", f) for f in ("table", "csv", "json", "markdown")}

    def test_quiet_stderr_when_not_a_terminal(self):
        for f, run in self.runs.items():
            self.assertEqual(run.stderr, "", f)

    def test_json_shape(self):
        report = json.loads(self.runs["json"].stdout)
        self.assertEqual(json_shape_errors(report), [])
        self.assertEqual([(r["kind"], r["algo"], r["name"]) for r in report["results"]],
                         [("algorithm", 7, "boundary(int, pre)"), ("algorithm", 1, "simple")])
        self.assertEqual(report["results"][1]["vs_simple"], 1.0)
        check_derived(self, report)

    def test_vs_simple_is_null_without_simple(self):
        report = json.loads(bench("--quick", "--no-peers", "--algo", "9", "--format", "json").stdout)
        self.assertEqual(json_shape_errors(report), [])
        self.assertIsNone(report["results"][0]["vs_simple"])
        check_derived(self, report)

    def test_csv_columns(self):
        rows = list(csv.reader(io.StringIO(self.runs["csv"].stdout)))
        self.assertEqual(rows[0], COLUMNS)
        self.assertEqual([r[:4] for r in rows[1:]],
                         [["ceiling", "", "memcpy 4 MiB", "1"], ["algorithm", "7", "boundary(int, pre)", "1"],
                          ["algorithm", "1", "simple", "1"]])
        for r in rows[1:]:
            self.assertEqual(len(r), len(COLUMNS), r)
            float(r[4]), float(r[7]), float(r[9])

    def test_markdown_columns(self):
        header, rule, rows = markdown_rows(self.runs["markdown"].stdout)
        self.assertEqual(header, TEXT_COLUMNS)
        self.assertEqual(rule, ["---", "---:", "---", "---:", "---:", "---:", "---:", "---:", "---:", "---:"])
        self.assertEqual([r[:3] for r in rows],
                         [["ceiling", "-", "memcpy 4 MiB"], ["algorithm", "7", "boundary(int, pre)"],
                          ["algorithm", "1", "simple"]])
        for r in rows:
            self.assertEqual(len(r), len(TEXT_COLUMNS), r)

    def test_table_heading_and_aligned_rows(self):
        lines = self.runs["table"].stdout.splitlines()
        for key in ("machine", "build", "peers", "source", "start-up", "sampling"):
            self.assertTrue(any(l.startswith(key + " ") for l in lines), key)
        header = next(i for i, l in enumerate(lines) if l.startswith("kind "))
        rows = lines[header + 1:header + 4]
        self.assertEqual([r.split()[0] for r in rows], ["ceiling", "algorithm", "algorithm"])
        self.assertIn("boundary(int, pre)", rows[1])
        # Right-aligned numbers: every row ends where the header does.
        for r in rows:
            self.assertEqual(len(r), len(lines[header]), r)
        self.assertIn("peers: left out (--no-peers)", lines)


class Files(unittest.TestCase):
    """--output and --chart write whole files under their names, and say when they cannot;
    --image names the source."""

    def test_output_and_chart(self):
        with tempfile.TemporaryDirectory() as d:
            out, chart = os.path.join(d, "report.json"), os.path.join(d, "chart.svg")
            run = bench(*SHORT, "--format", "json", "--output", out, "--chart", chart)
            self.assertEqual(run.stdout, "")
            self.assertEqual(sorted(os.listdir(d)), ["chart.svg", "report.json"])
            with open(out) as f:
                self.assertEqual(json_shape_errors(json.load(f)), [])
            png = os.path.join(d, "chart.png")
            subprocess.run([RSVG_CONVERT, "-o", png, chart], check=True)
            with open(png, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_unwritable_output(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-dir-rotbench", "report.csv")
        run = bench(*SHORT, "--format", "csv", "--output", missing, check=False)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, "")
        self.assertTrue(run.stderr.startswith(f"rotbench-cli bench: cannot write {missing}: "), run.stderr)


    def test_image_is_the_source(self):
        with tempfile.TemporaryDirectory() as d:
            picture = os.path.join(d, "picture.png")
            write_png(picture, 300, 200)
            lines = bench(*SHORT, "--image", picture).stdout.splitlines()
            self.assertIn("source    " + picture, lines)

    def test_unusable_image(self):
        with tempfile.TemporaryDirectory() as d:
            text = os.path.join(d, "not.png")
            with open(text, "w") as f:
                f.write("plain text\n")
            run = bench(*SHORT, "--image", text, check=False)
            self.assertEqual(run.returncode, 1)
            self.assertEqual(run.stdout, "")
            self.assertEqual(run.stderr, f"rotbench-cli bench: {text}: not a PNG file\n")


class Progress(unittest.TestCase):
    """On a terminal, stderr shows which row runs and how far the run is; the report is unchanged."""

    def test_progress_on_a_terminal(self):
        master, slave = pty.openpty()
        proc = subprocess.Popen([CLI, "bench", *SHORT, "--format", "csv"], stdout=subprocess.PIPE,
                                stderr=slave)
        os.close(slave)
        seen = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:   # the terminal closes with the process
                break
            if not chunk:
                break
            seen += chunk
        out, _ = proc.communicate(timeout=120)
        os.close(master)
        self.assertEqual(proc.returncode, 0)
        text = seen.decode()
        for part in ("round 1 of 2, row 1 of 3: copy ceiling", "round 2 of 2, row 3 of 3: 1  simple"):
            self.assertIn(part, text)
        self.assertTrue(text.endswith("\r\x1b[K"), "the last progress line is not cleared")
        self.assertEqual(next(csv.reader(io.StringIO(out.decode()))), COLUMNS)


class Quick(unittest.TestCase):
    """The smoke run CI makes: all eleven algorithms and every peer built in, each peer checked."""

    def test_quick_run(self):
        run = bench("--quick", "--format", "json")
        self.assertEqual(run.stderr, "")
        report = json.loads(run.stdout)
        self.assertEqual(json_shape_errors(report), [])
        check_derived(self, report)
        results = report["results"]
        self.assertEqual([r["name"] for r in results if r["kind"] == "algorithm"], ALGOS)
        self.assertEqual([r["algo"] for r in results if r["kind"] == "algorithm"], list(range(11)))
        peers = [(r["name"], r["threads"]) for r in results if r["kind"] == "peer"]
        # One thread and every CPU the process may use, once each on a one-CPU machine.
        counts = sorted({1, report["machine"]["cores"]})
        want = []
        opencv, pixman = os.environ.get("ROTBENCH_EXPECT_OPENCV"), os.environ.get("ROTBENCH_EXPECT_PIXMAN")
        if opencv:
            want += [("OpenCV warpAffine, nearest", n) for n in counts]
        if HALIDE:
            want += [(HALIDE_ROW, n) for n in counts]
        if pixman:
            want.append(("pixman composite SRC, nearest", 1))
        self.assertEqual(peers, want)
        self.assertEqual(report["build"]["opencv"], opencv or None)
        self.assertEqual(report["build"]["pixman"], pixman or None)

    def test_halide_compile_reported_apart(self):
        """Halide's one JIT compile happens before any timing and has a note of its own."""
        if not HALIDE:
            self.skipTest("Halide not built in")
        text = bench("--quick", "--algo", "1").stdout
        self.assertRegex(text, r"\nprepare: Halide " + re.escape(HALIDE) +
                         r": pipeline JIT-compiled for [^ ]+ in [1-9][0-9]* ms, once, before any timing\n")
        self.assertEqual(text.count("prepare: "), 1, text)
        self.assertRegex(text, r"\ncheck: " + re.escape(HALIDE_ROW) + r", 1 thread: ")

    def test_halide_that_cannot_compile_is_left_out(self):
        """A JIT target Halide cannot compile for costs its rows, said in one line: no crash."""
        if not HALIDE:
            self.skipTest("Halide not built in")
        run = subprocess.run([CLI, "bench", "--quick", "--algo", "1", "--format", "json"], capture_output=True,
                             text=True, timeout=120, env={**os.environ, "HL_JIT_TARGET": "no-such-target"})
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "rotbench-cli bench: Halide left out: Error: Did not understand Halide "
                                     "target no-such-target\n")
        names = [r["name"] for r in json.loads(run.stdout)["results"]]
        self.assertNotIn(HALIDE_ROW, names)
        self.assertIn("simple", names)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)
