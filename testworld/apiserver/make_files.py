#!/usr/bin/env python3
"""Generates the demo catalogue's files from recipe.json.

Usage: make_files.py <cache root> [recipe] [tool list]
Prints the folder that holds them: <cache root>/<hash>, where the hash covers
the recipe, the tool list and this script, so a changed recipe makes a new
folder and an unchanged one costs nothing. A tool list (the tests' own, in the
recipe's form: "tool_types" and "tools") stands in for the recipe's tools. The folder holds "files/" (what the server serves
under "/files/") and "manifest.json" (file name -> size and MD5).
Online WinPE packages are WIM files (wimlib-imagex), USB WinPE packages 7z
archives holding "pe/winpe.wim" (bootable, image 1) beside their other files,
driver packs and other archives 7z archives (7zz); the rest are deterministic
bytes, zip files and the logos, drawn like the program's own pictures
(res/image/icon_art.py: rsvg-convert and the Adwaita icon theme's glyphs).
"""
import fcntl
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ART = os.path.join(HERE, "..", "..", "res", "image", "icon_art.py")
sys.path.insert(0, os.path.dirname(ART))
import icon_art  # noqa: E402


def recipe_hash(recipe_path, tools_path=None):
    h = hashlib.sha256()
    for path in (recipe_path, os.path.abspath(__file__), ART) + ((tools_path,) if tools_path else ()):
        with open(path, "rb") as f:
            h.update(f.read())
    return h.hexdigest()[:16]


def det_bytes(name, size):
    return random.Random(name).randbytes(size)


LOGO_SIZE = 96


def hex_color(rgb, lighten=0.0):
    return "#%02X%02X%02X" % tuple(int(c + (255 - c) * lighten) for c in rgb)


def logo(entry):
    """A family's or a tool's logo: a rounded tile in its colour (lighter at
    the top) with its glyph, or for an image family a monitor and its label."""
    size = LOGO_SIZE
    rgb = entry["color"] if any(entry["color"]) else [90, 100, 115]
    body = icon_art.gradient("bg", hex_color(rgb, 0.25), hex_color(rgb)) + \
        icon_art.rect(0, 0, size, size, size * 0.22, "url(#bg)")
    if "label" in entry:
        body += icon_art.glyph("video-display", size * 0.27, size * 0.13, size * 0.46, "#FFFFFF")
        body += icon_art.text(size / 2.0, size * 0.87, size * 0.22, "#FFFFFF", entry["label"])
    else:
        body += icon_art.glyph(entry["glyph"], size * 0.24, size * 0.24, size * 0.52, "#FFFFFF")
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "logo.png")
        icon_art.render(icon_art.document(size, size, body), out)
        with open(out, "rb") as f:
            return f.read()


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)


def make_wim(out, files, name, boot=False):
    with tempfile.TemporaryDirectory() as tree:
        write_tree(tree, files)
        subprocess.run(["wimlib-imagex", "capture", tree, out, name] + (["--boot"] if boot else []),
                       check=True, stdout=subprocess.DEVNULL)


def make_pe_7z(out, wim_files, files, name):
    """A USB WinPE package: pe/winpe.wim beside the other files, in a 7z archive."""
    with tempfile.TemporaryDirectory() as tree:
        write_tree(tree, files)
        os.makedirs(os.path.join(tree, "pe"), exist_ok=True)
        make_wim(os.path.join(tree, "pe", "winpe.wim"), wim_files, name, boot=True)
        top = sorted(os.listdir(tree))
        subprocess.run(["7zz", "a", "-t7z", "-bd", "-y", out] + top, cwd=tree, check=True,
                       stdout=subprocess.DEVNULL)


def make_7z(out, files):
    with tempfile.TemporaryDirectory() as tree:
        write_tree(tree, files)
        top = sorted(os.listdir(tree))
        subprocess.run(["7zz", "a", "-t7z", "-bd", "-y", out] + top, cwd=tree, check=True,
                       stdout=subprocess.DEVNULL)


def make_zip(out, files):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for rel, text in sorted(files.items()):
            z.writestr(zipfile.ZipInfo(rel, (2024, 1, 1, 0, 0, 0)), text)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def generate(recipe, files):
    """Writes every file of the recipe under `files`."""
    for fam in recipe["families"]:
        write(os.path.join(files, "logos", fam["logo"]), logo(fam))
    for img in recipe["images"]:
        write(os.path.join(files, "images", img["mirror_val"] + "." + img["mirror_suffix"]),
              det_bytes(img["mirror_val"], img["size"]))
    for name, res in recipe["resources"].items():
        out = os.path.join(files, "resources", res["file_name"])
        os.makedirs(os.path.dirname(out), exist_ok=True)
        if res["kind"] == "wim":
            make_wim(out, res["files"], name)
        elif res["kind"] == "7z":
            make_7z(out, res["files"])
        elif res["kind"] == "pe7z":
            make_pe_7z(out, res["wim_files"], res["files"], name)
        else:
            write(out, det_bytes(name, res["size"]))
    for tool in recipe["tools"]:
        write(os.path.join(files, "logos", tool["logo"]), logo(tool))
        if "file" in tool:
            write(os.path.join(files, "tools", tool["file"]), det_bytes(tool["file"], tool["size"]))
    for hwid, entries in recipe["drivers"].items():
        for entry in entries:
            out = os.path.join(files, "drivers", entry["file"])
            os.makedirs(os.path.dirname(out), exist_ok=True)
            make_zip(out, {"driver.inf": entry["inf"] + "\r\n; " + hwid + "\r\n"})


def manifest_of(files):
    out = {}
    for dirpath, _, names in os.walk(files):
        for n in names:
            path = os.path.join(dirpath, n)
            rel = os.path.relpath(path, files).replace(os.sep, "/")
            with open(path, "rb") as f:
                data = f.read()
            out[rel] = {"size": len(data), "md5": hashlib.md5(data).hexdigest().upper()}
    return out


def load_recipe(recipe_path, tools_path=None):
    """The recipe, with the tools of the tool list in place of its own when one is given."""
    with open(recipe_path, encoding="utf-8") as f:
        recipe = json.load(f)
    if tools_path:
        with open(tools_path, encoding="utf-8") as f:
            tools = json.load(f)
        recipe["tool_types"], recipe["tools"] = tools["tool_types"], tools["tools"]
    return recipe


def ensure(cache_root, recipe_path, tools_path=None):
    """The cache folder for this recipe, made when missing (one maker at a time)."""
    os.makedirs(cache_root, exist_ok=True)
    target = os.path.join(cache_root, recipe_hash(recipe_path, tools_path))
    with open(os.path.join(cache_root, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.isfile(os.path.join(target, "manifest.json")):
            return target
        recipe = load_recipe(recipe_path, tools_path)
        work = tempfile.mkdtemp(prefix="make-", dir=cache_root)
        try:
            generate(recipe, os.path.join(work, "files"))
            with open(os.path.join(work, "manifest.json"), "w") as f:
                json.dump(manifest_of(os.path.join(work, "files")), f, indent=1, sort_keys=True)
            shutil.rmtree(target, ignore_errors=True)
            os.replace(work, target)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return target


def main():
    recipe = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else os.path.join(HERE, "recipe.json")
    tools = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else None
    print(ensure(sys.argv[1], recipe, tools))


if __name__ == "__main__":
    main()
