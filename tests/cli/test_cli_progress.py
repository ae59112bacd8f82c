"""render and verify as a user runs them on a terminal and in a pipe: progress on standard error
only when that is a terminal, never on standard output, cleared at the end; verify's closing
count of the checks that pass and its one-line explanation of the closing table.

Run by CTest as `python3 test_cli_progress.py GROUP`, with ROTBENCH_CLI naming the binary."""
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


class VerifyOnTerminal(unittest.TestCase):
    def test_progress_then_the_count(self):
        status, out, shown = on_terminal(["verify"])
        self.assertEqual(status, 0, shown)
        check_verify_output(self, out)
        for part in ("verify: the promised equalities, 355 of 360 degrees",
                     "verify: plain outputs of DC block unroll, algorithm 11 of 11",
                     "verify: tuned = plain for simple at every angle, on 1 thread"):
            self.assertIn(CLEAR + part, shown)
        self.assertTrue(shown.endswith(CLEAR), repr(shown[-200:]))


class VerifyPiped(unittest.TestCase):
    def test_no_progress_in_a_pipe(self):
        run = subprocess.run([CLI, "verify", "--engine", "tuned", "--threads", "7"], capture_output=True, text=True,
                             timeout=900)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual(run.stderr, "")
        check_verify_output(self, run.stdout)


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
