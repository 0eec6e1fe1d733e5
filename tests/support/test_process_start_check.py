#!/usr/bin/env python3
"""process_start_check.py holds every start in the program's folders to the one start.

A made-up tree: a few product files, the allow-list and the inventory of the
real tree's format. Each case plants one start that must be found, or breaks
the list against the inventory.
"""
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import process_start_check as check  # noqa: E402

INVENTORY = """# How the tree fits together

## Every process the elevated program starts

| place | what it starts | how |
|---|---|---|
| `Share/ChildStart.cpp` | every child | CreateProcessW |
| `Share/Win32Helpers.cpp (RelaunchElevated)` | itself | runas |
| `Share/UserProcess.cpp (Win32Shell::Open)` | what the user opens | the desktop shell |

## The disk engine
"""
ALLOW = """# file | function | calls | row | why
Share/ChildStart.cpp | Start | CreateProcessW | Share/ChildStart.cpp | the one start
Share/Win32Helpers.cpp | RelaunchElevated | ShellExecuteW | Share/Win32Helpers.cpp (RelaunchElevated) | unelevated
Share/UserProcess.cpp | Win32Shell::Open | ->ShellExecute | Share/UserProcess.cpp (Win32Shell::Open) | the shell's
"""
START = """#include "Share/ChildStart.h"
bool Start(PROCESS_INFORMATION& pi) {
    // a comment naming CreateProcessW( or system( is no call
    const char* text = "ShellExecuteW(nullptr, ...)";
    return ::CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, env, nullptr, &si, &pi) != FALSE;
}
"""
HELPERS = """void RelaunchElevated() {
    ::ShellExecuteW(nullptr, L"runas", self.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
"""
SHELL = """class Win32Shell : public IDesktopShell {
public:
    HRESULT Open(const std::wstring& target) override {
        return dispatch->ShellExecute(file.get(), TextVariant(arguments.get()), dir, verb, show);
    }
};
"""
FLOW = """void RunFlow() {
    channel.system();
    runner->Spawn(cmd);
}
"""


