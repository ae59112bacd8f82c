"""The page of `rotbench-cli bench --html` in a real headless browser (Debian's chromium): it
loads with no console message and no script error, holds the table and every chart, fetches
nothing from outside, sorts its table when a header is clicked, fits the table in a window 1280
pixels wide, and a screenshot of it is not blank. Skips, saying why, only where no browser is installed.

Run by CTest as `python3 test_html_page.py`, with ROTBENCH_CLI naming the binary and QUICK_RUN the
directory of the quick run it reads."""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

CLI = os.environ["ROTBENCH_CLI"]
BROWSER = shutil.which("chromium") or shutil.which("chromium-browser")
# The page and the JSON of the quick run the bench's tests share (bench_cli.QuickRun: `bench --quick
# --threads 1,2`, every algorithm and peer).
QUICK_RUN = os.environ["QUICK_RUN"]

# Injected into a copy of the page only: the first catches every error from the page's own
# script, the second clicks the headers and writes what it saw into the DOM for --dump-dom.
RECORDER = """<script>window.__errors = [];
window.addEventListener('error', function (e) { window.__errors.push(String(e.message)); });
['error', 'warn', 'log'].forEach(function (k) { var f = console[k];
  console[k] = function () { window.__errors.push(k + ': ' + Array.prototype.join.call(arguments, ' ')); f.apply(console, arguments); }; });
</script>"""
PROBE = """<script>(function () {
  var out = {errors: window.__errors};
  var table = document.querySelector('table.sortable');
  var heads = Array.prototype.map.call(table.tHead.rows[0].cells, function (c) { return c.textContent; });
  out.heads = heads;
  out.rows = table.tBodies[0].rows.length;
  out.svgs = document.querySelectorAll('figure > svg').length;
  out.svgText = Array.prototype.map.call(document.querySelectorAll('figure > svg'), function (s) { return s.getBBox().width; });
  function column(i) { return Array.prototype.map.call(table.tBodies[0].rows, function (r) { return r.cells[i].textContent; }); }
  var median = heads.indexOf('median steps/s'), name = heads.indexOf('name');
  table.tHead.rows[0].cells[median].click(); out.firstClick = column(median);
  out.firstSort = table.tHead.rows[0].cells[median].getAttribute('aria-sort');
  table.tHead.rows[0].cells[median].click(); out.secondClick = column(median);
  table.tHead.rows[0].cells[name].click(); out.byName = column(name);
  var pre = document.createElement('pre'); pre.id = 'probe'; pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
})();</script>"""


def browser(args, workdir):
    """Runs the browser headless on its own fresh profile; (stdout, stderr)."""
    command = [BROWSER, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--hide-scrollbars",
               "--user-data-dir=" + tempfile.mkdtemp(dir=workdir)]
    if os.geteuid() == 0:
        command.append("--no-sandbox")   # the sandbox refuses to start as root
    run = subprocess.run(command + args, capture_output=True, text=True, timeout=180, cwd=workdir)
    return run.stdout, run.stderr


