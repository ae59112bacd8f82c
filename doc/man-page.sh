#!/usr/bin/env bash
# Writes rotbench-cli's manual page from its own help texts, the main one and each command's, so
# that the page says exactly what the program does: man-page.sh PROGRAM OUTPUT
set -euo pipefail
cli=$1 out=$2
version=$("$cli" --version | cut -d' ' -f2)
# Help text as roff, refilled for a page of 80 columns (7 of them the page's indent): backslashes
# escaped, a leading dot or quote kept as text, hyphens as hyphens.
roff() { awk -v width=73 -f "$(dirname "$0")/help-to-man.awk" | sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/" -e 's/-/\\-/g'; }
commands=$("$cli" --help | awk '/^commands:/ { on = 1; next } /^$/ { on = 0 } on { print $1 }')
tmp=$(mktemp "$(dirname "$out")/.man-XXXXXX")
trap 'rm -f "$tmp"' EXIT
{
  echo ".TH ROTBENCH\\-CLI 1 \"\" \"rotbench $version\" \"User Commands\""
  echo ".SH NAME"
  echo "rotbench\\-cli \\- the rotation benchmark without a window: $(echo $commands | sed 's/ /, /g')"
  echo ".SH SYNOPSIS"
  echo ".B rotbench\\-cli"
  echo ".I COMMAND"
  echo ".RI [ OPTIONS ]"
  echo ".SH DESCRIPTION"
  echo ".nf"
  "$cli" --help | roff
  echo ".fi"
  echo ".SH COMMANDS"
  for c in $commands; do
    echo ".SS $c"
    echo ".nf"
    "$cli" "$c" --help | roff
    echo ".fi"
  done
  echo ".SH EXAMPLES"
  while IFS='|' read -r command what; do
    echo ".TP"
    echo "\fB$(printf '%s\n' "$command" | sed -e 's/\\/\\e/g' -e 's/-/\\-/g')\fR"
    echo "$what"
  done <<'END'
rotbench-cli render --algo 9 --angle 45 --output out.png|Algorithm 9 at 45 degrees from the test pattern, as an upright PNG.
rotbench-cli render --algo simple --angle 0-359 --output f-%03d.raw|A whole turn, one raw frame a degree.
rotbench-cli verify --engine tuned --threads all|Every check on the tuned engine, on every CPU; after a change of compiler or flags.
rotbench-cli bench|Plain and tuned on one thread, the ceiling and the peers: about three minutes.
rotbench-cli bench --quick --threads 1,all --html report.html|A short run on one thread and on all, written as a page to share.
rotbench-cli bench --json - --quiet|The whole record as JSON on standard output.
rotbench-cli count --algo 1,9 --json counts.json --chart counts.svg|Exact counts per pixel under callgrind, with their chart.
rotbench-cli compare base.json new.json --fail-on-slower 5|Two results row by row; status 1 when a row got more than 5% slower.
rotbench-cli ab old/rotbench-cli new/rotbench-cli --algo 1,9|Two builds timed against each other in one run, in turns.
END
  echo ".SH EXIT STATUS"
  echo "0 done, 1 an I/O failure or a failed check, 2 a command line to correct; 130 and 143 for a"
  echo "bench run ended by SIGINT or SIGTERM, which reports the rounds finished."
  echo ".SH SEE ALSO"
  echo ".BR rotbench (1)"
} > "$tmp"
chmod 644 "$tmp"
mv "$tmp" "$out"
trap - EXIT
