"""rotbench-cli render and bench with rotation kernels of the user's own: the example, and kernels
with one fault each (bad_kernel.c). Never a check on speed.

Run by CTest as `python3 test_kernel_cli.py GROUP`, with ROTBENCH_CLI naming the binary,
EXAMPLE_KERNEL the example's library and TEST_KERNELS the directory of the faulty ones."""
import array
import json
import math
import os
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
EXAMPLE = os.environ["EXAMPLE_KERNEL"]
KERNELS = os.environ["TEST_KERNELS"]
# Every wait for the program is this many times longer where it runs slower than a plain build
# (scripts/sanitize.sh sets it for its sanitized one) on a machine that may be busy.
SLOW = float(os.environ.get("ROTBENCH_TEST_SLOWDOWN", "1"))
# The shortest bench that still times the reference beside the kernels.
SHORT = ["--quick", "--no-peers", "--algo", "1", "--engine", "plain"]
SIDE = 1024
LIMIT_ROW = "limit: one read a pixel"   # the reference row beside each copy ceiling


def kernel(fault):
    return os.path.join(KERNELS, f"kernel_{fault}.so")


# A kernel of the set with no fault, for the runs that need one that passes beside a faulty one:
# it steps as the example does at a third of the example's cost per step.
RIGHT = kernel("right")


def run(*args, cwd=None, env=None):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120 * SLOW, cwd=cwd, env=env)


def test_pattern():
    """The generated source, from its definition."""
    pixels = array.array("I", bytes(4 * SIDE * SIDE))
    for i in range(SIDE):
        b = 255 * i // 1024
        for j in range(SIDE):
            a = (i ^ j) & 255
            c = 255 * j // 1024
            r, g, bl = a * (255 - b) // 255, a * c // 255, a * b // 255
            pixels[i * SIDE + j] = 0xFF000000 | bl << 16 | g << 8 | r
    return pixels


def nearest(src, degrees):
    """The example kernel's output, from the formulas of rotbench/kernel.h: output (column i, row
    j) samples the source pixel containing x = 511.5 + c(i - 511.5) - s(j - 511.5),
    y = 511.5 + s(i - 511.5) + c(j - 511.5), or is 0 outside. Sums in the same order as there."""
    theta = degrees * 3.141592653589793 / 180
    s, c = math.sin(theta), math.cos(theta)
    col_x = [511.5 + c * (i - 511.5) for i in range(SIDE)]
    col_y = [511.5 + s * (i - 511.5) for i in range(SIDE)]
    out = array.array("I", bytes(4 * SIDE * SIDE))
    floor = math.floor
    for j in range(SIDE):
        sj, cj = s * (j - 511.5), c * (j - 511.5)
        base = j * SIDE
        for i in range(SIDE):
            x, y = floor(col_x[i] - sj), floor(col_y[i] + cj)
            if 0 <= x < SIDE and 0 <= y < SIDE:
                out[base + i] = src[y * SIDE + x]
    return out


def png_rgba(width, height, pixels):
    """An 8-bit RGBA PNG of the given rows of pixels (bytes R, G, B, A, top row first)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + pixels[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def messages(stderr):
    """Standard error without the bench's noise warnings, which a busy machine brings."""
    return "".join(l for l in stderr.splitlines(keepends=True) if not l.startswith("rotbench-cli bench: warning: "))


def first_difference(got, want):
    for k in range(len(want)):
        if got[k] != want[k]:
            return f"row {k // SIDE}, column {k % SIDE}: got {got[k]:#010x}, want {want[k]:#010x}"
    return None


