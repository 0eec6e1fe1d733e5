#!/usr/bin/env python3
"""Linux-side checks of the disks the format dialog prepared (format_check.sh).
    format_checks.py fingerprint <image>...        prints one line per image
    format_checks.py check <images> <fingerprints> <prefix> <image the run made>...
"""
import hashlib
import os
import re
import subprocess
import sys

MiB = 1 << 20
ENV = dict(os.environ, LC_ALL="C.UTF-8", MTOOLS_SKIP_CHECK="1")
# fsck.fat 4.2 (Debian 12) takes every label byte above 0x7F for one below
# 0x20 (a signed comparison) and calls such a label invalid: those lines,
# and only those, are not faults here; the labels are read with minfo.
LABEL_LINES = ("stored in root directory is not valid.", "stored in boot sector is not valid.",
               "Auto-removing label", "Leaving filesystem unchanged.")
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def tool(*args):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=ENV)
    return done.returncode, done.stdout.decode("utf-8", errors="surrogateescape")


def fingerprint(path):
    """Digest of the image's non-zero MiB blocks and where they lie: equal
    for equal bytes, whatever the sparse layout; reads only the data."""
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        fd = f.fileno()
        end = os.fstat(fd).st_size
        at = 0
        while at < end:
            try:
                at = os.lseek(fd, at, os.SEEK_DATA)
            except OSError:
                break
            hole = os.lseek(fd, at, os.SEEK_HOLE)
            f.seek(at)
            while at < hole:
                block = f.read(min(MiB, hole - at))
                if block.count(0) != len(block):
                    digest.update(b"%d:" % at + block)
                at += len(block)
    return "%s %d %s" % (os.path.basename(path), end, digest.hexdigest())


def partitions(image):
    code, text = tool("sfdisk", "--dump", image)
    if code != 0:
        fail("%s: sfdisk --dump: %s" % (image, text))
        return []
    parts = []
    for line in text.splitlines():
        m = re.search(r"start=\s*(\d+), size=\s*(\d+), type=(\w+)", line)
        if m:
            parts.append((int(m.group(1)) * 512, int(m.group(2)) * 512, int(m.group(3), 16)))
    return parts


def loop(image, offset, length):
    code, text = tool("losetup", "-f", "--show", "-r", "-o", str(offset), "--sizelimit", str(length), image)
    if code != 0:
        raise SystemExit("set-up error: no loop device: " + text)
    return text.strip()


def boot_sector(image, offset):
    with open(image, "rb") as f:
        f.seek(offset)
        return f.read(512)


def check_fat(image, offset, length, kind, label):
    boot = boot_sector(image, offset)
    name = os.path.basename(image)
    if kind == "FAT16":
        ok = boot[0x36:0x3E] == b"FAT16   " and boot[13] == 64 and boot[0x2B:0x36] == label.ljust(11, b" ")
    else:
        ok = boot[0x52:0x5A] == b"FAT32   " and boot[13] == 64 and boot[0x47:0x52] == label.ljust(11, b" ")
    if not ok:
        fail("%s at %d: not %s at 32 KiB clusters labelled %r: %r" % (name, offset, kind, label, boot[:96]))
    device = loop(image, offset, length)
    try:
        code, text = tool("fsck.fat", "-n", device)
        faults = [line for line in text.splitlines()[1:]
                  if line.strip() and not line.startswith(device + ":") and not any(k in line for k in LABEL_LINES)]
        if code not in (0, 1) or faults:
            fail("%s at %d: fsck.fat: %s" % (name, offset, text))
    finally:
        tool("losetup", "-d", device)
    code, text = tool("minfo", "-i", "%s@@%d" % (image, offset), "::")
    if ('disk label="%s"' % label.ljust(11, b" ").decode("utf-8", errors="surrogateescape")) not in text:
        fail("%s at %d: minfo does not read the label %r: %s" % (name, offset, label, text))


def check_fat_file(image, offset, path, text):
    code, got = tool("mtype", "-i", "%s@@%d" % (image, offset), "::" + path)
    if code != 0 or got != text:
        fail("%s: %s holds %r, not %r" % (os.path.basename(image), path, got, text))


