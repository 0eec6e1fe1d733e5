#!/usr/bin/env python3
"""The test runner and the shared test main turn every early end red.

usage: test_run_gtest.py RUN_GTEST_SH PROBE_EXE WORK_DIR

Runs the probe (support/RunnerProbe.cpp) through the runner once for each
fault and checks the runner's status and the line that names the fault; then
plants entries that go around the runner for support/gtest_runs_check.py.
"""
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# fault, the runner's line (a regular expression), a line the program prints
CASES = [
    ("fail", r"FAILED: runner_probe\.exe: failed cases: Probe\.Fault$", r"^\[  FAILED  \] Probe\.Fault"),
    ("window_task", r"FAILED: runner_probe\.exe: crashed in Probe\.Fault \(status 71",
     r"^\[ CRASH \] access violation \(executing 0x0\)"),
    ("thread", r"FAILED: runner_probe\.exe: crashed in Probe\.Fault \(status 71",
     r"^\[ CRASH \] access violation \(executing 0x0\)"),
    ("thread_throw", r"FAILED: runner_probe\.exe: crashed in Probe\.Fault \(status 71",
     r"^\[ CRASH \] std::terminate \(uncaught exception: thrown on a worker thread\)"),
    ("exit0", r"FAILED: runner_probe\.exe: ended early: exit\(\) was called in Probe\.Fault \(status 72\)",
     r"^\[ EARLY END \] exit\(\) was called during Probe\.Fault"),
    ("terminate0", r"FAILED: runner_probe\.exe: ended early: status 0 but no report in Probe\.Fault; "
     r"1 of 3 selected cases finished", None),
    ("hang", r"FAILED: runner_probe\.exe: hung: the watchdog ended the program in Probe\.Fault \(status 3\)",
     r"^\[ WATCHDOG \] Probe\.Fault ran past 3 s"),
]

failures = []


def fail(what, out):
    failures.append("%s\n--- output:\n%s" % (what, out))


def run(runner, probe, fault, extra_env=None, args=()):
    env = dict(os.environ)
    env.pop("GTEST_FILTER", None)
    env["VELMORA_PROBE_FAULT"] = fault
    env["VELMORA_TEST_CASE_LIMIT"] = "3"
    env.update(extra_env or {})
    done = subprocess.run(["bash", runner, probe, "--gtest_color=no"] + list(args), env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=240)
    return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r", "")


def has(pattern, out):
    return re.search(pattern, out, re.M) is not None


def runner_cases(runner, probe):
    status, out = run(runner, probe, "none")
    if status != 0 or not has(r"3 of 3 selected cases ran and passed", out):
        fail("a clean run did not pass (status %d)" % status, out)
    status, out = run(runner, probe, "fail", {"GTEST_FILTER": "Probe.First:Probe.Last"})
    if status != 0 or not has(r"2 of 2 selected cases ran and passed", out):
        fail("a filter that leaves the failing case out did not pass with 2 of 2 (status %d)" % status, out)
    for fault, line, printed in CASES:
        status, out = run(runner, probe, fault)
        if status == 0:
            fail("%s: the runner passed the run" % fault, out)
        elif not has("^run_gtest: " + line, out):
            fail("%s: no runner line /%s/ (status %d)" % (fault, line, status), out)
        elif printed and not has(printed, out):
            fail("%s: the program did not print /%s/" % (fault, printed), out)
        else:
            print("%-12s red (status %d): %s" % (fault, status,
                                                 next(l for l in out.splitlines() if l.startswith("run_gtest: FAILED"))))
    # A quit the case's own code left is neither a task nor taken away.
    status, out = run(runner, probe, "left_quit")
    if status != 0 or not has(r"3 of 3 selected cases ran and passed", out):
        fail("a quit left by a case was counted as left work or lost (status %d)" % status, out)
    # A report left by an earlier passing run of the same selection is never
    # read for a later run that wrote none.
    run(runner, probe, "none")
    status, out = run(runner, probe, "terminate0")
    if status == 0:
        fail("a run that wrote no report passed on the report of the run before", out)


