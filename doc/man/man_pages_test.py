#!/usr/bin/env python3
"""Checks the built manual against the programs.

Usage: man_pages_test.py --pages DIR --bin DIR --programs P... [--emulator A|B|C]

For every program: the pages it lists (PROGRAM --man-page) are the files built in DIR and
say what the program prints now; each page of a command carries the examples and the exit
statuses that the command's --help prints; man -l and groff render every page without a
warning. Exit status 0 when all hold, 1 with one line per fault.
"""

import argparse
import os
import re
import subprocess
import sys


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=60, **kwargs)


def help_block(help_text, heading):
    """The lines of a --help footer block (Examples:, Exit status:), without the indent."""
    lines = help_text.split("\n")
    if heading not in lines:
        return []
    block = []
    for line in lines[lines.index(heading) + 1:]:
        if not line.startswith("  "):
            break
        block.append(line.strip())
    return block


def words(text):
    return " ".join(text.split())


def check_page(problems, program_command, page, path):
    source = open(path, encoding="utf-8").read()
    printed = run(program_command + ["--man-page", page])
    if printed.returncode != 0 or printed.stdout != source:
        problems.append(f"{page}: {path} is not what {program_command[-1]} --man-page {page} prints now")
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANROFFSEQ="")
    for renderer in (["man", "-l", "-Tutf8", "--warnings=all", path],
                     ["groff", "-man", "-Tutf8", "-ww", "-z", path]):
        rendered = run(renderer, env=env)
        if rendered.returncode != 0 or rendered.stderr.strip():
            problems.append(f"{page}: {' '.join(renderer[:2])} warns: {rendered.stderr.strip() or rendered.returncode}")
    # The text as a reader sees it, in ASCII so that hyphens stay hyphens.
    text = run(["groff", "-man", "-Tascii", "-P-cbou", path], env=env).stdout

    command = page[len(program_command[-1].split("/")[-1]):].lstrip("-")
    help_args = program_command + ([command] if command else []) + ["--help"]
    help_text = run(help_args).stdout
    examples = help_block(help_text, "Examples:")
    statuses = help_block(help_text, "Exit status:")
    if not statuses:
        problems.append(f"{page}: {' '.join(help_args)} prints no exit statuses")
    flat = words(text)
    for example in examples:
        if example not in text:
            problems.append(f"{page}: the example '{example}' of --help is not on the page")
    for status in statuses:
        code, meaning = re.match(r"(\S+(?:, \S+)*)\s+(.*)", status).groups()
        if not re.search(re.escape(code) + r"\s+" + re.escape(words(meaning)), flat):
            problems.append(f"{page}: the exit status '{status}' of --help is not on the page")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--programs", nargs="+", required=True)
    parser.add_argument("--emulator", default="")
    args = parser.parse_args()
    emulator = [part for part in args.emulator.split("|") if part]

    problems = []
    built = sorted(name for name in os.listdir(args.pages) if name.endswith(".1"))
    listed = []
    for program in args.programs:
        command = emulator + [os.path.join(args.bin, program)]
        names = run(command + ["--man-page"]).stdout.split()
        if program not in names:
            problems.append(f"{program}: lists no page of its own")
        listed += names
        for name in names:
            path = os.path.join(args.pages, name + ".1")
            if not os.path.isfile(path):
                problems.append(f"{name}: listed by {program}, not built ({path})")
                continue
            check_page(problems, command, name, path)
    for extra in sorted(set(built) - {name + ".1" for name in listed}):
        problems.append(f"{extra}: built, but no program lists it")
    for problem in problems:
        print(problem)
    print(f"man_pages_test: {len(listed)} pages, {len(problems)} faults")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