def check_layout(image):
    """A 500 MiB first partition (whole tracks of 63 sectors) and a second to the end."""
    parts = partitions(image)
    size = os.path.getsize(image)
    if len(parts) != 2:
        fail("%s: %d partitions, not 2: %r" % (image, len(parts), parts))
        return None
    (s0, n0, t0), (s1, n1, t1) = parts
    if not (500 * MiB <= n0 < 500 * MiB + 63 * 512):
        fail("%s: the first partition has %d bytes, not 500 MiB" % (image, n0))
    if s1 < s0 + n0 or s1 + n1 > size or s1 + n1 < size - MiB:
        fail("%s: the second partition (%d, %d) does not run from the first to the end (%d)" % (image, s1, n1, size))
    return parts


def check(images, before_file, prefix, made):
    """Checks the images named in `made` (those the run's cases make) and the
    disks in `before_file`, which must come out as they went in."""
    for name in made:
        if not os.path.exists(os.path.join(images, name)):
            fail("%s was not made" % name)
    made = [name for name in made if os.path.exists(os.path.join(images, name))]
    main_label = "QAMOR重装".encode("cp936")
    # Made with an image under 4 GiB: FAT16 "QamorPE", FAT32 "Qamor重装", files through both letters.
    small = os.path.join(images, "small.img")
    parts = check_layout(small) if "small.img" in made else None
    if parts:
        (s0, n0, _), (s1, n1, _) = parts
        check_fat(small, s0, n0, "FAT16", b"QAMORPE")
        check_fat(small, s1, n1, "FAT32", main_label)
        check_fat_file(small, s0, "/pe/启动.txt", "winpe small")
        check_fat_file(small, s1, "/$$QMVelmoraReNew$$/系统镜像.txt", "main small")
    # Made with a 4 GiB image: the main partition is NTFS "Qamor重装".
    big = os.path.join(images, "big.img")
    parts = check_layout(big) if "big.img" in made else None
    if parts:
        (s0, n0, _), (s1, n1, t1) = parts
        check_fat(big, s0, n0, "FAT16", b"QAMORPE")
        check_fat_file(big, s0, "/pe/启动.txt", "winpe big")
        if t1 != 0x07:
            fail("big.img: the main partition's type is %x, not 7" % t1)
        device = loop(big, s1, n1)
        try:
            code, text = tool("ntfsinfo", "-m", device)
            if code != 0:
                fail("big.img: ntfsinfo cannot read the main partition: " + text)
            code, text = tool("ntfslabel", "-f", device)
            if text.strip() != "Qamor重装":
                fail("big.img: ntfslabel reads %r" % text)
            code, text = tool("ntfscat", device, "$$QMVelmoraReNew$$/系统镜像.txt")
            if text != "main big":
                fail("big.img: the file written through the main letter holds %r" % text)
        finally:
            tool("losetup", "-d", device)
    # Restored: the same two partitions, the main one FAT32.
    restore = os.path.join(images, "restore.img")
    parts = check_layout(restore) if "restore.img" in made else None
    if parts:
        (s0, n0, _), (s1, n1, _) = parts
        check_fat(restore, s0, n0, "FAT16", b"QAMORPE")
        check_fat(restore, s1, n1, "FAT32", main_label)
    # The pulled and the swapped disk: every byte as before.
    with open(before_file) as f:
        before = f.read().split("\n")
    for line in before:
        if not line:
            continue
        name = line.split()[0]
        now = fingerprint(os.path.join(images, name))
        if now != line:
            fail("%s changed: %s, was %s" % (name, now, line))
    # No drive of the run is left in the prefix.
    folder = os.path.join(prefix, "dosdevices")
    for entry in os.listdir(folder):
        path = os.path.join(folder, entry)
        if os.path.islink(path) and os.path.dirname(images) in os.readlink(path):
            fail("drive %s outlived the run" % entry)


def main():
    if sys.argv[1] == "fingerprint":
        for path in sys.argv[2:]:
            print(fingerprint(path))
        return 0
    check(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
