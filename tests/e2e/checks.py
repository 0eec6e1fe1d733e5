#!/usr/bin/env python3
"""Checks of the end-to-end runs, made from Linux on what a run leaves behind:
the BCD store as our bcdedit lists it, the USB disk image (partition table,
boot code, file systems, labels, files) and WinPE images (read with
wimlib-imagex), the WinPE program run on the record it finds beside it, and
the download reports the API stand-in received. Each check returns a list of
faults; empty means it passed.
"""
import base64
import json
import os
import subprocess
import re
import sys
import tempfile
import urllib.parse
import urllib.request

MiB = 1024 * 1024
PE_FOLDER = "\\$$QMVelmoraReNewPE$$\\"
RECIPE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testworld", "apiserver", "recipe.json")


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False, **kw)


# ---- tool runs -------------------------------------------------------------

def tool_runs(path):
    """The runs the stand-ins of the Windows tools recorded: one JSON array a
    line, the tool's name and then its arguments as the tool received them."""
    runs = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            try:
                runs.append(json.loads(line))
            except ValueError:
                runs.append(["(not a run)", line.strip()])
    return runs


# ---- BCD -------------------------------------------------------------------

def parse_enum(text):
    """Entries of `bcdedit /enum all` output: dicts with "heading", "identifier"
    and the elements by name (a list value's lines joined with "|")."""
    entries, entry, last = [], None, None
    lines = text.replace("\r\n", "\n").split("\n")
    for i, line in enumerate(lines):
        if not line.strip():
            continue
        if i + 1 < len(lines) and lines[i + 1].startswith("---"):
            entry = {"heading": line.strip()}
            entries.append(entry)
            last = None
            continue
        if line.startswith("---") or entry is None:
            continue
        if line.startswith(" ") and last:
            entry[last] += "|" + line.strip()
            continue
        name, _, value = line.partition(" ")
        last = name
        entry[name] = value.strip()
    return entries


def check_online_bcd(before, after, sdi_name, wim_name):
    faults = []
    old = {e.get("identifier") for e in parse_enum(before)}
    entries = parse_enum(after)
    new = [e for e in entries if e.get("identifier") not in old]
    if len(new) != 2:
        return ["expected exactly two new BCD entries, found %d" % len(new)]
    ramdisk = [e for e in new if e.get("description") == "Qamor PE Online Install Mode"]
    loader = [e for e in new if e.get("description") == "Qamor Windows PE"]
    if len(ramdisk) != 1 or len(loader) != 1:
        return ["the new entries are not the ramdisk options and the WinPE loader: %r" % new]
    r, l = ramdisk[0], loader[0]
    want_r = {"ramdisksdidevice": "partition=C:", "ramdisksdipath": PE_FOLDER + sdi_name}
    ramdisk_device = "ramdisk=[C:]" + PE_FOLDER + wim_name + "," + r["identifier"]
    want_l = {"device": ramdisk_device, "osdevice": ramdisk_device, "systemroot": "\\windows",
              "detecthal": "Yes", "winpe": "Yes", "ems": "No"}
    if r.get("heading") != "Device options":
        faults.append("the ramdisk entry is not a device entry: %s" % r.get("heading"))
    if l.get("heading") != "Windows Boot Loader":
        faults.append("the WinPE entry is not an OS loader: %s" % l.get("heading"))
    for entry, want in ((r, want_r), (l, want_l)):
        for name, value in want.items():
            if entry.get(name) != value:
                faults.append("%s %s is %r, not %r" % (entry["description"], name, entry.get(name), value))
    manager = [e for e in entries if e.get("identifier") == "{bootmgr}"]
    if not manager or manager[0].get("bootsequence") != l["identifier"]:
        faults.append("the boot sequence is not the WinPE entry: %r" % (manager[0].get("bootsequence") if manager else None))
    return faults


# ---- USB disk image --------------------------------------------------------

