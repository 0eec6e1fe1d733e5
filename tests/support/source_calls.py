"""Finds calls of named functions in the program's own code, against an allow-list.

Shared by the checks that keep one kind of operation behind one mechanism
(the file door, the one way to start a process): each gives the call names it
looks for and an allow-list file; this module reads the code, leaves out
comments and string literals, binds each call to the function that makes it
and reports every call no entry allows.

The folders read are the program's own (PRODUCT_FOLDERS): every folder whose
code runs in the shipped program or beside it, and the window toolkit under
shipped/soui, which we wrote and which runs inside the program. The other
stand-ins under shipped/ stand in for closed libraries: what the real ones do
is a row of the inventory of its own, not code of ours.

The lists of the file door and of the process starts (check, read_bound_list)
bind each entry to one function of one file; one entry a line, fields
separated by " | ":

    <file> | <function> | <calls, comma-separated> | <row> | <why, optional>

The file is a path from the top of the tree, no pattern. The function is the
definition whose body holds the call, as the reader (_FileReader) names it:
the declarator as written after the classes around it, namespaces left out
(`Task::Run` for a member of Task defined in its class or as `Task::Run`,
`Run` for a free function, `kTable` for a variable whose initializer makes the
call, `#define NAME` for a macro's line, "(file scope)" outside them all); a
lambda or a local class belongs to the function around it, overloads share
their name. Each call is named whole, as the check's failure line names it
(`CreateFileW`, `protected_folder::Open`, `filesystem::remove_all`,
`->ShellExecute` for a member called through a pointer). The same call in
another function of the file, moved or copied there, is not allowed; a call an
entry names that its function no longer makes fails too. Each failure line
gives the file, line, call and function, and the entry that would allow it.

The row is the name of a row in the inventory the check is given (the first
cell of a Markdown table under a heading): every entry names a row that
exists, and every row has at least one entry, unless its first cell ends with
"(no call of ours)", for a writer outside the folders read. Lines that are
empty or start with # are skipped.

The list of shipped reads (read_allow_list, used by shipped_switches_check.py)
binds an entry to files and call names only:

    <path or glob> | <call names, comma-separated, or *> | <row> | <why, optional>

where a glob may use * and ** (any folders).
"""
import bisect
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
    function: str = ""
    args: int = -1  # the call's arguments; -1 for a use that is no call

    def __str__(self):
        if self.function:
            return f"{self.path}:{self.line}: {self.call} in {self.function}: {self.text}"
        return f"{self.path}:{self.line}: {self.call}: {self.text}"

    def entry(self, row="<row>"):
        """The allow-list line that would allow it."""
        return f"{self.path} | {self.function} | {self.call} | {row}"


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


# ---------------------------------------------------------------------------
# The reader: which definition holds each place of a file.
#
# A checked call is bound to the definition whose body (or signature, or
# initializer) holds it: a function, or a variable at namespace or class
# scope. Its name is the declarator as written, after the names of the
# classes around it (namespaces are left out): `CFoo::Bar` for a member
# defined inside class CFoo or as `CFoo::Bar` outside it, `Bar` for a free
# function, `kTable` for a variable. Lambdas, local classes and blocks belong
# to the function around them. What lies outside every definition is
# FILE_SCOPE; a #define line is `#define NAME`.

FILE_SCOPE = "(file scope)"
_NOT_DECLARATORS = {
    "decltype", "__declspec", "alignas", "__attribute__", "noexcept", "throw", "sizeof", "alignof",
    "requires", "static_assert", "if", "while", "for", "switch", "return", "catch", "__pragma",
}
_DECLARATOR = re.compile(
    r"(~?\s*\w+(?:\s*<[^(){};]*>)?(?:\s*::\s*~?\s*\w+(?:\s*<[^(){};]*>)?)*"
    r"(?:\s*::\s*operator\s*(?:\(\s*\)|[^\s(\w]+|\w[\w\s:*&<>]*?))?"
    r"|operator\s*(?:\(\s*\)|[^\s(\w]+|\w[\w\s:*&<>]*?))\s*$"
)
_NAMESPACE_HEAD = re.compile(r"^(?:inline\s+)?namespace\b\s*([\w:]*)")
_DECLSPEC = re.compile(r"\b(?:__declspec|alignas|__attribute__)\s*\((?:[^()]|\([^()]*\))*\)")


