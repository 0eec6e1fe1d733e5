#!/usr/bin/env python3
"""Generates the UI tables (control names with their ids, resource paths) from
the checked-in lists, and checks the layouts against the name list.

usage: make_ui_tables.py <control_names.txt> <resource_paths.txt> <layout folder> <out.h> <out.cpp>

Fails (exit 1, one line per fault on stderr) when the name list leaves
ordinal UTF-16 order, repeats a name or an id, or when a layout names a
control the list does not hold or gives a listed control another id.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

FIRST_FREE_ID = 65536
NAME_FIELD_CHARS = 52
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
# Elements of a layout that define skins, styles and texts rather than controls;
# their "name" attributes are not control names.
DEFINITION_TAGS = {"skin", "style", "themeStyle", "objattr", "string", "color", "dim", "font"}


def utf16_key(text):
    return text.encode("utf-16-be")


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if line and not line.startswith("#"):
                yield number, line


def read_names(path, faults):
    rows = []
    for number, line in read_lines(path):
        name, _, given = (part.strip() for part in line.partition("="))
        if not IDENT.match(name) or len(name) >= NAME_FIELD_CHARS:
            faults.append(f"{path}:{number}: '{name}' is no usable control name")
            continue
        rows.append([name, int(given) if given else None])
    for (a, _), (b, _) in zip(rows, rows[1:]):
        if utf16_key(a) >= utf16_key(b):
            faults.append(f"{path}: '{b}' follows '{a}': the rows leave ordinal UTF-16 order")
    next_id = FIRST_FREE_ID
    taken = {row[1] for row in rows if row[1] is not None}
    for row in rows:
        if row[1] is None:
            while next_id in taken:
                next_id += 1
            row[1] = next_id
            taken.add(next_id)
            next_id += 1
    seen = {}
    for name, value in rows:
        if value in seen:
            faults.append(f"{path}: '{name}' and '{seen[value]}' share the id {value}")
        seen[value] = name
    return rows


def read_paths(path, faults):
    groups = []
    for number, line in read_lines(path):
        if line.startswith("[") and line.endswith("]"):
            groups.append((line[1:-1], []))
        elif not groups or not IDENT.match(line):
            faults.append(f"{path}:{number}: '{line}' is no resource name of a group")
        else:
            groups[-1][1].append(line)
    for group, names in groups:
        if not IDENT.match(group):
            faults.append(f"{path}: '{group}' is no usable group name")
        for name in {n for n in names if names.count(n) > 1}:
            faults.append(f"{path}: [{group}] lists '{name}' twice")
    return groups


def layout_controls(element, inside_definition=False):
    inside = inside_definition or element.tag in DEFINITION_TAGS
    if not inside and "name" in element.attrib:
        yield element
    for child in element:
        yield from layout_controls(child, inside)


def check_layouts(folder, rows, faults):
    ids = dict((name, value) for name, value in rows)
    for root, _, files in os.walk(folder):
        for file in sorted(files):
            if not file.endswith(".xml"):
                continue
            path = os.path.join(root, file)
            try:
                tree = ET.parse(path)
            except ET.ParseError as e:
                faults.append(f"{path}: not well-formed XML: {e}")
                continue
            # The root's own name names the window, not a control.
            for element in (e for child in tree.getroot() for e in layout_controls(child)):
                name = element.attrib["name"]
                if name not in ids:
                    faults.append(f"{path}: control name '{name}' is not in the control-name list")
                elif "id" in element.attrib and element.attrib["id"] != str(ids[name]):
                    faults.append(f"{path}: '{name}' has the id {element.attrib['id']}, the list says {ids[name]}")


def write_header(path, rows, groups):
    out = ["#pragma once",
           "// Generated at build time from res/tables; do not edit.",
           "// Control names with their ids (sorted by name for the toolkit's named-id",
           "// registration), one text field per control name, and the resource paths",
           "// (\"TYPE:name\") of the program's UI resources by type.",
           "#include \"shipped/soui/SApplication.h\"",
           "",
           f"inline constexpr int kNamedIdTableRows = {len(rows)};",
           "extern const SOUI::SNamedID NamedIdTable[kNamedIdTableRows];",
           "",
           "struct ControlNameTableFields {"]
    out += [f"    const wchar_t* {name};" for name, _ in rows]
    out += ["};", "// Field i points at the name text of row i of NamedIdTable.",
            "extern ControlNameTableFields ControlNameTable;", "",
            "struct ResourcePathTableFields {"]
    for group, names in groups:
        out.append("    struct {")
        out += [f"        const wchar_t* {name};" for name in names]
        out.append(f"    }} {group};")
    out += ["};", "extern ResourcePathTableFields ResourcePathTable;",
            f"inline constexpr int kResourcePathTableRows = {sum(len(n) for _, n in groups)};", "",
            "// Fill the tables; run by static initialisation before the entry point.",
            "void InitNameTable();", "void InitControlNameTable();", "void InitResourceTable();", ""]
    write_if_changed(path, "\n".join(out))


def write_source(path, header_name, rows, groups):
    out = ["// Generated at build time from res/tables; do not edit.",
           f"#include \"{header_name}\"", "",
           "const SOUI::SNamedID NamedIdTable[kNamedIdTableRows] = {"]
    out += [f"    {{L\"{name}\", {value}}}," for name, value in rows]
    out += ["};", "", "ControlNameTableFields ControlNameTable;",
            "ResourcePathTableFields ResourcePathTable;", "",
            "void InitNameTable() {"]
    out += [f"    ControlNameTable.{name} = NamedIdTable[{i}].strName;" for i, (name, _) in enumerate(rows)]
    out += ["}", "", "void InitControlNameTable() {", "    InitNameTable();", "}", "",
            "void InitResourceTable() {"]
    for group, names in groups:
        out += [f"    ResourcePathTable.{group}.{name} = L\"{group}:{name}\";" for name in names]
    out += ["}", "", "namespace {", "const bool kTablesFilled = (InitControlNameTable(), InitResourceTable(), true);",
            "}  // namespace", ""]
    write_if_changed(path, "\n".join(out))


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    names_path, paths_path, layouts, out_h, out_cpp = argv[1:]
    faults = []
    rows = read_names(names_path, faults)
    groups = read_paths(paths_path, faults)
    check_layouts(layouts, rows, faults)
    if faults:
        for fault in faults:
            print(fault, file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(out_h), exist_ok=True)
    write_header(out_h, rows, groups)
    write_source(out_cpp, os.path.basename(os.path.dirname(out_h)) + "/" + os.path.basename(out_h), rows, groups)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
