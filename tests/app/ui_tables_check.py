#!/usr/bin/env python3
"""Runs the UI-table generator on small lists and layouts: a good set
generates, and each fault the build must stop on makes it fail."""
import os
import subprocess
import sys
import tempfile

SCRIPT = sys.argv[1]
NAMES = "_name_start = 65535\nbtn_ok\nbtn_tab = 10\nimgLogo\nimg_head\n"
PATHS = "[LAYOUT]\nXML_A\n[PNG]\nICON\n"
GOOD_LAYOUT = ('<SOUI name="XML_A"><skin><colorrect name="skin_any"/></skin>'
               '<root><button name="btn_ok"/><button name="btn_tab" id="10"/></root></SOUI>')
CASES = [
    ("good", NAMES, GOOD_LAYOUT, True, ""),
    ("unsorted list", NAMES.replace("imgLogo\nimg_head", "img_head\nimgLogo"), GOOD_LAYOUT, False, "order"),
    ("repeated name", NAMES + "img_head\n", GOOD_LAYOUT, False, "order"),
    ("unknown control", NAMES, GOOD_LAYOUT.replace("btn_ok", "btn_other"), False, "btn_other"),
    ("other id", NAMES, GOOD_LAYOUT.replace('id="10"', 'id="11"'), False, "btn_tab"),
    ("shared id", NAMES.replace("btn_ok", "btn_ok = 10"), GOOD_LAYOUT, False, "share"),
]

failures = 0
for title, names, layout, ok, needle in CASES:
    with tempfile.TemporaryDirectory() as d:
        os.mkdir(os.path.join(d, "layout"))
        for name, text in (("names.txt", names), ("paths.txt", PATHS), ("layout/a.xml", layout)):
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        out_h = os.path.join(d, "gen", "res", "T.h")
        r = subprocess.run([sys.executable, SCRIPT, os.path.join(d, "names.txt"), os.path.join(d, "paths.txt"),
                            os.path.join(d, "layout"), out_h, os.path.join(d, "gen", "res", "T.cpp")],
                           capture_output=True, text=True)
        good = (r.returncode == 0) == ok and needle in r.stderr
        if ok and good:
            cpp = open(os.path.join(d, "gen", "res", "T.cpp")).read()
            good = ('{L"btn_ok", 65536}' in cpp and '{L"btn_tab", 10}' in cpp and '{L"imgLogo", 65537}' in cpp
                    and 'ResourcePathTable.PNG.ICON = L"PNG:ICON";' in cpp)
        print(("ok   " if good else "FAIL ") + title + ("" if good else ": " + r.stderr.strip()))
        failures += not good
sys.exit(1 if failures else 0)