@dataclasses.dataclass
class _Frame:
    kind: str  # "ns", "class", "func", "init", "inner", "block"
    name: str
    start: int
    head_start: int = 0
    paren: int = 0


def _blank_directives(text):
    """The text with preprocessor lines blanked, and the #define lines' spans and names."""
    out = list(text)
    defines = []
    pos = 0
    lines = text.split("\n")
    inside = False
    start = 0
    name = None
    for line in lines:
        end = pos + len(line)
        if inside or line.lstrip().startswith("#"):
            if not inside:
                start = pos
                m = re.match(r"\s*#\s*define\s+(\w+)", line)
                name = m.group(1) if m else None
            for k in range(pos, end):
                out[k] = " "
            inside = line.rstrip().endswith("\\")
            if not inside and name:
                defines.append((start, end, "#define " + name))
                name = None
        pos = end + 1
    return "".join(out), defines


def _strip_templates(head):
    """The head without leading template<...> and [[...]] parts, and the offset cut."""
    cut = 0
    while True:
        m = re.match(r"\s*(?:template\s*<|\[\[)", head[cut:])
        if not m:
            break
        if m.group(0).rstrip().endswith("<"):
            depth, k = 0, cut + m.end() - 1
            while k < len(head):
                if head[k] == "<":
                    depth += 1
                elif head[k] == ">":
                    depth -= 1
                    if depth == 0:
                        break
                k += 1
            cut = k + 1
        else:
            close = head.find("]]", cut)
            if close < 0:
                break
            cut = close + 2
    return cut


def _top_level_parens(head):
    """(open, close) of each paren group at depth 0 of the head, outside braces."""
    groups, depth, braces, open_at = [], 0, 0, 0
    for k, ch in enumerate(head):
        if ch == "{" and depth == 0:
            braces += 1
        elif ch == "}" and depth == 0 and braces:
            braces -= 1
        elif braces:
            continue
        elif ch == "(":
            if depth == 0:
                open_at = k
            depth += 1
        elif ch == ")" and depth:
            depth -= 1
            if depth == 0:
                groups.append((open_at, k))
    return groups


def _declarator(head):
    """(start, end, name) of a function's declarator in a head, or None."""
    groups = _top_level_parens(head)
    for n, (open_at, _) in enumerate(groups):
        before = head[:open_at]
        if re.search(r"\boperator\s*$", before) and n + 1 < len(groups):
            m = re.search(r"(?:(?:\w+\s*::\s*)*)operator\s*$", before)
            return m.start(), groups[n][1] + 1, re.sub(r"\s+", "", head[m.start():groups[n][1] + 1])
        m = _DECLARATOR.search(before)
        if not m:
            continue
        name = re.sub(r"\s+", "", m.group(1))
        last = name.rsplit("::", 1)[-1]
        if last in _NOT_DECLARATORS:
            continue
        if re.fullmatch(r"[A-Z][A-Z0-9_]*", last) and n + 1 < len(groups):
            continue  # a macro ahead of the declaration
        return m.start(1), m.end(1), name
    return None


def _declares(body, found, classes):
    """Whether a statement with a declarator declares it: a type or a keyword stands
    before the name, or the name is a constructor, destructor or conversion. A bare
    call such as `::DeleteFileW(p);` declares nothing."""
    start, _, name = found
    before = re.sub(r"\b(?:public|protected|private)\s*:(?!:)", " ", body[:start]).strip()
    if before.endswith("->"):
        return False
    if before and re.search(r"[\w*&>]$", before):
        return True
    parts = name.replace("~", "").split("::")
    if "operator" in name:
        return True
    if len(parts) >= 2 and parts[-1] == parts[-2]:
        return True
    return bool(classes) and parts[-1] == classes[-1] and len(parts) == 1 and not before


def _depth0_equals(head, limit):
    depth = 0
    for k, ch in enumerate(head[:limit]):
        if ch in "(<[":
            depth += 1
        elif ch in ")>]" and depth:
            depth -= 1
        elif ch == "=" and depth == 0:
            prev = head[k - 1] if k else ""
            nxt = head[k + 1] if k + 1 < len(head) else ""
            if prev not in "=!<>+-*/%&|^" and nxt != "=":
                return k
    return -1


