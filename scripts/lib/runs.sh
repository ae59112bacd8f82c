# Sourced by the sanitizer and valgrind scripts: named runs in the background, at most RUNS_JOBS
# at a time, each with its output in RUNS_DIR/NAME.log, judged together at the end.

runs_failed=0

# runs_start NAME STATUS COMMAND...: runs COMMAND, which must end with exit status STATUS.
runs_start() {
  local name=$1 want=$2
  shift 2
  while [ "$(jobs -rp | wc -l)" -ge "$RUNS_JOBS" ]; do wait -n || true; done
  echo "$want" >"$RUNS_DIR/$name.want"
  (
    status=0
    "$@" >"$RUNS_DIR/$name.log" 2>&1 || status=$?
    echo "$status" >"$RUNS_DIR/$name.status"
  ) &
}

# runs_check PATTERN: waits for every run, then fails each whose status is not the one it must
# end with or whose output matches the extended regular expression PATTERN, showing its output.
runs_check() {
  wait
  local pattern=$1 want got name f
  for f in "$RUNS_DIR"/*.want; do
    name=$(basename "$f" .want)
    want=$(cat "$f")
    got=$(cat "$RUNS_DIR/$name.status" 2>/dev/null || echo none)
    if [ "$got" != "$want" ] || grep -Eq "$pattern" "$RUNS_DIR/$name.log"; then
      echo "--- $name: status $got (must be $want) ---"
      tail -n 40 "$RUNS_DIR/$name.log"
      runs_failed=1
    fi
  done
  return "$runs_failed"
}
