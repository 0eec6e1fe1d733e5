#!/usr/bin/env python3
"""Lists C++ functions longer than a limit (lines from the signature to the closing brace).

Usage: python3 scripts/long-functions.py [--limit N] [--all] [paths...]
Without paths it reads every .cpp/.h tracked below the current folder, leaving out platform/
unless --all is given. A developer aid only: it reads the text with a small brace scanner,
not a compiler, so it assumes clang-formatted code.
"""
import argparse
import re
import subprocess
import sys

CONTROL = re.compile(r"^\s*(if|for|while|switch|catch|do|else|try)\b")
SCOPE = re.compile(r"\b(class|struct|union|namespace|enum)\b[^()]*$")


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
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(c)  # digit separator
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


def functions(path):
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return
    text = strip(text)
    text = re.sub(r"^\s*#.*(?:\\\n.*)*$", "", text, flags=re.M)
    stack = []  # entries: ("scope"|"func"|"block", start_line, name)
    head_start = 0
    line = 1
    for pos, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c in ";":
            head_start = pos + 1
        elif c == "{":
            head = text[head_start:pos]
            lead = len(head) - len(head.lstrip())
            head_line = line - head[lead:].count("\n")
            inside_func = any(k == "func" for k, _, _ in stack)
            h = " ".join(head.split())
            kind = "block"
            name = ""
            if not inside_func:
                if SCOPE.search(h) and "(" not in h.split("=")[0][-1:]:
                    kind = "scope"
                elif h.startswith("extern "):
                    kind = "scope"
                elif ")" in h and not CONTROL.match(h) and "=" not in h.split("(")[0]:
                    kind = "func"
                    m = re.search(r"([~\w:]+(?:operator\s*\S+)?)\s*\(", h)
                    name = m.group(1) if m else h[:60]
                elif h.endswith(":") or h.startswith("public") or h.startswith("private"):
                    kind = "scope"
            stack.append((kind, head_line, name))
            head_start = pos + 1
        elif c == "}":
            if stack:
                kind, start, name = stack.pop()
                if kind == "func":
                    yield name, start, line
            head_start = pos + 1
        elif c == ":" and stack and stack[-1][0] == "scope":
            # "public:" and friends end a declaration head inside a class
            before = text[head_start:pos].strip()
            if before in ("public", "private", "protected"):
                head_start = pos + 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--limit", type=int, default=80)
    ap.add_argument("--all", action="store_true", help="include platform/")
    ap.add_argument("paths", nargs="*")
    args = ap.parse_args()
    paths = args.paths
    if not paths:
        files = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], capture_output=True, text=True).stdout.split()
        paths = [p for p in files if args.all or not p.startswith("platform/")]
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
