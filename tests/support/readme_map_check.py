#!/usr/bin/env python3
"""Holds the README's folder map against the tree.

Every folder that holds code (C and C++ sources and headers, Python, shell,
CMake and resource scripts) must be named in the first column of a table row
of the "Folder map" section, and every folder named there must exist. Every
file a row names in its other columns (a name with a suffix such as
`OnlineDownloadTask.h`, in one of the row's folders, or a path from the top
such as `uikit/PromoServices.h`) must exist too. The product's UI folders
(UI/...) come first, where a newcomer starts. The fixtures under tests/data
are data, named once as that folder. Every fault is listed; the exit code is
1 when there is one.

    readme_map_check.py <source folder>
"""
import os
import re
import subprocess
import sys

CODE_SUFFIXES = (".cpp", ".h", ".hpp", ".c", ".inc", ".py", ".sh", ".cmake", ".rc", ".in")
CODE_NAMES = ("CMakeLists.txt",)
# Fixtures: what lies below is data, whatever its suffix.
DATA_FOLDERS = ("tests/data/",)


def tracked_files(root):
    """The files of the tree, as git sees them (untracked ones too), or by a walk."""
    try:
        run = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"], cwd=root,
                             capture_output=True, text=True, check=True)
        return [p for p in run.stdout.splitlines() if os.path.isfile(os.path.join(root, p))]
    except (OSError, subprocess.CalledProcessError):
        pass
    files = []
    for folder, dirs, names in os.walk(root):
        # Hidden folders and build folders (they hold a CMakeCache.txt) hold no code of ours.
        dirs[:] = [d for d in dirs if not d.startswith(".") and d != "__pycache__"
                   and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))]
        files += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return files


def code_folders(files):
    folders = set()
    for path in files:
        path = path.replace(os.sep, "/")
        name = os.path.basename(path)
        if not (name.endswith(CODE_SUFFIXES) or name in CODE_NAMES):
            continue
        folder = os.path.dirname(path)
        if not folder or folder.startswith(".") or "/." in folder:
            continue
        if any((folder + "/").startswith(d) for d in DATA_FOLDERS):
            continue
        folders.add(folder)
    return folders


FILE_NAME = re.compile(r"^[A-Za-z0-9_./-]+\.(h|hpp|cpp|c|inc|py|sh|cmake|txt|ini|json|rc|manifest|def|in)$")


def map_section(readme_text):
    section = re.search(r"^## Folder map\s*$(.*?)(?=^## |\Z)", readme_text, re.M | re.S)
    return section.group(1) if section else None


def map_rows(readme_text):
    """Each table row of the map: (its folders, the file names its other columns name)."""
    rows = []
    for line in (map_section(readme_text) or "").splitlines():
        if not line.startswith("|"):
            continue
        cells = line.strip().strip("|").split("|")
        folders = [t.rstrip("/") for t in re.findall(r"`([^`]+)`", cells[0]) if "<" not in t and " " not in t]
        names = [t for cell in cells[1:] for t in re.findall(r"`([^`]+)`", cell) if FILE_NAME.match(t)]
        rows.append((folders, names))
    return rows


def missing_files(root, readme_text):
    found = []
    for folders, names in map_rows(readme_text):
        for name in names:
            places = [name] if "/" in name else [folder + "/" + name for folder in folders]
            if not any(os.path.isfile(os.path.join(root, place)) for place in places):
                where = name if "/" in name else " or ".join(places) if places else name
                found.append(f"the README's folder map names a file that does not exist: {where}")
    return found


def map_folders(readme_text):
    """The folders of the map's first column in their order; None when the README has no map."""
    section = map_section(readme_text)
    if section is None:
        return None
    named = []
    for line in section.splitlines():
        if not line.startswith("|"):
            continue
        cells = line.strip().strip("|").split("|")
        for token in re.findall(r"`([^`]+)`", cells[0]):
            if "<" in token or " " in token:
                continue  # a pattern such as tests/<folder>, not a folder
            folder = token.rstrip("/")
            if folder not in named:
                named.append(folder)
    return named


def faults(root, readme_text, files):
    named = map_folders(readme_text)
    if named is None:
        return ["the README has no \"## Folder map\" section"]
    found = [f"holds code but is not in the README's folder map: {folder}/"
             for folder in sorted(code_folders(files) - set(named))]
    found += [f"the README's folder map names a folder that does not exist: {folder}/"
              for folder in sorted(named) if not os.path.isdir(os.path.join(root, folder))]
    found += missing_files(root, readme_text)
    ui = [folder for folder in named if folder.startswith("UI/")]
    if ui and named[:len(ui)] != ui:
        first_other = next(folder for folder in named if not folder.startswith("UI/"))
        found.append(f"the README's folder map names {first_other}/ before the UI folders; they come first")
    elif not ui:
        found.append("the README's folder map names no UI folder")
    return found


def main():
    root = os.path.abspath(sys.argv[1])
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        text = f.read()
    found = faults(root, text, tracked_files(root))
    if found:
        print("\n".join(found), file=sys.stderr)
        return 1
    print("the README's folder map names every folder that holds code, and only folders and files that exist")
    return 0


if __name__ == "__main__":
    sys.exit(main())