class Load(unittest.TestCase):
    """A kernel that cannot be used: one line naming the file, status 1, nothing timed or written."""

    def cases(self, tmp):
        text = os.path.join(tmp, "notes.so")
        with open(text, "w") as f:
            f.write("not a library\n")
        return [
            (os.path.join(tmp, "absent.so"), "cannot load: cannot open shared object file: No such file or directory"),
            (text, "cannot load: "),
            (tmp, "cannot load: "),
            (kernel("missing_step"), "not a rotbench kernel: missing rotbench_kernel_step"),
            (kernel("wrong_version"), "kernel interface version 2, this program takes 1"),
            (kernel("init_refuses"), "rotbench_kernel_init refused the kernel (returned 3)"),
        ]

    def test_errors(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out.raw")
            for path, why in self.cases(tmp):
                for command in (["bench", *SHORT], ["render", "--angle", "30", "--output", out]):
                    with self.subTest(path=os.path.basename(path), command=command[0]):
                        r = run(*command, "--kernel", path)
                        self.assertEqual(r.returncode, 1, r.stderr)
                        self.assertEqual(r.stdout, "")
                        self.assertTrue(r.stderr.startswith(f"rotbench-cli {command[0]}: kernel {path}: {why}"), r.stderr)
                        self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                        self.assertFalse(os.path.exists(out))

    def test_files_dlopen_must_not_be_given(self):
        """A FIFO would block dlopen for ever; a library for another machine is one dlopen calls
        missing. Both are refused at once, saying what the file is."""
        with open("/proc/self/exe", "rb") as f:
            head = f.read(20)
        own = f"ELF {64 if head[4] == 2 else 32}-bit, machine {int.from_bytes(head[18:20], 'little')}"
        with tempfile.TemporaryDirectory() as tmp:
            fifo = os.path.join(tmp, "k.so")
            os.mkfifo(fifo)
            other = os.path.join(tmp, "arm.so")
            with open(EXAMPLE, "rb") as f:
                elf = bytearray(f.read())
            elf[18:20] = (183 if own != "ELF 64-bit, machine 183" else 62).to_bytes(2, "little")
            with open(other, "wb") as f:
                f.write(elf)
            machine = int.from_bytes(elf[18:20], "little")
            for path, why in ((fifo, "cannot load: not a regular file (a FIFO)"),
                              (other, f"cannot load: built for another machine (ELF 64-bit, machine {machine}; "
                                      f"this program is {own})")):
                for command in (["bench", *SHORT], ["render", "--angle", "30", "--output", os.path.join(tmp, "o.raw")]):
                    with self.subTest(path=os.path.basename(path), command=command[0]):
                        r = subprocess.run([CLI, *command, "--kernel", path], capture_output=True, text=True, timeout=20 * SLOW)
                        self.assertEqual(r.returncode, 1, r.stderr)
                        self.assertEqual(r.stderr, f"rotbench-cli {command[0]}: kernel {path}: {why}\n")

    def test_the_same_kernel_twice(self):
        """One file given twice, however spelt, is a command line to correct; two files of one
        name are timed, their rows told apart by file in every output."""
        with tempfile.TemporaryDirectory() as tmp:
            link = os.path.join(tmp, "link.so")
            os.symlink(EXAMPLE, link)
            for second, note in ((EXAMPLE, ""), (link, f" (as '{link}')")):
                with self.subTest(second=second):
                    r = run("bench", *SHORT, "--kernel", EXAMPLE, "--kernel", second)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertTrue(r.stderr.startswith(f"rotbench-cli bench: --kernel file '{EXAMPLE}' is given twice{note}; "),
                                    r.stderr)
            copy = os.path.join(tmp, "copy.so")
            shutil.copy(RIGHT, copy)
            out = os.path.join(tmp, "r.json")
            r = run("bench", *SHORT, "--format", "csv", "--json", out, "--kernel", RIGHT, "--kernel", copy)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out) as f:
                report = json.load(f)
            names = [row["name"] for row in report["results"] if row["kind"] == "kernel"]
            self.assertEqual(names, [f"right ({RIGHT})", f"right ({copy})"])
            self.assertIn(f"right ({copy})", r.stdout)
            self.assertEqual(run("compare", out, out).returncode, 0, "compare takes the rows as distinct")
            r = run("bench", *SHORT, "--kernel", EXAMPLE, "--json", EXAMPLE)
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn(f"output '{EXAMPLE}' would overwrite the --kernel file '{EXAMPLE}'", r.stderr)

    def test_long_name_is_cut(self):
        """A name of 100,000 characters would pad every line of the table to its length."""
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "r.json")
            r = run("bench", *SHORT, "--json", out, "--kernel", kernel("long_name"))
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out) as f:
                names = [row["name"] for row in json.load(f)["results"] if row["kind"] == "kernel"]
        self.assertEqual(names, ["n" * 77 + "..."])
        self.assertLess(max(len(l) for l in r.stdout.splitlines()), 400, "no table line is padded to the name")
        # A warning may name the row beside several measurements: it must name it cut all the same.
        self.assertNotIn("n" * 78, r.stdout + r.stderr)

    def test_bare_name_is_a_file_here_never_the_library_path(self):
        """dlopen would look a name without a slash up on LD_LIBRARY_PATH: rotbench-cli takes it
        in the current directory only."""
        with tempfile.TemporaryDirectory() as lib, tempfile.TemporaryDirectory() as empty:
            shutil.copy(EXAMPLE, os.path.join(lib, "mine.so"))
            env = dict(os.environ, LD_LIBRARY_PATH=lib)
            r = run("render", "--kernel", "mine.so", "--angle", "30", "--output", "x.raw", cwd=empty, env=env)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("kernel mine.so: cannot load: cannot open shared object file", r.stderr)
            r = run("render", "--kernel", "mine.so", "--angle", "30", "--output", "x.raw", cwd=lib, env=env)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(os.path.getsize(os.path.join(lib, "x.raw")), 4 * SIDE * SIDE)

    def test_usage(self):
        r = run("render", "--algo", "1", "--kernel", EXAMPLE, "--angle", "1", "--output", "x.raw")
        self.assertEqual(r.returncode, 2)
        self.assertTrue(r.stderr.startswith("rotbench-cli render: --algo and --kernel exclude each other"), r.stderr)
        r = run("render", "--kernel", EXAMPLE, "--engine", "tuned", "--angle", "1", "--output", "x.raw")
        self.assertEqual(r.returncode, 2)
        self.assertTrue(r.stderr.startswith("rotbench-cli render: --engine is for the algorithms"), r.stderr)
        r = run("bench", "--kernel")
        self.assertEqual(r.returncode, 2)
        self.assertTrue(r.stderr.startswith("rotbench-cli bench: option --kernel needs a value"), r.stderr)