def _variable_name(head):
    eq = _depth0_equals(head, len(head))
    part = head[:eq] if eq >= 0 else head
    part = re.sub(r"\[[^\]]*\]\s*$", "", part.rstrip())
    part = re.split(r"[{(]", part)[0] if eq < 0 else part
    names = re.findall(r"~?\w+(?:\s*::\s*\w+)*", part)
    return re.sub(r"\s+", "", names[-1]) if names else ""


def _class_head(body):
    """(name, its offset) when the head opens a class, struct, union or enum."""
    depth, keyword = 0, None
    for m in re.finditer(r"[()]|\b(?:class|struct|union|enum)\b", body):
        if m.group() == "(":
            depth += 1
        elif m.group() == ")":
            depth = max(0, depth - 1)
        elif depth == 0:
            keyword = m
            break
    if keyword is None:
        return None
    rest = body[keyword.end():]
    colon = re.search(r"(?<!:):(?!:)", rest)
    paren = rest.find("(")
    if paren >= 0 and (colon is None or paren < colon.start()):
        return None  # a function returning a struct, not a struct's definition
    tail = rest[:colon.start()] if colon else rest
    tail = re.sub(r"\bfinal\b", " ", tail)
    names = [n for n in re.finditer(r"\w+", tail) if n.group() not in ("class", "struct")]
    if not names:
        return "", 0
    last = names[-1]
    return last.group(), keyword.end() + last.start()


class _FileReader:
    def __init__(self, code):
        self.code = code
        self.text, self.defines = _blank_directives(code)
        self.regions = []   # (start, end, name); where they overlap, the smallest holds
        self.skips = []     # (start, end): declarator names, no calls
        self.namespaces = []  # (start, end, qualified namespace)
        self._read()

    def _classes(self, stack):
        return [f.name for f in stack if f.kind == "class"]

    def _qualified(self, stack, name):
        return "::".join(self._classes(stack) + [name]) if name else "::".join(self._classes(stack))

    def _statement(self, stack, start, end):
        head = _DECLSPEC.sub(lambda m: " " * len(m.group()), self.text[start:end])
        cut = _strip_templates(head)
        body = head[cut:]
        if not body.strip():
            return
        if re.match(r"\s*(?:friend\s+)?(?:class|struct|union|enum)\s+[\w:]+\s*$", body):
            self.skips.append((start, end))
            return
        instance = re.match(r"\s*(?:extern\s+)?template\s+(?:class|struct)\s+(?:[A-Z][A-Z0-9_]*\s+)?(.*)$", body, re.S)
        if instance:  # an explicit instantiation: the class it makes
            self.regions.append((start, end, re.sub(r"\s+", "", instance.group(1))))
            return
        found = _declarator(body)
        if found and _depth0_equals(body, found[0]) < 0:
            a, b, name = found
            if not _declares(body, found, self._classes(stack)):
                self.regions.append((start, end, self._qualified(stack, "") or FILE_SCOPE))
                return
            self.skips.append((start + cut + a, start + cut + b))
            self.regions.append((start, end, self._qualified(stack, name)))
            return
        name = _variable_name(body)
        self.regions.append((start, end, self._qualified(stack, name) or FILE_SCOPE))

    def _open(self, stack, pos):
        top = stack[-1]
        start = top.head_start
        head = _DECLSPEC.sub(lambda m: " " * len(m.group()), self.text[start:pos])
        cut = _strip_templates(head)
        body = head[cut:]
        stripped = body.strip()
        m = _NAMESPACE_HEAD.match(stripped)
        if m or re.match(r"extern\s*\"\s*\"\s*$", stripped):
            outer = [f.name for f in stack if f.kind == "ns" and f.name]
            name = m.group(1) if m else ""
            stack.append(_Frame("ns", "::".join(outer + [name]) if name else "::".join(outer), pos))
            return
        klass = _class_head(body)
        if klass is not None:
            name, k = klass
            if name:
                self.skips.append((start + cut + k, start + cut + k + len(name)))
            self.regions.append((start, pos, self._qualified(stack, name) or FILE_SCOPE))
            stack.append(_Frame("class", name, pos))
            return
        found = _declarator(body)
        if found and _depth0_equals(body, found[0]) < 0:
            if re.search(r"\)[^(){}]*(?<!:):(?!:)", body[found[1]:]) and re.search(r"[\w>]\s*$", body):
                stack.append(_Frame("inner", "", pos))  # a brace of a constructor's member initializers
                return
            a, b, name = found
            self.skips.append((start + cut + a, start + cut + b))
            stack.append(_Frame("func", self._qualified(stack, name), start))
            return
        stack.append(_Frame("init", self._qualified(stack, _variable_name(body)) or FILE_SCOPE, start))

    def _read(self):
        stack = [_Frame("ns", "", 0)]
        for m in re.finditer(r"[{}();]", self.text):
            c, pos = m.group(), m.start()
            top = stack[-1]
            if top.kind in ("func", "init", "block"):
                if c == "{":
                    stack.append(_Frame("block", top.name, pos))
                elif c == "}":
                    done = stack.pop()
                    if done.kind in ("func", "init"):
                        self.regions.append((done.start, pos + 1, done.name))
                        if done.kind == "func":
                            stack[-1].head_start, stack[-1].paren = pos + 1, 0
                continue
            if top.kind == "inner":
                if c == "{":
                    stack.append(_Frame("inner", "", pos))
                elif c == "}":
                    stack.pop()
                continue
            if c == "(":
                top.paren += 1
            elif c == ")":
                top.paren = max(0, top.paren - 1)
            elif c == ";":
                if top.paren == 0:
                    self._statement(stack, top.head_start, pos)
                    top.head_start = pos + 1
            elif c == "{":
                if top.paren:
                    stack.append(_Frame("inner", "", pos))
                else:
                    self._open(stack, pos)
                    if stack[-1].kind in ("ns", "class"):
                        stack[-1].head_start = pos + 1
            elif c == "}":
                if len(stack) == 1:
                    top.head_start = pos + 1
                    continue
                done = stack.pop()
                if done.kind == "ns" and done.name:
                    self.namespaces.append((done.start, pos, done.name))
                stack[-1].head_start, stack[-1].paren = pos + 1, 0
        for frame in stack[1:]:
            if frame.kind == "ns" and frame.name:
                self.namespaces.append((frame.start, len(self.text), frame.name))
        self.regions.sort()
        self._starts = [r[0] for r in self.regions]

    def definition_at(self, offset):
        for start, end, name in self.defines:
            if start <= offset < end:
                return name
        best = None
        for start, end, name in self.regions[:bisect.bisect_right(self._starts, offset)]:
            if offset < end and (best is None or end - start < best[1] - best[0]):
                best = (start, end, name)
        return best[2] if best else FILE_SCOPE

    def skipped(self, offset):
        return any(a <= offset < b for a, b in self.skips)

    def namespace_at(self, offset):
        inner = ""
        for start, end, name in self.namespaces:
            if start <= offset < end and len(name) > len(inner):
                inner = name
        return inner


