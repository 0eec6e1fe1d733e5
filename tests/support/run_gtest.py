#!/usr/bin/env python3
"""Runs one GoogleTest program and passes only when it ran to its end.

usage: run_gtest.py EMULATOR PROGRAM [ARGS...]

A test program's exit status alone proves little: a crash that Wine hands to
its debugger, a stray exit(0) or a TerminateProcess(..., 0) in the middle of a
run all end with 0 and leave the cases after them unrun. So the verdict here
is the program's own report, checked against the cases the program itself
says it selects:

1. The program lists its cases (--gtest_list_tests) under the same filter
   (the GTEST_FILTER environment variable or a --gtest_filter argument).
2. The report of the run (--gtest_output=json:) is removed, the program runs
   with the arguments given, and its output passes through as it comes.
3. The run passes only when the program ended with 0, its report exists,
   lists every selected case as run and passed, and shows no failure. Any
   other end is a failure with one line that says which ("failed cases",
   "crashed", "hung", "ended early", "never ran", "skipped").

Every run of a program linked with the shared test main goes through here:
CTest's entries (cmake/Velmora.cmake), the scripts that run a program
themselves (through build/run-gtest.sh) and the end-to-end wrapper.
tests/support/gtest_runs_check.py fails on an entry that goes around it.

The report is kept in the build's tests/reports folder (VELMORA_TEST_REPORT
names another file), named after the program and a digest of its arguments
and filter, so parallel entries of one program never share one.
"""
import hashlib
import json
import os
import re
import subprocess
import sys

PREFIX = "run_gtest"
# The shared test main's own ends (tests/support/TestMain.cpp).
WATCHDOG_STATUS = 3
CRASH_STATUS = 71
EARLY_EXIT_STATUS = 72
AROUND_RUNNER_STATUS = 73

RUN_LINE = re.compile(r"^\[ RUN      \] (\S+)")
END_LINE = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (\S+)")


def say(line):
    sys.stdout.write("%s: %s\n" % (PREFIX, line))
    sys.stdout.flush()


def selected_filter(args):
    """The filter the program will apply: its last --gtest_filter argument,
    else the environment's GTEST_FILTER, else every case."""
    chosen = None
    for arg in args:
        if arg.startswith("--gtest_filter="):
            chosen = arg[len("--gtest_filter="):]
    if chosen is None:
        chosen = os.environ.get("GTEST_FILTER", "*")
    return chosen


def parse_list(text):
    """The case names of --gtest_list_tests output, in order.

    Suites stand at the start of a line and end with "."; their cases follow,
    indented by two spaces; either may carry a "  # ..." comment (the type or
    value parameter). Other lines (a program's own start-up output) are not
    cases."""
    cases = []
    suite = None
    for raw in text.splitlines():
        line = raw.rstrip("\r")
        if not line.strip():
            continue
        if line.startswith("  ") and not line.startswith("   "):
            if suite is not None:
                name = line[2:].split("  #", 1)[0].strip()
                if name and " " not in name:
                    cases.append(suite + name)
            continue
        head = line.split("  #", 1)[0].rstrip()
        if head.endswith(".") and " " not in head and not head.startswith("["):
            suite = head
        else:
            suite = None
    return cases


def disabled(case):
    """Whether GoogleTest leaves the case out as disabled: its suite's or its
    own name (any part of a parameterized one) starts with DISABLED_. The
    listing names such cases too."""
    suite, _, name = case.partition(".")
    return any(part.startswith("DISABLED_") for part in suite.split("/") + name.split("/"))


def runs_disabled(args):
    if any(a == "--gtest_also_run_disabled_tests" or a.startswith("--gtest_also_run_disabled_tests=1")
           for a in args):
        return True
    return os.environ.get("GTEST_ALSO_RUN_DISABLED_TESTS", "0") not in ("", "0")


def report_path(program, args):
    named = os.environ.get("VELMORA_TEST_REPORT")
    if named:
        return os.path.abspath(named)
    folder = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(program))), "reports")
    key = "\0".join(args + [selected_filter(args), os.environ.get("GTEST_FILTER", "")])
    digest = hashlib.sha1(key.encode("utf-8")).hexdigest()[:10]
    stem = os.path.splitext(os.path.basename(program))[0]
    return os.path.join(folder, "%s-%s.json" % (stem, digest))


def windows_path(path):
    """The path as the program under Wine names it (Z: is the host's root)."""
    return "Z:" + path.replace("/", "\\")


def program_env():
    env = dict(os.environ)
    # The shared main refuses a run that did not come through here while
    # VELMORA_GTEST_STRICT is set (the test command sets it).
    env["VELMORA_GTEST_RUNNER"] = "1"
    return env