class Checks(unittest.TestCase):
    """A kernel that fails a check is reported and left out; the run goes on and says so in its
    status. The right kernel beside it is timed."""

    CASES = [
        ("wrong_output", "fails its check against simple ("),
        # One row in 1024 left alone passes the comparison with simple; the marker shows it.
        ("skips_last_row", "fails its check of rows: it leaves pixels unwritten (or differs from run to run) "
                           "at 30 degrees, first at row 1023, column 0"),
        ("ignores_range", "fails its check of rows: it writes outside its rows when given rows 341 to 682 "
                          "at 30 degrees, first at row 0, column 0"),
        # Pieces of 16 rows, as the tuned engine splits a step: the first one's last row is 15.
        ("skips_first_band_end", "fails its check of rows: it differs on 4 threads from its one-thread output "
                                 "at 30 degrees, first at row 15, column 0"),
    ]

    def test_right_at_a_few_angles_only(self):
        """Right at the angles a check of three would look at, nothing written anywhere else: it
        fails at the first angle the bench would time."""
        path = kernel("right_at_check_angles")
        r = run("bench", *SHORT, "--format", "json", "--kernel", path)
        self.assertEqual(r.returncode, 1, r.stderr)
        err = messages(r.stderr)
        self.assertTrue(err.startswith(f"rotbench-cli bench: kernel right_at_check_angles ({path}) fails its check "
                                       "against simple ("), err)
        self.assertIn("; 0.00% at 1 degrees)", err)
        self.assertEqual([row for row in json.loads(r.stdout)["results"] if row["kind"] == "kernel"], [])

    def test_right_for_a_while(self):
        """Right through every check before timing, then writing nothing: the check after timing
        finds it, and its rows are not reported."""
        path = kernel("right_for_a_while")
        r = run("bench", *SHORT, "--format", "json", "--kernel", path, "--kernel", RIGHT)
        self.assertEqual(r.returncode, 1, r.stderr)
        err = messages(r.stderr)
        self.assertTrue(err.startswith(f"rotbench-cli bench: kernel right_for_a_while ({path}) after timing fails "
                                       "its check against simple ("), err)
        report = json.loads(r.stdout)
        self.assertEqual([row["name"] for row in report["results"] if row["kind"] == "kernel"], ["right"])
        self.assertIn(f"check: kernel right_for_a_while ({path}): ", "\n".join(report["notes"]),
                      "it passed before timing")

    def test_right_only_while_watched(self):
        """Its work done only when its previous call returned more than 200 us ago, as in every
        check, never in a timed sample's back-to-back calls: the output a sample leaves is checked
        after it, and the row refused, in a bench and by a worker."""
        path = kernel("works_only_watched")
        r = run("bench", *SHORT, "--format", "json", "--kernel", path, "--kernel", RIGHT)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertRegex(messages(r.stderr), r"^rotbench-cli bench: kernel works_only_watched, 1 thread fails its check "
                                             r"after a timed sample \(its output at \d+ degrees: \d+\.\d\d% of pixels equal "
                                             r"to simple's or a one-pixel neighbour\); left out\n$")
        report = json.loads(r.stdout)
        self.assertEqual([row["name"] for row in report["results"] if row["kind"] == "kernel"], ["right"])
        self.assertIn("check: kernel works_only_watched, 1 thread: fails its check after a timed sample (",
                      "\n".join(report["notes"]))
        w = subprocess.run([CLI, "bench", *SHORT, "--worker", "--kernel", path], input="rows\nprepare 3\nsample 3 90\nquit\n",
                           capture_output=True, text=True, timeout=60 * SLOW)
        self.assertEqual(w.returncode, 0, w.stderr)
        answers = w.stdout.splitlines()
        self.assertIn("row\t3\tkernel\t-1\t1\t-\tworks_only_watched", answers)
        self.assertRegex(answers[-1], r"^error row 3 fails its check after the sample \(its output at 90 degrees: ")

    def test_faster_than_copying_its_bytes(self):
        """Its rows cleared, the source never read: on a picture of transparent black that is the
        rotation, at every angle and in every sample, but written faster than a copy of the same
        bytes; the row is refused, not only warned about."""
        with tempfile.TemporaryDirectory() as tmp:
            black = os.path.join(tmp, "black.png")
            with open(black, "wb") as f:
                f.write(png_rgba(1, 1, bytes(4)))
            path = kernel("clears")
            r = run("bench", *SHORT, "--image", black, "--format", "json", "--kernel", path)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertRegex(messages(r.stderr), r"^rotbench-cli bench: kernel clears, 1 thread ran faster than memcpy "
                                                 r"4 MiB, 1 thread \(\d+ against \d+ steps/s\), a copy of the same bytes: "
                                                 r"its figures are not a rotation's; left out\n$")
            self.assertEqual([row for row in json.loads(r.stdout)["results"] if row["kind"] == "kernel"], [])

    def test_failing_kernels(self):
        """All of them in one run, beside the right one: a line for each, in their order, and the
        right one alone timed."""
        r = run("bench", *SHORT, "--threads", "1,4", "--format", "json",
                *[a for fault, _ in self.CASES for a in ("--kernel", kernel(fault))], "--kernel", RIGHT)
        self.assertEqual(r.returncode, 1, r.stderr)
        lines = messages(r.stderr).splitlines(keepends=True)
        self.assertEqual(len(lines), len(self.CASES), r.stderr)
        report = json.loads(r.stdout)
        for (fault, why), line in zip(self.CASES, lines):
            with self.subTest(fault=fault):
                label = f"kernel {fault} ({kernel(fault)})"
                self.assertTrue(line.startswith(f"rotbench-cli bench: {label} {why}"), line)
                self.assertTrue(line.endswith("; left out\n"), line)
                self.assertIn(f"check: {label}: ", "\n".join(report["notes"]))
        rows = [(row["kind"], row["name"], row["threads"]) for row in report["results"]]
        self.assertEqual(rows, [("ceiling", "memcpy 4 MiB", 1), ("ceiling", "memcpy 4 MiB", 4),
                                ("limit", LIMIT_ROW, 1), ("limit", LIMIT_ROW, 4),
                                ("algorithm", "simple", 1),
                                ("kernel", "right", 1), ("kernel", "right", 4)])