def partitions(image):
    dump = run(["sfdisk", "--json", image])
    if dump.returncode != 0:
        return None, dump.stdout.decode(errors="replace")
    table = json.loads(dump.stdout)["partitiontable"]
    return table, None


def fat_label(image, offset):
    """The volume label of the FAT boot sector, as stored (bytes, trailing blanks cut)."""
    with open(image, "rb") as f:
        f.seek(offset)
        boot = f.read(512)
    fat32 = boot[0x16:0x18] == b"\0\0"
    field = boot[0x47:0x52] if fat32 else boot[0x2B:0x36]
    return field.rstrip(b" ")


def fsck_fat(image, offset, size):
    """fsck.fat -n of one partition, through a read-only loop device."""
    loop = run(["losetup", "-f", "--show", "-r", "-o", str(offset), "--sizelimit", str(size), image])
    if loop.returncode != 0:
        return "no loop device: " + loop.stdout.decode(errors="replace").strip()
    device = loop.stdout.decode().strip()
    try:
        check = run(["fsck.fat", "-n", device])
        if check.returncode == 0:
            return None
        # fsck.fat cannot decode a double-byte OEM label (Windows stores
        # "重装" in code page 936) and reports it as invalid: that alone is
        # no fault.
        out = check.stdout.decode(errors="replace")
        harmless = re.compile(r"^(fsck\.fat |Volume label '.*' stored in root directory is not valid|"
                              r"  Auto-removing label|Leaving filesystem unchanged|.*files, .* clusters|$)")
        faults = [line for line in out.splitlines() if not harmless.match(line)]
        return "\n".join(faults) if faults else None
    finally:
        run(["losetup", "-d", device])


def check_usb_layout(image, bootdata_check, labels=("QamorPE", "Qamor重装"), mbr_code=None):
    """MBR with a 500 MiB first partition and a second one to the end, boot
    code and second stage from qmmbr.dat, both FAT file systems clean and
    labelled as given (compared as FAT stores them: upper-cased, in code page 936)."""
    faults = []
    table, error = partitions(image)
    if table is None:
        return ["sfdisk cannot read the table: " + error]
    if table.get("label") != "dos":
        faults.append("the disk is not MBR: %s" % table.get("label"))
    parts = table.get("partitions", [])
    if len(parts) != 2:
        return faults + ["expected two partitions, found %d" % len(parts)]
    sector = table.get("sectorsize", 512)
    first, second = parts
    # 500 MiB, rounded up to a whole track (63 sectors) as the engine lays it out.
    first_bytes = first["size"] * sector
    if not 500 * MiB <= first_bytes < 500 * MiB + 63 * sector:
        faults.append("the first partition is %d bytes, not 500 MiB" % first_bytes)
    disk_end = os.path.getsize(image) // sector
    second_end = second["start"] + second["size"]
    if second["start"] < first["start"] + first["size"] or disk_end - second_end > 2048:
        faults.append("the second partition does not run from the first to the end of the disk")
    check = run(bootdata_check + [image] + ([mbr_code] if mbr_code else []))
    if check.returncode != 0:
        faults.append(check.stdout.decode(errors="replace").strip())
    for part, label in zip(parts, labels):
        offset, size = part["start"] * sector, part["size"] * sector
        error = fsck_fat(image, offset, size)
        if error:
            faults.append("fsck.fat on the partition at %d: %s" % (offset, error))
        stored = fat_label(image, offset)
        if stored != label.upper().encode("gbk"):
            faults.append("label %r is stored as %r" % (label, stored))
    return faults


def check_usb_boot(image, bootdata_boot):
    """The disk boots under SeaBIOS in QEMU to the second stage of qmmbr.dat
    (`bootdata_boot` + [image] is "bootdata.py boot"); its line on success
    goes to standard output, with the time the boot took."""
    got = run(bootdata_boot + [image])
    said = got.stdout.decode(errors="replace").strip()
    if got.returncode != 0:
        return ["the disk does not boot to its second stage: " + said]
    print(said)
    return []