class ProductStarts(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="starts-")
        self.addCleanup(shutil.rmtree, self.top)
        self.write("docs/architecture.md", INVENTORY)
        self.write("Share/ChildStart.cpp", START)
        self.write("Share/Win32Helpers.cpp", HELPERS)
        self.write("Share/UserProcess.cpp", SHELL)
        self.write("UI/online/Flow.cpp", FLOW)
        self.allow = self.write("allowed.txt", ALLOW)

    def write(self, rel, text):
        path = os.path.join(self.top, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def faults(self):
        return check.product_faults(self.top, self.allow)

    def test_a_tree_whose_starts_all_go_through_the_one_start_passes(self):
        self.assertEqual(self.faults(), [])

    def test_each_planted_start_is_found_where_it_stands(self):
        cases = [
            ("UI/online/Flow.cpp", "    ::CreateProcessW(nullptr, cmd, 0, 0, FALSE, 0, 0, 0, &si, &pi);\n",
             "CreateProcessW"),
            ("UI/online/Flow.cpp", "    CreateProcessAsUserW(token, app, cmd, 0, 0, FALSE, 0, 0, 0, &si, &pi);\n",
             "CreateProcessAsUserW"),
            ("uikit/Open.cpp", "    ShellExecuteW(nullptr, L\"open\", url, nullptr, nullptr, SW_SHOW);\n",
             "ShellExecuteW"),
            ("UI/toolbox/Run.cpp", "    ShellExecuteExW(&sei);\n", "ShellExecuteExW"),
            ("BLL/Tool.cpp", "    _wsystem(L\"dism /online\");\n", "_wsystem"),
            ("BLL/Tool.cpp", "    system(\"netsh wlan show\");\n", "system"),
            ("app/Update.cpp", "    std::system(\"updater.exe\");\n", "std::system"),
            ("frame/Old.cpp", "    WinExec(\"cmd /c dir\", SW_HIDE);\n", "WinExec"),
            ("shipped/soui/Link.cpp", "    ::ShellExecuteA(0, \"open\", href, 0, 0, 1);\n", "ShellExecuteA"),
            ("BLL/Tool.cpp", "    _wspawnl(_P_WAIT, L\"C:\\\\x.exe\", L\"x\", nullptr);\n", "_wspawnl"),
            ("BLL/Tool.cpp", "    ::_spawnvp(_P_NOWAIT, \"x\", argv);\n", "_spawnvp"),
            ("BLL/Tool.cpp", "    _wexecv(L\"x.exe\", argv);\n", "_wexecv"),
            ("BLL/Tool.cpp", "    FILE* out = _wpopen(L\"netsh wlan show\", L\"r\");\n", "_wpopen"),
            ("BLL/Tool.cpp", "    FILE* out = _popen(\"ipconfig\", \"r\");\n", "_popen"),
            ("UI/toolbox/Open.cpp", "    shell->ShellExecute(file, args, dir, verb, show);\n", "->ShellExecute"),
            ("UI/toolbox/Open.cpp", "    dispatch.ShellExecuteW(file, args, dir, verb, show);\n", ".ShellExecuteW"),
            # The one start's own file allows CreateProcessW, not the shell.
            ("Share/ChildStart.cpp", START + "void Open() { ShellExecuteW(0, 0, f, 0, 0, 1); }\n", "ShellExecuteW"),
            # Nor the same start in another function of the file.
            ("Share/ChildStart.cpp",
             START + "bool Again() { return ::CreateProcessW(0, l, 0, 0, 0, 0, 0, 0, &s, &p); }\n",
             "CreateProcessW in Again"),
            ("Share/UserProcess.cpp", SHELL + "void Other() { dispatch->ShellExecute(f, a, d, v, s); }\n",
             "->ShellExecute in Other"),
        ]
        for rel, code, call in cases:
            with self.subTest(rel=rel, call=call):
                path = os.path.join(self.top, rel)
                before = None
                if os.path.exists(path):
                    with open(path, encoding="utf-8") as f:
                        before = f.read()
                whole = rel in ("Share/ChildStart.cpp", "Share/UserProcess.cpp")
                self.write(rel, code if whole else (before or "") + code)
                found = self.faults()
                self.assertEqual(len(found), 1, found)
                self.assertIn("not allowed: " + rel, found[0])
                self.assertIn(call, found[0])
                if before is None:
                    os.remove(path)
                else:
                    self.write(rel, before)

    def test_a_start_moved_into_another_function_is_found(self):
        self.write("Share/ChildStart.cpp", START.replace("bool Start(", "bool StartQuietly("))
        found = self.faults()
        self.assertTrue(any("not allowed: Share/ChildStart.cpp:5: CreateProcessW in StartQuietly:" in f
                            and "Share/ChildStart.cpp | StartQuietly | CreateProcessW | <row>" in f for f in found),
                        found)
        self.assertTrue(any("Share/ChildStart.cpp | Start allows CreateProcessW, which it no longer calls" in f
                            for f in found), found)

    def test_the_list_is_held_to_the_inventory(self):
        cases = [
            # An entry whose row the inventory lacks.
            (ALLOW + "UI/x.cpp | Run | WinExec | UI/x.cpp | a start of its own\n", "names no row"),
            # A row whose entry is gone: its start is then not allowed either.
            (ALLOW.replace("Share/Win32Helpers.cpp | RelaunchElevated", "# gone"), "inventory row without an entry"),
            # An entry for a start the code no longer makes.
            (ALLOW + "Share/ChildStart.cpp | Start | WinExec | Share/ChildStart.cpp | old\n", "no longer calls"),
        ]
        for allow, fault in cases:
            with self.subTest(fault=fault):
                self.write("allowed.txt", allow)
                found = self.faults()
                self.assertTrue(any(fault in f for f in found), found)


if __name__ == "__main__":
    unittest.main()
