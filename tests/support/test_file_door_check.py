#!/usr/bin/env python3
"""file_door_check.py finds every file operation the inventory does not name.

A copy of the tree's code, allow-list and inventory, which passes; each case
plants one change in it, and the check must fail on it and name it. The
reader that binds a call to its function is held to small pieces of code.
"""
import os
import re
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
HANDLER = "UI/online/OnlineRenewMainHandler.cpp"
LIST = os.path.basename(check.ALLOW_LIST)


def not_allowed(found, rel, call, function):
    """The faults that name one use: its file, its call and the function that makes it."""
    return [line for line in found
            if line.startswith("not allowed: " + rel + ":") and f": {call} in {function}: " in line]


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

    def test_each_raw_form_in_a_flow_file_is_found(self):
        # (case, code appended to a file with no file call of its own, the calls found in Planted)
        cases = (
            ("a raw delete", "void Planted() { ::DeleteFileW(L\"x\"); }", ["DeleteFileW"]),
            ("a shell delete", "void Planted() { Utility::DeletePathShell(L\"x\"); }", ["DeletePathShell"]),
            ("a move", "void Planted() { MoveFileExW(a, b, 0); }", ["MoveFileExW"]),
            ("a file opened to write", "void Planted() { FILE* f = _wfopen(p.c_str(), L\"wb\"); }", ["_wfopen"]),
            ("a stream", "void Planted() { std::ofstream out(p); }", ["ofstream"]),
            ("a filesystem removal", "void Planted() { std::filesystem::remove_all(p); }",
             ["filesystem::remove_all"]),
            ("an INI write", "void Planted() { WritePrivateProfileStringW(s, k, v, f); }",
             ["WritePrivateProfileStringW"]),
            ("an access list", "void Planted() { SetNamedSecurityInfoW(p, t, i, 0, 0, d, 0); }",
             ["SetNamedSecurityInfoW"]),
            ("a log file", "void Planted() { auto s = std::make_shared<spdlog::sinks::basic_file_sink_mt>(p); }",
             ["basic_file_sink_mt"]),
            ("a library", "HMODULE Planted() { return LoadLibraryW(L\"x.dll\"); }", ["LoadLibraryW"]),
            ("the door used by a new writer", "void Planted() { protected_folder::RemoveTree(p); }",
             ["protected_folder::RemoveTree"]),
            # The shell's file object through COM.
            ("IFileOperation through CoCreateInstance",
             "void Planted() { IFileOperation* op = nullptr;\n"
             "    ::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&op)); }",
             ["IFileOperation", "CLSID_FileOperation"]),
            ("IFileOperation by its uuid",
             "void Planted() { void* op = nullptr;\n"
             "    CoCreateInstance(__uuidof(FileOperation), nullptr, CLSCTX_ALL, IID_IFileOperation, &op); }",
             ["FileOperation", "IID_IFileOperation"]),
            # C's remove and rename, however they are spelt.
            ("C's std::remove", "void Planted() { std::remove(path.c_str()); }", ["remove"]),
            ("C's std::rename", "void Planted() { std::rename(from.c_str(), to.c_str()); }", ["rename"]),
            ("C's global rename", "void Planted() { ::rename(a, b); }", ["rename"]),
            ("a using with a bare remove", "using namespace std;\nvoid Planted() { remove(p); }", ["remove"]),
            # The filesystem library under another name.
            ("a filesystem alias", "namespace stdfs = std::filesystem;\nvoid Planted() { stdfs::remove(p, ec); }",
             ["filesystem::remove"]),
            ("an alias of the alias", "namespace a = std::filesystem;\nnamespace b = a;\n"
             "void Planted() { b::rename(x, y, ec); }", ["filesystem::rename"]),
            ("a using declaration", "using std::filesystem::rename;\nvoid Planted() { rename(x, y, ec); }",
             ["filesystem::rename"]),
            ("a using directive", "using namespace std::filesystem;\nvoid Planted() { copy(x, y); }",
             ["filesystem::copy"]),
            ("a bare filesystem call found by its argument",
             "void Planted() { create_directory(std::filesystem::path(p)); }", ["create_directory"]),
            # Downloads and the library search.
            ("a download to a file", "void Planted() { URLDownloadToFileW(nullptr, url, p, 0, nullptr); }",
             ["URLDownloadToFileW"]),
            ("a download to the cache", "void Planted() { URLDownloadToCacheFileW(nullptr, url, b, n, 0, 0); }",
             ["URLDownloadToCacheFileW"]),
            ("the library search widened", "void Planted() { ::SetDllDirectoryW(L\"C:\\\\x\"); }",
             ["SetDllDirectoryW"]),
            ("a library folder added", "void Planted() { AddDllDirectory(folder.c_str()); }", ["AddDllDirectory"]),
            # The tree's own writers.
            ("the access-list writer", "void Planted() { RestrictToAdminsAndSystem(p); }",
             ["RestrictToAdminsAndSystem"]),
            ("the download writer", "void Planted() { verified_download::Download(request, events); }",
             ["verified_download::Download"]),
            ("the door under a using", "using namespace protected_folder;\nvoid Planted() { RemoveTree(p); }",
             ["protected_folder::RemoveTree"]),
            ("the door from inside its namespace",
             "namespace protected_folder {\nvoid Planted() { ClaimFile(p); }\n}", ["protected_folder::ClaimFile"]),
            ("the door under an alias", "namespace pf = protected_folder;\nvoid Planted() { pf::Open(p, u); }",
             ["protected_folder::Open"]),
        )
        for name, code, calls in cases:
            with self.subTest(name):
                self.appended(HANDLER, code)
                found = check.faults(self.root)
                self.assertEqual(len(found), len(calls), found)
                for call in calls:
                    self.assertTrue(not_allowed(found, HANDLER, call, "Planted"), (call, found))
                self.doCleanups()

    def test_an_alias_made_in_another_file_is_followed(self):
        self.planted("Share/FsAlias.h", "#pragma once\nnamespace disk_fs = std::filesystem;\n")
        self.appended(HANDLER, "void Planted() { disk_fs::remove_all(p); }")
        found = check.faults(self.root)
        self.assertEqual(len(found), 1, found)
        self.assertTrue(not_allowed(found, HANDLER, "filesystem::remove_all", "Planted"), found)

    def test_a_call_the_file_is_not_allowed_is_found(self):
        # The USB making may copy and make folders, not delete by the shell.
        self.appended(FLOW, "void Planted() { Utility::DeletePathShell(L\"x\"); }")
        found = check.faults(self.root)
        self.assertEqual(len(found), 1, found)
        self.assertTrue(not_allowed(found, FLOW, "DeletePathShell", "Planted"), found)

    def test_an_allowed_call_elsewhere_in_its_file_is_found(self):
        # Task::RemoveScratch of the USB making may remove a tree; nothing else
        # of the file gets that from its entry.
        cases = (
            ("copied into a new function", FLOW,
             lambda text: text + "\nvoid Planted() { protected_folder::RemoveTree(p); }\n",
             "Planted"),
            ("copied into a member of another class", FLOW,
             lambda text: text + "\nstruct Other {\n"
                                 "    void RemoveScratch() { protected_folder::RemoveTree(p); }\n};\n",
             "Other::RemoveScratch"),
            ("copied into a variable's initializer", FLOW,
             lambda text: text + "\nconst bool kGone = protected_folder::RemoveTree(p);\n", "kGone"),
            ("copied into a lambda at file scope", FLOW,
             lambda text: text + "\nauto sweep = [](const std::wstring& p) {\n"
                                 "    return protected_folder::RemoveTree(p);\n};\n",
             "sweep"),
        )
        for name, rel, change, function in cases:
            with self.subTest(name):
                self.planted(rel, change(self.read(rel)))
                found = check.faults(self.root)
                self.assertEqual(len(found), 1, found)
                self.assertTrue(not_allowed(found, rel, "protected_folder::RemoveTree", function), found)
                self.doCleanups()

    def test_a_call_moved_into_another_function_is_found(self):
        # The record's writer renamed: its call now stands in a function no
        # entry names, and the entry's call is gone.
        rel = "UI/online/ArmedEntryRecord.cpp"
        self.planted(rel, re.sub(r"\bWriteLocked\b", "WriteWithoutLock", self.read(rel)))
        found = check.faults(self.root)
        self.assertTrue(not_allowed(found, rel, "protected_folder::CreateOwnedFile", "WriteWithoutLock"), found)
        self.assertTrue(not_allowed(found, rel, "protected_folder::Open", "WriteWithoutLock"), found)
        self.assertTrue(any(f"{rel} | WriteLocked allows protected_folder::CreateOwnedFile, which it no longer calls"
                            in line for line in found), found)

    def test_the_failure_line_names_the_entry_to_add(self):
        self.appended(FLOW, "void Planted() { ::DeleteFileW(p); }\n"
                            "void Task::RemoveScratch(int) { ::DeleteFileW(p); }")
        found = check.faults(self.root)
        new = not_allowed(found, FLOW, "DeleteFileW", "Planted")
        self.assertEqual(len(new), 1, found)
        self.assertIn(f"a line of {LIST}: {FLOW} | Planted | DeleteFileW | <row>; "
                      "the file's other entries name USB making, machine id in settings", new[0])
        # A function with an entry: the call joins that entry.
        listed = not_allowed(found, FLOW, "DeleteFileW", "Task::RemoveScratch")
        self.assertEqual(len(listed), 1, found)
        line = [n for n, text in enumerate(self.read(check.ALLOW_LIST).splitlines(), 1)
                if text.startswith(FLOW + " | Task::RemoveScratch |")][0]
        self.assertIn(f"add DeleteFileW to {LIST}:{line}", listed[0])
        self.assertIn(f"{FLOW} | Task::RemoveScratch | DeleteFileW | USB making", listed[0])

    def test_what_only_looks_like_a_call_passes(self):
        code = (
            "// ::DeleteFileW(path) is not called here\n"
            "/* MoveFileExW(a, b, 0); */\n"
            "const wchar_t* text = L\"DeleteFileW(path)\";\n"
            "void Planted() { FILE* f = _wfopen(p.c_str(), L\"rb\"); list.remove(x); obj.CreateDirectoryW(p); }\n"
            "void Algorithms() { v.erase(std::remove(v.begin(), v.end(), x), v.end()); std::ranges::remove(v, x);\n"
            "    q->rename(a, b); std::copy(a, b, c); }\n"
            "bool DeleteFileW(const wchar_t* p);\n"
            "#include <fstream>\n"
        )
        self.appended(HANDLER, code)
        self.assertEqual(check.faults(self.root), [])

    def test_a_new_wrapper_is_found(self):
        # A helper of its own over a raw call, in a new file, and its caller.
        self.planted("Share/QuietRemove.cpp", "bool RemoveQuietly(const std::wstring& p) {\n"
                     "    return ::DeleteFileW(p.c_str()) != FALSE;\n}\n")
        found = check.faults(self.root)
        self.assertEqual(len(found), 1, found)
        self.assertTrue(not_allowed(found, "Share/QuietRemove.cpp", "DeleteFileW", "RemoveQuietly"), found)
        self.assertIn("Share/QuietRemove.cpp:2:", found[0])

    def test_a_kept_helper_called_anywhere_is_found(self):
        # Even where the allow-list would let the file make the call.
        for rel, code in ((HANDLER, "void P() { DeleteDirectory(p, true); }"),
                          ("Utility/FileOperations.cpp", "void P() { win32_helpers::DeleteFilesInFolder(p); }"),
                          ("app/CBLLAppUpdate.cpp", "void P() { Utility::GetProductTempDir(); }"),
                          ("net/DriverListService.cpp", "void P() { CCurlHttpFileMgr downloads; }"),
                          ("UI/online/WinPePreparation.cpp",
                           "void P() { CCurlHttpFile file(p, url, ca, 0, 0, false); }")):
            with self.subTest(rel):
                self.appended(rel, code)
                found = check.faults(self.root)
                self.assertTrue(any("kept with no caller" in line and rel in line for line in found), found)
                self.doCleanups()

    def test_the_inventory_and_the_list_must_match(self):
        doc = self.read(check.INVENTORY)
        allowed = self.read(check.ALLOW_LIST)
        row = "| USB work folder | `UI/udisk/FormatTipDlg.cpp`"
        entry = "UI/udisk/FormatTipDlg.cpp | FormatTipDlg::FormatDevice | protected_folder::Open | USB work folder\n"
        self.assertIn(row, doc)
        self.assertIn(entry, allowed)
        cases = (
            ("a row removed", check.INVENTORY,
             "\n".join(line for line in doc.splitlines() if not line.startswith(row)) + "\n",
             "names no row of the inventory: USB work folder"),
            ("a row with no entry", check.INVENTORY,
             doc.replace(row, "| sound recorder | `UI/main/Nothing.cpp` | a file | none |\n" + row),
             "inventory row without an entry: sound recorder"),
            ("an entry with no row", check.ALLOW_LIST,
             allowed.replace(entry, entry.replace("USB work folder", "format dialog")),
             "names no row of the inventory: format dialog"),
            ("an entry whose call is gone", check.ALLOW_LIST,
             allowed + "UI/main/CMainDlg.cpp | CMainDlg::OnClose | DeleteFileW | log\n",
             "UI/main/CMainDlg.cpp | CMainDlg::OnClose allows DeleteFileW, which it no longer calls"),
            ("an entry's call the function no longer makes", check.ALLOW_LIST,
             allowed.replace(entry, entry.replace("protected_folder::Open", "protected_folder::Open, DeleteFileW")),
             "FormatTipDlg::FormatDevice allows DeleteFileW, which it no longer calls"),
            ("an entry removed", check.ALLOW_LIST, allowed.replace(entry, ""),
             "not allowed: UI/udisk/FormatTipDlg.cpp"),
            ("an entry for another function", check.ALLOW_LIST,
             allowed.replace(entry, entry.replace("FormatTipDlg::FormatDevice", "FormatTipDlg::OnOk")),
             "protected_folder::Open in FormatTipDlg::FormatDevice"),
            ("a pattern for a file", check.ALLOW_LIST,
             allowed.replace(entry, entry.replace("FormatTipDlg.cpp", "*.cpp")),
             "names one file and each call whole"),
            ("an entry without its function", check.ALLOW_LIST,
             allowed + "UI/udisk/FormatTipDlg.cpp | protected_folder::Open | USB work folder\n",
             "an entry needs a file, a function, calls and a row"),
            ("a call listed twice", check.ALLOW_LIST, allowed + entry, "is listed at line"),
            ("an entry of the file-bound form", check.ALLOW_LIST,
             allowed.replace(entry, "UI/udisk/FormatTipDlg.cpp | protected_folder::Open | USB work folder | U\n"),
             "names no function (file | calls | row)"),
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
                     doc.replace(marker,
                                 "| the printer's spool (no call of ours) | spooler | a file | none |\n" + marker))
        self.assertEqual(check.faults(self.root), [])


