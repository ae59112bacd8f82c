#!/usr/bin/env bash
# Runs the companion of the build in build/ under valgrind's memcheck: render of the block and
# span algorithms at a few angles, render from a PNG file, and files it refuses. Fails on any
# invalid read or write, use of an uninitialised value or definite leak. A render takes some ten
# seconds under memcheck, nearly all of it start-up's tables, so the runs go side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/runs.sh
RUNS_JOBS=$(nproc)
[ "$RUNS_JOBS" -le 8 ] || RUNS_JOBS=8
for program in rotbench-cli png_seeds; do
  [ -x "build/$program" ] || { echo "valgrind: no build/$program: run scripts/build.sh first" >&2; exit 1; }
done

RUNS_DIR=$PWD/build/valgrind
rm -rf "$RUNS_DIR"
mkdir -p "$RUNS_DIR"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pictures" "$work/out"
build/png_seeds "$work/pictures"

# Status 99 for a memcheck error, apart from the companion's own 1 and 2.
memcheck=(valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite)
cli=build/rotbench-cli
for algo in 0 10 2 4 6 7 8 9; do
  runs_start "render-algo-$algo" 0 "${memcheck[@]}" "$cli" render --algo "$algo" \
    --angle 0,1,45,90,181,359 --output "$work/out/algo-$algo-%03d.raw"
done
runs_start render-image-rgb-2000x1500 0 "${memcheck[@]}" "$cli" render --algo 9 --angle 0,30 \
  --image "$work/pictures/rgb-2000x1500.png" --output "$work/out/picture-%03d.png"
# Refused after the pixel block exists (libpng's error path) and before it does.
for picture in truncated grey; do
  runs_start "refused-$picture" 1 "${memcheck[@]}" "$cli" render --algo 9 --angle 0 \
    --image "$work/pictures/$picture.png" --output "$work/out/refused-$picture.png"
done

status=0
runs_check 'Invalid (read|write)|uninitialised|definitely lost: [1-9]' || status=1
for log in "$RUNS_DIR"/*.log; do
  echo "valgrind: $(basename "$log" .log): $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$log" || echo 'no summary')"
done
outputs=$(ls "$work/out" | wc -l)
if [ "$outputs" -ne 50 ]; then
  echo "valgrind: $outputs outputs written, not 50 (6 angles of 8 algorithms, 2 of the picture)" >&2
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "valgrind: FAILED" >&2
  exit 1
fi
echo "valgrind: no memcheck error"
