#!/usr/bin/env python3
"""Checks that the builds that ship read no test switch and export no test hook.

The program runs elevated and inherits the user's environment, so a switch the
environment can set must exist only in the tests' builds of the stand-ins. The
shipped web engine and download SDK (build/bin/node.dll, build/bin/dk.dll and
build/sdk/dk.dll) must not hold any "VELMORA_" name (as ASCII or UTF-16 text)
nor a "nodeTest" export; the tests' builds of the same libraries must hold
theirs (so that the search is seen to find them).

    shipped_switches_check.py <build folder>
"""
import os
import sys

SHIPPED = ["bin/node.dll", "bin/dk.dll", "sdk/dk.dll"]
# The tests' build, and a name it must hold.
TEST_BUILDS = [
    ("shipped/node/node-test/node.dll", "VELMORA_NODE_CAINFO"),
    ("shipped/node/node-test/node.dll", "nodeTestCallFunction"),
    ("sdk-test/dk.dll", "VELMORA_DK_STUCK"),
]
FORBIDDEN = ["VELMORA_", "nodeTest"]


def holds(data, text):
    return text.encode("ascii") in data or text.encode("utf-16-le") in data


def faults(build):
    found = []
    for rel in SHIPPED:
        path = os.path.join(build, rel)
        if not os.path.isfile(path):
            found.append("%s: missing" % rel)
            continue
        with open(path, "rb") as f:
            data = f.read()
        for text in FORBIDDEN:
            if holds(data, text):
                found.append("%s: holds %r, a test switch or hook, in the build that ships" % (rel, text))
    for rel, text in TEST_BUILDS:
        path = os.path.join(build, rel)
        if not os.path.isfile(path):
            found.append("%s: missing" % rel)
            continue
        with open(path, "rb") as f:
            if not holds(f.read(), text):
                found.append("%s: lacks %r (the tests' build must keep it)" % (rel, text))
    return found


def main():
    found = faults(os.path.abspath(sys.argv[1]))
    for line in found:
        print(line, file=sys.stderr)
    print("shipped switches: %s" % ("FAILED" if found else "ok"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