# ---------------------------------------------------------------------------
# Finding the watched names, each bound to the definition that holds it.

@dataclasses.dataclass(frozen=True)
class _Watched:
    parts: tuple   # qualifiers, then the name (which may end in *)
    use: bool      # any use of the name (a type), not only a call
    member: bool   # a member function called through . or ->


def _watched(names):
    out = []
    for name in names:
        use = name.endswith(" ")
        text = name.strip()
        member = text.startswith(".")
        text = text.lstrip(".")
        out.append(_Watched(tuple(p for p in text.split("::") if p), use, member))
    return out


def _candidate_pattern(watched):
    lasts = sorted({w.parts[-1] for w in watched})
    alternatives = [re.escape(last.rstrip("*")) + (r"\w*" if last.endswith("*") else "") for last in lasts]
    return re.compile(
        r"(?<![\w~])(?P<qual>(?:::\s*)?(?:\w+\s*::\s*)*)(?P<name>(?:" + "|".join(alternatives) + r"))\b"
    )


_ALIAS = re.compile(r"\bnamespace\s+(\w+)\s*=\s*((?:::\s*)?\w+(?:\s*::\s*\w+)*)\s*;")
_USING_NAMESPACE = re.compile(r"\busing\s+namespace\s+((?:::\s*)?\w+(?:\s*::\s*\w+)*)\s*;")
_USING_NAME = re.compile(r"\busing\s+((?:::\s*)?\w+(?:\s*::\s*\w+)*)\s*::\s*(\w+)\s*;")
_INCLUDE_LINE = re.compile(r"^[ \t]*#[ \t]*include\b[^\n]*", re.MULTILINE)


def _parts(text):
    return tuple(p for p in re.sub(r"\s+", "", text).split("::") if p)


