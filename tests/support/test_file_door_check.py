#!/usr/bin/env python3
"""file_door_check.py finds every file operation the inventory does not name.

A copy of the tree's code, allow-list and inventory, which passes; each case
plants one change in it, and the check must fail on it and name it.
"""
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import file_door_check as check  # noqa: E402
import source_calls  # noqa: E402

FLOW = "UI/udisk/UDiskMakeTask.cpp"


class FileDoor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="file-door-")
        for top in source_calls.PRODUCT_FOLDERS:
            shutil.copytree(os.path.join(TOP, top), os.path.join(cls.root, top),
                            ignore=shutil.ignore_patterns("*.txt", "*.xml", "*.png", "*.rc", "*.ico"))
        for rel in (check.ALLOW_LIST, check.INVENTORY):
            os.makedirs(os.path.dirname(os.path.join(cls.root, rel)), exist_ok=True)
            shutil.copy(os.path.join(TOP, rel), os.path.join(cls.root, rel))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def read(self, rel):
        with open(os.path.join(self.root, rel), encoding="utf-8") as f:
            return f.read()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def planted(self, rel, text):
        """Writes the file for one case; it is put back (or removed) after the case."""
        path = os.path.join(self.root, rel)
        if os.path.exists(path):
            old = self.read(rel)
            self.addCleanup(self.write, rel, old)
        else:
            self.addCleanup(os.remove, path)
        self.write(rel, text)

    def appended(self, rel, code):
        self.planted(rel, self.read(rel) + "\n" + code + "\n")

    def test_the_tree_as_it_is_passes(self):
        self.assertEqual(check.faults(self.root), [])

    def test_a_raw_call_in_a_flow_file_is_found(self):
        cases = (
            ("a raw delete", "void Planted() { ::DeleteFileW(L\"x\"); }", "DeleteFileW"),
            ("a shell delete", "void Planted() { Utility::DeletePathShell(L\"x\"); }", "DeletePathShell"),
            ("a move", "void Planted() { MoveFileExW(a, b, 0); }", "MoveFileExW"),
            ("a file opened to write", "void Planted() { FILE* f = _wfopen(p.c_str(), L\"wb\"); }", "_wfopen"),
            ("a stream", "void Planted() { std::ofstream out(p); }", "ofstream"),
            ("a filesystem removal", "void Planted() { std::filesystem::remove_all(p); }",
             "filesystem::remove_all"),
            ("an INI write", "void Planted() { WritePrivateProfileStringW(s, k, v, f); }",
             "WritePrivateProfileStringW"),
            ("an access list", "void Planted() { SetNamedSecurityInfoW(p, t, i, 0, 0, d, 0); }",
             "SetNamedSecurityInfoW"),
            ("a log file", "auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(p);",
             "basic_file_sink_mt"),
            ("a library", "HMODULE Planted() { return LoadLibraryW(L\"x.dll\"); }", "LoadLibraryW"),
            ("the door used by a new writer", "void Planted() { protected_folder::RemoveTree(p); }",
             "protected_folder::RemoveTree"),
        )
        for name, code, call in cases:
            with self.subTest(name):
                self.appended("UI/online/OnlineRenewMainHandler.cpp", code)
                found = check.faults(self.root)
                self.assertEqual(len(found), 1, found)
                self.assertIn("UI/online/OnlineRenewMainHandler.cpp", found[0])
                self.assertIn(": " + call + ":", found[0])
                self.doCleanups()

    def test_a_call_the_file_is_not_allowed_is_found(self):
        # The USB making may copy and make folders, not delete by the shell.
        self.appended(FLOW, "void Planted() { Utility::DeletePathShell(L\"x\"); }")
        found = check.faults(self.root)
        self.assertEqual(len(found), 1, found)
        self.assertIn(FLOW, found[0])

    def test_what_only_looks_like_a_call_passes(self):
        code = (
            "// ::DeleteFileW(path) is not called here\n"
            "/* MoveFileExW(a, b, 0); */\n"
            "const wchar_t* text = L\"DeleteFileW(path)\";\n"
            "void Planted() { FILE* f = _wfopen(p.c_str(), L\"rb\"); list.remove(x); obj.CreateDirectoryW(p); }\n"
            "#include <fstream>\n"
        )
        self.appended("UI/online/OnlineRenewMainHandler.cpp", code)
        self.assertEqual(check.faults(self.root), [])

    def test_a_new_wrapper_is_found(self):
        # A helper of its own over a raw call, in a new file, and its caller.
        self.planted("Share/QuietRemove.cpp", "bool RemoveQuietly(const std::wstring& p) {\n"
                     "    return ::DeleteFileW(p.c_str()) != FALSE;\n}\n")
        found = check.faults(self.root)
        self.assertEqual(len(found), 1, found)
        self.assertIn("Share/QuietRemove.cpp:2: DeleteFileW", found[0])

    def test_a_kept_helper_called_anywhere_is_found(self):
        # Even where the allow-list would let the file make the call.
        for rel, code in (("UI/online/OnlineRenewMainHandler.cpp", "void P() { DeleteDirectory(p, true); }"),
                          ("Utility/FileOperations.cpp", "void P() { win32_helpers::DeleteFilesInFolder(p); }"),
                          ("app/CBLLAppUpdate.cpp", "void P() { Utility::GetProductTempDir(); }")):
            with self.subTest(rel):
                self.appended(rel, code)
                found = check.faults(self.root)
                self.assertTrue(any("kept with no caller" in line and rel in line for line in found), found)
                self.doCleanups()

    def test_the_inventory_and_the_list_must_match(self):
        doc = self.read(check.INVENTORY)
        allowed = self.read(check.ALLOW_LIST)
        row = "| USB work folder | `UI/udisk/FormatTipDlg.cpp`"
        self.assertIn(row, doc)
        cases = (
            ("a row removed", check.INVENTORY,
             "\n".join(line for line in doc.splitlines() if not line.startswith(row)) + "\n",
             "names no row of the inventory: USB work folder"),
            ("a row with no entry", check.INVENTORY,
             doc.replace(row, "| sound recorder | `UI/main/Nothing.cpp` | a file | none |\n" + row),
             "inventory row without an entry: sound recorder"),
            ("an entry with no row", check.ALLOW_LIST,
             allowed + "UI/udisk/FormatTipDlg.cpp | protected_folder::Open | format dialog\n",
             "names no row of the inventory: format dialog"),
            ("an entry whose call is gone", check.ALLOW_LIST,
             allowed + "UI/main/CMainDlg.cpp | DeleteFileW | log\n", "allows a call the code no longer makes"),
            ("an entry removed", check.ALLOW_LIST,
             allowed.replace("UI/udisk/FormatTipDlg.cpp | protected_folder::Open | USB work folder\n", ""),
             "not allowed: UI/udisk/FormatTipDlg.cpp"),
        )
        for name, rel, text, expected in cases:
            with self.subTest(name):
                self.planted(rel, text)
                found = check.faults(self.root)
                self.assertTrue(any(expected in line for line in found), found)
                self.doCleanups()

    def test_a_writer_outside_the_code_read_needs_no_entry(self):
        doc = self.read(check.INVENTORY)
        marker = "| log | "
        self.planted(check.INVENTORY,
                     doc.replace(marker, "| the printer's spool (no call of ours) | spooler | a file | none |\n" + marker))
        self.assertEqual(check.faults(self.root), [])


if __name__ == "__main__":
    unittest.main()
