"""rotbench-cli count, bench --counts and compare on counts, run as a user runs them, under the real
valgrind: known answers from a kernel whose loop fixes its cost, agreement with callgrind run by
hand over the same steps, identical counts from two runs, the outputs, and bad input.

Run by CTest as `python3 test_count_cli.py GROUP`, with ROTBENCH_CLI naming the binary,
COUNT_KERNELS the directory of the count kernels and TEST_KERNELS that of the faulty ones."""
import csv
import io
import json
import os
import pty
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

CLI = os.environ["ROTBENCH_CLI"]
COPY_KERNEL = os.path.join(os.environ["COUNT_KERNELS"], "count_kernel_copy.so")
AVX512_KERNEL = os.path.join(os.environ["COUNT_KERNELS"], "count_kernel_avx512.so")
WRONG_KERNEL = os.path.join(os.environ["TEST_KERNELS"], "kernel_wrong_output.so")
# Right only at 30, 135 and 250 degrees, where a check of three angles would look.
FEW_ANGLES_KERNEL = os.path.join(os.environ["TEST_KERNELS"], "kernel_right_at_check_angles.so")
PIXELS = 1024 * 1024
# A cache model fixed by the test, so that the expected misses hold on any machine: a first level
# and a last level far smaller than the 4 MiB the copy streams through each of them.
SMALL_CACHES = "32K:8:64,1M:16:64"
SHOWN = ["instructions", "data_reads", "data_writes", "d1_read_misses", "d1_write_misses",
         "ll_read_misses", "ll_write_misses", "conditional_branches", "mispredictions"]


def run_cli(command, *args, check=True, env=None, timeout=280):
    run = subprocess.run([CLI, command, *args], capture_output=True, text=True, timeout=timeout, env=env)
    if check and run.returncode != 0:
        raise AssertionError(f"{command} {' '.join(args)} exited {run.returncode}: {run.stderr}")
    return run


def count(*args, **kw):
    return run_cli("count", *args, **kw)


def load(path):
    with open(path) as f:
        return json.load(f)


def rows_by_label(doc):
    out = {}
    for r in doc["results"]:
        out[(r["algo"] if r["algo"] is not None else r["name"], r["engine"])] = r
    return out


