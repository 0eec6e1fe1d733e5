#!/usr/bin/env python3
"""Checks that the builds that ship read no test switch and export no test hook.

The program runs elevated and inherits the user's environment, so a switch the
environment can set must exist only in the tests' builds of the stand-ins.
Every file the build puts beside the program (the list the build writes,
beside-program.txt: the program, its settings, every stand-in it loads or
starts, and the download SDK it links) must not hold any "VELMORA_" name (as
ASCII or UTF-16 text) nor a "nodeTest" export; the tests' builds of the same
stand-ins must hold theirs (so that the search is seen to find them).

    shipped_switches_check.py <build folder>
"""
import os
import sys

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


def main():
    found = faults(os.path.abspath(sys.argv[1]))
    for line in found:
        print(line, file=sys.stderr)
    print("shipped switches: %s" % ("FAILED" if found else "ok"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
