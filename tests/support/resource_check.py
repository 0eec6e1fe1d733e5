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


class PeFile:
    """The section table of a PE file, and its data directories."""

    def __init__(self, data):
        if data[:2] != b"MZ":
            raise PeError("not a PE file")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("not a PE file")
        self.data = data
        sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        self.pe32plus = struct.unpack_from("<H", data, optional)[0] == 0x20B
        self.directories = optional + (112 if self.pe32plus else 96)
        self.sections = []
        for i in range(sections):
            o = optional + optional_size + 40 * i
            virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", data, o + 8)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_pointer))

    def directory(self, index):
        """(address, size) of data directory index (1 imports, 2 resources)."""
        return struct.unpack_from("<II", self.data, self.directories + 8 * index)

    def offset(self, rva):
        for address, size, pointer in self.sections:
            if address <= rva < address + size:
                return pointer + rva - address
        raise PeError("address %#x outside every section" % rva)


def resource_entries(data):
    """((type, name, language), file offset, size) of every leaf of the resource directory."""
    pe = PeFile(data)
    rsrc_rva, rsrc_size = pe.directory(2)
    if not rsrc_rva or not rsrc_size:
        return []
    base = pe.offset(rsrc_rva)

    def label(entry_name):
        if entry_name & 0x80000000:
            o = base + (entry_name & 0x7FFFFFFF)
            length = struct.unpack_from("<H", data, o)[0]
            return data[o + 2:o + 2 + 2 * length].decode("utf-16-le")
        return entry_name

    entries = []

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
                rva, size = struct.unpack_from("<II", data, base + target)
                entries.append((tuple(here), pe.offset(rva), size))

    walk(0, [], 1)
    return entries


def resource_leaves(data):
    """(type, name, language) of every leaf of the resource directory."""
    return [leaf for leaf, _, _ in resource_entries(data)]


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