def by_hand(args, functions, caches):
    """Callgrind run by hand on render over the same steps, collecting inside the first function
    only, less what the others (called within it) do: its totals as a dict of the count names."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "hand.out")
        d1, ll = [c.split(":") for c in caches.split(",")]
        size = lambda s: int(s[:-1]) * {"K": 1024, "M": 1 << 20}[s[-1]]
        subprocess.run(["valgrind", "--tool=callgrind", "--cache-sim=yes", "--branch-sim=yes",
                        *[f"--toggle-collect={f}" for f in functions], f"--callgrind-out-file={out}",
                        f"--D1={size(d1[0])},{d1[1]},{d1[2]}", f"--LL={size(ll[0])},{ll[1]},{ll[2]}",
                        CLI, "render", *args, "--output", os.path.join(tmp, "out-%d.raw")],
                       check=True, capture_output=True, timeout=280)
        events = totals = None
        with open(out) as f:
            for line in f:
                if line.startswith("events:"):
                    events = line.split()[1:]
                elif line.startswith("totals:"):
                    totals = [int(v) for v in line.split()[1:]]
        names = dict(zip(["Ir", "Dr", "Dw", "D1mr", "D1mw", "DLmr", "DLmw", "Bc", "Bcm"], SHOWN))
        return {names[e]: v for e, v in zip(events, totals) if e in names}


class Known(unittest.TestCase):
    """Counts whose answer follows from the code: the copy kernel's six-instruction loop, its one
    read and one write a pixel, a miss every 16 pixels (64-byte lines) of each stream in a cache
    smaller than the stream; and agreement within 1% with callgrind run by hand."""

    def test_copy_loop(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "c.json")
            count("--no-peers", "--kernel", COPY_KERNEL, "--algo", "0", "--engine", "plain", "--angles", "0",
                  "--cache", SMALL_CACHES, "--json", out)
            doc = load(out)
        row = rows_by_label(doc)[("copy at 0 degrees", None)]
        self.assertEqual((row["steps"], row["pixels"]), (1, PIXELS))
        p = row["per_pixel"]
        # Only the steps are counted: start-up or the checks would add millions per step.
        self.assertGreaterEqual(p["instructions"], 6.0)
        self.assertLess(p["instructions"], 6.001)
        for name, want, within in [("data_reads", 1, 0.001), ("data_writes", 1, 0.001),
                                   ("conditional_branches", 1, 0.001), ("mispredictions", 0, 0.0001),
                                   ("d1_read_misses", 1 / 16, 0.001), ("d1_write_misses", 1 / 16, 0.001),
                                   ("ll_read_misses", 1 / 16, 0.001), ("ll_write_misses", 1 / 16, 0.001)]:
            with self.subTest(count=name):
                self.assertLess(abs(p[name] - want), within, f"{name} {p[name]} per pixel, want {want}")
        self.assertEqual(doc["cache"]["d1"], {"size": 32768, "ways": 8, "line": 64, "simulated_ways": 8})
        self.assertEqual(doc["cache"]["ll"]["size"], 1 << 20)
        self.assertEqual(doc["cache"]["from"], "--cache")

    def test_agrees_with_callgrind_by_hand(self):
        angles = "0,45,90"
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "c.json")
            count("--no-peers", "--algo", "9,1", "--engine", "both", "--kernel", COPY_KERNEL, "--angles", angles,
                  "--cache", SMALL_CACHES, "--json", out)
            rows = rows_by_label(load(out))
        # The tuned engine's first step makes the padded transpose its kernels read, once, where
        # render runs it; count makes it in its uncounted first pass: a second toggle leaves it out.
        cases = [((9, "plain"), ["--algo", "9"], ["rotate9(int)"]),
                 ((1, "plain"), ["--algo", "1"], ["rotate1(double)"]),
                 ((9, "tuned"), ["--algo", "9", "--engine", "tuned"], ["runTuned(int, int)", "buildPaddedTranspose()"]),
                 (("copy at 0 degrees", None), ["--kernel", COPY_KERNEL], ["rotbench_kernel_step"])]
        for key, args, functions in cases:
            hand = by_hand([*args, "--angle", angles], functions, SMALL_CACHES)
            totals = rows[key]["totals"]
            # Instructions, accesses and branches do not depend on the cache's state.
            for name in ["instructions", "data_reads", "data_writes", "conditional_branches"]:
                with self.subTest(row=key, count=name):
                    self.assertLess(abs(totals[name] - hand[name]), 0.01 * hand[name],
                                    f"count {totals[name]}, by hand {hand[name]}")


class Determinism(unittest.TestCase):
    """Two runs of one build give the same counts to the last digit, and compare says so."""

    def test_two_runs_agree(self):
        with tempfile.TemporaryDirectory() as tmp:
            a, b = os.path.join(tmp, "a.json"), os.path.join(tmp, "b.json")
            args = ["--no-peers", "--algo", "0,7", "--engine", "both", "--angles", "0,90"]
            private = os.path.join(tmp, "tmp")
            os.mkdir(private)
            count(*args, "--json", a, env={**os.environ, "TMPDIR": private})
            self.assertEqual(os.listdir(private), [])   # the rows' files went with their directory
            count(*args, "--json", b, env={**os.environ, "SOME_VARIABLE": "x" * 3000})
            first, second = load(a), load(b)
            self.assertEqual(len(first["results"]), 4)
            for r, s in zip(first["results"], second["results"]):
                with self.subTest(row=r["name"], engine=r["engine"]):
                    self.assertEqual(r["totals"], s["totals"])
                    self.assertGreater(r["totals"]["instructions"], PIXELS * 2)
            same = run_cli("compare", a, b)
            self.assertIn("summary: 4 rows in both: 0 with changed counts, 4 identical; 0 only in base, "
                          "0 only in new", same.stdout)


class Outputs(unittest.TestCase):
    """One run, every output: the table's heading and rows, CSV and markdown with the same
    figures, JSON rows of kind counts whose totals are the sums of the per-angle CSV, the chart,
    and progress only on a terminal."""

    def test_every_output(self):
        with tempfile.TemporaryDirectory() as tmp:
            paths = {k: os.path.join(tmp, k) for k in ["r.json", "r.csv", "r.md", "c.svg", "a.csv", "p.html"]}
            run = count("--no-peers", "--algo", "simple,boundary(int, pre)", "--angles", "0,90",
                        "--json", paths["r.json"], "--csv", paths["r.csv"], "--markdown", paths["r.md"],
                        "--chart", paths["c.svg"], "--per-angle", paths["a.csv"], "--html", paths["p.html"])
            self.assertEqual(run.stderr, "")   # not a terminal: no progress
            doc = load(paths["r.json"])
            with open(paths["r.csv"]) as f:
                table_csv = list(csv.DictReader(f))
            with open(paths["a.csv"]) as f:
                per_angle = list(csv.DictReader(f))
            with open(paths["r.md"]) as f:
                markdown = f.read()
            svg = ET.parse(paths["c.svg"]).getroot()
            with open(paths["p.html"], encoding="utf-8") as f:
                page = f.read()

        text = run.stdout
        self.assertIn("valgrind runs no AVX-512 code", text)
        self.assertIn("not from the processor's counters", text)
        self.assertRegex(text, r"cache +D1 \d+ [KM]iB, \d+-way, \d+ B lines; LL \d+ [KM]iB")
        self.assertRegex(text, r"counted process reports it: (AVX2|none|AVX-512)")
        self.assertEqual(doc["kind"], "counts")
        self.assertEqual((doc["angles"], doc["steps"], doc["pixels_per_step"]), ([0, 90], 2, PIXELS))
        self.assertEqual(doc["cache"]["from"] in ("sysfs", "sysconf"), True)
        self.assertEqual([(r["algo"], r["engine"]) for r in doc["results"]],
                         [(1, "plain"), (1, "tuned"), (7, "plain"), (7, "tuned")])
        for r in doc["results"]:
            self.assertEqual((r["kind"], r["subject"], r["threads"], r["steps"], r["pixels"]),
                             ("counts", "algorithm", 1, 2, 2 * PIXELS))
            self.assertEqual(r["vectors"] is None, r["engine"] == "plain")
            steps = [a for a in per_angle if a["algo"] == str(r["algo"]) and a["engine"] == r["engine"]]
            self.assertEqual([a["angle"] for a in steps], ["0", "90"])
            line = [c for c in table_csv if c["algo"] == str(r["algo"]) and c["engine"] == r["engine"]][0]
            for name in SHOWN:
                with self.subTest(row=r["name"], engine=r["engine"], count=name):
                    self.assertEqual(sum(int(a[name]) for a in steps), r["totals"][name])
                    self.assertEqual(int(line[name]), r["totals"][name])
                    self.assertAlmostEqual(r["per_pixel"][name], r["totals"][name] / r["pixels"], places=5)
            # The table's instructions per pixel, to its four decimals.
            label = re.compile(rf"^ +{r['algo']}  {re.escape(r['name'])} +{r['engine']} .*$", re.M)
            self.assertIn(f"{r['per_pixel']['instructions']:.4f}", label.search(text).group(0))
            self.assertIn(f"{r['per_pixel']['instructions']:.4f}", markdown)
        # The quarter turn reads the transposed source: other figures than at 0 degrees, each exact.
        simple = [a for a in per_angle if a["algo"] == "1" and a["engine"] == "plain"]
        self.assertNotEqual(simple[0]["instructions"], simple[1]["instructions"])

        # The page: the heading's facts, one table line per row with the table's figures, the chart.
        self.assertIn("<dt>cache</dt>", page)
        self.assertEqual(page.count("<tr>"), 1 + len(doc["results"]))
        self.assertEqual(page.count("<svg "), 1)
        for r in doc["results"]:
            figure = "%.4f" % r["per_pixel"]["instructions"]
            self.assertIn('">' + figure + "</td>", page)

        ns = {"s": "http://www.w3.org/2000/svg"}
        labels = [t.text for t in svg.iter("{http://www.w3.org/2000/svg}text")]
        for want in ["1 simple", "1 simple, tuned", "7 boundary(int, pre)", "instructions per pixel"]:
            self.assertIn(want, labels)
        self.assertEqual(len(svg.findall(".//s:circle", ns)), 4 + 2)   # four marks, two in the legend
        # The x axis is where the rows differ: the last level's misses, or the first level's when
        # no row misses the last level (the marks would all stand at 0).
        ll = [r["per_pixel"]["ll_read_misses"] + r["per_pixel"]["ll_write_misses"] for r in doc["results"]]
        d1 = [r["per_pixel"]["d1_read_misses"] + r["per_pixel"]["d1_write_misses"] for r in doc["results"]]
        shown = ll if any(ll) else d1
        self.assertIn(("last-level" if any(ll) else "first-level (D1)") + " data misses per pixel (simulated)", labels)
        marks = sorted(float(c.get("cx")) for c in svg.findall(".//s:circle", ns) if float(c.get("cy")) > 100)
        # Apart by more than the placement's tolerance below, or that check would say nothing (the
        # rows here differ by a tenth of their misses, so on an axis from 0 by tens of pixels).
        self.assertGreater(marks[-1] - marks[0], 20, "the marks share one place")
        # On a linear axis: each mark where the line through the outermost two puts its count.
        values = sorted(shown)
        for x, v in zip(marks, values):
            expected = marks[0] + (v - values[0]) / (values[-1] - values[0]) * (marks[-1] - marks[0])
            self.assertAlmostEqual(x, expected, delta=2)

    def test_progress_on_a_terminal(self):
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(CLI, [CLI, "count", "--no-peers", "--algo", "1", "--engine", "plain", "--angles", "0",
                           "--output", os.devnull])
        seen = b""
        while True:
            ready, _, _ = select.select([fd], [], [], 120)
            if not ready:
                break
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, seen)
        self.assertIn(b"counting under callgrind: 0 of 1 rows done, 1 running", seen)


class Errors(unittest.TestCase):
    """What the user must fix: one line, status 1 (2 for the command line), nothing written."""

    def test_bad_input(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out.json")
            no_valgrind = {**os.environ, "PATH": tmp}
            kernel = os.path.join(tmp, "k.so")   # a copy: a program that wrote over it would spoil no build
            shutil.copy(COPY_KERNEL, kernel)
            cases = [
                (["--json", out], no_valgrind, 1, "rotbench-cli count: valgrind not found on PATH"),
                (["--json", os.path.join(tmp, "missing", "x.json")], None, 1,
                 "rotbench-cli count: cannot write " + os.path.join(tmp, "missing", "x.json")),
                (["--kernel", WRONG_KERNEL, "--json", out], None, 1,
                 "rotbench-cli count: kernel wrong_output (" + WRONG_KERNEL + ") fails its check against simple"),
                # Checked as bench checks it: at every angle it would be counted at, here 0 degrees.
                (["--kernel", FEW_ANGLES_KERNEL, "--json", out], None, 1,
                 "rotbench-cli count: kernel right_at_check_angles (" + FEW_ANGLES_KERNEL + ") fails its check "
                 "against simple (0.00% of pixels equal to simple's, 0.00% equal or a one-pixel neighbour; 0.00% at "
                 "0 degrees); nothing counted"),
                (["--kernel", kernel, "--json", kernel], None, 2,
                 "rotbench-cli count: output '" + kernel + "' would overwrite the --kernel file"),
                (["--image", os.path.join(tmp, "none.png"), "--json", out], None, 1,
                 "rotbench-cli count: " + os.path.join(tmp, "none.png") + ": cannot open"),
                (["--cache", "32K"], None, 2, "rotbench-cli count: --cache takes L1,LL"),
                (["--cache", "1000,1M"], None, 2, "rotbench-cli count: --cache: the first-level cache '1000' "
                                                  "cannot be simulated"),
                (["--cache", "32K,-8M"], None, 2, "rotbench-cli count: --cache: the last-level cache '-8M' is not "
                                                  "SIZE[:WAYS[:LINE]] with whole numbers"),
                (["--cache", "32K:8:,8M"], None, 2, "rotbench-cli count: --cache: the first-level cache '32K:8:' is not "
                                                    "SIZE[:WAYS[:LINE]] with whole numbers"),
                (["--cache", "32K,9223372036854775807K"], None, 2, "rotbench-cli count: --cache: the last-level cache "
                                                                   "'9223372036854775807K' is not SIZE[:WAYS[:LINE]]"),
                (["--cache", "32K,12M:16:64", "--angles", "400"], None, 2,
                 "rotbench-cli count: angle '400' is not a whole degree"),
                (["--engine", "al"], None, 2, "rotbench-cli count: unknown engine 'al'"),
            ]
            for args, env, status, line in cases:
                with self.subTest(args=args):
                    run = count("--no-peers", "--algo", "1", "--angles", "0", *args, check=False, env=env)
                    self.assertEqual(run.returncode, status, run.stderr)
                    self.assertEqual(run.stdout, "")
                    self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                    self.assertTrue(run.stderr.startswith(line), run.stderr)
                    self.assertFalse(os.path.exists(out))

    def test_refused_before_counting(self):
        """Refused at once in one line, before valgrind runs: repeated angles, a vector path valgrind
        cannot run, a temporary folder the rows' files do not fit in (the file-size limit stands for
        a full disk here), and the hidden worker mode given what count never gives it."""
        no_files = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))
        cases = [
            (["count", "--angles", "0-359," * 100 + "5"], None, None, 2,
             "rotbench-cli count: --angles lists 0 twice: each step is counted once"),
            (["count", "--algo", "1"], {**os.environ, "ROTBENCH_VECTORS": "avx512"}, None, 2,
             "rotbench-cli count: ROTBENCH_VECTORS=avx512: valgrind runs no AVX-512 code, so that path cannot be counted"),
            (["count", "--no-peers", "--algo", "1", "--engine", "plain", "--angles", "0"], None, no_files, 1,
             "rotbench-cli count: cannot write the rows' files in the temporary directory "),
            (["count", "--worker", "plain", "1", "400", "5"], None, None, 2,
             "rotbench-cli count: angle '400' is not a whole degree from 0 to 359"),
            (["count", "--worker", "plain", "99", "0", "5"], None, None, 2,
             "rotbench-cli count: the worker mode takes plain or tuned and an algorithm from 0 to 10"),
        ]
        for args, env, limit, status, line in cases:
            with self.subTest(args=args[:4]):
                run = subprocess.run([CLI, *args], capture_output=True, text=True, env=env, preexec_fn=limit, timeout=60)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertTrue(run.stderr.startswith(line), run.stderr)

    def test_interrupted(self):
        """A stop signal while the rows run (count's, or bench's before it times): they are stopped
        and reaped, the temporary files go, and the status names the signal. count writes the rows
        that ended, marked partial, to every output (nothing when none had); bench writes nothing."""
        count_rows = ["count", "--no-peers", "--algo", "1,9", "--engine", "plain", "--angles", "0,90"]
        bench_counts = ["bench", "--quick", "--no-peers", "--algo", "1", "--engine", "plain", "--counts"]
        one_cpu = lambda: os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
        for command, sig, after_first, status, line in (
                # On one CPU the rows run one after the other: row 0 (simple) ends before row 1 starts.
                (count_rows, signal.SIGINT, True, 130,
                 "rotbench-cli count: interrupted by SIGINT: the outputs hold the row counted, marked partial\n"),
                (count_rows, signal.SIGHUP, False, 129,
                 "rotbench-cli count: interrupted by SIGHUP before a row was counted; nothing written\n"),
                (bench_counts, signal.SIGINT, False, 130, "rotbench-cli bench: counting interrupted by SIGINT\n")):
            with self.subTest(command=command[0], signal=sig.name), tempfile.TemporaryDirectory() as tmp:
                out, csv_out, private = os.path.join(tmp, "out.json"), os.path.join(tmp, "out.csv"), os.path.join(tmp, "tmp")
                os.mkdir(private)
                run = subprocess.Popen([CLI, *command, "--json", out, "--csv", csv_out],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                       env={**os.environ, "TMPDIR": private}, preexec_fn=one_cpu)
                deadline = time.monotonic() + 120
                # The run has begun: its folder of row files; with after_first, row 1 has started.
                started = lambda: [f for d in os.listdir(private) for f in os.listdir(os.path.join(private, d))]
                while time.monotonic() < deadline and not (
                        "row-1.txt" in started() if after_first else os.listdir(private)):
                    time.sleep(0.05)
                time.sleep(0.5 if after_first else 1)
                rows = []
                for t in os.listdir(f"/proc/{run.pid}/task"):
                    with open(f"/proc/{run.pid}/task/{t}/children") as f:
                        rows += [int(p) for p in f.read().split()]
                self.assertTrue(rows, "valgrind rows running")
                run.send_signal(sig)
                stdout, stderr = run.communicate(timeout=60)
                self.assertEqual(run.returncode, status, stderr)
                self.assertEqual(stderr, line)
                self.assertEqual(os.listdir(private), [])
                for pid in rows:
                    with self.assertRaises(ProcessLookupError, msg=f"row {pid} still runs"):
                        os.kill(pid, 0)
                if not after_first:
                    self.assertEqual(stdout, "")
                    self.assertFalse(os.path.exists(out))
                    self.assertFalse(os.path.exists(csv_out))
                    continue
                self.assertIn("\npartial  interrupted by SIGINT: 1 of 2 rows counted, each to its last step\n", stdout)
                self.assertIn("\nnot counted (interrupted): 9  boundary(int, pre, unroll), plain\n", stdout)
                doc = load(out)
                self.assertEqual((doc["partial"], doc["interrupted_by"]), (True, "SIGINT"))
                self.assertEqual([(r["algo"], r["steps"]) for r in doc["results"]], [(1, 2)])
                self.assertEqual(doc["not_counted"], ["9  boundary(int, pre, unroll), plain"])
                with open(csv_out) as f:
                    self.assertEqual([r["algo"] for r in csv.DictReader(f)], ["1"])

    def test_export_to_standard_output_moves_the_table(self):
        """Standard output carries one stream: with --json - the table goes to standard error."""
        run = count("--no-peers", "--algo", "1", "--engine", "plain", "--angles", "0", "--json", "-")
        self.assertEqual([r["name"] for r in json.loads(run.stdout)["results"]], ["simple"])
        self.assertTrue(run.stderr.startswith("rotbench-cli count: exact counts per output pixel"), run.stderr)

    def test_cache_model_the_simulator_needs(self):
        """A 12 MiB, 16-way cache has 12288 sets; it is simulated 24-way, and the heading says so."""
        run = count("--no-peers", "--algo", "1", "--engine", "plain", "--angles", "0", "--cache", "48K:12:64,12M:16:64")
        self.assertIn("D1 48 KiB, 12-way, 64 B lines; LL 12 MiB, 16-way, 64 B lines (simulated 24-way", run.stdout)

    def test_row_valgrind_cannot_run(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out.json")
            run = count("--no-peers", "--algo", "1", "--engine", "plain", "--kernel", AVX512_KERNEL, "--kernel", COPY_KERNEL,
                        "--angles", "0", "--json", out, check=False)
            self.assertEqual(run.returncode, 1)
            lines = run.stderr.splitlines()
            self.assertEqual(len(lines), 1, run.stderr)
            self.assertRegex(lines[0], r"^rotbench-cli count: kernel AVX-512 at 0 degrees \(.*\): valgrind cannot "
                                       r"run it: unhandled instruction bytes: 0x62 .*; left out$")
            names = [r["name"] for r in load(out)["results"]]
            self.assertEqual(names, ["simple", "copy at 0 degrees"])
            self.assertEqual(len(load(out)["left_out"]), 1)
            self.assertIn("left out: kernel AVX-512 at 0 degrees", run.stdout)

    def test_kernel_timeout_scaled_for_valgrind(self):
        """--kernel-timeout holds for the kernel's checks on the processor and, 50 times as long,
        for its calls under valgrind, where a step runs that much slower; the heading says so. The
        timeout leaves a busy machine room for the checks' steps on the processor (a few ms each)."""
        path = os.path.join(os.environ["TEST_KERNELS"], "kernel_hangs_under_valgrind.so")
        run = count("--no-peers", "--algo", "1", "--engine", "plain", "--kernel", path, "--kernel-timeout", "0.2",
                    "--angles", "0", check=False)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertEqual(run.stderr.splitlines(),
                         [f"rotbench-cli count: kernel hangs_under_valgrind ({path}): its run under valgrind failed "
                          f"(exit status 1): rotbench-cli: kernel hangs_under_valgrind ({path}) did not return within "
                          "10 s (--kernel-timeout); stopped; left out"])
        self.assertIn("kernels  a kernel's call may take 0.2 s (--kernel-timeout), 10 s under valgrind (about 50 "
                      "times slower)\n", run.stdout)
        slow = os.path.join(os.environ["TEST_KERNELS"], "kernel_slow_first_call.so")
        run = count("--no-peers", "--algo", "1", "--engine", "plain", "--kernel", slow, "--kernel-timeout", "0.5",
                    "--angles", "0", check=False)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn(f"kernel slow_first_call ({slow}) did not return within 0.5 s (--kernel-timeout); stopped\n",
                      run.stderr)
        self.assertEqual(run.stdout, "")


