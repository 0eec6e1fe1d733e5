#!/usr/bin/env python3
"""Every resource of a built program is there once.

When two resource scripts linked into one program name the same resource
(type, name and language), the linker keeps both entries and prints a
".rsrc merge failure"; FindResource then finds one of them, and the other
file is silently never used. Reads the resource directory of each given
program (or of every .exe and .dll in the given folders) and fails naming
each resource listed more than once.
  resource_check.py <program or folder>...
"""
import mmap
import os
import struct
import sys


class PeError(Exception):
    pass


def resource_leaves(data):
    """(type, name, language) of every leaf of the resource directory."""
    if data[:2] != b"MZ":
        raise PeError("not a PE file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise PeError("not a PE file")
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if not rsrc_rva or not rsrc_size:
        return []
    table = []
    for i in range(sections):
        o = optional + optional_size + 40 * i
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", data, o + 8)
        table.append((virtual_address, max(virtual_size, raw_size), raw_pointer))

    def offset(rva):
        for address, size, pointer in table:
            if address <= rva < address + size:
                return pointer + rva - address
        raise PeError("resource address %#x outside every section" % rva)

    base = offset(rsrc_rva)

    def label(entry_name):
        if entry_name & 0x80000000:
            o = base + (entry_name & 0x7FFFFFFF)
            length = struct.unpack_from("<H", data, o)[0]
            return data[o + 2:o + 2 + 2 * length].decode("utf-16-le")
        return entry_name

    leaves = []

    def walk(directory, path, depth):
        if depth > 3:
            raise PeError("resource directory deeper than type, name and language")
        named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + numbered):
            entry_name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            here = path + [label(entry_name)]
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF, here, depth + 1)
            else:
                leaves.append(tuple(here))

    walk(0, [], 1)
    return leaves


def programs(arguments):
    for a in arguments:
        if os.path.isdir(a):
            for name in sorted(os.listdir(a)):
                if name.lower().endswith((".exe", ".dll")):
                    yield os.path.join(a, name)
        else:
            yield a


def main(arguments):
    if not arguments:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    failed = False
    checked = 0
    for path in programs(arguments):
        try:
            # Mapped, not read: the programs carry tens of megabytes of debug
            # information, and only the headers and resources are looked at.
            with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
                leaves = resource_leaves(data)
        except (PeError, struct.error, ValueError) as e:
            print("%s: %s" % (path, e), file=sys.stderr)
            failed = True
            continue
        checked += 1
        seen = set()
        for leaf in leaves:
            if leaf in seen:
                print("%s: resource %s listed more than once" % (path, "/".join(map(str, leaf))), file=sys.stderr)
                failed = True
            seen.add(leaf)
    if not checked:
        print("no program to check", file=sys.stderr)
        return 2
    if not failed:
        print("%d programs, every resource once" % checked)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
