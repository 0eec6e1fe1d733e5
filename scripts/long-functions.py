#!/usr/bin/env python3
"""Lists C++ functions longer than a limit (lines from the signature to the closing brace).

Usage: python3 scripts/long-functions.py [--limit N] [--all] [paths...]
Without paths it reads every .cpp/.h tracked below the current folder (every one there when
git is missing or the folder is no repository), leaving out the tests (tests/) and the
stand-ins of third-party parts that ship with the program (shipped/) unless --all is given; the
window toolkit (shipped/soui/) and the test world (testworld/) are ours and are read. A path
that is a folder stands for the .cpp/.h files below it. A developer aid only: it reads the text with a
small brace scanner, not a compiler, so it assumes clang-formatted code.

Besides plain functions it sees constructors whose members are initialised with braces,
operators (operator=, operator== and the rest), the functions that message and event maps make
(BEGIN_MSG_MAP_EX(...) to END_MSG_MAP(), EVENT_MAP_BEGIN() to EVENT_MAP_END...(), which hold no
brace of their own in the source) and the functions written in a macro's definition.
"""
import argparse
import bisect
import os
import re
import subprocess
import sys

CONTROL = re.compile(r"^\s*(if|for|while|switch|catch|do|else|try)\b")
SCOPE = re.compile(r"\b(class|struct|union|namespace|enum)\b[^()]*$")
# A constructor's initialiser list has begun: the parameter list, then one colon.
CTOR_INIT = re.compile(r"\)\s*(?:noexcept\b\s*(?:\([^()]*\))?\s*)?:(?!:)")
# An operator's symbol, which may hold "=" (operator=, operator==).
OPERATOR = re.compile(r"\boperator\s*(?:\(\)|[^\w\s(]+)")
# The function's name: the last qualified name or operator before the parameter list.
NAME = re.compile(r"((?:~?\w+::)*(?:operator\s*(?:\(\)|[^\w\s(]+|\w+)|~?\w+))\s*\(")
# The maps whose macros make a function without a brace in the source.
MAP_BEGIN = re.compile(r"\b(?:BEGIN_\w*MAP\w*|\w*MAP_BEGIN\w*)\s*\([^()\n]*\)")
MAP_END = re.compile(r"\b(?:END_\w*MAP\w*|\w*MAP_END\w*)\s*\(")
# A line that is one macro call and nothing else (a map's entry, SOUI_CLASS_NAME(...)):
# it ends what came before it rather than starting the next declaration's head.
MACRO_LINE = re.compile(r"^[ \t]*[A-Z_][A-Z0-9_]*[ \t]*\(.*\)[ \t]*$", re.M)


def strip(text):
    """Blanks comments, string and character literals, keeping line breaks."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:j]))
            i = j
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 40])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append('""' + "\n" * text[i:j].count("\n"))
            i = j
            continue
        if c in "\"'":
            if c == "'" and re.search(r"(?<![\w.])\d[\w.']*$", text[max(0, i - 40):i]):
                out.append(c)  # digit separator (1'000); L'x' and u8'x' are literals
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


def balanced(text):
    depth = 0
    for c in text:
        depth += {"(": 1, ")": -1}.get(c, 0)
        if depth < 0:
            return False
    return depth == 0


def map_functions(text, line_at):
    """The functions that message and event maps make: from the map's first macro to its last."""
    for begin in MAP_BEGIN.finditer(text):
        end = MAP_END.search(text, begin.end())
        if end:
            yield " ".join(begin.group(0).split()), line_at(begin.start()), line_at(end.start())


