"""One run of the companion under a memory checker, as CTest runs it:

    run_case.py STATUS FILES BYTES COMMAND...

Runs COMMAND with every "{out}" in it replaced by a fresh empty directory, shows all it printed,
and fails unless it ended with exit status STATUS and left exactly FILES files there, each of
BYTES bytes (BYTES 0: any size). The checker's own reports are caught by the test's
FAIL_REGULAR_EXPRESSION and by the status: every report stops the program or changes its status."""
import os
import subprocess
import sys
import tempfile


def main():
    want_status, want_files, want_bytes = (int(a) for a in sys.argv[1:4])
    with tempfile.TemporaryDirectory(prefix="rotbench-memory-") as out:
        command = [arg.replace("{out}", out) for arg in sys.argv[4:]]
        # The command as text a terminal cannot act on: it may carry escape sequences on purpose.
        shown = "".join(ch if ch.isprintable() or ch == " " else ascii(ch)[1:-1] for ch in " ".join(command))
        print("running:", shown, flush=True)
        run = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
        sys.stdout.write(run.stdout.decode(errors="backslashreplace"))
        sizes = [os.path.getsize(os.path.join(out, name)) for name in sorted(os.listdir(out))]
    faults = []
    if run.returncode != want_status:
        faults.append(f"exit status {run.returncode}, not {want_status}")
    whole = [s for s in sizes if want_bytes == 0 or s == want_bytes]
    if len(sizes) != want_files or len(whole) != want_files:
        faults.append(f"{len(sizes)} files written ({len(whole)} of {want_bytes or 'any'} bytes), "
                      f"not {want_files}")
    for fault in faults:
        print("run_case:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
