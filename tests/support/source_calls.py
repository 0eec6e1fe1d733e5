"""Finds calls of named functions in the program's own code, against an allow-list.

Shared by the checks that keep one kind of operation behind one mechanism
(the file door, the one way to start a process): each gives the call names it
looks for and an allow-list file; this module reads the code, leaves out
comments and string literals, and reports every call no entry allows.

The folders read are the program's own (PRODUCT_FOLDERS): every folder whose
code runs in the shipped program or beside it, and the window toolkit under
shipped/soui, which we wrote and which runs inside the program. The other
stand-ins under shipped/ stand in for closed libraries: what the real ones do
is a row of the inventory of its own, not code of ours.

Allow-list format, one entry a line, fields separated by " | ":

    <path or glob> | <call names, comma-separated, or *> | <row> | <why, optional>

A path is relative to the top of the tree; a glob may use * and ** (any
folders). The row is the name of a row in the inventory the check is given
(the first cell of a Markdown table under a heading): every entry names a row
that exists, and every row has at least one entry, unless its first cell ends
with "(no call of ours)", for a writer outside the folders read. Lines that
are empty or start with # are skipped.
"""
import dataclasses
import fnmatch
import functools
import os
import re

PRODUCT_FOLDERS = (
    "app",
    "BLL",
    "bootrec",
    "disk",
    "diskbase",
    "frame",
    "hwinfo",
    "log",
    "net",
    "Share",
    "UI",
    "uikit",
    "uishare",
    "Utility",
    "winpe",
    "shipped/soui",
)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")
NO_CALL_OF_OURS = "(no call of ours)"
RAW_START = re.compile(r'(?:u8|[uUL])?R"[^()\\\s]{0,16}\(')


@dataclasses.dataclass(frozen=True)
class Entry:
    path: str
    calls: tuple
    row: str
    line: int

    def covers(self, rel, call):
        if not path_matches(self.path, rel):
            return False
        return "*" in self.calls or any(fnmatch.fnmatchcase(call, c) for c in self.calls)


@dataclasses.dataclass(frozen=True)
class Finding:
    path: str
    line: int
    call: str
    text: str

    def __str__(self):
        return f"{self.path}:{self.line}: {self.call}: {self.text}"


def path_matches(pattern, rel):
    """A path pattern with * (within a folder) and ** (any folders)."""
    return _path_regex(pattern).fullmatch(rel) is not None


@functools.lru_cache(maxsize=None)
def _path_regex(pattern):
    parts = re.split(r"(\*\*/?|\*|\?)", pattern)
    regex = ""
    for part in parts:
        if part in ("**", "**/"):
            regex += ".*"
        elif part == "*":
            regex += "[^/]*"
        elif part == "?":
            regex += "[^/]"
        else:
            regex += re.escape(part)
    return re.compile(regex)


# A comment, a raw string literal, a string or a character literal, whichever
# begins first; what lies between them is code.
LITERAL_OR_COMMENT = re.compile(
    r"//[^\n]*"
    r"|/\*.*?(?:\*/|\Z)"
    r'|(?<![\w])(?:u8|[uUL])?R"(?P<delim>[^()\\\s]{0,16})\(.*?(?:\)(?P=delim)"|\Z)'
    r'|"(?:\\.|[^"\\\n])*"?'
    r"|'(?:\\.|[^'\\\n])*'?",
    re.DOTALL,
)
_stripped = {}


def _blank(match):
    text = match.group(0)
    if text[0] == "/" or match.group("delim") is not None:
        return "".join(ch if ch == "\n" else " " for ch in text)
    quote = text[0]
    closed = len(text) >= 2 and text[-1] == quote
    return quote + " " * (len(text) - 2) + quote if closed else quote + " " * (len(text) - 1)


def strip_code(text):
    """The text with comments and string and character literals blanked.

    Line breaks stay, so line numbers stay; a raw string literal is blanked
    as well. The same text is stripped once per process."""
    done = _stripped.get(text)
    if done is None:
        done = LITERAL_OR_COMMENT.sub(_blank, text)
        _stripped[text] = done
    return done


