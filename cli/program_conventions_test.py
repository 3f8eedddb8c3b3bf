#!/usr/bin/env python3
"""Every program keeps the same command-line conventions, run as real processes.

Usage: program_conventions_test.py --bin DIR --version V [--emulator A|B|C]

--version and -V print "PROGRAM V" and exit 0; --help exits 0 with the exit statuses;
an unknown option, a word that is no command (or one argument too many) and an unknown
manual page exit 2 with "PROGRAM: error: " on standard error and nothing on standard
output. Exit status 0 when every case holds, 1 with one line per fault.
"""

import argparse
import os
import subprocess
import sys

# The word that is no command, for each program: a program without commands gets one
# argument more than it takes.
STRAY = {
    "visasys": ["no-such-command"],
    "zu-rsrcid": ["no-such-command"],
    "zu-identify": ["--once", "no-such-argument"],
    "zu-siminstr": ["a.yaml", "no-such-argument"],
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--emulator", default="")
    args = parser.parse_args()
    emulator = [part for part in args.emulator.split("|") if part]

    problems = []
    for program, stray in STRAY.items():
        command = emulator + [os.path.join(args.bin, program)]
        version = f"{program} {args.version}\n"
        error = f"{program}: error: "
        # (arguments, status, standard output, what standard error starts with)
        cases = [
            (["--version"], 0, version, ""),
            (["-V"], 0, version, ""),
            (["--no-such-option"], 2, "", error + "unknown option '--no-such-option'"),
            (stray, 2, "", error),
            (["--man-page", "no-such-page"], 2, "", error),
            (["--help"], 0, None, ""),
        ]
        for arguments, status, out, err in cases:
            result = subprocess.run(command + arguments, capture_output=True, text=True, timeout=60,
                                    stdin=subprocess.DEVNULL)
            what = f"{program} {' '.join(arguments)}"
            if result.returncode != status:
                problems.append(f"{what}: exit status {result.returncode}, not {status}")
            if out is not None and result.stdout != out:
                problems.append(f"{what}: printed {result.stdout!r}, not {out!r}")
            if out is None and "Exit status:\n" not in result.stdout:
                problems.append(f"{what}: names no exit statuses")
            if not result.stderr.startswith(err) or (not err and result.stderr):
                problems.append(f"{what}: said {result.stderr!r} on standard error, not {err!r}...")
            if err and result.stderr.count("\n") != 1:
                problems.append(f"{what}: said more than one line on standard error: {result.stderr!r}")
    for problem in problems:
        print(problem)
    print(f"program_conventions_test: {len(STRAY)} programs, {len(problems)} faults")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
