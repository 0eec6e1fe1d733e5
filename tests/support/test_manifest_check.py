#!/usr/bin/env python3
"""manifest_check.py names each declaration a manifest lacks or gets wrong.

The program's own manifest passes; each case changes one thing of it.
"""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import manifest_check  # noqa: E402

with open(os.path.join(HERE, "..", "..", "app", "QMVelmoraReNew.manifest"), encoding="utf-8") as f:
    PROGRAM = f.read()
EXPECTED = manifest_check.EXPECTED["qmvelmorarenew.exe"]
WINDOWS_7 = "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"


class ManifestFaults(unittest.TestCase):
    def test_the_programs_manifest_passes(self):
        self.assertEqual(manifest_check.manifest_faults(PROGRAM.encode("utf-8"), EXPECTED), [])

    def test_each_change_is_named(self):
        cases = [
            ("asInvoker", 'level="requireAdministrator"', 'level="asInvoker"', "execution level 'asInvoker'"),
            ("uiAccess on", 'uiAccess="false"', 'uiAccess="true"', "uiAccess 'true'"),
            ("no trustInfo", "<requestedExecutionLevel", "<requestedExecutionLevelX", "no single requestedExecutionLevel"),
            ("system-aware only", "PerMonitorV2, PerMonitor</dpiAwareness>", "System</dpiAwareness>",
             "dpiAwareness is not"),
            ("V2 not first", "PerMonitorV2, PerMonitor</dpiAwareness>", "PerMonitor, PerMonitorV2</dpiAwareness>",
             "dpiAwareness is not"),
            ("old DPI key system-wide", "true/pm</dpiAware>", "true</dpiAware>", "dpiAware is not 'true/pm'"),
            ("dpiAware in the wrong namespace", "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
             "http://example.com/settings", "dpiAware is not 'true/pm'"),
            ("Windows 7 left out", WINDOWS_7, "{00000000-0000-0000-0000-000000000000}",
             "supportedOS lacks Windows 7"),
            ("common controls 5", 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
             'name="Microsoft.Windows.Common-Controls" version="5.82.0.0"', "common controls 6.0.0.0"),
            ("broken XML", "</assembly>", "</assembl>", "no well-formed XML"),
        ]
        for what, old, new, fault in cases:
            with self.subTest(what):
                self.assertIn(old, PROGRAM)
                faults = manifest_check.manifest_faults(PROGRAM.replace(old, new).encode("utf-8"), EXPECTED)
                self.assertTrue(any(fault in f for f in faults), faults)

    def test_a_fixed_pixel_program_declares_no_dpi_awareness(self):
        fixed = dict(EXPECTED, level="requireAdministrator", dpi=False)
        faults = manifest_check.manifest_faults(PROGRAM.encode("utf-8"), fixed)
        self.assertEqual(faults, ["a DPI awareness is declared for a program that draws at fixed pixel sizes"])


if __name__ == "__main__":
    unittest.main()