def namespace_aliases(root, folders=PRODUCT_FOLDERS):
    """Every `namespace A = B;` of the code read: A and what it stands for, across the tree
    (an alias made in a header is used in the files that include it)."""
    aliases = {}
    for rel in source_files(root, folders):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            code = strip_code(f.read())
        for m in _ALIAS.finditer(code):
            aliases.setdefault(m.group(1), set()).add(_parts(m.group(2)))
    return aliases


def _expand(parts, aliases, depth=0):
    """The names a qualified name may stand for, through the aliases."""
    out = {parts}
    if depth < 4 and len(parts) > 1 and parts[0] in aliases:
        for target in aliases[parts[0]]:
            out |= _expand(target + parts[1:], aliases, depth + 1)
    return out


def _full_names(qual, name, code, offset, reader, usings, aliases):
    written = _parts(qual) + (name,)
    if qual.strip():
        return _expand(written, aliases)
    names = {written}
    directives, declarations = usings
    for ns in directives:
        names |= _expand(ns + (name,), aliases)
    for target in declarations.get(name, ()):
        names |= _expand(target + (name,), aliases)
    enclosing = _parts(reader.namespace_at(offset))
    for k in range(1, len(enclosing) + 1):
        names.add(enclosing[:k] + (name,))
    return names


def _matches(w, full):
    n = len(w.parts)
    if len(full) < n or full[len(full) - n:-1] != w.parts[:-1]:
        return False
    return fnmatch.fnmatchcase(full[-1], w.parts[-1])


def _argument_count(code, open_at):
    depth, count, k = 0, 0, open_at
    seen = False
    while k < len(code):
        ch = code[k]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
            if depth == 0:
                return count + 1 if seen else 0
        elif ch == "," and depth == 1:
            count += 1
        elif depth == 1 and not ch.isspace():
            seen = True
        k += 1
    return -1


def find_uses(root, names, folders=PRODUCT_FOLDERS, aliases=None):
    """Every call (or, for a name ending in a space, use) of the names, each bound to the
    definition that holds it (Finding.function); declarations and definitions of a
    name are not uses of it.

    A name is matched by its last part and its qualifiers as the code resolves them:
    `filesystem::remove*` finds `std::filesystem::remove_all(p)`, `fs::remove(p)`
    through any `namespace fs = std::filesystem;` of the tree, and a bare `remove(p)`
    under `using namespace std::filesystem;` or `using std::filesystem::remove;`; a
    name given as `ns::Name` is found bare inside `namespace ns` too. A name that
    begins with "." is a member function called through . or ->."""
    watched = _watched(names)
    pattern = _candidate_pattern(watched)
    stems = tuple(sorted({w.parts[-1].rstrip("*") for w in watched}))
    if aliases is None:
        aliases = namespace_aliases(root, folders)
    for rel in source_files(root, folders):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            raw = f.read()
        yield from _uses_in(rel, raw, watched, pattern, stems, aliases)


_uses_found = {}


def _uses_in(rel, raw, watched, pattern, stems, aliases):
    key = (rel, pattern.pattern, raw, tuple(sorted((k, tuple(sorted(v))) for k, v in aliases.items())))
    found = _uses_found.get(key)
    if found is not None:
        return found
    found = []
    stripped = strip_code(raw)
    if any(stem in stripped for stem in stems):
        code = _INCLUDE_LINE.sub(lambda m: " " * len(m.group()), stripped)
        reader = _FileReader(code)
        directives = [t for m in _USING_NAMESPACE.finditer(code) for t in _expand(_parts(m.group(1)), aliases)]
        declarations = {}
        for m in _USING_NAME.finditer(code):
            declarations.setdefault(m.group(2), set()).update(_expand(_parts(m.group(1)), aliases))
        usings = (directives, declarations)
        lines = raw.splitlines()
        breaks = [k for k, ch in enumerate(code) if ch == "\n"]
        for m in pattern.finditer(code):
            start = m.start("name")
            if reader.skipped(start):
                continue
            after = re.match(r"\s*\(", code[m.end():])
            before = code[:m.start()].rstrip()
            member = before.endswith(".") or before.endswith("->")
            if member and m.group("qual").strip():
                continue
            best = None
            for w in watched:
                if w.member != member or (not w.use and not after):
                    continue
                if member:
                    ok = fnmatch.fnmatchcase(m.group("name"), w.parts[-1])
                else:
                    ok = any(_matches(w, full) for full in
                             _full_names(m.group("qual"), m.group("name"), code, start, reader, usings, aliases))
                if ok and (best is None or len(w.parts) > len(best.parts)):
                    best = w
            if best is None:
                continue
            if member:
                call = ("->" if before.endswith("->") else ".") + m.group("name")
            else:
                call = "::".join(best.parts[:-1] + (m.group("name"),))
            function = reader.definition_at(start)
            if best.use and function.split("::")[0] == m.group("name"):
                continue  # a class naming itself in its own definition
            args = _argument_count(code, m.end() + after.end() - 1) if after else -1
            number = bisect.bisect_right(breaks, start) + 1
            text = lines[number - 1].strip() if number <= len(lines) else ""
            found.append(Finding(rel, number, call, text, function, args))
    _uses_found[key] = found
    return found