def list_cases(emulator, program, args):
    # The listing takes every gtest argument that decides the selection, and
    # none that starts a run's side effects.
    keep = [a for a in args if a.startswith("--gtest_") and not a.startswith("--gtest_output")]
    command = [emulator, program] + keep + ["--gtest_list_tests"]
    listing = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=program_env(),
                             stdin=subprocess.DEVNULL)
    out = listing.stdout.decode("utf-8", "replace")
    if listing.returncode != 0:
        sys.stdout.write(out)
        sys.stdout.write(listing.stderr.decode("utf-8", "replace"))
        return None, "could not list its cases (status %d)" % listing.returncode
    return parse_list(out), None


def run_program(emulator, program, args, report):
    """Runs the program with its output passing through; returns its status,
    the cases it started and the cases it finished, in order."""
    command = [emulator, program] + args + ["--gtest_output=json:" + windows_path(report)]
    started, finished = [], []
    child = subprocess.Popen(command, stdout=subprocess.PIPE, env=program_env())
    for raw in iter(child.stdout.readline, b""):
        sys.stdout.buffer.write(raw)
        sys.stdout.flush()
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        m = RUN_LINE.match(line)
        if m:
            started.append(m.group(1))
            continue
        m = END_LINE.match(line)
        if m:
            finished.append(m.group(2))
    child.stdout.close()
    return child.wait(), started, finished


def read_report(report):
    """{case name: (status, result, failure count)} of the report, or None."""
    try:
        with open(report, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return None
    cases = {}
    for suite in data.get("testsuites", []):
        for case in suite.get("testsuite", []):
            name = "%s.%s" % (case.get("classname", suite.get("name", "")), case.get("name", ""))
            cases[name] = (case.get("status", ""), case.get("result", ""), len(case.get("failures", [])))
    return cases


def names(items, limit=10):
    shown = ", ".join(items[:limit])
    return shown + (" and %d more" % (len(items) - limit) if len(items) > limit else "")


def verdict(status, selected, started, finished, cases):
    """The reasons the run failed (none: it passed)."""
    last = started[-1] if started else None
    unfinished = [c for c in started if c not in finished]
    where = (" in %s" % unfinished[-1]) if unfinished else (" after %s" % last if last else " before its first case")
    reasons = []
    if status == WATCHDOG_STATUS:
        reasons.append("hung: the watchdog ended the program%s (status 3)" % where)
    elif status == CRASH_STATUS:
        reasons.append("crashed%s (status 71; the exception and every thread's stack are above)" % where)
    elif status == EARLY_EXIT_STATUS:
        reasons.append("ended early: exit() was called%s (status 72)" % where)
    elif status == AROUND_RUNNER_STATUS:
        reasons.append("refused to run: it was started around the test runner (status 73)")
    elif status != 0 and cases is None:
        reasons.append("ended with status %d%s and wrote no report" % (status, where))
    if cases is None:
        if status == 0:
            reasons.append("ended early: status 0 but no report%s; %d of %d selected cases finished"
                           % (where, len(finished), len(selected)))
        return reasons
    failed = [c for c in selected if c in cases and cases[c][2] > 0]
    never = [c for c in selected if c not in cases or cases[c][0] != "RUN"]
    skipped = [c for c in selected if c in cases and cases[c][0] == "RUN" and cases[c][1] == "SKIPPED"]
    other = [c for c in cases if cases[c][2] > 0 and c not in selected]
    if failed:
        reasons.append("failed cases: %s" % names(failed))
    if other:
        reasons.append("failed cases that were not selected: %s" % names(other))
    if never:
        reasons.append("never ran: %d of %d selected cases: %s" % (len(never), len(selected), names(never)))
    if skipped:
        reasons.append("skipped: %s" % names(skipped))
    if status != 0 and not failed:
        reasons.append("ended with status %d although its report shows no failed case" % status)
    return reasons


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    emulator, program, args = argv[1], argv[2], argv[3:]
    report = report_path(program, args)
    os.makedirs(os.path.dirname(report), exist_ok=True)
    if os.path.exists(report):
        os.remove(report)
    selected, problem = list_cases(emulator, program, args)
    if problem:
        say("FAILED: %s: %s" % (os.path.basename(program), problem))
        return 1
    if not runs_disabled(args):
        selected = [c for c in selected if not disabled(c)]
    if not selected:
        say("FAILED: %s: the filter %r selects no case" % (os.path.basename(program), selected_filter(args)))
        return 1
    status, started, finished = run_program(emulator, program, args, report)
    cases = read_report(report)
    reasons = verdict(status, selected, started, finished, cases)
    name = os.path.basename(program)
    if reasons:
        for reason in reasons:
            say("FAILED: %s: %s" % (name, reason))
        return status if status != 0 else 1
    say("%s: %d of %d selected cases ran and passed (report %s)" % (name, len(selected), len(selected), report))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