def counts_file(path, rows, angles=(0, 90)):
    """A counts result in the shape count writes, with the given totals per row."""
    results = []
    for (algo, name, engine), totals in rows:
        full = {n: 0 for n in SHOWN}
        full.update(totals)
        results.append({"kind": "counts", "subject": "algorithm", "algo": algo, "name": name, "engine": engine,
                        "threads": 1, "steps": len(angles), "pixels": len(angles) * PIXELS, "totals": full})
    with open(path, "w") as f:
        json.dump({"tool": {"name": "rotbench-cli", "version": "0"}, "kind": "counts", "angles": list(angles),
                   "results": results}, f)


class Compare(unittest.TestCase):
    """compare on counts files the test writes: exact differences, a summary, --fail-on-more, and
    one line for a counts file against a timing file or for different steps."""

    def test_compare_counts(self):
        with tempfile.TemporaryDirectory() as tmp:
            base, new, other, timing = (os.path.join(tmp, n) for n in ["b.json", "n.json", "o.json", "t.json"])
            simple, dc, gone = (1, "simple", "plain"), (0, "DC block", "tuned"), (5, "simple(int)", "plain")
            counts_file(base, [(simple, {"instructions": 1000, "ll_read_misses": 0}),
                               (dc, {"instructions": 500, "data_reads": 40}), (gone, {"instructions": 7})])
            counts_file(new, [(simple, {"instructions": 1030, "ll_read_misses": 12}),
                              (dc, {"instructions": 500, "data_reads": 39})])
            counts_file(other, [(simple, {"instructions": 1000})], angles=(0,))
            with open(timing, "w") as f:
                json.dump({"tool": {"name": "rotbench-cli"}, "results": []}, f)

            table = run_cli("compare", base, new).stdout
            self.assertRegex(table, r"1  simple +plain +instructions +1000 +1030 +\+30 +\+3\.0000%")
            self.assertRegex(table, r"1  simple +plain +ll_read_misses +0 +12 +\+12 +from 0")
            self.assertRegex(table, r"0  DC block +tuned +data_reads +40 +39 +-1 +-2\.5000%")
            self.assertRegex(table, r"5  simple\(int\) +plain .*only in base")
            self.assertNotRegex(table, r"DC block +tuned +instructions")   # unchanged counts stay out
            self.assertIn("summary: 2 rows in both: 2 with changed counts, 0 identical; largest growth from 0 "
                          "(ll_read_misses of 1  simple, plain); 1 only in base, 0 only in new", table)

            rows = list(csv.DictReader(io.StringIO(run_cli("compare", base, new, "--format", "csv").stdout)))
            self.assertEqual(len(rows), 2 * len(SHOWN) + 1)   # every count of the matched rows
            doc = json.loads(run_cli("compare", base, new, "--format", "json").stdout)
            growth = [r for r in doc["rows"] if r.get("count") == "instructions" and r["name"] == "simple"][0]
            self.assertEqual((growth["base"], growth["new"], growth["difference"]), (1000, 1030, 30))
            self.assertAlmostEqual(growth["change_pct"], 3.0)

            self.assertEqual(run_cli("compare", base, new, "--fail-on-more", "2", check=False).returncode, 1)
            failing = run_cli("compare", new, base, "--fail-on-more", "2", check=False)
            self.assertEqual(failing.returncode, 1)   # data_reads 39 to 40 is +2.56%
            self.assertIn("1 counts grew by more than 2.00%: 0  DC block, tuned: data_reads +2.5641%", failing.stderr)
            self.assertEqual(run_cli("compare", new, base, "--fail-on-more", "3").returncode, 0)

            for args, line in [([base, timing], f"rotbench-cli compare: {timing} holds times, not counts"),
                               ([timing, base], f"rotbench-cli compare: {timing} holds times, not counts"),
                               ([base, other], "rotbench-cli compare: the two files count different steps")]:
                with self.subTest(args=args):
                    run = run_cli("compare", *args, check=False)
                    self.assertEqual((run.returncode, run.stdout, run.stderr.count("\n")), (1, "", 1), run.stderr)
                    self.assertTrue(run.stderr.startswith(line), run.stderr)


    def test_partial_side_is_compared_and_flagged(self):
        """A counts file of an interrupted run: its rows compared as any, and a note that names the
        partial side, so that a row it did not reach does not read as a row gone."""
        with tempfile.TemporaryDirectory() as tmp:
            base, new = os.path.join(tmp, "b.json"), os.path.join(tmp, "n.json")
            simple, dc = (1, "simple", "plain"), (0, "DC block", "tuned")
            counts_file(base, [(simple, {"instructions": 1000}), (dc, {"instructions": 500})])
            counts_file(new, [(simple, {"instructions": 1100})])
            with open(new) as f:
                doc = json.load(f)
            doc.update(partial=True, interrupted_by="SIGTERM", not_counted=["0  DC block, tuned"])
            with open(new, "w") as f:
                json.dump(doc, f)
            note = (f"new {new} is partial: its run was interrupted by SIGTERM with 1 row not counted; a row only "
                    "in base may be one of them, not a row gone")
            table = run_cli("compare", base, new).stdout
            self.assertRegex(table, r"1  simple +plain +instructions +1000 +1100 +\+100 +\+10\.0000%")
            self.assertTrue(table.endswith("; 1 only in base, 0 only in new\n" + note + "\n"), table)
            self.assertIn(note[note.index(" is partial"):], run_cli("compare", base, new, "--format", "markdown").stdout)
            report = json.loads(run_cli("compare", base, new, "--format", "json").stdout)
            self.assertEqual((report["partial"], report["notes"]), ({"base": False, "new": True}, [note]))
            # The rows it holds are whole: a count past the limit still fails the comparison.
            failing = run_cli("compare", base, new, "--fail-on-more", "5", check=False)
            self.assertEqual(failing.returncode, 1, failing.stderr)
            # Neither side partial: no note, both flags false.
            whole = json.loads(run_cli("compare", base, base, "--format", "json").stdout)
            self.assertEqual((whole["partial"], whole["notes"]), ({"base": False, "new": False}, []))

    def test_many_rows_matched_by_key(self):
        """20,000 kernel rows a side, each found in the other file by its key: seconds, where a search
        through the other file's list for each row took minutes."""
        with tempfile.TemporaryDirectory() as tmp:
            base, new = os.path.join(tmp, "b.json"), os.path.join(tmp, "n.json")
            for path, grow in [(base, 0), (new, 1)]:
                results = [{"kind": "counts", "subject": "kernel", "algo": None, "name": f"k{k}", "engine": None,
                            "threads": 1, "totals": {**{n: 0 for n in SHOWN}, "instructions": 1000 + grow * (k % 2)}}
                           for k in range(20000)]
                with open(path, "w") as f:
                    json.dump({"kind": "counts", "angles": [0], "results": results}, f)
            run = run_cli("compare", base, new, timeout=60)
            self.assertIn("summary: 20000 rows in both: 10000 with changed counts, 10000 identical", run.stdout)


