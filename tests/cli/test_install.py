"""What `cmake --install` puts in place for a user: the programs, the two manual pages (rendered
by man as a user reads them, every command and option of rotbench-cli in its page) and the bash
completion, driven from bash as readline drives it (COMP_WORDS, COMP_CWORD).

Run by CTest as `python3 test_install.py`, with ROTBENCH_BUILD naming the build directory."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ["ROTBENCH_BUILD"]


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.dir.name, "usr")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], check=True, capture_output=True,
                       timeout=120)
        cls.cli = os.path.join(cls.prefix, "bin", "rotbench-cli")
        cls.completion = os.path.join(cls.prefix, "share", "bash-completion", "completions", "rotbench-cli")

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def man(self, page, width=100):
        run = subprocess.run(["man", "--warnings", "-l", os.path.join(self.prefix, "share", "man", "man1", page)],
                             capture_output=True, text=True, timeout=60,
                             env={**os.environ, "MANWIDTH": str(width), "LC_ALL": "C.UTF-8", "MAN_KEEP_FORMATTING": ""})
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "", "man warns")
        return re.sub(r".\x08", "", run.stdout)   # overstruck bold, should a pager setting bring it

    def test_manual_pages_render(self):
        window = self.man("rotbench.1")
        for part in ("ROTBENCH(1)", "SYNOPSIS", "rotbench [-f] [-w WIDTHxHEIGHT] [IMAGE.png]", "KEYS AND MOUSE",
                     "EXIT STATUS", "rotbench-cli(1)"):
            self.assertIn(part, window)
        page = self.man("rotbench-cli.1")
        commands = re.findall(r"^  (\w+) ", subprocess.run([self.cli, "--help"], capture_output=True, text=True)
                              .stdout.split("commands:")[1].split("\n\n")[0], re.M)
        self.assertIn("bench", commands)
        for command in commands:
            with self.subTest(command=command):
                self.assertRegex(page, r"\n   " + command + r"\n")
                usage = subprocess.run([self.cli, command, "--help"], capture_output=True, text=True).stdout
                for option in sorted(set(re.findall(r"--[a-z][a-z-]*", usage))):
                    self.assertIn(option, page)
        self.assertIn("frame-%03d.png", page)

    def test_cli_page_fits_80_columns_and_its_examples_are_real(self):
        page = self.man("rotbench-cli.1", 80)
        self.assertEqual([l for l in page.splitlines() if len(l) > 80], [])
        examples = page.split("\nEXAMPLES\n")[1].split("\nEXIT STATUS\n")[0]
        commands = re.findall(r"^       rotbench-cli (.*)$", examples, re.M)
        self.assertGreater(len(commands), 5)
        for line in commands:
            with self.subTest(example=line):
                words = line.split()
                usage = subprocess.run([self.cli, words[0], "--help"], capture_output=True, text=True)
                self.assertEqual(usage.returncode, 0, "no command " + words[0])
                for option in (w for w in words if w.startswith("--")):
                    self.assertIn(option, usage.stdout)

    def complete(self, *words, cwd=None):
        """The completions bash offers for the last word, as readline would ask for them."""
        quoted = " ".join("'" + w.replace("'", "'\\''") + "'" for w in (self.cli, *words))
        script = (f"source '{self.completion}'; complete -p rotbench-cli >/dev/null || exit 3; "
                  f"COMP_WORDS=({quoted}); COMP_CWORD={len(words)}; _rotbench_cli; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
        run = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], capture_output=True, text=True,
                             timeout=60, cwd=cwd)
        self.assertEqual(run.returncode, 0, run.stderr)
        return [l for l in run.stdout.splitlines() if l]

    def test_completion(self):
        self.assertEqual(self.complete("be"), ["bench"])
        self.assertIn("compare", self.complete(""))
        options = self.complete("bench", "--")
        for option in ("--algo", "--engine", "--threads", "--quick", "--json", "--html", "--sort", "--quiet",
                       "--angle-chart", "--kernel", "--help"):
            self.assertIn(option, options)
        self.assertNotIn("--angle", options)   # render's, not bench's
        self.assertIn("--angle", self.complete("render", "--an"))
        self.assertEqual(self.complete("bench", "--engine", ""), ["plain", "tuned", "both"])
        self.assertEqual(self.complete("render", "--engine", ""), ["plain", "tuned"])
        self.assertEqual(self.complete("bench", "--sort", "s"), ["speed"])
        # Quoted for the shell, so that the word the line gets is the name.
        names = self.complete("bench", "--algo", "boundary(int, p")
        unquoted = subprocess.run(["bash", "-c", "printf '%s\\n' " + " ".join(names)], capture_output=True, text=True)
        self.assertEqual(sorted(unquoted.stdout.splitlines()), ["boundary(int, pre)", "boundary(int, pre, unroll)"])
        self.assertIn("10", self.complete("bench", "--algo", "1"))
        with tempfile.TemporaryDirectory() as d:
            for name in ("a.png", "b.txt", "c.json", "k.so"):
                open(os.path.join(d, name), "w").close()
            os.mkdir(os.path.join(d, "sub"))
            self.assertEqual(sorted(self.complete("bench", "--image", "", cwd=d)), ["a.png", "sub"])
            self.assertEqual(sorted(self.complete("bench", "--kernel", "", cwd=d)), ["k.so", "sub"])
            self.assertEqual(sorted(self.complete("compare", "", cwd=d)), ["c.json", "sub"])
            self.assertEqual(sorted(self.complete("bench", "--json", "", cwd=d)), ["a.png", "b.txt", "c.json", "k.so", "sub"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)
