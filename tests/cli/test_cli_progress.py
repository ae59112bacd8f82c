"""render and verify as a user runs them on a terminal and in a pipe: progress on standard error
only when that is a terminal, never on standard output, cleared at the end; verify's closing
count of the checks that pass and its one-line explanation of the closing table.

Run by CTest as `python3 test_cli_progress.py GROUP`, with ROTBENCH_CLI naming the binary."""
import json
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import unittest

CLI = os.environ["ROTBENCH_CLI"]
CLEAR = "\r\x1b[K"


def on_terminal(args):
    """Runs the companion with standard error on a terminal: (status, stdout, what the terminal showed)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([CLI, *args], stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 600)
        if not ready:
            proc.kill()
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:   # the terminal closes with the process
            break
        if not chunk:
            break
        seen += chunk
    out, _ = proc.communicate(timeout=600)
    os.close(master)
    return proc.returncode, out.decode(), seen.decode()


def check_verify_output(test, out):
    lines = out.splitlines()
    test.assertEqual(lines[-1], "32 of 32 checks pass", out)
    test.assertEqual(sum(l.startswith("PASS  ") for l in lines), 32, out)
    test.assertIn("pixels differing from simple (of 1048576); expected, not failures: each technique rounds its "
                  "sample positions its own way (float, 12-bit fixed point, block tables):", lines)
    test.assertNotIn("\x1b", out)


# The one verify run the Verify tests read: the whole set of checks at every angle is the longest
# thing the companion does, so it runs once, as a user would see it, on the tuned engine (its checks
# and the plain outputs they are held to both run) on an odd number of threads, from a picture file
# that fills the source with pixels that each tell their own place. Written by VerifyRun.
RECORD = os.environ.get("VERIFY_RECORD", "")
PICTURE = os.environ.get("VERIFY_PICTURE", "")
VERIFY_ARGS = ["verify", "--image", PICTURE, "--engine", "tuned", "--threads", "7"]


def recorded():
    with open(RECORD) as f:
        return json.load(f)


class VerifyRun(unittest.TestCase):
    def test_record_the_run(self):
        if os.path.exists(RECORD):
            os.remove(RECORD)
        status, out, shown = on_terminal(VERIFY_ARGS)
        with open(RECORD + ".tmp", "w") as f:
            json.dump({"args": VERIFY_ARGS, "status": status, "out": out, "shown": shown}, f)
        os.replace(RECORD + ".tmp", RECORD)
        self.assertEqual(status, 0, out)


class VerifyOnTerminal(unittest.TestCase):
    def test_progress_then_the_count(self):
        run = recorded()
        self.assertEqual(run["status"], 0, run["shown"])
        check_verify_output(self, run["out"])
        shown = run["shown"]
        for part in ("verify: the promised equalities, 355 of 360 degrees",
                     "verify: plain outputs of DC block unroll, algorithm 11 of 11",
                     "verify: tuned = plain for simple at every angle, on 1 thread"):
            self.assertIn(CLEAR + part, shown)
        self.assertTrue(shown.endswith(CLEAR), repr(shown[-200:]))
        # The terminal shows progress lines and nothing else.
        self.assertEqual([line for line in shown.split(CLEAR) if line and not line.startswith("verify: ")], [])


class VerifyOnAFile(unittest.TestCase):
    def test_every_check_holds(self):
        run = recorded()
        self.assertEqual(run["args"][:3], ["verify", "--image", PICTURE])
        self.assertEqual(run["status"], 0, run["out"])
        self.assertNotIn("FAIL", run["out"])
        self.assertIn("PASS  tuned = plain for DC block unroll at every angle, on 1 thread", run["out"].splitlines())


class VerifyPiped(unittest.TestCase):
    def test_no_progress_in_a_pipe(self):
        """Its first checks' lines reach the pipe when their 360 degrees of progress have been
        passed; then the run is stopped, as the rest would show nothing new on standard error."""
        proc = subprocess.Popen([CLI, "verify"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            lines = [proc.stdout.readline() for _ in range(10)]
        finally:
            proc.terminate()
            _, err = proc.communicate(timeout=600)
        self.assertTrue(all(l.startswith("PASS  ") for l in lines), lines)
        self.assertEqual(err, "")


class Render(unittest.TestCase):
    def test_frames_show_progress_on_a_terminal_only(self):
        with tempfile.TemporaryDirectory() as d:
            pattern = os.path.join(d, "frame-%03d.raw")
            status, out, shown = on_terminal(["render", "--algo", "9", "--angle", "0-11", "--output", pattern])
            self.assertEqual((status, out), (0, ""), shown)
            self.assertIn(CLEAR + "render: frame 12 of 12, 11 degrees: " + os.path.join(d, "frame-011.raw"), shown)
            self.assertEqual(len(re.findall(r"render: frame \d+ of 12", shown)), 12)
            self.assertTrue(shown.endswith(CLEAR))
            self.assertEqual(len(os.listdir(d)), 12)
            piped = subprocess.run([CLI, "render", "--algo", "9", "--angle", "0-3", "--output", pattern],
                                   capture_output=True, text=True, timeout=120)
            self.assertEqual((piped.returncode, piped.stdout, piped.stderr), (0, "", ""))
            # One angle: no progress even on a terminal.
            status, out, shown = on_terminal(["render", "--algo", "9", "--angle", "5", "--output",
                                              os.path.join(d, "one.raw")])
            self.assertEqual((status, shown), (0, ""))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)