def png_pixels(path):
    """Width, height and rows of RGB(A) tuples of an 8-bit, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and interlace == 0 and colour in (2, 6), header
    channels = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


@unittest.skipUnless(BROWSER, "no chromium installed (scripts/install-deps.sh installs Debian's)")
class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.page, cls.json = os.path.join(QUICK_RUN, "report.html"), os.path.join(QUICK_RUN, "report.json")
        with open(cls.page, encoding="utf-8") as f:
            cls.html = f.read()
        with open(cls.json) as f:
            cls.report = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_loads_without_a_console_message_and_fetches_nothing(self):
        dom, log = browser(["--enable-logging=stderr", "--v=0", "--dump-dom", "file://" + self.page], self.dir.name)
        self.assertIn("<table class=\"sortable\"", dom)
        self.assertEqual([l for l in log.splitlines() if ":CONSOLE" in l], [], log)
        # Nothing outside the file: no script, style, font or image fetched (the SVG namespace
        # names a URI; nothing loads it).
        self.assertEqual(re.findall(r"\b(?:src|href)=|@import|url\(", self.html), [])
        self.assertEqual(set(re.findall(r"https?://[^\s\"']+", self.html)), {"http://www.w3.org/2000/svg"})

    def test_compare_page_loads_without_a_console_message(self):
        page = os.path.join(self.dir.name, "compare.html")
        subprocess.run([CLI, "compare", self.json, self.json, "--html", page], check=True, capture_output=True,
                       timeout=60)
        dom, log = browser(["--enable-logging=stderr", "--v=0", "--dump-dom", "file://" + page], self.dir.name)
        self.assertEqual([l for l in log.splitlines() if ":CONSOLE" in l], [], log)
        self.assertEqual(dom.count("<tr"), 1 + len(self.report["results"]))

    def test_table_charts_and_sorting_in_the_page(self):
        probe_page = os.path.join(self.dir.name, "probe.html")
        with open(probe_page, "w", encoding="utf-8") as f:
            f.write(self.html.replace("<head>", "<head>" + RECORDER, 1).replace("</body>", PROBE + "</body>", 1))
        dom, _ = browser(["--dump-dom", "file://" + probe_page], self.dir.name)
        found = re.search(r'<pre id="probe">(.*?)</pre>', dom, re.S)
        self.assertTrue(found, dom[-2000:])
        out = json.loads(found.group(1).replace("&quot;", '"').replace("&lt;", "<").replace("&gt;", ">")
                         .replace("&amp;", "&"))
        self.assertEqual(out["errors"], [])
        rows = len(self.report["results"]) + (0 if self.report["results"][0] == self.report["ceiling"] else 1)
        self.assertEqual(out["rows"], rows)
        self.assertEqual(out["svgs"], 2, "the bar chart and the angle chart")
        self.assertTrue(all(w > 600 for w in out["svgText"]), out["svgText"])   # drawn, not empty boxes
        first = [float(v) for v in out["firstClick"]]
        self.assertEqual(first, sorted(first, reverse=True), "a first click sorts the fastest first")
        self.assertEqual(out["firstSort"], "descending")
        self.assertEqual([float(v) for v in out["secondClick"]], sorted(first))
        self.assertEqual(out["byName"], sorted(out["byName"]))
        self.assertGreater(len(set(out["byName"])), 2)

    def test_table_fits_a_window_1280_pixels_wide(self):
        # Long names wrap in their cells: every column, "vs ceiling" last, is on screen without a
        # scroll bar of the table's or the page's.
        probe = ("<script>(function () { var t = document.querySelector('table.sortable'), box = t.parentNode;"
                 " var pre = document.createElement('pre'); pre.id = 'probe'; pre.textContent = JSON.stringify("
                 "{table: box.scrollWidth, box: box.clientWidth, page: document.documentElement.scrollWidth,"
                 " window: window.innerWidth}); document.body.appendChild(pre); })();</script>")
        page = os.path.join(self.dir.name, "width.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(self.html.replace("</body>", probe + "</body>", 1))
        dom, _ = browser(["--window-size=1280,1000", "--dump-dom", "file://" + page], self.dir.name)
        found = re.search(r'<pre id="probe">(.*?)</pre>', dom, re.S)
        self.assertTrue(found, dom[-2000:])
        out = json.loads(found.group(1).replace("&quot;", '"'))
        self.assertEqual(out["window"], 1280)
        self.assertLessEqual(out["table"], out["box"], out)
        self.assertLessEqual(out["page"], out["window"], out)

    def test_screenshot_is_not_blank(self):
        shot = os.path.join(self.dir.name, "shot.png")
        browser(["--window-size=1400,2400", "--screenshot=" + shot, "file://" + self.page], self.dir.name)
        width, height, channels, rows = png_pixels(shot)
        self.assertEqual((width, height), (1400, 2400))
        colours, inked = set(), 0
        for row in rows[::8]:
            for x in range(0, width * channels, channels * 8):
                px = row[x:x + 3]
                colours.add(px)
                inked += px != b"\xff\xff\xff"
        # Text, table rules and the bars' colours: far more than a blank or an error page shows.
        self.assertGreater(len(colours), 50)
        self.assertGreater(inked, len(rows[::8]) * (width // 8) // 20)
        self.assertIn(bytes.fromhex("3d6fb4"), colours, "no plain-engine bar in the screenshot")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)
