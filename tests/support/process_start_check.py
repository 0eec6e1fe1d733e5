"""Fails when a test starts a process without the retry of StartProcess.h.

Under a busy Wine a start now and then fails because the new process ended
before its start-up was done; a test that starts its helpers with a bare
CreateProcess call fails by chance. The stand-ins of system tools
(tests/Utility/tools) behave as the tools they replace and are left out.
    process_start_check.py <tests folder>
"""
import pathlib
import re
import sys

CALL = re.compile(r"\bCreateProcess(?:W|A|AsUserW|AsUserA|WithTokenW|WithLogonW)?\s*\(")
ALLOWED = {pathlib.PurePosixPath("support/StartProcess.h")}
STAND_INS = pathlib.PurePosixPath("Utility/tools")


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


def main() -> int:
    found = list(bare_starts(pathlib.Path(sys.argv[1])))
    for entry in found:
        print(f"a start without the retry (use testsupport::StartProcess): {entry}")
    if not found:
        print("every test's process start takes the retry")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