# A preprocessor directive with its continuation lines.
DIRECTIVE = re.compile(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", re.M)
# The head of a macro definition, before its body.
DEFINE_HEAD = re.compile(r"^[ \t]*#[ \t]*define[ \t]+\w+(?:\([^()]*\))?")


def blank(text):
    """The text as blanks, keeping its line breaks."""
    return re.sub(r"[^\n]", " ", text)


def macro_bodies(text):
    """The bodies of multi-line macro definitions (the functions a macro makes are
    written there), each with its first line; only those whose braces pair up."""
    for m in DIRECTIVE.finditer(text):
        directive = m.group(0)
        head = DEFINE_HEAD.match(directive)
        if not head or "\n" not in directive:
            continue
        body = blank(head.group(0)) + directive[head.end():].replace("\\\n", " \n")
        if body.count("{") == body.count("}"):
            yield body, text.count("\n", 0, m.start()) + 1


def functions(path):
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return
    text = strip(text)
    for body, first_line in macro_bodies(text):
        yield from scan(body, first_line)
    text = DIRECTIVE.sub(lambda m: blank(m.group(0)), text)
    yield from scan(text, 1)


def scan(text, first_line):
    """The functions of a text without preprocessor lines, numbered from first_line."""
    line_starts = [0] + [m.end() for m in re.finditer("\n", text)]

    def line_at(pos):
        return first_line - 1 + bisect.bisect_right(line_starts, pos)

    yield from map_functions(text, line_at)
    macro_line_ends = {m.end() for m in MACRO_LINE.finditer(text) if balanced(m.group(0))}
    stack = []  # entries: ("scope"|"func"|"block"|"init", start_line, name)
    head_start = 0
    line = first_line
    for pos, c in enumerate(text):
        if pos in macro_line_ends:
            head_start = pos
        if c == "\n":
            line += 1
        elif c in ";":
            head_start = pos + 1
        elif c == "{":
            if stack and stack[-1][0] == "init":
                stack.append(("init", line, ""))  # braces inside a member's initialiser
                continue
            head = text[head_start:pos]
            lead = len(head) - len(head.lstrip())
            head_line = line - head[lead:].count("\n")
            inside_func = any(k == "func" for k, _, _ in stack)
            h = " ".join(head.split())
            kind = "block"
            name = ""
            if not inside_func:
                before_params = OPERATOR.sub("operator", h.split("(")[0])
                if SCOPE.search(h) and "(" not in h.split("=")[0][-1:]:
                    kind = "scope"
                elif h.startswith("extern "):
                    kind = "scope"
                elif h.count("(") > h.count(")") or (CTOR_INIT.search(h) and re.search(r"[\w>]$", h)):
                    # Braces inside a parameter list ("ids = {}") or a member
                    # initialised with braces ("a_{1}"): the head goes on to the
                    # function's body.
                    kind = "init"
                elif ")" in h and not CONTROL.match(h) and "=" not in before_params:
                    kind = "func"
                    m = NAME.search(h)
                    name = m.group(1) if m else h[:60]
                elif h.endswith(":") or h.startswith("public") or h.startswith("private"):
                    kind = "scope"
            stack.append((kind, head_line, name))
            if kind != "init":
                head_start = pos + 1
        elif c == "}":
            if stack:
                kind, start, name = stack.pop()
                if kind == "init":
                    continue
                if kind == "func":
                    yield name, start, line
            head_start = pos + 1
        elif c == ":" and stack and stack[-1][0] == "scope":
            # "public:" and friends end a declaration head inside a class
            before = text[head_start:pos].strip()
            if before in ("public", "private", "protected"):
                head_start = pos + 1


def source_files():
    """The .cpp and .h files git tracks below the current folder; without git (or a
    repository) every such file below it, build folders left out."""
    try:
        run = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], capture_output=True, text=True)
        if run.returncode == 0:
            return run.stdout.split()
    except OSError:
        pass
    found = []
    for folder, subfolders, files in os.walk("."):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith(("build", ".")))
        found += [os.path.relpath(os.path.join(folder, f)) for f in sorted(files) if f.endswith((".cpp", ".h"))]
    return found


# Under shipped/ only the window toolkit is code of ours rather than a stand-in.
OURS_UNDER_SHIPPED = "shipped/soui/"


def left_out(path):
    """Whether the default selection leaves the file out: the tests and the stand-ins."""
    path = path.replace(os.sep, "/")
    return path.startswith("tests/") or (path.startswith("shipped/") and not path.startswith(OURS_UNDER_SHIPPED))


def expand(paths):
    """The files the paths name: a folder stands for the .cpp/.h files below it."""
    files = []
    for path in paths:
        if not os.path.isdir(path):
            files.append(path)
            continue
        for folder, subfolders, names in os.walk(path):
            subfolders[:] = sorted(d for d in subfolders if not d.startswith("."))
            files += [os.path.join(folder, f) for f in sorted(names) if f.endswith((".cpp", ".h"))]
    return files


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--limit", type=int, default=80)
    ap.add_argument("--all", action="store_true", help="include tests/ and shipped/")
    ap.add_argument("paths", nargs="*")
    args = ap.parse_args()
    paths = expand(args.paths)
    if not args.paths:
        paths = [p for p in source_files() if args.all or not left_out(p)]
    rows = []
    for p in paths:
        for name, start, end in functions(p):
            length = end - start + 1
            if length > args.limit:
                rows.append((length, p, start, name))
    for length, p, start, name in sorted(rows, reverse=True):
        print(f"{length:4d} {p}:{start} {name}")
    print(f"{len(rows)} functions over {args.limit} lines", file=sys.stderr)


if __name__ == "__main__":
    main()
