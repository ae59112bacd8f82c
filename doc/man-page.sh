#!/usr/bin/env bash
# Writes rotbench-cli's manual page from its own help texts, the main one and each command's, so
# that the page says exactly what the program does: man-page.sh PROGRAM OUTPUT
set -euo pipefail
cli=$1 out=$2
version=$("$cli" --version | cut -d' ' -f2)
# Help text as roff: backslashes escaped, a leading dot or quote kept as text, hyphens as hyphens.
roff() { sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/" -e 's/-/\\-/g'; }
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
  echo ".SH EXIT STATUS"
  echo "0 done, 1 an I/O failure or a failed check, 2 a command line to correct; 130 and 143 for a"
  echo "bench run ended by SIGINT or SIGTERM, which reports the rounds finished."
  echo ".SH SEE ALSO"
  echo ".BR rotbench (1)"
} > "$tmp"
chmod 644 "$tmp"
mv "$tmp" "$out"
trap - EXIT