class Peers(unittest.TestCase):
    """The peer libraries built in are counted too, after the check bench makes, each on one thread."""

    def test_peer_judged_on_its_worst_angle_at_every_angle_it_is_counted_at(self):
        """A peer right at the check angles and on the mean over the angles, but wrong at 90 degrees,
        which is counted: left out as bench leaves it out, status 1."""
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy2(CLI, tmp)
            shutil.copy2(os.environ["ONE_ANGLE_PEERS"], os.path.join(tmp, "rotbench-peers.so"))
            os.chmod(os.path.join(tmp, "rotbench-peers.so"), 0o644)
            out = os.path.join(tmp, "c.json")
            run = subprocess.run([os.path.join(tmp, "rotbench-cli"), "count", "--algo", "1", "--engine", "plain",
                                  "--angles", "0,45,90,180", "--json", out], capture_output=True, text=True, timeout=280)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertRegex(run.stderr, r"^rotbench-cli count: peer wrong at 90 degrees fails its check against simple "
                                         r"\(.*; 9[0-9]\.\d\d% at 90 degrees\); left out\n$")
            self.assertEqual([r["name"] for r in load(out)["results"]], ["simple"])

    def test_peers_counted(self):
        expected = [name for name, env in [("OpenCV warpAffine, nearest", "ROTBENCH_EXPECT_OPENCV"),
                                           ("Halide nearest", "ROTBENCH_EXPECT_HALIDE"),
                                           ("pixman composite SRC, nearest", "ROTBENCH_EXPECT_PIXMAN")]
                    if os.environ.get(env)]
        if not expected:
            self.skipTest("no peer library found at build time")
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "p.json")
            count("--algo", "1", "--engine", "plain", "--angles", "0", "--json", out)
            rows = load(out)["results"]
        peers = [r for r in rows if r["subject"] == "peer"]
        self.assertEqual(len(peers), len(expected), [r["name"] for r in peers])
        for want, r in zip(expected, peers):
            with self.subTest(peer=want):
                self.assertTrue(r["name"].startswith(want), r["name"])
                self.assertEqual((r["algo"], r["engine"], r["kernel_file"], r["threads"]), (None, None, None, 1))
                # A whole step's work: at least a read or write a pixel, and more than one instruction.
                self.assertGreater(r["per_pixel"]["instructions"], 1)
                self.assertGreater(r["per_pixel"]["data_reads"] + r["per_pixel"]["data_writes"], 1)


