#!/usr/bin/env python3
"""Windows starts the built programs the way they need.

Reads the application manifest (resource type 24, id 1) of each given
program and fails, naming what is wrong, unless it is the program's only
manifest (a toolchain may link a default one of its own) and declares what
the program's job needs (EXPECTED below, by file name): its execution level,
its DPI awareness, the Windows versions it supports and the common controls
it shows. A program whose manifest names Windows 7 must also load there: it
may not import a function of the per-monitor DPI interface statically, since
the loader of an older Windows refuses a program that does.
  manifest_check.py <program>...
"""
import mmap
import os
import struct
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from resource_check import PeError, PeFile, resource_entries  # noqa: E402

RT_MANIFEST = 24
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"

WINDOWS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}

# What each program asks of Windows. "dpi": True for per-monitor awareness
# (V2 first, then per monitor, "true/pm" for Windows before 10 1607), False
# for none declared (Windows scales the program's own fixed-pixel window).
EXPECTED = {
    # The program: every boot-store, disk and tool step needs administrator
    # rights; the toolkit draws at each monitor's scale; message boxes.
    "qmvelmorarenew.exe": {"level": "requireAdministrator", "dpi": True, "common_controls": True},
    # The loading animation: started by the elevated program, it runs with
    # its token; a progress bar and a text at fixed pixel sizes.
    "zizediruvuzira.exe": {"level": "asInvoker", "dpi": False, "common_controls": True},
}

# Per-monitor DPI functions that Windows 7 lacks (user32 of Windows 10, and
# shcore of Windows 8.1): looked up at run time, never imported.
NEWER_DPI_FUNCTIONS = {
    "GetDpiForWindow", "GetDpiForSystem", "GetSystemMetricsForDpi", "AdjustWindowRectExForDpi",
    "SystemParametersInfoForDpi", "SetProcessDpiAwarenessContext", "SetThreadDpiAwarenessContext",
    "GetThreadDpiAwarenessContext", "GetWindowDpiAwarenessContext", "EnableNonClientDpiScaling",
    "GetDpiForMonitor", "SetProcessDpiAwareness", "GetProcessDpiAwareness",
}


def manifests(data):
    """(name, language, text bytes) of every manifest resource."""
    return [(leaf[1], leaf[2], bytes(data[offset:offset + size]))
            for leaf, offset, size in resource_entries(data) if leaf[0] == RT_MANIFEST]


def imported_names(data):
    """The functions the program imports by name."""
    pe = PeFile(data)
    rva, size = pe.directory(1)
    if not rva or not size:
        return set()
    thunk_size, ordinal_flag = (8, 1 << 63) if pe.pe32plus else (4, 1 << 31)
    names = set()
    o = pe.offset(rva)
    while True:
        lookup, _, _, name_rva, first = struct.unpack_from("<IIIII", data, o)
        if not name_rva:
            return names
        t = pe.offset(lookup or first)
        while True:
            entry = struct.unpack_from("<Q" if thunk_size == 8 else "<I", data, t)[0]
            if not entry:
                break
            if not entry & ordinal_flag:
                n = pe.offset(entry & 0x7FFFFFFF) + 2
                names.add(bytes(data[n:data.find(b"\0", n)]).decode("ascii"))
            t += thunk_size
        o += 20


def one(root, path):
    """The single element at path (namespaced tags), or None."""
    found = root.findall(path)
    return found[0] if len(found) == 1 else None


def manifest_faults(text, expected):
    """What the manifest text lacks of the expected declarations, as readable lines."""
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        return ["the manifest is no well-formed XML (%s)" % e]
    if root.tag != "{%s}assembly" % ASM_V1:
        return ["the manifest's root is %s, not an assembly" % root.tag]
    faults = []

    level = one(root, "{%s}trustInfo/{%s}security/{%s}requestedPrivileges/{%s}requestedExecutionLevel"
                % (ASM_V3, ASM_V3, ASM_V3, ASM_V3))
    if level is None:
        faults.append("no single requestedExecutionLevel")
    else:
        if level.get("level") != expected["level"]:
            faults.append("execution level %r, not %r" % (level.get("level"), expected["level"]))
        if level.get("uiAccess") != "false":
            faults.append("uiAccess %r, not 'false'" % level.get("uiAccess"))

    settings = "{%s}application/{%s}windowsSettings/" % (ASM_V3, ASM_V3)
    aware = one(root, settings + "{%s}dpiAwareness" % SETTINGS_2016)
    aware_old = one(root, settings + "{%s}dpiAware" % SETTINGS_2005)
    if expected["dpi"]:
        kinds = [k.strip().lower() for k in (aware.text or "").split(",")] if aware is not None else []
        if kinds[:2] != ["permonitorv2", "permonitor"]:
            faults.append("dpiAwareness is not 'PerMonitorV2, PerMonitor'")
        if aware_old is None or (aware_old.text or "").strip().lower() != "true/pm":
            faults.append("dpiAware is not 'true/pm'")
    elif aware is not None or aware_old is not None:
        faults.append("a DPI awareness is declared for a program that draws at fixed pixel sizes")

    supported = {(e.get("Id") or "").lower()
                 for e in root.findall("{%s}compatibility/{%s}application/{%s}supportedOS"
                                       % (COMPATIBILITY, COMPATIBILITY, COMPATIBILITY))}
    for guid, name in WINDOWS.items():
        if guid not in supported:
            faults.append("supportedOS lacks %s %s" % (name, guid))

    controls = [a for a in root.findall("{%s}dependency/{%s}dependentAssembly/{%s}assemblyIdentity"
                                        % (ASM_V1, ASM_V1, ASM_V1))
                if a.get("name") == "Microsoft.Windows.Common-Controls"]
    has_controls = any(a.get("version") == "6.0.0.0" and a.get("publicKeyToken") == "6595b64144ccf1df"
                       for a in controls)
    if expected["common_controls"] and not has_controls:
        faults.append("no dependency on the common controls 6.0.0.0")
    return faults


def program_faults(path):
    name = os.path.basename(path).lower()
    expected = EXPECTED.get(name)
    if expected is None:
        return ["no expectation for a program named %s" % os.path.basename(path)]
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
        found = manifests(data)
        imports = imported_names(data)
    faults = []
    if not found:
        faults.append("no application manifest (resource type 24)")
    elif len(found) > 1:
        faults.append("%d manifests (%s): Windows reads one of them" %
                      (len(found), ", ".join("id %s language %s" % (n, l) for n, l, _ in found)))
    if found and found[0][0] != 1:
        faults.append("the manifest has the id %s, not 1" % found[0][0])
    if found:
        faults += manifest_faults(found[0][2], expected)
    for function in sorted(imports & NEWER_DPI_FUNCTIONS):
        faults.append("imports %s, which Windows 7 lacks: the program would not load there" % function)
    return faults


def main(arguments):
    if not arguments:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    failed = False
    for path in arguments:
        try:
            faults = program_faults(path)
        except (OSError, PeError, struct.error, ValueError) as e:
            faults = [str(e)]
        for fault in faults:
            print("%s: %s" % (path, fault), file=sys.stderr)
        failed = failed or bool(faults)
    if not failed:
        print("%d programs, each with the manifest its job needs" % len(arguments))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