def mtools_read(image, offset, path):
    """A file of a FAT partition (path with "/"), or None."""
    got = subprocess.run(["mtype", "-i", "%s@@%d" % (image, offset), "::" + path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    return got.stdout if got.returncode == 0 else None


def mtools_list(image, offset, path):
    got = subprocess.run(["mdir", "-b", "-i", "%s@@%d" % (image, offset), "::" + path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    if got.returncode != 0:
        return None
    # Folders come with a trailing "/".
    return [line.rstrip("/").rsplit("/", 1)[-1] for line in got.stdout.decode(errors="replace").splitlines()
            if line.strip()]


# ---- WinPE images ----------------------------------------------------------

def wim_info(wim):
    info = run(["wimlib-imagex", "info", wim])
    count = boot = None
    for line in info.stdout.decode(errors="replace").splitlines():
        key, _, value = line.partition(":")
        if key.strip() == "Image Count":
            count = int(value)
        elif key.strip() == "Boot Index":
            boot = int(value)
    return count, boot


def wim_file(wim, index, path):
    """A file of an image of the WIM (path with "/"), or None."""
    with tempfile.TemporaryDirectory() as out:
        got = run(["wimlib-imagex", "extract", wim, str(index), path, "--dest-dir=" + out, "--no-acls"])
        target = os.path.join(out, os.path.basename(path))
        if got.returncode != 0 or not os.path.isfile(target):
            return None
        with open(target, "rb") as f:
            return f.read()


def identifier_record(data):
    """The selected-image record of an "identifier" file (Base64 of JSON)."""
    return json.loads(base64.b64decode(data.strip()).decode("utf-8"))


def check_pe_wim(wim, before, expected_record, files):
    """The customised WinPE image: image count and boot index as before
    (count, boot), the identifier decoding to the expected fields, and the
    other files present."""
    faults = []
    count, boot = wim_info(wim)
    if (count, boot) != tuple(before):
        faults.append("image count and boot index are %r, were %r" % ((count, boot), tuple(before)))
    index = boot or 1
    data = wim_file(wim, index, "/Program Files/QMPE/identifier")
    if data is None:
        faults.append("no Program Files\\QMPE\\identifier in the WIM")
    else:
        try:
            record = identifier_record(data)
        except ValueError as e:
            return faults + ["the identifier is not Base64 JSON: %s" % e]
        for key, value in expected_record.items():
            if record.get(key) != value:
                faults.append("identifier %s is %r, not %r" % (key, record.get(key), value))
    for path in files:
        if wim_file(wim, index, path) is None:
            faults.append("no %s in the WIM" % path)
    return faults


PE_PROGRAM = "/Program Files/QMPE/QMDuvEzoduPE.exe"
# The fields the WinPE program must print as the identifier holds them.
PROGRAM_FIELDS = ("Guid", "ArchType", "ImageIndex", "SystemVersion", "WinPERunType", "ImagePath", "ProductSellID")


def program_output(text):
    """The "key=value" lines the WinPE program prints."""
    out = {}
    for line in text.replace("\r\n", "\n").split("\n"):
        key, sep, value = line.partition("=")
        if sep:
            out[key.strip()] = value
    return out


def check_pe_program(wim, runner):
    """Runs the WinPE program of the WIM's boot image (with `runner`, the
    command put before it: wine) beside the image's identifier, as WinPE
    starts it, and holds what it prints against the record the identifier
    decodes to."""
    index = wim_info(wim)[1] or 1
    exe, data = wim_file(wim, index, PE_PROGRAM), wim_file(wim, index, "/Program Files/QMPE/identifier")
    if exe is None or data is None:
        return ["the WIM lacks the WinPE program or its identifier"]
    try:
        record = identifier_record(data)
    except ValueError as e:
        return ["the identifier is not Base64 JSON: %s" % e]
    with tempfile.TemporaryDirectory() as folder:
        program = os.path.join(folder, os.path.basename(PE_PROGRAM))
        with open(program, "wb") as f:
            f.write(exe)
        with open(os.path.join(folder, "identifier"), "wb") as f:
            f.write(data)
        try:
            done = subprocess.run(list(runner) + [program], cwd=folder, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, timeout=300, check=False)
        except (OSError, subprocess.TimeoutExpired) as e:
            return ["the WinPE program did not run: %s" % e]
    printed = program_output(done.stdout.decode("utf-8", "replace"))
    faults = []
    if done.returncode != 0 or printed.get("valid") != "1":
        faults.append("the WinPE program ended with %d and valid=%r" % (done.returncode, printed.get("valid")))
    for key in PROGRAM_FIELDS:
        if key not in printed:
            faults.append("the WinPE program printed no %s" % key)
        elif printed[key] != str(record.get(key, "")):
            faults.append("the WinPE program printed %s=%r, the identifier holds %r" % (key, printed[key], record.get(key)))
    return faults


# ---- download reports ------------------------------------------------------

REPORT_PATH = "logs/resource/downloadlogs"
RESOURCE_PATH = "/Index/Winre/getOtherSourceV2"


def split_records(blob):
    """The requests of the stand-in's "/_all" answer: 8-byte big-endian length, then the bytes."""
    out, at = [], 0
    while at + 8 <= len(blob):
        size = int.from_bytes(blob[at:at + 8], "big")
        out.append(blob[at + 8:at + 8 + size])
        at += 8 + size
    return out


def request_body(raw):
    head, _, body = raw.partition(b"\r\n\r\n")
    if b"transfer-encoding: chunked" not in head.lower():
        return body
    out = b""
    while body:
        size_line, _, body = body.partition(b"\r\n")
        size = int(size_line.split(b";")[0] or b"0", 16)
        if size == 0:
            break
        out, body = out + body[:size], body[size + 2:]
    return out


def request_query(raw):
    target = raw.split(b"\r\n", 1)[0].split(b" ")
    query = target[1].partition(b"?")[2].decode("latin-1") if len(target) > 1 else ""
    return dict(urllib.parse.parse_qsl(query, keep_blank_values=True))


def fetch_api_records(port):
    """What the API stand-in on 127.0.0.1:port recorded of a run: the download
    reports (the record each carries, or None, and the verdict of its checks)
    and the resource names asked for, with their verdicts."""
    base = "http://127.0.0.1:%d" % int(port)

    def get(path):
        with urllib.request.urlopen(base + path, timeout=30) as answer:
            return answer.read()

    reports, resources = [], []
    for path in get("/_paths").decode("utf-8").splitlines():
        if not (path.endswith(REPORT_PATH) or path.endswith(RESOURCE_PATH)):
            continue
        quoted = urllib.parse.quote(path, safe="")
        raws = split_records(get("/_all?path=" + quoted))
        verdicts = json.loads(get("/_verdicts?path=" + quoted).decode("utf-8"))
        for raw, verdict in zip(raws, verdicts):
            if path.endswith(RESOURCE_PATH):
                resources.append({"val": request_query(raw).get("val"), "verdict": verdict})
                continue
            try:
                record = json.loads(json.loads(request_body(raw).decode("utf-8"))["data"])
            except (ValueError, KeyError, TypeError):
                record = None
            reports.append({"record": record, "verdict": verdict})
    return {"reports": reports, "resources": resources}


def check_download_reports(records, image_file, image_size, image_mode, recipe_path=RECIPE):
    """The download reports of an online run: one "http"/200 report for each
    resource the run asked for, one for the image (`image_file`, the served
    file's name under "images/") in `image_mode` ("xl" with 8 when the download
    SDK brought it, "http" with 200 when HTTP did), its address without the
    "{sp}" mark, each report signed right, with the whole file counted, and no
    other report."""
    with open(recipe_path, encoding="utf-8") as f:
        recipe = json.load(f)
    faults = []
    reports = records.get("reports", [])
    for report in reports:
        if report["verdict"] != "ok":
            faults.append("a download report was refused by the stand-in: %s" % report["verdict"])
    reported = [r["record"] for r in reports if r["record"]]
    if len(reported) != len(reports):
        faults.append("a download report carries no record")
    expected = {}  # address ending -> (mode, status, size or None, what)
    for asked in records.get("resources", []):
        entry = recipe["resources"].get(asked["val"] or "")
        if asked["verdict"] == "ok" and entry:
            name = "/files/" + urllib.parse.quote("resources/" + entry["file_name"])
            expected[name] = ("http", "200", None, "resource %s" % asked["val"])
    if not expected:
        faults.append("the run asked for no resource")
    status = {"xl": "8", "http": "200"}[image_mode]
    expected["/files/" + urllib.parse.quote("images/" + image_file)] = (image_mode, status, image_size,
                                                                         "the image")
    for ending, (mode, code, size, what) in expected.items():
        mine = [r for r in reported if str(r.get("file_url", "")).endswith(ending)]
        if len(mine) != 1:
            faults.append("%d download reports for %s, not one" % (len(mine), what))
            continue
        r = mine[0]
        if (r.get("download_mode"), r.get("status")) != (mode, code):
            faults.append("%s was reported as %r/%r, not %r/%r" % (what, r.get("download_mode"), r.get("status"),
                                                                mode, code))
        if "{sp}" in r["file_url"]:
            faults.append("%s was reported with \"{sp}\" in its address" % what)
        counted = {r.get("file_size"), r.get("downloaded_size")}
        if len(counted) != 1 or (size is not None and counted != {str(size)}) or counted == {"0"}:
            faults.append("%s was reported with file_size %r and downloaded_size %r" % (
                what, r.get("file_size"), r.get("downloaded_size")))
    for r in reported:
        if not any(str(r.get("file_url", "")).endswith(e) for e in expected):
            faults.append("a download report for an address the run did not fetch: %r" % r.get("file_url"))
    return faults


# ---- hand-over folders -----------------------------------------------------

class FolderReader:
    """Files under a Linux folder (a prefix's drive or the mounted D:)."""

    def __init__(self, top):
        self.top = top

    def list(self, path):
        full = os.path.join(self.top, *path.strip("/").split("/")) if path.strip("/") else self.top
        return sorted(os.listdir(full)) if os.path.isdir(full) else None

    def read(self, path):
        full = os.path.join(self.top, *path.strip("/").split("/"))
        if not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()


class FatReader:
    """Files of a FAT partition of a disk image, through mtools."""

    def __init__(self, image, offset):
        self.image, self.offset = image, offset

    def list(self, path):
        names = mtools_list(self.image, self.offset, path if path.startswith("/") else "/" + path)
        return None if names is None else sorted(n for n in names if n not in (".", ".."))

    def read(self, path):
        return mtools_read(self.image, self.offset, path if path.startswith("/") else "/" + path)


def ini_values(data):
    """Keys and values of an INI file (UTF-16LE with a byte-order mark, or
    UTF-8/ANSI), section names prefixed: {"App/tvmid": "..."}."""
    if data.startswith(b"\xff\xfe"):
        text = data[2:].decode("utf-16-le")
    else:
        text = data.decode("utf-8", errors="replace")
    values, section = {}, ""
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1]
        elif "=" in line:
            key, _, value = line.partition("=")
            values[section + "/" + key.strip()] = value.strip()
    return values


def md5_of(data):
    import hashlib
    return hashlib.md5(data).hexdigest()


def check_work_folder(reader, top, image_md5, image_suffix, marker, config_expect, folders):
    """The hidden work folder: the listed sub-folders, "guid" holding exactly
    the marker (when given, else exactly one), "image" holding the file named
    by the MD5 and suffix with that MD5, and "config\\config.ini" values as
    expected (None: the key must be absent or empty). Returns (faults, marker)."""
    faults = []
    entries = reader.list(top)
    if entries is None:
        return ["no folder %s" % top], None
    for name in folders:
        if name not in entries:
            faults.append("no %s/%s" % (top, name))
    guid = reader.list(top + "/guid") or []
    if len(guid) != 1 or (marker is not None and guid != [marker]):
        faults.append("%s/guid holds %r, not one marker%s" % (top, guid, " " + marker if marker else ""))
    found_marker = guid[0] if len(guid) == 1 else None
    image_name = image_md5.lower() + image_suffix
    data = reader.read(top + "/image/" + image_name)
    names = [n.lower() for n in (reader.list(top + "/image") or [])]
    if data is None and image_name.lower() in names:
        real = (reader.list(top + "/image") or [])[names.index(image_name.lower())]
        data = reader.read(top + "/image/" + real)
    if data is None:
        faults.append("no image file %s/image/%s" % (top, image_name))
    elif md5_of(data) != image_md5.lower():
        faults.append("the image's MD5 is %s, not %s" % (md5_of(data), image_md5.lower()))
    config = reader.read(top + "/config/config.ini")
    if config is None:
        faults.append("no %s/config/config.ini" % top)
    else:
        values = ini_values(config)
        for key, want in config_expect.items():
            got = values.get(key)
            if want is None and got:
                faults.append("config.ini has %s=%s" % (key, got))
            elif want is not None and got != want:
                faults.append("config.ini %s is %r, not %r" % (key, got, want))
    return faults, found_marker


def check_pe_folder(reader, top, wim_name, marker, sdi_name="Boot.sdi"):
    """The WinPE folder on the system partition: the WinPE image, the boot
    file and the same marker in "guid"."""
    faults = []
    entries = reader.list(top)
    if entries is None:
        return ["no folder %s" % top]
    for name in (wim_name, sdi_name):
        if name not in entries:
            faults.append("no %s/%s" % (top, name))
    guid = reader.list(top + "/guid") or []
    if guid != [marker]:
        faults.append("%s/guid holds %r, not the marker %s" % (top, guid, marker))
    return faults


# ---- one online run --------------------------------------------------------

def served_file(files_dir, name):
    """A file the API stand-in serves (its generated files folder), or None."""
    for top, _dirs, names in os.walk(files_dir):
        if name in names:
            return os.path.join(top, name)
    return None


ARCH_CODES = {"amdx64": 2, "x86": 1}


def catalogue_image(files_dir, md5, recipe_path=RECIPE):
    """The API stand-in's catalogue entry whose served file has this MD5, or None."""
    with open(recipe_path, encoding="utf-8") as f:
        recipe = json.load(f)
    for img in recipe["images"]:
        path = served_file(files_dir, "%s.%s" % (img["mirror_val"], img["mirror_suffix"]))
        if path:
            with open(path, "rb") as f:
                data = f.read()
            if md5_of(data).upper() == md5.upper():
                return img
    return None


def expected_online_record(img, marker, image_name, sid):
    """The identifier fields an online run writes for catalogue entry `img`,
    saved in W's "image" as `image_name`, with the product's "sid"."""
    return {"WinPERunType": 1, "Guid": marker, "ArchType": ARCH_CODES.get(img["arch"], 0),
            "ImageIndex": img["mirror_index"], "SystemVersion": img["mirror_version"],
            "ImagePath": image_name, "ProductSellID": sid}


def check_online_run(state, drive_c, drive_d, files_dir, tvmid=None, image_mode="xl", runner=None):
    """What an online run leaves: the BCD store's two entries (bcd-before.txt
    and bcd-after.txt, as our bcdedit lists them), the WinPE folder P on C:,
    the work folder W on D:, the WinPE image's record and files (and, with a
    runner, what its WinPE program prints), the restart asked of the shutdown
    tool and the download reports (api-records.json, as fetch_api_records
    wrote it), the image's in `image_mode`. The boot file is the catalogue's
    "boot" resource, "Boot.sdi", saved under its own name."""
    faults = []
    pe_top, work_top = "$$QMVelmoraReNewPE$$", "$$QMVelmoraReNew$$"
    pe = FolderReader(drive_c)
    wims = [n for n in (pe.list(pe_top) or []) if n.lower().endswith(".wim")]
    if len(wims) != 1:
        return ["%s holds %r, not one WinPE image" % (pe_top, wims)]
    wim_name, sdi_name = wims[0], "Boot.sdi"
    with open(os.path.join(state, "bcd-before.txt"), encoding="utf-8", errors="replace") as f:
        before = f.read()
    with open(os.path.join(state, "bcd-after.txt"), encoding="utf-8", errors="replace") as f:
        after = f.read()
    faults += check_online_bcd(before, after, sdi_name, wim_name)
    work = FolderReader(drive_d)
    images = work.list(work_top + "/image") or []
    if len(images) != 1:
        return faults + ["%s/image holds %r, not one image" % (work_top, images)]
    stem, suffix = os.path.splitext(images[0])
    more, marker = check_work_folder(work, work_top, stem, suffix, None, {}, ("main", "config", "guid", "image"))
    faults += more
    config = ini_values(work.read(work_top + "/config/config.ini") or b"")
    stamped = config.get("App/tvmid")
    if not stamped:
        faults.append("config.ini has no tvmid")
    elif tvmid is not None and stamped != tvmid:
        faults.append("config.ini tvmid is %r, not the seeded %r" % (stamped, tvmid))
    # The image downloaded is a catalogue entry whose address carries "{sp}".
    img = catalogue_image(files_dir, stem)
    if img is None:
        faults.append("%s/image/%s is no image the API stand-in serves" % (work_top, images[0]))
    elif not img.get("route_mark"):
        faults.append("the image downloaded (%s) has no \"{sp}\" in its address" % img["mirror_val"])
    sid = ini_values(FolderReader(drive_c).read("ProgramData/QMVelmoraReNew/config.ini") or b"").get("App/sid") \
        or "001"
    if marker:
        faults += check_pe_folder(pe, pe_top, wim_name, marker, sdi_name)
        original = served_file(files_dir, wim_name)
        if original is None:
            faults.append("the API stand-in serves no %s" % wim_name)
        else:
            faults += check_pe_wim(os.path.join(drive_c, pe_top, wim_name), wim_info(original),
                                   expected_online_record(img, marker, images[0], sid) if img
                                   else {"WinPERunType": 1, "Guid": marker},
                                   [PE_PROGRAM,
                                    "/Windows/Web/Wallpaper/Windows/img0.jpg",
                                    "/Windows/Web/Wallpaper/Windows/img1.jpg"])
            if runner:
                faults += check_pe_program(os.path.join(drive_c, pe_top, wim_name), runner)
    if ["shutdown", "/r", "/f", "/t", "0"] not in tool_runs(os.path.join(state, "tools.log")):
        faults.append("the shutdown tool was not asked for \"/r /f /t 0\"")
    records = os.path.join(state, "api-records.json")
    if not os.path.isfile(records):
        faults.append("the API stand-in's records of the run were not kept")
    elif img:
        with open(records, encoding="utf-8") as f:
            faults += check_download_reports(json.load(f), "%s.%s" % (img["mirror_val"], img["mirror_suffix"]),
                                             os.path.getsize(os.path.join(drive_d, work_top, "image", images[0])),
                                             image_mode)
    return faults


def check_usb_run(image, bootdata_py, files_dir, runner=None):
    """What a USB run leaves on the disk image: the layout and boot code, a
    boot of the disk in QEMU that reaches the second stage, the work folder on "Qamor重装" (no user or machine id in its config.ini) and
    on "QamorPE" the WinPE image with the USB record, the WinPE program (and,
    with a runner, what it prints), the wallpapers and the product line first
    in pecmd.ini."""
    # The engine writes the boot-record library's grub4dos MBR code and the
    # second stage from qmmbr.dat.
    mbr = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bootrec", "images",
                       "mbr_grub4dos.bin")
    faults = check_usb_layout(image, ["python3", "-B", bootdata_py, "check"], mbr_code=mbr)
    faults += check_usb_boot(image, ["python3", "-B", bootdata_py, "boot"])
    table, error = partitions(image)
    if table is None or len(table.get("partitions", [])) != 2:
        return faults
    sector = table.get("sectorsize", 512)
    pe_part, main_part = table["partitions"]
    work_top = "$$QMVelmoraReNew$$"
    main = FatReader(image, main_part["start"] * sector)
    images = main.list(work_top + "/image") or []
    if len(images) != 1:
        return faults + ["%s/image holds %r, not one image" % (work_top, images)]
    stem, suffix = os.path.splitext(images[0])
    more, marker = check_work_folder(main, work_top, stem, suffix, None, {"App/userid": None, "App/tvmid": None},
                                     ("main", "config", "driver", "upgrades", "guid", "image"))
    faults += more
    pe = FatReader(image, pe_part["start"] * sector)
    wim = pe.read("/pe/winpe.wim")
    if wim is None:
        return faults + ["no pe\\winpe.wim on QamorPE"]
    with tempfile.TemporaryDirectory() as out:
        copy = os.path.join(out, "winpe.wim")
        with open(copy, "wb") as f:
            f.write(wim)
        count, boot = wim_info(copy)
        if count is None:
            return faults + ["pe\\winpe.wim is no WIM"]
        faults += check_pe_wim(copy, (count, boot), {"WinPERunType": 2, "Guid": marker},
                               [PE_PROGRAM,
                                "/Windows/Web/Wallpaper/Windows/img0.jpg",
                                "/Windows/Web/Wallpaper/Windows/img1.jpg"])
        if runner:
            faults += check_pe_program(copy, runner)
        pecmd = wim_file(copy, boot or 1, "/Windows/System32/pecmd.ini")
        line = "SET QmProductName=Velmora一键重装".encode("utf-16-le")
        if pecmd is None or not pecmd.startswith(b"\xff\xfe" + line):
            faults.append("pecmd.ini does not begin with FF FE and the product line: %r" % (pecmd or b"")[:80])
    return faults


USAGE = """usage: checks.py online <state> <drive C folder> <drive D folder> <served files folder> [tvmid]
                 [--image-via xl|http] [--run-with COMMAND]
       checks.py usb <USB disk image> <bootdata.py> <served files folder> [--run-with COMMAND]
       checks.py api-records <stand-in's plain port> <output JSON>
--run-with runs the WinPE program with COMMAND (wine) and checks what it prints."""


def main(argv):
    args, options = [], {"--image-via": "xl", "--run-with": None}
    rest = list(argv[1:])
    while rest:
        arg = rest.pop(0)
        if arg in options and rest:
            options[arg] = rest.pop(0)
        elif arg.startswith("--"):
            print(USAGE, file=sys.stderr)
            return 2
        else:
            args.append(arg)
    runner = options["--run-with"].split() if options["--run-with"] else None
    if len(args) == 3 and args[0] == "api-records":
        with open(args[2], "w", encoding="utf-8") as f:
            json.dump(fetch_api_records(args[1]), f, ensure_ascii=False, indent=1)
        return 0
    if len(args) in (5, 6) and args[0] == "online" and options["--image-via"] in ("xl", "http"):
        faults = check_online_run(*args[1:5], tvmid=(args[5] or None) if len(args) == 6 else None,
                                  image_mode=options["--image-via"], runner=runner)
    elif len(args) == 4 and args[0] == "usb":
        faults = check_usb_run(*args[1:], runner=runner)
    else:
        print(USAGE, file=sys.stderr)
        return 2
    for fault in faults:
        print("check: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
