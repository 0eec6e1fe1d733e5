"""Fails when a process is started other than by the one way meant for it.

The tests: under a busy Wine a start now and then fails because the new
process ended before its start-up was done; a test that starts its helpers
with a bare CreateProcess call fails by chance. The stand-ins of system tools
(tests/Utility/tools) behave as the tools they replace and are left out.

The program: it runs elevated, and every child it starts gets the program
by its full path and an environment built from an allow-list
(Share/ChildStart.h). A CreateProcess*, ShellExecute* (the shell's function
or a member such as IShellDispatch2::ShellExecute), WinExec, system/_wsystem,
_spawn*/_wspawn*, _exec*/_wexec* or _popen/_wpopen call in the program's own
folders is allowed only by an entry of the allow-list
(process_starts_allowed.txt beside this file) naming the file and the
function that makes it, and every entry names its row of the inventory in
docs/architecture.md.

    process_start_check.py <tests folder> [<top of the tree>]
"""
import os
import pathlib
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import source_calls  # noqa: E402

CALL = re.compile(r"\bCreateProcess(?:W|A|AsUserW|AsUserA|WithTokenW|WithLogonW)?\s*\(")
ALLOWED = {pathlib.PurePosixPath("support/StartProcess.h")}
STAND_INS = pathlib.PurePosixPath("Utility/tools")

PRODUCT_CALLS = (
    "CreateProcess*",
    "ShellExecute*",
    ".ShellExecute*",
    "WinExec",
    "system",
    "_wsystem",
    "std::system",
    "_spawn*",
    "_wspawn*",
    "_exec*",
    "_wexec*",
    "_popen",
    "_wpopen",
    "popen",
)
ALLOW_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "process_starts_allowed.txt")
INVENTORY = os.path.join("docs", "architecture.md")
HEADING = "Every process the elevated program starts"


def bare_starts(root: pathlib.Path):
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".h", ".hpp", ".c") or not path.is_file():
            continue
        rel = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        if rel in ALLOWED or STAND_INS in rel.parents:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            code = line.split("//", 1)[0]
            if CALL.search(code):
                yield f"{rel}:{number}: {line.strip()}"


def product_faults(top, allow_list=ALLOW_LIST, folders=source_calls.PRODUCT_FOLDERS):
    """Every start in the program's folders that no entry allows, and the list's own faults."""
    return source_calls.check(
        top, PRODUCT_CALLS, allow_list, os.path.join(top, INVENTORY), HEADING, folders=folders
    )


def main() -> int:
    found = list(bare_starts(pathlib.Path(sys.argv[1])))
    for entry in found:
        print(f"a start without the retry (use testsupport::StartProcess): {entry}")
    if not found:
        print("every test's process start takes the retry")
    faults = product_faults(sys.argv[2]) if len(sys.argv) > 2 else []
    for fault in faults:
        print(f"a start outside child_start::Start: {fault}")
    if len(sys.argv) > 2 and not faults:
        print("every process the program starts goes through its one start")
    return 1 if found or faults else 0


if __name__ == "__main__":
    sys.exit(main())
