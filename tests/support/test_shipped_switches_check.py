#!/usr/bin/env python3
"""shipped_switches_check.py holds every file the build lists beside the program.

A made-up build folder: the list the build writes, the files it names and the
tests' builds. Each case changes one thing of a folder that passes.
"""
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import shipped_switches_check as check  # noqa: E402

BESIDE = ["QMVelmoraReNew.exe", "service.ini"] + check.STANDIN_NAMES + ["dumpwarden.dll"]


class ShippedSwitches(unittest.TestCase):
    def setUp(self):
        self.build = tempfile.mkdtemp(prefix="switches-")
        self.addCleanup(shutil.rmtree, self.build)
        os.makedirs(os.path.join(self.build, "bin"))
        for name in BESIDE:
            self.write("bin/" + name, b"MZ plain program")
        for rel, text in check.TEST_BUILDS:
            self.write(rel, b"MZ " + text.encode("utf-16-le"), append=True)
        self.list(["bin/" + name for name in BESIDE])

    def write(self, rel, data, append=False):
        path = os.path.join(self.build, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "ab" if append else "wb") as f:
            f.write(data)

    def list(self, rels):
        with open(os.path.join(self.build, check.LIST), "w", encoding="utf-8") as f:
            f.write("".join(os.path.join(self.build, rel) + "\n" for rel in rels))

    def test_a_clean_build_passes(self):
        self.assertEqual(check.faults(self.build), [])

    def test_a_switch_in_any_listed_file_is_found(self):
        # Not only the stand-ins the check once named: any file the build lists.
        for name, text in (("dumpwarden.dll", b"VELMORA_DUMP_SWITCH"),
                           ("tvko.dll", "VELMORA_TVKO_LOG".encode("utf-16-le")),
                           ("VoZedeviDo.exe", b"VELMORA_UPDATER_ANSWER"),
                           ("node.dll", b"nodeTestCallFunction")):
            with self.subTest(name):
                self.write("bin/" + name, b"MZ " + text)
                found = check.faults(self.build)
                self.assertEqual(len(found), 1, found)
                self.assertIn(name, found[0])
                self.write("bin/" + name, b"MZ plain program")

    def test_a_file_the_list_names_but_the_build_lacks(self):
        os.remove(os.path.join(self.build, "bin", "promodeck.dll"))
        self.assertEqual(len(check.faults(self.build)), 1)

    def test_without_the_list_or_with_a_stand_in_left_out(self):
        self.list(["bin/" + name for name in BESIDE if name != "TvHotPlug.dll"])
        self.assertEqual(check.faults(self.build), ["%s: TvHotPlug.dll is not in the list" % check.LIST])
        os.remove(os.path.join(self.build, check.LIST))
        self.assertEqual(len(check.faults(self.build)), 1)

    def test_a_tests_build_without_its_switch(self):
        rel, _ = check.TEST_BUILDS[-1]
        self.write(rel, b"MZ")
        self.assertTrue(any(rel in line for line in check.faults(self.build)))


READER = """#include "Share/WinApi.h"
void Tune() {
    // a comment naming getenv("X") is no read
    const char* text = "GetEnvironmentVariableW(L\\"X\\")";
#ifdef STANDIN_TEST_BUILD
    ::GetEnvironmentVariableW(L"VELMORA_STANDIN_LOG", path, MAX_PATH);
#endif
#ifndef STANDIN_TEST_BUILD
    Quiet();
#else
    std::getenv("VELMORA_STANDIN_HOLD");
#endif
}
"""
SETTINGS = """void Read() { ::GetPrivateProfileStringW(L"service", key, L"", value, 512, path.c_str()); }
"""
ALLOW = """# path | calls | what | why
net/ServiceConfig.cpp | GetPrivateProfile* | service.ini | the service's settings
"""


class ShippedSourceReads(unittest.TestCase):
    """Reads of the environment or of a file beside the program in shipped sources."""

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="reads-")
        self.addCleanup(shutil.rmtree, self.top)
        self.write("shipped/standin/standin.cpp", READER)
        self.write("net/ServiceConfig.cpp", SETTINGS)
        self.allow = self.write("allowed.txt", ALLOW)

    def write(self, rel, text):
        path = os.path.join(self.top, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def test_reads_in_the_tests_builds_alone_and_allowed_reads_pass(self):
        self.assertEqual(check.source_faults(self.top, self.allow), [])

    def test_each_planted_read_is_found(self):
        cases = [
            # Any name, not only the two prefixes the binary search knows.
            ("shipped/xllegacy/xllegacy.cpp", "void Log() { GetEnvironmentVariableW(L\"XLLEGACY_LOG\", p, 260); }\n",
             "GetEnvironmentVariableW"),
            ("UI/main/Switch.cpp", "bool Fast() { return getenv(\"QUICK\") != nullptr; }\n", "getenv"),
            ("shipped/dk/dk.cpp", "void F() { _wgetenv(L\"DK_TRACE\"); }\n", "_wgetenv"),
            ("shipped/node/node.cpp", "void F() { _wdupenv_s(&v, &n, L\"NODE_X\"); }\n", "_wdupenv_s"),
            ("app/Paths.cpp", "void F() { ExpandEnvironmentStringsW(L\"%TRACE%\", b, 260); }\n",
             "ExpandEnvironmentStringsW"),
            ("frame/Hook.cpp", "void F() { GetPrivateProfileIntW(L\"test\", L\"hold\", 0, L\"test.ini\"); }\n",
             "GetPrivateProfileIntW"),
            # The shipped branch of a test build's condition is read.
            ("shipped/tvko/tvko.cpp",
             "#ifndef TVKO_TEST_BUILD\nvoid F() { GetEnvironmentVariableA(\"TVKO_LOG\", p, 260); }\n#endif\n",
             "GetEnvironmentVariableA"),
            # A read the allow-list names for another file is not allowed here.
            ("net/Other.cpp", SETTINGS, "GetPrivateProfileStringW"),
        ]
        for rel, code, call in cases:
            with self.subTest(rel=rel, call=call):
                path = self.write(rel, code)
                found = check.source_faults(self.top, self.allow)
                os.remove(path)
                self.assertEqual(len(found), 1, found)
                self.assertIn(rel, found[0])
                self.assertIn(call, found[0])

    def test_an_entry_for_a_read_that_is_gone(self):
        os.remove(os.path.join(self.top, "net/ServiceConfig.cpp"))
        found = check.source_faults(self.top, self.allow)
        self.assertEqual(len(found), 1, found)
        self.assertIn("no longer makes", found[0])


if __name__ == "__main__":
    unittest.main()