# ---------------------------------------------------------------------------
# The function-bound allow-lists.

@dataclasses.dataclass(frozen=True)
class BoundEntry:
    path: str
    function: str
    calls: tuple
    row: str
    line: int


def read_bound_list(path):
    """The entries of a function-bound list and the faults of its own lines."""
    entries, faults = [], []
    name = os.path.basename(path)
    seen = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = [x.strip() for x in line.split(" | ")]
            if len(fields) < 4 or not all(fields[:4]):
                faults.append(f"{name}:{number}: an entry needs a file, a function, calls and a row "
                              "(<file> | <function> | <calls> | <row>)")
                continue
            if any(ch in fields[0] + fields[2] for ch in "*?["):
                faults.append(f"{name}:{number}: an entry names one file and each call whole, no pattern")
                continue
            calls = tuple(c.strip() for c in fields[2].split(",") if c.strip())
            for call in calls:
                key = (fields[0], fields[1], call)
                if key in seen:
                    faults.append(f"{name}:{number}: {fields[0]} | {fields[1]} | {call} "
                                  f"is listed at line {seen[key]} too")
                seen.setdefault(key, number)
            entries.append(BoundEntry(fields[0], fields[1], calls, fields[3], number))
    return entries, faults


def check(root, names, allow_list, inventory=None, heading=None, folders=PRODUCT_FOLDERS, skip=None, findings=None):
    """Every fault: uses no entry allows, entries naming no row, rows with no entry, unused entries.

    The list is function-bound (read_bound_list). `skip`, when given, leaves
    out the findings it answers true for (a call the checker can tell apart
    as harmless, such as a file opened to read); `findings`, when given, are
    the uses already found for `names`."""
    entries, faults = read_bound_list(allow_list)
    list_name = os.path.basename(allow_list)
    by_function = {}
    for entry in entries:
        by_function.setdefault((entry.path, entry.function), []).append(entry)
    used = set()
    for finding in find_uses(root, names, folders) if findings is None else findings:
        if skip is not None and skip(finding):
            continue
        listed = by_function.get((finding.path, finding.function), [])
        covering = [e for e in listed if finding.call in e.calls]
        if covering:
            used.update((e.line, finding.call) for e in covering)
            continue
        if listed:
            hint = f"add {finding.call} to {list_name}:{listed[0].line}, or a line: {finding.entry(listed[0].row)}"
        else:
            hint = f"a line of {list_name}: {finding.entry()}"
            rows = sorted({e.row for e in entries if e.path == finding.path})
            if rows:
                hint += "; the file's other entries name " + ", ".join(rows)
        faults.append(f"not allowed: {finding}  ({hint})")
    for entry in entries:
        for call in entry.calls:
            if (entry.line, call) not in used:
                faults.append(f"{list_name}:{entry.line}: {entry.path} | {entry.function} allows {call}, "
                              "which it no longer calls")
    if inventory is not None:
        rows = read_rows(inventory, heading)
        keys = {row_key(r) for r in rows}
        for entry in entries:
            if entry.row in keys:
                continue
            if ", ".join(entry.calls) in keys:
                # "<file> | <calls> | <row> | <why>": an entry of the file-bound form.
                faults.append(f"{list_name}:{entry.line}: names no function (file | calls | row): each call "
                              "needs a line of its function, as the failure line for it says")
            else:
                faults.append(f"{list_name}:{entry.line}: names no row of the inventory: {entry.row}")
        named = {e.row for e in entries}
        for row in rows:
            if not row.endswith(NO_CALL_OF_OURS) and row not in named:
                faults.append(f"inventory row without an entry: {row}")
    return faults
