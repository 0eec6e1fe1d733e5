#!/usr/bin/env python3
"""Checks that the builds that ship read no test switch and export no test hook.

The program runs elevated and inherits the user's environment, so a switch the
environment can set must exist only in the tests' builds of the stand-ins.
Every file the build puts beside the program (the list the build writes,
beside-program.txt: the program, its settings, every stand-in it loads or
starts, and the download SDK it links) must not hold any "VELMORA_" name (as
ASCII or UTF-16 text) nor a "nodeTest" export; the tests' builds of the same
stand-ins must hold theirs (so that the search is seen to find them).

A switch need not carry either name: given the top of the tree, the check also
reads the sources of the program's own folders and of every stand-in under
shipped/ for each way a shipped file reads its environment or an INI file a
test could put beside it (SOURCE_CALLS). Code that only the tests' builds
compile (the branch of an #if on a *_TEST_BUILD name) is left out; every other
read needs an entry of shipped_reads_allowed.txt beside this file, with its
reason.

    shipped_switches_check.py <build folder> [<top of the tree>]
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import source_calls  # noqa: E402

LIST = "beside-program.txt"
# Stand-ins whose tests' build reads switches: the file that build makes, and
# a name it must hold.
TEST_BUILDS = [
    ("shipped/node/node-test/node.dll", "VELMORA_NODE_CAINFO"),
    ("shipped/node/node-test/node.dll", "nodeTestCallFunction"),
    ("sdk-test/dk.dll", "VELMORA_DK_STUCK"),
    ("bin/tvko-test/tvko.dll", "VELMORA_TVKO_LOG"),
    ("bin/tvhotplug-test/TvHotPlug.dll", "VELMORA_TVHOTPLUG_LOG"),
    ("bin/promodeck-test/promodeck.dll", "VELMORA_PROMODECK_URL"),
    ("bin/updater-test/VoZedeviDo.exe", "VELMORA_UPDATER_RECORD"),
    ("bin/updater-test/VoZedeviDo.exe", "VELMORA_UPDATER_ANSWER"),
    ("bin/xllegacy-test/xllegacy.dll", "VELMORA_XLLEGACY_LOG"),
]
# Every file of these names beside the program must be in the list.
STANDIN_NAMES = ["node.dll", "dk.dll", "tvko.dll", "TvHotPlug.dll", "promodeck.dll", "VoZedeviDo.exe"]
FORBIDDEN = ["VELMORA_", "nodeTest"]


def holds(data, text):
    return text.encode("ascii") in data or text.encode("utf-16-le") in data


def shipped(build):
    """The files beside the program as the build lists them; None without the list."""
    path = os.path.join(build, LIST)
    if not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip()]


def faults(build):
    found = []
    files = shipped(build)
    if files is None:
        return ["%s: missing (the build writes it)" % LIST]
    names = {os.path.basename(p) for p in files}
    for name in STANDIN_NAMES:
        if name not in names:
            found.append("%s: %s is not in the list" % (LIST, name))
    for path in files:
        if not os.path.isfile(path):
            found.append("%s: missing" % path)
            continue
        with open(path, "rb") as f:
            data = f.read()
        for text in FORBIDDEN:
            if holds(data, text):
                found.append("%s: holds %r, a test switch or hook, in the build that ships" % (path, text))
    for rel, text in TEST_BUILDS:
        path = os.path.join(build, rel)
        if not os.path.isfile(path):
            found.append("%s: missing" % rel)
            continue
        with open(path, "rb") as f:
            if not holds(f.read(), text):
                found.append("%s: lacks %r (the tests' build must keep it)" % (rel, text))
    return found


# Every way a shipped file reads its environment or an INI file.
SOURCE_CALLS = (
    "GetEnvironmentVariable*",
    "GetEnvironmentStrings*",
    "getenv",
    "getenv_s",
    "_wgetenv",
    "_wgetenv_s",
    "_dupenv_s",
    "_wdupenv_s",
    "ExpandEnvironmentStrings*",
    "GetPrivateProfile*",
)
SOURCE_ALLOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), "shipped_reads_allowed.txt")
TEST_BUILD = re.compile(r"\b\w*TEST_BUILD\b")
CONDITION = re.compile(r"^\s*#\s*(ifdef|ifndef|if|elif|else|endif)\b(.*)$")


def shipped_folders(top):
    """The program's own folders and every stand-in that ships beside it."""
    stand_ins = os.path.join(top, "shipped")
    extra = []
    if os.path.isdir(stand_ins):
        extra = ["shipped/" + d for d in sorted(os.listdir(stand_ins))
                 if os.path.isdir(os.path.join(stand_ins, d)) and "shipped/" + d not in source_calls.PRODUCT_FOLDERS]
    return tuple(source_calls.PRODUCT_FOLDERS) + tuple(extra)


def test_only_lines(text):
    """The numbers of the lines only a tests' build compiles: the branch of an
    #ifdef or #if on a *_TEST_BUILD name, or the #else of an #ifndef or #if !."""
    lines = set()
    stack = []  # per open #if: (a test-build condition, whether its true branch is the test one, in #else)
    for number, line in enumerate(text.splitlines(), 1):
        m = CONDITION.match(line)
        if m:
            kind, rest = m.group(1), m.group(2)
            if kind in ("ifdef", "ifndef", "if"):
                test = bool(TEST_BUILD.search(rest))
                positive = kind == "ifdef" or (kind == "if" and "!" not in rest)
                stack.append([test, positive, False])
            elif kind in ("else", "elif") and stack:
                stack[-1][2] = True
                if kind == "elif":
                    stack[-1][0] = False  # a later branch of its own condition: taken as shipped
            elif kind == "endif" and stack:
                stack.pop()
            continue
        if any(test and (positive != in_else) for test, positive, in_else in stack):
            lines.add(number)
    return lines


def source_faults(top, allow_list=SOURCE_ALLOW):
    """Each read of the environment or an INI file in shipped code that no entry allows."""
    entries, found = source_calls.read_allow_list(allow_list)
    used = set()
    test_only = {}
    for finding in source_calls.find_calls(top, SOURCE_CALLS, shipped_folders(top)):
        if finding.path not in test_only:
            with open(os.path.join(top, finding.path), encoding="utf-8", errors="replace") as f:
                test_only[finding.path] = test_only_lines(f.read())
        if finding.line in test_only[finding.path]:
            continue
        covering = [e for e in entries if e.covers(finding.path, finding.call)]
        if covering:
            used.update(e.line for e in covering)
        else:
            found.append("a shipped file reads its environment or a file beside it: %s" % finding)
    for entry in entries:
        if entry.line not in used:
            found.append("%s:%d: %s allows a read the code no longer makes"
                         % (os.path.basename(allow_list), entry.line, entry.path))
    return found


def main():
    found = faults(os.path.abspath(sys.argv[1]))
    if len(sys.argv) > 2:
        found += source_faults(os.path.abspath(sys.argv[2]))
    for line in found:
        print(line, file=sys.stderr)
    print("shipped switches: %s" % ("FAILED" if found else "ok"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
