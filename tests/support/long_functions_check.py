#!/usr/bin/env python3
"""Checks the long-function scanner (scripts/long-functions.py).

It must list exactly the functions that the fixture's "expect" comments name,
with their first lines and lengths: constructors whose members are initialised
with braces, operators, the functions of message and event maps and those that
a macro's definition holds. Without paths it must leave out the tests and the
shipped stand-ins of third-party parts (shipped/) unless asked for everything;
the window toolkit (shipped/soui/) and the test world (testworld/) are ours and
stay in. A folder given as a path stands for the files below it.

    long_functions_check.py <source folder>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

root = os.path.abspath(sys.argv[1])
scanner = os.path.join(root, "scripts", "long-functions.py")
fixture = os.path.join(root, "tests", "data", "long_functions", "Shapes.cpp")
failures = []


def scan(args, cwd):
    run = subprocess.run([sys.executable, "-B", scanner, "--limit", "0"] + args, cwd=cwd,
                         capture_output=True, text=True)
    if run.returncode != 0:
        failures.append(f"scanner {args} ended with {run.returncode}: {run.stderr}")
    listed = set()
    for line in run.stdout.splitlines():
        m = re.match(r"\s*(\d+) (.+):(\d+) (.+)$", line)
        if not m:
            failures.append(f"scanner printed an unreadable line: {line!r}")
            continue
        listed.add((os.path.basename(m.group(2)), int(m.group(3)), m.group(4), int(m.group(1))))
    return listed


# The shapes: (file, first line, name, length) from the fixture's comments.
expected = set()
with open(fixture, encoding="utf-8") as f:
    for number, text in enumerate(f, 1):
        m = re.search(r"expect (\S+(?: \S+)*?) (\d+)(?: \*/)?\s*\\?$", text)
        if m:
            expected.add(("Shapes.cpp", number + 1, m.group(1), int(m.group(2))))
listed = scan([fixture], root)
for item in sorted(expected - listed):
    failures.append("not listed: {} line {} {} ({} lines)".format(*item))
for item in sorted(listed - expected):
    failures.append("listed, but no such function: {} line {} {} ({} lines)".format(*item))

# The default leaves out tests/ and the stand-ins under shipped/ and keeps the
# window toolkit and the test world; --all
# takes everything in. Both in a folder that git tracks and, where git is
# missing, in a plain one.
FOLDERS = ("tests", "shipped", "shipped/soui", "shipped/soui/inner", "testworld", "Share")
OURS = {"shipped/soui", "shipped/soui/inner", "testworld", "Share"}


def function_name(folder):
    return folder.replace("/", "_") + "Function"


def check_selection(tree):
    found = {name for _, _, name, _ in scan([], tree)}
    if found != {function_name(folder) for folder in OURS}:
        failures.append(f"{tree}: by default the scanner listed {sorted(found)}, not the code of ours")
    found = {name for _, _, name, _ in scan(["--all"], tree)}
    if found != {function_name(folder) for folder in FOLDERS}:
        failures.append(f"{tree}: with --all the scanner listed {sorted(found)}")
    # A folder stands for every file below it, at any depth.
    found = {name for _, _, name, _ in scan(["shipped/soui"], tree)}
    if found != {function_name("shipped/soui"), function_name("shipped/soui/inner")}:
        failures.append(f"{tree}: given the folder shipped/soui the scanner listed {sorted(found)}")


with tempfile.TemporaryDirectory() as tree:
    for folder in FOLDERS:
        os.makedirs(os.path.join(tree, folder), exist_ok=True)
        with open(os.path.join(tree, folder, function_name(folder) + "Code.cpp"), "w") as f:
            f.write("int " + function_name(folder) + "() {\n    return 1;\n}\n")
    check_selection(tree)
    if shutil.which("git"):
        subprocess.run(["git", "init", "-q", tree], check=True)
        subprocess.run(["git", "add", "."], cwd=tree, check=True)
        check_selection(tree)

if failures:
    print("\n".join(failures), file=sys.stderr)
    sys.exit(1)
print(f"the scanner lists the {len(expected)} functions of the fixture and leaves out tests and shipped stand-ins")