def strict_case(runner, probe):
    """Under the test command a program started around the runner refuses."""
    wine_exec = os.path.join(os.path.dirname(runner), "wine-exec.sh")
    env = dict(os.environ, VELMORA_GTEST_STRICT="1", VELMORA_PROBE_FAULT="none")
    env.pop("VELMORA_GTEST_RUNNER", None)
    done = subprocess.run(["bash", wine_exec, probe], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, timeout=120)
    out = done.stdout.decode("utf-8", "replace")
    if done.returncode != 73 or "[ RUNNER ] this test program was started around" not in out:
        fail("a run around the runner under VELMORA_GTEST_STRICT ended with %d" % done.returncode, out)
    else:
        print("around the runner: refused (status 73)")


def check_cases(work, probe):
    """Entries planted for gtest_runs_check.py: each way around the runner fails."""
    source = os.path.join(work, "source")
    os.makedirs(source, exist_ok=True)
    programs = os.path.join(work, "programs.txt")
    with open(programs, "w") as f:
        f.write(probe + "\n")
    scripts = {
        "through.sh": 'bash "$1" "$2" --gtest_filter=Probe.*\n',
        "around.sh": 'wine runner_probe.exe --gtest_color=no\n',
        "handed.sh": 'wine_exec=$1\n"$wine_exec" ./runner_probe.exe\n',
        "named.sh": 'python3 run_gtest.py wine runner_probe.exe\n',
    }
    for name, text in scripts.items():
        with open(os.path.join(source, name), "w") as f:
            f.write("#!/usr/bin/env bash\n# runs runner_probe.exe under wine\n" + text)
    def entry(name, command, disabled=False):
        props = [{"name": "DISABLED", "value": True}] if disabled else []
        return {"name": name, "command": command, "properties": props}
    s = lambda n: os.path.join(source, n)
    planted = [
        (entry("direct", ["/b/wine-exec.sh", probe, "--gtest_color=no"]), "runs runner_probe.exe without the test runner"),
        (entry("wrapped", ["bash", "own_session.sh", "--", "/b/wine-exec.sh", probe]), "without the test runner"),
        (entry("mixed", ["/b/run-gtest.sh", "/b/wine-exec.sh", probe]), "hands build/wine-exec.sh"),
        (entry("script_around", ["bash", s("around.sh")]), "around.sh runs runner_probe.exe, and neither"),
        (entry("script_handed_wine", ["bash", s("handed.sh"), "/b/wine-exec.sh", probe]),
         "runs runner_probe.exe without the test runner"),
        (entry("script_starts_wine", ["bash", s("around.sh"), "/b/run-gtest.sh", probe]), "starts Wine itself"),
    ]
    sound = [
        entry("through", ["/b/run-gtest.sh", probe, "--gtest_color=no"]),
        entry("through_script", ["bash", s("through.sh"), "/b/run-gtest.sh", probe]),
        entry("handed_runner", ["bash", s("handed.sh"), "/b/run-gtest.sh", probe]),
        entry("script_names_runner", ["bash", s("named.sh")]),
        entry("disabled", ["/b/wine-exec.sh", probe], disabled=True),
        entry("watchdog_stacks", ["bash", "watchdog_check.sh", "/b/wine-exec.sh", probe]),
    ]
    check = os.path.join(HERE, "gtest_runs_check.py")
    def run_check(tests):
        path = os.path.join(work, "tests.json")
        with open(path, "w") as f:
            json.dump({"tests": tests}, f)
        done = subprocess.run([sys.executable, "-B", check, "--tests", path, "--programs", programs,
                               "--source", source], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return done.returncode, done.stdout.decode()
    status, out = run_check(sound)
    if status != 0:
        fail("the check refused entries that go through the runner", out)
    for planted_entry, expected in planted:
        status, out = run_check(sound + [planted_entry])
        if status == 0 or ("%s: " % planted_entry["name"]) not in out or expected not in out:
            fail("the check let %s pass (expected: %s)" % (planted_entry["name"], expected), out)
        else:
            print("check: %s refused" % planted_entry["name"])


def main(argv):
    runner, probe, work = argv[1], os.path.abspath(argv[2]), os.path.abspath(argv[3])
    os.makedirs(work, exist_ok=True)
    runner_cases(runner, probe)
    strict_case(runner, probe)
    check_cases(work, probe)
    for f in failures:
        print("FAIL: " + f)
    if failures:
        print("%d fault(s) did not turn their run red" % len(failures))
        return 1
    print("every fault turned its run red")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
