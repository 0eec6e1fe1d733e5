#!/usr/bin/env python3
"""Host side of the image machine: what only Linux can do to a disk image,
for the Windows-side stand-ins under Wine (fmifs.dll and the image world).

It makes file systems on a byte range of an image file (NTFS with mkntfs,
FAT12/16 with mkfs.fat) and gives a partition of an image a drive letter
of the Wine prefix, so that the program writes real files onto the image.

Start (as root: loop devices, mounts and FUSE):
    hostbridge.py --port-file F --root DIR [--root DIR...] [--prefix WINEPREFIX] [--state DIR]
It listens on 127.0.0.1 (any free port, written to F once it listens) and
serves one request at a time, one request per connection: one line of
tab-separated fields, answered with one line "OK" or "ERR <reason>".
Image paths are host paths of regular files under a --root folder.

    NTFS <image> <offset> <length> <sector size> <cluster size> <label>
        NTFS over the byte range (mkntfs), label in UTF-8.
    FAT <image> <offset> <length> <sector size> <cluster size> <code page> <label>
        FAT12 or FAT16 (by the cluster count) over the byte range
        (mkfs.fat), hidden sectors = offset; cluster size 0 takes the
        smallest that fits. The label (UTF-8) is stored upper-cased in that
        DOS code page, at most 11 bytes. "ERR too big" / "ERR too small"
        when the range cannot hold a FAT16 / FAT12 volume.
    MOUNT <letter> <image> <offset> <length>
        Makes "<letter>:" of the --prefix a drive holding the partition:
        NTFS: a loop device over the range (losetup -o OFFSET --sizelimit
        LENGTH), mounted with ntfs-3g, the mount linked as
        dosdevices/<letter>:. FAT (the kernel has no vfat here): a staging
        folder on an ext4 file system of the partition's size (so free
        space and disk-full errors are about the partition's), filled with
        the partition's files (mcopy, with their hidden, system and
        read-only bits as Wine keeps them) and linked as the letter; the
        partition itself is written only by FLUSH or UNMOUNT.
        The letter is one of a to y other than c (c: and z: are the
        prefix's own). Refused when the letter exists in the prefix and is
        not the bridge's own, or the range holds no NTFS or FAT file system.
    FLUSH <letter>
        FAT: the partition's files become the staging folder's (mdeltree,
        then mcopy -s with times, then the hidden/system/read-only bits
        Wine keeps in user.DOSATTRIB). NTFS: nothing to do (ntfs-3g
        writes through).
    UNMOUNT <letter> <write: 1 or 0>
        FAT: FLUSH first when write is 1 (0: the disk was pulled, what was
        not written is lost). Then the link, the mount and the loop device
        go.

Every loop device, mount, link and staging file is listed in
<state>/mounts.list (one "loop|mount|link|file|dir <what>" a line, in the
order made) before it is used and struck off when undone, so that
testworld/demoworld/cleanup.sh <state> undoes whatever a killed bridge left.
TERM and INT unmount everything (without writing staged files) and exit.
mtools runs with a UTF-8 locale so that Chinese names come through.

Scripts start it through bridge-session.sh (bridge_start / bridge_stop, which
also exports VELMORA_HOSTBRIDGE for the Wine side); a CTest clean-up fixture
runs bridge-cleanup.sh <state> after a run that may have been killed.
"""
import argparse
import errno
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile

CHUNK = 1 << 20
TOOL_ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8", MTOOLS_SKIP_CHECK="1")
FAT12_MAX = 4084
FAT16_MAX = 65524


class BridgeError(Exception):
    pass


def run(args, timeout=600):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, env=TOOL_ENV)
    if done.returncode != 0:
        last = done.stdout.decode(errors="replace").strip().splitlines()[-1:]
        raise BridgeError("%s failed%s" % (os.path.basename(args[0]), ": " + last[0] if last else ""))
    return done.stdout.decode(errors="replace")