class Reader(unittest.TestCase):
    """Which definition the reader names for a marked place (the call `Here(`)."""

    def where(self, code):
        reader = source_calls._FileReader(source_calls.strip_code(code))
        return [reader.definition_at(m.start()) for m in re.finditer(r"\bHere\(", code)]

    def test_each_place_is_named_by_the_definition_that_holds_it(self):
        cases = (
            ("a free function", "static int Free(int a) {\n    return Here(a);\n}\n", ["Free"]),
            ("a member defined outside its class", "bool CFoo::Bar(const std::wstring& p) const { Here(p); }",
             ["CFoo::Bar"]),
            ("members defined inside classes", "namespace n {\nclass Outer : public Base<int> {\npublic:\n"
             "    struct Inner { void Deep() { Here(); } };\n    int Run() override { return Here(); }\n};\n}",
             ["Outer::Inner::Deep", "Outer::Run"]),
            ("a constructor with braces among its initializers",
             "Task::Task(int a) : a_{a}, b_(Make()), c_{} {\n    Here();\n}\nvoid Task::Next() { Here(); }",
             ["Task::Task", "Task::Next"]),
            ("lambdas and blocks belong to their function",
             "void Run() {\n    auto f = [&](int x) { if (x) { Here(); } };\n"
             "    struct Local { void M() { Here(); } };\n}",
             ["Run", "Run"]),
            ("a template function and an operator",
             "template <typename T, int N = 3>\nT Make(T t) { return Here(t); }\n"
             "bool Key::operator<(const Key& o) const { return Here(o); }\n"
             "void Call::operator()(int x) { Here(x); }",
             ["Make", "Key::operator<", "Call::operator()"]),
            ("variables at namespace and class scope",
             "const auto kMade = Here(1);\nclass C {\n    Widget w_ = Here(2);\n    Table t_{Here(3)};\n};\n"
             "static const int kTable[] = {Here(4), 5};",
             ["kMade", "C::w_", "C::t_", "kTable"]),
            ("a macro line ahead of a member",
             "class Dlg {\n    SOUI_MSG_MAP_BEGIN()\n    MSG_WM_PAINT(OnPaint)\n    SOUI_MSG_MAP_END()\n"
             "    void OnPaint(HDC dc) { Here(dc); }\n};",
             ["Dlg::OnPaint"]),
            ("a function returning a struct", "struct tm* Now(time_t t) { return Here(t); }", ["Now"]),
            ("enums ahead of definitions",
             "enum class Kind : int { kA = 1, kB = (1 << 2) };\nvoid Free() { Here(); }\n"
             "class E {\n    enum Mode { kOn, kOff };\n    void M() { Here(); }\n};",
             ["Free", "E::M"]),
            ("a define", "#define WRITE_IT(p) \\\n    Here(p)\nvoid After() { Here(); }",
             ["#define WRITE_IT", "After"]),
            ("a declaration's signature", "bool Declared(int a = Here(0));", ["Declared"]),
            ("a constructor declared after an access label",
             "class Stmt {\nprivate:\n    Stmt(Db& db, int n = Here(1));\n"
             "    Stmt& operator=(const Stmt& o) = delete;\n};",
             ["Stmt::Stmt"]),
            ("file scope", "extern \"C\" {\nint x;\n}\nHere", [source_calls.FILE_SCOPE]),
        )
        for name, code, expected in cases:
            with self.subTest(name):
                if name == "file scope":
                    reader = source_calls._FileReader(source_calls.strip_code(code))
                    self.assertEqual([reader.definition_at(code.rindex("Here"))], expected)
                    continue
                self.assertEqual(self.where(code), expected)

    def test_a_declaration_or_definition_is_no_use_of_its_name(self):
        # A call standing alone outside a function (`::X(p);`, `a->X(p);`) declares nothing.
        code = ("class CFileIni;\nbool ImportWifiProfiles(const std::wstring& folder);\n"
                "bool CFileIni::Write(const std::wstring& k) { return true; }\n"
                "class CFileIni {\npublic:\n    CFileIni();\n    ~CFileIni();\n};\n"
                "void Use() { CFileIni ini; ImportWifiProfiles(p); }\n"
                "::ImportWifiProfiles(p);\nrunner->ImportWifiProfiles(p);\n")
        root = tempfile.mkdtemp(prefix="reader-")
        self.addCleanup(shutil.rmtree, root)
        os.makedirs(os.path.join(root, "Share"))
        with open(os.path.join(root, "Share", "x.cpp"), "w", encoding="utf-8") as f:
            f.write(code)
        found = list(source_calls.find_uses(root, ("CFileIni ", "ImportWifiProfiles"), folders=("Share",)))
        self.assertEqual([(f.line, f.call, f.function) for f in found],
                         [(9, "CFileIni", "Use"), (9, "ImportWifiProfiles", "Use"),
                          (10, "ImportWifiProfiles", source_calls.FILE_SCOPE)])


if __name__ == "__main__":
    unittest.main()