class Crash(unittest.TestCase):
    """A kernel that crashes ends the run, with a line that says which kernel was running."""

    # In a sanitized build AddressSanitizer would take the signal over and report it as its own.
    ENV = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":handle_segv=0")

    def check_crash(self, r, path, name="crashes"):
        line = f"rotbench-cli: kernel {name} ({path}) crashed (signal {int(signal.SIGSEGV)})\n"
        self.assertIn(line, r.stderr, f"exit status {r.returncode}")
        self.assertEqual(r.stderr.count("crashed"), 1, r.stderr)
        self.assertEqual(r.returncode, -signal.SIGSEGV, "killed by the signal, as a crash ends a process")

    def test_bench_and_render(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = kernel("crashes")
            self.check_crash(run("bench", *SHORT, "--kernel", RIGHT, "--kernel", path, env=self.ENV), path)
            out = os.path.join(tmp, "out.raw")
            self.check_crash(run("render", "--kernel", path, "--angle", "30", "--output", out, env=self.ENV), path)
            self.assertEqual(os.listdir(tmp), [])

    def test_bench_on_worker_threads(self):
        path = kernel("crashes_in_workers")
        r = run("bench", *SHORT, "--threads", "1,4", "--kernel", path, env=self.ENV)
        self.check_crash(r, path, "crashes_in_workers")

    def test_in_worker_threads(self):
        """Three threads crash at once on the pool's workers: still one line, naming the kernel."""
        with tempfile.TemporaryDirectory() as tmp:
            path = kernel("crashes_in_workers")
            r = run("render", "--kernel", path, "--threads", "4", "--angle", "30", "--output",
                    os.path.join(tmp, "out.raw"), env=self.ENV)
            self.check_crash(r, path, "crashes_in_workers")


    def test_stack_overflow_on_worker_threads(self):
        """The pool's workers have signal stacks of their own: an overflow there still gets its line."""
        with tempfile.TemporaryDirectory() as tmp:
            path = kernel("overflows_in_workers")
            r = run("render", "--kernel", path, "--threads", "4", "--angle", "30", "--output",
                    os.path.join(tmp, "out.raw"), env=self.ENV)
            self.check_crash(r, path, "overflows_in_workers")


class Watch(unittest.TestCase):
    """A kernel that does not return, or that ends the process itself, ends the bench with one
    line and the rounds finished before, in every output. Its second call at 200 degrees comes in
    the third round of --quick --rounds 3, after two finished rounds."""

    PLAN = [*SHORT, "--rounds", "3"]

    def check_partial(self, out, cause):
        with open(out) as f:
            report = json.load(f)
        self.assertTrue(report["partial"])
        self.assertEqual(report["interrupted_by"], cause)
        self.assertEqual(report["plan"]["rounds_run"], 2)
        self.assertTrue(all(len(row["samples"]) == 2 for row in report["results"]))
        return report

    def test_hung_call_is_stopped(self):
        with tempfile.TemporaryDirectory() as tmp:
            path, out = kernel("hangs"), os.path.join(tmp, "r.json")
            r = run("bench", *self.PLAN, "--kernel-timeout", "1", "--json", out, "--kernel", path)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn(f"rotbench-cli bench: kernel hangs ({path}) did not return within 1 s (--kernel-timeout); "
                          "stopped\n", r.stderr)
            self.assertEqual(r.stderr.count("did not return within"), 1, r.stderr)   # said once
            self.assertIn("interrupted by kernel timeout: the report holds the 2 rounds finished", r.stderr)
            self.check_partial(out, "kernel timeout")
            self.assertIn("partial: interrupted by kernel timeout", r.stdout)

    def test_interrupt_while_a_call_hangs(self):
        """Ctrl-C once, while the kernel's call keeps the step waiting: honoured within a second."""
        for sig, status in ((signal.SIGINT, 130), (signal.SIGHUP, 129)):
            with self.subTest(signal=sig.name), tempfile.TemporaryDirectory() as tmp:
                mark, out = os.path.join(tmp, "hanging"), os.path.join(tmp, "r.json")
                env = dict(os.environ, KERNEL_MARK=mark)
                p = subprocess.Popen([CLI, "bench", *self.PLAN, "--kernel-timeout", "600", "--json", out,
                                      "--kernel", kernel("hangs")], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
                try:
                    deadline = time.monotonic() + 120
                    while not os.path.exists(mark) and p.poll() is None and time.monotonic() < deadline:
                        time.sleep(0.05)
                    self.assertTrue(os.path.exists(mark), "the kernel never reached its hang")
                    time.sleep(0.2)
                    p.send_signal(sig)
                    stdout, stderr = p.communicate(timeout=10 * SLOW)
                finally:
                    p.kill()
                self.assertEqual(p.returncode, status, stderr)
                self.assertIn(f"was still running when interrupted; stopped", stderr)
                self.check_partial(out, sig.name)

    def test_kernel_that_ends_the_process(self):
        """exit or _exit within a call, on a pool's worker (never joined by itself, which aborted
        the run), or on a thread of the kernel's own while the bench goes on between its calls
        (seed 4 puts the kernel's row, the fourth after the ceiling, the limit and simple, first in
        the third round, so the other rows still run when it exits): one line naming the kernel, the
        two rounds finished, status 1."""
        cases = (("exits", [], "exit called while it ran"), ("underscore_exits", [], "_exit called while it ran"),
                 ("exits_on_worker", ["--threads", "4"], "exit called while it ran"),
                 ("own_thread_exits", ["--seed", "4"], "exit called on a thread of its own"))
        for fault, extra, how in cases:
            with self.subTest(fault=fault), tempfile.TemporaryDirectory() as tmp:
                path, out = kernel(fault), os.path.join(tmp, "r.json")
                r = run("bench", *self.PLAN, *extra, "--json", out, "--kernel", path)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(f"rotbench-cli bench: kernel {fault} ({path}) ended the process ({how})\n", r.stderr)
                self.assertIn("interrupted by kernel exit: the report holds the 2 rounds finished", r.stderr)
                self.assertIn("partial: interrupted by kernel exit", r.stdout)
                self.check_partial(out, "kernel exit")

    def test_render_with_a_thread_that_exits(self):
        """render: no rounds to keep, the line and status 1. The kernel's thread is told at the
        second step from 269 to 270 degrees, and exits while render writes that frame."""
        path = kernel("own_thread_exits")
        with tempfile.TemporaryDirectory() as tmp:
            r = run("render", "--kernel", path, "--angle", "269,270,269,270,1",
                    "--output", os.path.join(tmp, "f-%d.raw"))
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn(f"rotbench-cli: kernel own_thread_exits ({path}) ended the process (exit called on a thread "
                          "of its own)\n", r.stderr)

    def test_timeout_from_the_first_call(self):
        """--kernel-timeout holds from the kernel's loading on, in every command that runs one: its
        first call, in the checks before any timing, takes 1.5 s."""
        path = kernel("slow_first_call")
        line = f"kernel slow_first_call ({path}) did not return within 0.5 s (--kernel-timeout); stopped\n"
        with tempfile.TemporaryDirectory() as tmp:
            commands = [["bench", *SHORT], ["bench", *SHORT, "--worker"],
                        ["render", "--angle", "30", "--output", os.path.join(tmp, "out.raw")]]
            if shutil.which("valgrind"):
                commands.append(["count", "--no-peers", "--algo", "1", "--engine", "plain", "--angles", "0"])
            for command in commands:
                with self.subTest(command=command[0], worker="--worker" in command):
                    r = subprocess.run([CLI, *command, "--kernel", path, "--kernel-timeout", "0.5"], input="quit\n",
                                       capture_output=True, text=True, timeout=60 * SLOW)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(line, r.stderr)
                    self.assertEqual(r.stdout, "")
            self.assertEqual(os.listdir(tmp), [])


class Render(unittest.TestCase):
    """render --kernel writes the kernel's outputs as it writes an algorithm's."""

    def test_example_output_is_the_nearest_rotation(self):
        src = test_pattern()
        with tempfile.TemporaryDirectory() as tmp:
            r = run("render", "--kernel", EXAMPLE, "--angle", "0,30,250", "--output", os.path.join(tmp, "k-%03d.raw"))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stderr, "")
            self.assertEqual(sorted(os.listdir(tmp)), ["k-000.raw", "k-030.raw", "k-250.raw"])
            for degrees in (0, 30, 250):
                with self.subTest(degrees=degrees):
                    got = array.array("I")
                    with open(os.path.join(tmp, f"k-{degrees:03d}.raw"), "rb") as f:
                        got.frombytes(f.read())
                    want = src if degrees == 0 else nearest(src, degrees)
                    self.assertIsNone(first_difference(got, want))

    def test_threads_give_the_same_output(self):
        with tempfile.TemporaryDirectory() as tmp:
            outputs = []
            for threads in ("1", "3", "all"):
                out = os.path.join(tmp, f"k-{threads}.raw")
                r = run("render", "--kernel", EXAMPLE, "--threads", threads, "--angle", "135", "--output", out)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(out, "rb") as f:
                    outputs.append(f.read())
            self.assertEqual(len(outputs[0]), 4 * SIDE * SIDE)
            self.assertEqual(outputs[1], outputs[0])
            self.assertEqual(outputs[2], outputs[0])

    def test_rows_left_alone_are_transparent_black(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "k.raw")
            r = run("render", "--kernel", kernel("skips_last_row"), "--angle", "0", "--output", out)
            self.assertEqual(r.returncode, 0, r.stderr)
            got = array.array("I")
            with open(out, "rb") as f:
                got.frombytes(f.read())
            self.assertEqual(set(got[(SIDE - 1) * SIDE:]), {0})
            self.assertNotEqual(set(got[(SIDE - 2) * SIDE:(SIDE - 1) * SIDE]), {0})


class Bench(unittest.TestCase):
    """The example is checked, then timed in the same rounds as the algorithms, a row of kind
    "kernel" in every format; names from a kernel are shown with their controls made visible."""

    def test_rows(self):
        """One run, its JSON to a file and its table on standard output."""
        odd = kernel("odd_name")
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "r.json")
            r = run("bench", *SHORT, "--json", out, "--kernel", EXAMPLE, "--kernel", odd)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out) as f:
                report = json.load(f)
        self.assertEqual(messages(r.stderr), "")
        kernels = [row for row in report["results"] if row["kind"] == "kernel"]
        self.assertEqual([(k["name"], k["algo"], k["threads"]) for k in kernels],
                         [("nearest (example)", None, 1), ("odd\\x1b]0;title\\x07name", None, 1)])
        for k in kernels:
            s = k["steps_per_s"]
            self.assertTrue(0 < s["min"] <= s["median"] <= s["max"], s)
            self.assertIsNotNone(k["vs_simple"])

        self.assertNotIn("\033", r.stdout)
        lines = r.stdout.splitlines()
        self.assertTrue(any(l.startswith("kernel ") and "nearest (example)" in l for l in lines), r.stdout)
        self.assertIn(f"check: kernel nearest (example) ({EXAMPLE}): ", r.stdout)

    def test_ab_with_a_kernel_that_prints_while_it_loads(self):
        """What a kernel prints on standard output while it loads goes to standard error: the workers'
        answers have a descriptor of their own."""
        prints = kernel("prints_on_load")
        side = ["--kernel", prints, "--quick"]
        r = subprocess.run([CLI, "ab", CLI, CLI, "--algo", "1", "--engine", "plain", "--pairs", "1",
                            "--min-sample-time", "0", "--format", "json",
                            *[a for arg in side for a in ("--a-arg", arg)], *[a for arg in side for a in ("--b-arg", arg)]],
                           capture_output=True, text=True, timeout=120 * SLOW)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.count("the kernel says hello\n"), 2, r.stderr)
        report = json.loads(r.stdout)
        self.assertEqual([(row["name"], row["pairs"]) for row in report["rows"]],
                         [("memcpy 4 MiB", 1), (LIMIT_ROW, 1), ("simple", 1), ("prints_on_load", 1)])

    def test_ab_names_a_kernel_a_worker_left_out(self):
        """A kernel that fails its check in B's worker is left out there: ab names it in its report
        and on standard error, and exits 1, as bench does."""
        wrong = kernel("wrong_output")
        r = subprocess.run([CLI, "ab", CLI, CLI, "--algo", "1", "--engine", "plain", "--pairs", "1",
                            "--min-sample-time", "0", "--format", "json", "--b-arg", "--quick",
                            "--b-arg", "--kernel", "--b-arg", wrong, "--a-arg", "--quick"],
                           capture_output=True, text=True, timeout=120 * SLOW)
        self.assertEqual(r.returncode, 1, r.stderr)
        report = json.loads(r.stdout)
        self.assertEqual(report["left_out"]["a"], [])
        [why] = report["left_out"]["b"]
        self.assertTrue(why.startswith(f"kernel wrong_output ({wrong}) fails its check against simple ("), why)
        self.assertIn(f"left out by B: {why}", report["notes"])
        self.assertIn(f"rotbench-cli ab: B left out {why}\n", r.stderr)
        self.assertEqual([row["name"] for row in report["rows"]], ["memcpy 4 MiB", LIMIT_ROW, "simple"])


if __name__ == "__main__":
    group = sys.argv.pop(1)
    unittest.main(defaultTest=group, verbosity=2)