def is_under(path, roots):
    real = os.path.realpath(path)
    return any(os.path.commonpath([real, os.path.realpath(r)]) == os.path.realpath(r) for r in roots)


def data_ranges(fd, start, end):
    """The (start, end) ranges of the file between start and end that may hold
    other bytes than zeros: its data extents, or all of it where the file
    system cannot tell data from holes."""
    pos = start
    while pos < end:
        try:
            data = os.lseek(fd, pos, os.SEEK_DATA)
        except OSError as e:
            if e.errno == errno.ENXIO:  # a hole up to the end of the file
                return
            raise
        if data >= end:
            return
        hole = min(os.lseek(fd, data, os.SEEK_HOLE), end)
        yield data, hole
        pos = hole


def merged(ranges):
    """The ranges sorted, with those that touch or overlap joined."""
    out = []
    for start, end in sorted(ranges):
        if out and start <= out[-1][1]:
            out[-1][1] = max(out[-1][1], end)
        else:
            out.append([start, end])
    return out


def copy_into(tmp_name, image, offset, total):
    """Copies what a tool wrote into a scratch file over the image's range,
    writing zeros only where the image held other bytes (keeps it sparse).
    Where both files hold a hole there is nothing to copy or to clear: only
    the data extents of either are read (a quick format of a big volume
    writes a few megabytes into a scratch file of many gigabytes)."""
    with open(tmp_name, "rb") as src, open(image, "r+b") as dst:
        total = min(total, os.fstat(src.fileno()).st_size)
        ranges = list(data_ranges(src.fileno(), 0, total))
        ranges += [(a - offset, b - offset) for a, b in data_ranges(dst.fileno(), offset, offset + total)]
        for start, end in merged(ranges):
            done = start
            src.seek(done)
            while done < end:
                block = src.read(min(CHUNK, end - done))
                if not block:
                    break
                dst.seek(offset + done)
                if block.count(0) == len(block):
                    old = dst.read(len(block))
                    if old.count(0) == len(old):
                        done += len(block)
                        continue
                    dst.seek(offset + done)
                dst.write(block)
                done += len(block)
        dst.flush()
        os.fsync(dst.fileno())


