#!/usr/bin/env python3
"""Runs a benchmark program as a person would by hand (a home of their own, none of the test
environment's data homes set) and checks that it left nothing in that home nor in the temporary
folder: a benchmark runs in a scratch home of its own (bench/ScratchHome.cpp), removed at its end.

    check-bench-home.py <benchmark program> [its arguments...]
"""
import os
import pathlib
import subprocess
import sys
import tempfile


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="check-bench-home-") as root:
        home = pathlib.Path(root) / "home"
        temporary = pathlib.Path(root) / "tmp"
        home.mkdir()
        temporary.mkdir()
        environment = {name: value for name, value in os.environ.items()
                       if not name.startswith("XDG_") and name not in ("TISKAVERUN_HOME", "PF_DEVICE_HOME")}
        environment.update(HOME=str(home), TMPDIR=str(temporary))
        program = os.path.abspath(argv[1])
        run = subprocess.run([program] + argv[2:], cwd=root, env=environment, capture_output=True, text=True, timeout=240)
        if run.returncode != 0:
            print(run.stdout[-4000:], run.stderr[-4000:], sep="\n")
            print(f"{argv[1]} exited with {run.returncode}")
            return 1
        left = sorted(str(p.relative_to(root)) for folder in (home, temporary) for p in folder.rglob("*"))
        for path in left[:20]:
            print(f"left behind: {path}")
        if left:
            print(f"{pathlib.Path(argv[1]).name} left {len(left)} entries in the home or temporary folder it ran with")
            return 1
        print(f"{pathlib.Path(argv[1]).name} left its home and temporary folder as it found them")
        return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
