#!/usr/bin/env python3
"""Reads the includes of the tree against the libraries' order.

The subsystem folders stand lowest first in VELMORA_SUBSYSTEMS
(CMakeLists.txt). A file of one of them may include the headers of its own
folder and of the folders before it, never of a later one, nor of what stands
above every library or only stands in for this machine (app/, winpe/,
tests/, testworld/, bench/). The interface headers of the closed DLLs under
shipped/ may be included from anywhere, as a vendor's SDK headers would; the
stand-ins under shipped/ include only the lowest libraries (log/, Share/) and
shipped/ itself. Of a stand-in, the product (the listed folders, app/ and
winpe/) includes only the interface headers, as it would a vendor's SDK
headers, never one the stand-in keeps for itself or for the tests. Includes
written "..." and <...> are both read (<a/b.h> counts as the tree's only where
the tree has a folder a/); a name that starts with ./ or ../ is read against
the including file's folder, and one with ./ or ../ further in is read as the
path it comes to. An include through a macro, whose name no reading can tell,
is a fault in the product and the stand-ins. Every fault is listed; the exit
code is 1 when there is one.

    include_order_check.py <source folder>
"""
import os
import posixpath
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")
ABOVE_EVERY_LIBRARY = ("app", "winpe", "tests", "testworld", "bench")
STAND_INS_MAY_INCLUDE = ("log", "Share", "shipped")
PRODUCT_PROGRAMS = ("app", "winpe")
# What the closed DLLs' makers would publish: the stand-ins' interface headers.
INTERFACE_HEADERS = (
    "shipped/dk/XLDownloadSdk.h",
    "shipped/node/WkeTypes.h",
    "shipped/node/WkeApiNames.inc",
    "shipped/accountmod/AccountModuleSdk.h",
    "shipped/promodeck/PromoDeckSdk.h",
    "shipped/tvhotplug/TvHotPlugSdk.h",
    "shipped/tvko/TvKoSdk.h",
)
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
MACRO_INCLUDE = re.compile(r"^\s*#\s*include\s*([A-Za-z_]\w*)")


def subsystem_order(cmake_text):
    """The folders of set(VELMORA_SUBSYSTEMS ...), lowest first."""
    block = re.search(r"set\(VELMORA_SUBSYSTEMS\s+(.*?)\)", cmake_text, re.S)
    if not block:
        return None
    lines = [line.split("#")[0].strip() for line in block.group(1).splitlines()]
    return [line for line in lines if line]


def owner(path, folders):
    """The listed folder that a path lies in (the longest that fits), or None."""
    found = [f for f in folders if path.startswith(f + "/")]
    return max(found, key=len) if found else None


def source_files(root, top):
    for folder, dirs, names in os.walk(os.path.join(root, top)):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "__pycache__")
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def includes(root, path):
    """Each include of a file as (line, name, written with <...>). A name that
    starts with ./ or ../ is read against the file's own folder, as the
    compiler reads it, and given from the top of the tree; one that holds ./
    or ../ further in is given as the path it comes to. An include through a
    macro comes as (line, None, macro's name)."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if not match:
                macro = MACRO_INCLUDE.match(line)
                if macro:
                    yield number, None, macro.group(1)
                continue
            name = match.group(1) or match.group(2)
            if name.startswith(("./", "../")):
                name = posixpath.normpath(posixpath.join(posixpath.dirname(path), name))
            elif any(part in (".", "..") for part in name.split("/")):
                name = posixpath.normpath(name)
            yield number, name, match.group(2) is not None


def macro_fault(path, number, macro):
    return f"{path}:{number} includes through the macro {macro}: write the header's name"


def stand_in_of(name, order):
    """The stand-in folder (shipped/<x>) a name lies in, or None: the window
    toolkit under shipped/ is a library of the list, not a stand-in."""
    parts = name.split("/")
    if len(parts) < 3 or parts[0] != "shipped" or owner(name, order) is not None:
        return None
    return "/".join(parts[:2])


def product_faults(root, order):
    """Includes of the product into a stand-in's own or test-only headers."""
    found = []
    tops = sorted({f.split("/")[0] for f in order} | set(PRODUCT_PROGRAMS))
    for top in tops:
        for path in source_files(root, top):
            if top not in PRODUCT_PROGRAMS and owner(path, order) is None:
                continue  # a stand-in under shipped/
            for number, name, _ in includes(root, path):
                if name is None:
                    continue
                stand_in = stand_in_of(name, order)
                if stand_in and name not in INTERFACE_HEADERS:
                    found.append(f"{path}:{number} includes {name}: of {stand_in}/ the product includes "
                                 "only its interface headers")
    return found


def subsystem_faults(root, order):
    found = []
    tops = sorted({f.split("/")[0] for f in order})
    for top in tops:
        for path in source_files(root, top):
            own = owner(path, order)
            if own is None:
                continue
            for number, name, angled in includes(root, path):
                if name is None:
                    found.append(macro_fault(path, number, angled))
                    continue
                first = name.split("/")[0]
                target = owner(name, order)
                if target is not None and order.index(target) > order.index(own):
                    found.append(f"{path}:{number} includes {name}: {target}/ comes after {own}/")
                elif target is None and first in ABOVE_EVERY_LIBRARY:
                    found.append(f"{path}:{number} includes {name}: {first}/ stands above every library")
    return found


def stand_in_faults(root, order):
    found = []
    for path in source_files(root, "shipped"):
        if owner(path, order) is not None:
            continue  # the window toolkit is a library of the list
        for number, name, angled in includes(root, path):
            if name is None:
                found.append(macro_fault(path, number, angled))
                continue
            first = name.split("/")[0]
            # <a/b.h> is a folder of this tree only when the tree has one so
            # named; otherwise it is a system or dependency header.
            if angled and not os.path.isdir(os.path.join(root, first)):
                continue
            if "/" in name and first not in STAND_INS_MAY_INCLUDE:
                found.append(f"{path}:{number} includes {name}: a stand-in includes only log/, Share/ "
                             "and shipped/")
    return found


def faults(root):
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        order = subsystem_order(f.read())
    if not order:
        return ["CMakeLists.txt lists no VELMORA_SUBSYSTEMS"]
    return subsystem_faults(root, order) + stand_in_faults(root, order) + product_faults(root, order)


def main():
    root = os.path.abspath(sys.argv[1])
    found = faults(root)
    if found:
        print("\n".join(found), file=sys.stderr)
        return 1
    print("every include goes to a folder at or below the including one (VELMORA_SUBSYSTEMS)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