def make_ntfs(image, offset, length, sector, cluster, label, workdir):
    sectors = length // sector
    with tempfile.NamedTemporaryFile(dir=workdir, suffix=".ntfs", delete=True) as tmp:
        tmp.truncate(sectors * sector)
        args = ["mkntfs", "-Q", "-F", "-s", str(sector), "-p", str(offset // sector), "-H", "255", "-S", "63"]
        if cluster:
            args += ["-c", str(cluster)]
        if label:
            args += ["-L", label]
        run(args + [tmp.name, str(sectors)], timeout=300)
        copy_into(tmp.name, image, offset, sectors * sector)


def fat_geometry(length, sector, cluster):
    """(FAT bits, sectors a cluster) for a FAT12/16 volume of that size."""
    sizes = [cluster] if cluster else [sector << k for k in range(0, 8) if (sector << k) <= 65536]
    for size in sizes:
        if size % sector or size // sector > 128:
            raise BridgeError("bad cluster size")
        count = length // size
        if count > FAT16_MAX:
            continue
        if count < 16:
            raise BridgeError("too small")
        return (12 if count <= FAT12_MAX else 16), size // sector
    raise BridgeError("too big")


def fat_label_bytes(label, codepage):
    if not label:
        return None
    try:
        raw = label.upper().encode("cp%d" % codepage)
    except (LookupError, UnicodeEncodeError):
        raise BridgeError("bad label")
    if len(raw) > 11 or any(b < 0x20 or chr(b) in '"*+,./:;<=>?[\\]|' for b in raw if b < 0x80):
        raise BridgeError("bad label")
    return raw.ljust(11, b" ")


def write_fat_label(path, raw):
    """Puts the label into the boot sector and as the root folder's first entry."""
    with open(path, "r+b") as f:
        boot = bytearray(f.read(512))
        boot[0x2B:0x36] = raw
        f.seek(0)
        f.write(boot)
        bps = int.from_bytes(boot[11:13], "little")
        reserved = int.from_bytes(boot[14:16], "little")
        fat_size = int.from_bytes(boot[22:24], "little")
        root = (reserved + boot[16] * fat_size) * bps
        entry = bytearray(32)
        entry[0:11] = raw
        entry[11] = 0x08
        f.seek(root)
        f.write(entry)


def make_fat(image, offset, length, sector, cluster, codepage, label, workdir):
    bits, per_cluster = fat_geometry(length, sector, cluster)
    raw = fat_label_bytes(label, codepage)
    sectors = length // sector
    with tempfile.NamedTemporaryFile(dir=workdir, suffix=".fat", delete=True) as tmp:
        tmp.truncate(sectors * sector)
        run(["mkfs.fat", "-F", str(bits), "-S", str(sector), "-s", str(per_cluster), "-h", str(offset // sector),
             "-M", "0xF8", "-D", "0x80", tmp.name, str(sectors * sector // 1024)], timeout=300)
        if raw is not None:
            write_fat_label(tmp.name, raw)
        copy_into(tmp.name, image, offset, sectors * sector)


def file_system_at(image, offset):
    with open(image, "rb") as f:
        f.seek(offset)
        boot = f.read(512)
    if len(boot) < 512 or boot[510:512] != b"\x55\xaa":
        return None
    if boot[3:11] == b"NTFS    ":
        return "ntfs"
    if boot[0x52:0x57] == b"FAT32" or boot[0x36:0x39] == b"FAT":
        return "fat"
    return None


class Drives:
    """The drive letters the bridge made, and its list for cleanup.sh."""

    def __init__(self, state, prefix):
        self.state = state
        self.prefix = prefix
        self.listed = []  # (kind, what), in the order made
        self.drives = {}  # letter -> dict
        self.serial = 0
        self.list_path = os.path.join(state, "mounts.list")
        self.save()

    def save(self):
        with open(self.list_path + ".tmp", "w") as f:
            for kind, what in self.listed:
                f.write("%s %s\n" % (kind, what))
        os.replace(self.list_path + ".tmp", self.list_path)

    def note(self, drive, kind, what):
        self.listed.append((kind, what))
        drive["undo"].append((kind, what))
        self.save()

    def link_path(self, letter):
        return os.path.join(self.prefix, "dosdevices", letter + ":")

    def mount(self, letter, image, offset, length):
        if self.prefix is None:
            raise BridgeError("no prefix given to the bridge")
        if letter in self.drives:
            raise BridgeError("drive %s: is mounted already" % letter)
        link = self.link_path(letter)
        if os.path.lexists(link):
            raise BridgeError("drive %s: exists in the prefix" % letter)
        kind = file_system_at(image, offset)
        if kind is None:
            raise BridgeError("no NTFS or FAT file system at %d" % offset)
        self.serial += 1
        drive = {"kind": kind, "image": image, "offset": offset, "undo": []}
        self.drives[letter] = drive
        try:
            where = os.path.join(self.state, "drive-%s-%d" % (letter, self.serial))
            os.mkdir(where)
            self.note(drive, "dir", where)
            if kind == "ntfs":
                loop = run(["losetup", "-f", "--show", "-o", str(offset), "--sizelimit", str(length), image]).strip()
                self.note(drive, "loop", loop)
                run(["ntfs-3g", loop, where])
                self.note(drive, "mount", where)
            else:
                self.stage(drive, where, image, offset, length)
            os.symlink(where, link)
            self.note(drive, "link", link)
            drive["root"] = where
        except Exception:
            self.undo(letter)
            raise

    def stage(self, drive, where, image, offset, length):
        backing = os.path.join(self.state, "stage-%d.ext4" % self.serial)
        with open(backing, "wb") as f:
            f.truncate(length)
        self.note(drive, "file", backing)
        cluster = self.fat_cluster(image, offset)
        features = "^has_journal,^resize_inode"
        extra = []
        # Clusters as big as the FAT's: small files take as much room as there.
        if 4096 < cluster <= 65536:
            features += ",bigalloc"
            extra = ["-C", str(cluster)]
        inodes = min(max(8192, length // (256 << 10)), 1 << 20)
        run(["mkfs.ext4", "-q", "-F", "-m", "0", "-N", str(inodes), "-O", features] + extra + [backing])
        loop = run(["losetup", "-f", "--show", backing]).strip()
        self.note(drive, "loop", loop)
        run(["mount", "-t", "ext4", loop, where])
        self.note(drive, "mount", where)
        shutil.rmtree(os.path.join(where, "lost+found"), ignore_errors=True)
        source = "%s@@%d" % (image, offset)
        if run(["mdir", "-b", "-a", "-i", source, "::/"]).strip():
            run(["mcopy", "-s", "-m", "-n", "-i", source, "::/*", where + "/"])
            self.keep_attributes(source, where)

    @staticmethod
    def keep_attributes(source, root):
        """The read-only, hidden and system bits of the partition's files, kept
        where Wine keeps them on Linux (user.DOSATTRIB)."""
        bits = {"R": 0x1, "H": 0x2, "S": 0x4}
        for line in run(["mattrib", "-/", "-i", source, "::/*"]).splitlines():
            flags, sep, name = line.partition("::/")
            value = sum(bit for letter, bit in bits.items() if letter in flags.split())
            if sep and value:
                os.setxattr(os.path.join(root, name), "user.DOSATTRIB", b"0x%x" % value, follow_symlinks=False)

    @staticmethod
    def fat_cluster(image, offset):
        with open(image, "rb") as f:
            f.seek(offset)
            boot = f.read(16)
        return int.from_bytes(boot[11:13], "little") * boot[13]

    def flush(self, letter):
        drive = self.drives.get(letter)
        if drive is None:
            raise BridgeError("drive %s: is not the bridge's" % letter)
        if drive["kind"] != "fat":
            return
        source = "%s@@%d" % (drive["image"], drive["offset"])
        root = drive["root"]
        if run(["mdir", "-b", "-a", "-i", source, "::/"]).strip():
            run(["mdeltree", "-i", source, "::/*"])
        names = sorted(os.listdir(root))
        if names:
            run(["mcopy", "-s", "-m", "-Q", "-i", source] + [os.path.join(root, n) for n in names] + ["::/"])
        self.copy_attributes(source, root)
        with open(drive["image"], "rb+") as f:
            os.fsync(f.fileno())

    @staticmethod
    def copy_attributes(source, root):
        flags = {0x1: "+r", 0x2: "+h", 0x4: "+s"}
        for folder, dirs, files in os.walk(root):
            for name in dirs + files:
                path = os.path.join(folder, name)
                try:
                    text = os.getxattr(path, "user.DOSATTRIB", follow_symlinks=False)
                except OSError:
                    continue
                try:
                    bits = int(text.split(b"\0")[0].decode(), 0)
                except ValueError:
                    continue
                wanted = [flag for bit, flag in flags.items() if bits & bit]
                if wanted:
                    run(["mattrib", "-i", source] + wanted + ["::/" + os.path.relpath(path, root)])

    def unmount(self, letter, write):
        if letter not in self.drives:
            raise BridgeError("drive %s: is not the bridge's" % letter)
        try:
            if write:
                self.flush(letter)
        finally:
            self.undo(letter)

    def undo(self, letter):
        drive = self.drives.pop(letter)
        for kind, what in reversed(drive["undo"]):
            undo_one(kind, what)
            self.listed.remove((kind, what))
            self.save()

    def unmount_all(self):
        for letter in list(self.drives):
            self.undo(letter)


def undo_one(kind, what):
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if kind == "link":
        if os.path.islink(what):
            os.unlink(what)
    elif kind == "mount":
        if os.path.ismount(what):
            for args in (["fusermount", "-u", what], ["umount", what], ["umount", "-l", what]):
                if subprocess.call(args, **quiet) == 0:
                    break
    elif kind == "loop":
        subprocess.call(["losetup", "-d", what], **quiet)
    elif kind == "file":
        if os.path.isfile(what):
            os.unlink(what)
    elif kind == "dir":
        if os.path.isdir(what) and not os.path.ismount(what):
            try:
                os.rmdir(what)
            except OSError:
                pass


def handle(line, roots, workdir, drives):
    fields = line.split("\t")
    op = fields[0]

    def image_range(image, offset, length):
        try:
            offset, length = int(offset), int(length)
        except ValueError:
            raise BridgeError("bad number")
        if offset < 0 or length <= 0:
            raise BridgeError("bad range")
        if not os.path.isfile(image) or not is_under(image, roots):
            raise BridgeError("image not allowed")
        if offset + length > os.path.getsize(image):
            raise BridgeError("range past the end of the image")
        return offset, length

    def letter_of(text):
        if len(text) != 1 or not ("a" <= text.lower() <= "y") or text.lower() == "c":
            raise BridgeError("bad drive letter")
        return text.lower()

    if op in ("NTFS", "FAT") and len(fields) == (7 if op == "NTFS" else 8):
        image = fields[1]
        try:
            sector, cluster = int(fields[4]), int(fields[5])
            codepage = int(fields[6]) if op == "FAT" else 0
        except ValueError:
            raise BridgeError("bad number")
        offset, length = image_range(image, fields[2], fields[3])
        if sector not in (512, 1024, 2048, 4096) or offset % sector or cluster < 0:
            raise BridgeError("bad range")
        if op == "NTFS":
            make_ntfs(image, offset, length, sector, cluster, fields[6], workdir)
        else:
            make_fat(image, offset, length, sector, cluster, codepage, fields[7], workdir)
    elif op == "MOUNT" and len(fields) == 5:
        offset, length = image_range(fields[2], fields[3], fields[4])
        drives.mount(letter_of(fields[1]), fields[2], offset, length)
    elif op == "FLUSH" and len(fields) == 2:
        drives.flush(letter_of(fields[1]))
    elif op == "UNMOUNT" and len(fields) == 3 and fields[2] in ("0", "1"):
        drives.unmount(letter_of(fields[1]), fields[2] == "1")
    else:
        raise BridgeError("bad request")


def read_line(conn):
    data = b""
    while not data.endswith(b"\n") and len(data) < 8192:
        part = conn.recv(4096)
        if not part:
            break
        data += part
    return data.decode("utf-8", errors="strict").rstrip("\r\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--root", action="append", required=True)
    parser.add_argument("--prefix", help="the Wine prefix whose drive letters MOUNT makes")
    parser.add_argument("--state", help="mount points, staging files and mounts.list (default: beside the port file)")
    args = parser.parse_args()
    workdir = os.path.dirname(os.path.abspath(args.port_file))
    state = os.path.abspath(args.state or workdir)
    os.makedirs(state, exist_ok=True)
    drives = Drives(state, os.path.abspath(args.prefix) if args.prefix else None)

    def stop(_signum, _frame):
        drives.unmount_all()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    while True:
        conn, _ = server.accept()
        with conn:
            try:
                handle(read_line(conn), args.root, workdir, drives)
                answer = "OK"
            except BridgeError as e:
                answer = "ERR " + str(e)
            except Exception as e:  # one bad request must not stop the bridge
                answer = "ERR " + str(e).replace("\n", " ")
            print(answer, flush=True)
            conn.sendall((answer + "\n").encode())


if __name__ == "__main__":
    sys.exit(main())