class BenchCounts(unittest.TestCase):
    """bench --counts puts each row's counts beside its times: the same figures count gives."""

    def test_bench_beside_count(self):
        with tempfile.TemporaryDirectory() as tmp:
            timed, counted = os.path.join(tmp, "t.json"), os.path.join(tmp, "c.json")
            chart, page = os.path.join(tmp, "b.svg"), os.path.join(tmp, "b.html")
            run = run_cli("bench", "--quick", "--no-peers", "--algo", "9", "--counts", "--json", timed,
                          "--chart", chart, "--html", page)
            labels = [t.text or "" for t in ET.parse(chart).getroot().iter("{http://www.w3.org/2000/svg}text")]
            with open(page) as f:
                html = f.read()
            count("--no-peers", "--algo", "9", "--json", counted)
            bench_rows = {(r["algo"], r["engine"]): r for r in load(timed)["results"]}
            for key, r in rows_by_label(load(counted)).items():
                with self.subTest(row=key):
                    # Printed to four decimals by bench, six by count.
                    self.assertLess(abs(bench_rows[key]["instructions_per_pixel"] - r["per_pixel"]["instructions"]),
                                    6e-5)
                    self.assertAlmostEqual(bench_rows[key]["ll_misses_per_pixel"],
                                           r["per_pixel"]["ll_read_misses"] + r["per_pixel"]["ll_write_misses"],
                                           places=5)
            self.assertIsNone(load(timed)["ceiling"]["instructions_per_pixel"])
            self.assertRegex(run.stdout, r"instr/pixel +LL misses/pixel")
            # The bar chart puts them beside the two algorithm bars, not beside the ceiling's.
            self.assertEqual(len([l for l in labels if re.search(r"\(\d+(\.\d+)? instructions, [\d.e-]+ LL misses a pixel\)$", l)]), 2, labels)
            self.assertIn("instr/pixel", html)

    def test_vector_path_the_environment_forces(self):
        """ROTBENCH_VECTORS reaches the counted process: the portable kernels are counted, and named."""
        with tempfile.TemporaryDirectory() as tmp:
            forced, best = os.path.join(tmp, "f.json"), os.path.join(tmp, "b.json")
            args = ["--no-peers", "--algo", "9", "--engine", "tuned", "--angles", "0"]
            count(*args, "--json", forced, env={**os.environ, "ROTBENCH_VECTORS": "none"})
            count(*args, "--json", best, env={k: v for k, v in os.environ.items() if k != "ROTBENCH_VECTORS"})
            f, b = load(forced)["results"][0], load(best)["results"][0]
            self.assertEqual(f["vectors"], "portable")
            with open("/proc/cpuinfo") as info:
                if " avx2" in info.read():   # valgrind runs AVX2 where the processor has it
                    self.assertEqual(b["vectors"], "AVX2")
                    self.assertGreater(f["totals"]["instructions"], b["totals"]["instructions"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)