def source_files(root, folders=PRODUCT_FOLDERS):
    for top in folders:
        for folder, dirs, names in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "__pycache__")
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def call_pattern(names):
    """A regex that finds a call (or, for names ending in a space, a use) of any name.

    A name may end in * for any suffix (CreateFile* finds CreateFileW and
    CreateFile2). A name that ends in a space is looked for as it stands
    (std::ofstream, a type), not as a call; "basic_file_sink* " finds any use
    of a name that begins so."""
    alternatives = []
    for name in names:
        if name.endswith(" "):
            stem = name.strip()
            if stem.endswith("*"):
                alternatives.append(re.escape(stem.rstrip("*")) + r"\w*\b")
            else:
                alternatives.append(re.escape(stem) + r"\b")
            continue
        base = re.escape(name.rstrip("*"))
        suffix = r"\w*" if name.endswith("*") else ""
        alternatives.append(base + suffix + r"\s*\(")
    return re.compile(r"(?<![\w.>])(?<!->)(?:::)?(" + "|".join(alternatives) + ")")


def find_calls(root, names, folders=PRODUCT_FOLDERS):
    pattern = call_pattern(names)
    stems = tuple(sorted({name.strip().rstrip("*") for name in names}))
    for rel in source_files(root, folders):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            raw = f.read()
        for number, call, text in _calls_in(raw, pattern, stems):
            yield Finding(rel, number, call, text)


_calls_found = {}


def _calls_in(raw, pattern, stems):
    """(line, call, line's text) of every call in one file's text; the same
    text is read once per process for the same names."""
    key = (pattern.pattern, raw)
    found = _calls_found.get(key)
    if found is not None:
        return found
    found = []
    stripped = strip_code(raw)
    if any(stem in stripped for stem in stems):
        lines = raw.splitlines()
        for number, line in enumerate(stripped.splitlines(), 1):
            for match in pattern.finditer(line):
                call = re.sub(r"\s*\($", "", match.group(1))
                found.append((number, call, lines[number - 1].strip() if number <= len(lines) else ""))
    _calls_found[key] = found
    return found


def read_allow_list(path):
    """The entries and the faults of the list's own lines."""
    entries, faults = [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = [x.strip() for x in line.split(" | ")]
            if len(fields) < 3 or not all(fields[:3]):
                faults.append(f"{os.path.basename(path)}:{number}: an entry needs a path, calls and a row")
                continue
            calls = tuple(c.strip() for c in fields[1].split(",") if c.strip())
            entries.append(Entry(fields[0], calls, fields[2], number))
    return entries, faults


def read_rows(markdown_path, heading):
    """The first cells of the table rows under a heading (up to the next heading of its level or above)."""
    rows = []
    with open(markdown_path, encoding="utf-8") as f:
        text = f.read()
    level = None
    inside = False
    for line in text.splitlines():
        m = re.match(r"^(#+)\s+(.*)$", line)
        if m:
            if inside and len(m.group(1)) <= level:
                break
            if m.group(2).strip() == heading:
                inside, level = True, len(m.group(1))
            continue
        if not inside or not line.startswith("|"):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        first = cells[0] if cells else ""
        if not first or set(first) <= set("-: "):
            continue
        rows.append(first.replace("`", ""))
    return rows[1:] if rows else rows  # the first row is the header


def row_key(row):
    return row[: -len(NO_CALL_OF_OURS)].strip() if row.endswith(NO_CALL_OF_OURS) else row


def check(root, names, allow_list, inventory=None, heading=None, folders=PRODUCT_FOLDERS, skip=None, findings=None):
    """Every fault: calls no entry allows, entries naming no row, rows with no entry, unused entries.

    `skip`, when given, leaves out the findings it answers true for (a call
    the checker can tell apart as harmless, such as a file opened to read);
    `findings`, when given, are the calls already found for `names`."""
    entries, faults = read_allow_list(allow_list)
    used = set()
    for finding in find_calls(root, names, folders) if findings is None else findings:
        if skip is not None and skip(finding):
            continue
        covering = [e for e in entries if e.covers(finding.path, finding.call)]
        if covering:
            used.update(e.line for e in covering)
        else:
            faults.append(f"not allowed: {finding}")
    list_name = os.path.basename(allow_list)
    for entry in entries:
        if entry.line not in used:
            faults.append(f"{list_name}:{entry.line}: {entry.path} allows a call the code no longer makes")
    if inventory is not None:
        rows = read_rows(inventory, heading)
        keys = {row_key(r) for r in rows}
        for entry in entries:
            if entry.row not in keys:
                faults.append(f"{list_name}:{entry.line}: names no row of the inventory: {entry.row}")
        named = {e.row for e in entries}
        for row in rows:
            if not row.endswith(NO_CALL_OF_OURS) and row not in named:
                faults.append(f"inventory row without an entry: {row}")
    return faults
