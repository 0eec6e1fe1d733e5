#!/usr/bin/env python3
"""Every CTest entry that runs a test program goes through the test runner.

usage: gtest_runs_check.py BUILD_DIR
       gtest_runs_check.py --tests CTEST_JSON --programs LIST --source SOURCE_DIR

A test program (one linked with the shared test main) passes only as far as
tests/support/run_gtest.py says it ran to its end; an entry that starts it
some other way would pass on a crash that ends with 0. So:

1. An enabled entry whose command names a test program also names the runner
   (build/run-gtest.sh or run_gtest.py), and never build/wine-exec.sh.
2. A script that an enabled entry runs and that names a test program's file
   runs it through the runner: the script names the runner itself, or the
   entry hands it build/run-gtest.sh and the script starts no Wine of its own.

The watchdog's own entry (watchdog_stacks) keeps its own check: it wants the
watchdog's status 3, which the runner would call a failure.

The entries come from `ctest --show-only=json-v1` in the build folder, the
test programs from tests/gtest_programs.txt (written when the build is
configured).
"""
import json
import os
import re
import subprocess
import sys

RUNNER_NAMES = ("run-gtest.sh", "run_gtest.py")
OWN_CHECKS = {"watchdog_stacks"}
SCRIPT_SUFFIXES = (".sh", ".py", ".cmake")
# A Wine start of a script's own: the emulator script or a wine command.
WINE_START = re.compile(r"(wine-exec\.sh|(^|[\s;&|(`\"'])(exec\s+)?wine(64)?\s)")


def code_lines(text):
    """The script's lines without comments (a whole-line # comment)."""
    return [line for line in text.splitlines() if not line.lstrip().startswith("#")]


def check(tests, programs, source):
    """The problems of the entries, one line each."""
    problems = []
    program_names = {os.path.basename(p) for p in programs}
    for test in tests:
        name = test.get("name", "?")
        if name in OWN_CHECKS:
            continue
        props = {p.get("name"): p.get("value") for p in test.get("properties", [])}
        if props.get("DISABLED"):
            continue
        command = test.get("command") or []
        names_program = [a for a in command if a in programs or os.path.basename(a) in program_names]
        runner = any(any(r in a for r in RUNNER_NAMES) for a in command)
        if names_program:
            if not runner:
                problems.append("%s: runs %s without the test runner (build/run-gtest.sh)"
                                % (name, os.path.basename(names_program[0])))
            if any(a.endswith("wine-exec.sh") for a in command):
                problems.append("%s: hands build/wine-exec.sh to what runs %s; hand it build/run-gtest.sh"
                                % (name, os.path.basename(names_program[0])))
        for arg in command:
            if not arg.endswith(SCRIPT_SUFFIXES) or not os.path.isfile(arg):
                continue
            if not os.path.abspath(arg).startswith(os.path.abspath(source) + os.sep):
                continue
            with open(arg, encoding="utf-8", errors="replace") as f:
                lines = code_lines(f.read())
            text = "\n".join(lines)
            named = sorted(n for n in program_names if n in text)
            if not named:
                continue
            if any(r in text for r in RUNNER_NAMES):
                continue
            rel = os.path.relpath(arg, source)
            if not runner:
                problems.append("%s: %s runs %s, and neither it nor the entry names the test runner"
                                % (name, rel, named[0]))
            elif any(WINE_START.search(line) for line in lines):
                problems.append("%s: %s names %s and starts Wine itself, around the runner the entry hands it"
                                % (name, rel, named[0]))
    return problems


def main(argv):
    if len(argv) == 2:
        build = os.path.abspath(argv[1])
        shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, stdout=subprocess.PIPE, check=True)
        tests = json.loads(shown.stdout)["tests"]
        with open(os.path.join(build, "tests", "gtest_programs.txt"), encoding="utf-8") as f:
            programs = {line.strip() for line in f if line.strip()}
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            source = next(line.split("=", 1)[1].strip() for line in f if line.startswith("Velmora_SOURCE_DIR:"))
    elif len(argv) == 7 and argv[1] == "--tests" and argv[3] == "--programs" and argv[5] == "--source":
        with open(argv[2], encoding="utf-8") as f:
            tests = json.load(f)["tests"]
        with open(argv[4], encoding="utf-8") as f:
            programs = {line.strip() for line in f if line.strip()}
        source = argv[6]
    else:
        sys.stderr.write(__doc__)
        return 2
    if not programs:
        print("gtest_runs_check: no test program is listed")
        return 1
    problems = check(tests, programs, source)
    for p in problems:
        print("gtest_runs_check: " + p)
    if problems:
        return 1
    print("gtest_runs_check: %d entries, %d test programs: every run goes through the test runner"
          % (len(tests), len(programs)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
