#!/usr/bin/env python3
"""The host bridge on its own, from Linux: FAT made on a byte range, drive
letters of a prefix over loop devices and FUSE, written back and checked
with the Debian tools, and nothing left mounted after a kill.
Needs root, loop devices and /dev/fuse: without them it fails with the reason.
    hostbridge_test.py <work folder>
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BRIDGE = os.path.join(HERE, "..", "..", "testworld", "hostbridge", "hostbridge.py")
CLEANUP = os.path.join(HERE, "..", "..", "testworld", "demoworld", "cleanup.sh")
MiB = 1 << 20
GiB = 1 << 30
ENV = dict(os.environ, LC_ALL="C.UTF-8", MTOOLS_SKIP_CHECK="1")
WORK = None


def need_machine():
    problems = []
    if os.geteuid() != 0:
        problems.append("not root")
    if not os.path.exists("/dev/loop-control"):
        problems.append("no loop devices (/dev/loop-control)")
    if not os.path.exists("/dev/fuse"):
        problems.append("no FUSE (/dev/fuse)")
    for tool in ("losetup", "ntfs-3g", "mkntfs", "mkfs.fat", "fsck.fat", "mcopy", "mkfs.ext4", "sfdisk"):
        if shutil.which(tool) is None:
            problems.append("missing " + tool)
    if problems:
        sys.exit("set-up error: the host bridge needs root, loop devices and FUSE: " + ", ".join(problems))


def tool(*args, check=True):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=ENV)
    if check and done.returncode != 0:
        raise AssertionError("%s: %s" % (" ".join(args), done.stdout.decode(errors="replace")))
    return done.stdout.decode(errors="replace")


# fsck.fat 4.2 (Debian 12) takes every label byte above 0x7F for one below
# 0x20 (a signed comparison) and calls such a label invalid: those lines,
# and only those, are not faults here; the label is read with minfo.
LABEL_LINES = ("stored in root directory is not valid.", "stored in boot sector is not valid.",
               "Auto-removing label", "Leaving filesystem unchanged.")


def fsck_fat(device):
    done = subprocess.run(["fsck.fat", "-n", device], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=ENV)
    text = done.stdout.decode(errors="replace")
    faults = [line for line in text.splitlines()[1:]
              if line.strip() and not line.startswith(device + ":") and not any(k in line for k in LABEL_LINES)]
    if done.returncode not in (0, 1) or faults:
        raise AssertionError("fsck.fat %s: %s" % (device, text))


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def extract(image, offset, length, name):
    with open(image, "rb") as src, open(name, "wb") as dst:
        src.seek(offset)
        left = length
        while left:
            block = src.read(min(left, 8 * MiB))
            dst.write(block)
            left -= len(block)
    return name


class Bridge:
    def __init__(self, folder):
        self.folder = folder
        self.prefix = os.path.join(folder, "prefix")
        os.makedirs(os.path.join(self.prefix, "dosdevices"), exist_ok=True)
        self.state = os.path.join(folder, "bridge")
        os.makedirs(self.state, exist_ok=True)
        port_file = os.path.join(self.state, "port")
        self.proc = subprocess.Popen([sys.executable, "-B", BRIDGE, "--port-file", port_file, "--root", folder,
                                      "--prefix", self.prefix, "--state", self.state],
                                     stdout=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(port_file):
                break
            time.sleep(0.1)
        self.port = int(read(port_file))

    def ask(self, *fields):
        with socket.create_connection(("127.0.0.1", self.port), timeout=600) as s:
            s.sendall(("\t".join(str(f) for f in fields) + "\n").encode())
            answer = b""
            while not answer.endswith(b"\n"):
                part = s.recv(256)
                if not part:
                    break
                answer += part
        return answer.decode().strip()

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            self.proc.wait(60)
        subprocess.call(["bash", CLEANUP, self.state])

    def left_behind(self):
        mounts = read("/proc/mounts")
        loops = tool("losetup", "-a")
        return [line for line in (mounts + loops).splitlines() if self.folder in line]


sys.path.insert(0, os.path.dirname(BRIDGE))
import hostbridge  # noqa: E402  (beside the bridge, not a package)


class CopyIntoTest(unittest.TestCase):
    """What a tool wrote into a scratch file lands on the image's range, byte
    for byte, and the image stays sparse where both were empty."""

    def setUp(self):
        self.dir = os.path.join(WORK, "copy_into")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)

    def file(self, name, size, pieces):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.truncate(size)
            for at, data in pieces:
                f.seek(at)
                f.write(data)
        return path

    def test_every_byte_of_the_range_ends_as_in_the_scratch_file(self):
        size, offset = 64 * MiB, 8 * MiB
        # Scratch data at the start, in the middle (across a chunk border) and at the end.
        src = self.file("src", size, [(0, b"boot" * 128), (5 * MiB - 3, b"\x01" * 7), (size - 4, b"last")])
        # The image: bytes before and after the range that must stay, and old
        # bytes inside it where the scratch file has a hole (they must go),
        # one of them a block that is all zeros, one at the range's last byte.
        old = [(offset - 5, b"before"), (offset + 20 * MiB, b"stale" * 1000),
               (offset + 30 * MiB, b"\x00" * MiB), (offset + size - 1, b"x"), (offset + size, b"after")]
        image = self.file("image", 96 * MiB, old)
        hostbridge.copy_into(src, image, offset, size)
        with open(image, "rb") as f:
            got = f.read()
        with open(src, "rb") as f:
            want = f.read()
        self.assertEqual(got[:offset - 5] + got[offset - 5:offset], b"\x00" * (offset - 5) + b"befor")
        self.assertTrue(got[offset:offset + size] == want, "the range differs from the scratch file")
        self.assertEqual(got[offset + size:offset + size + 5], b"after")
        self.assertEqual(len(got), 96 * MiB)
        # Where both were empty the image holds no blocks (far less than the range).
        self.assertLess(os.stat(image).st_blocks * 512, 8 * MiB)

    def test_only_the_data_of_a_big_sparse_range_is_read(self):
        # A quick format of a big volume: megabytes in a scratch file of gigabytes.
        src = self.file("big_src", 4 * GiB, [(0, b"\x07" * MiB), (3 * GiB, b"\x09" * MiB)])
        image = self.file("big_image", 5 * GiB, [(GiB + 2 * GiB, b"old")])

        def bytes_read():
            with open("/proc/self/io") as f:
                return int(next(line for line in f if line.startswith("rchar:")).split()[1])

        before = bytes_read()
        hostbridge.copy_into(src, image, GiB, 4 * GiB)
        self.assertLess(bytes_read() - before, 64 * MiB)
        with open(image, "rb") as f:
            f.seek(GiB)
            self.assertEqual(f.read(MiB), b"\x07" * MiB)
            f.seek(GiB + 3 * GiB)
            self.assertEqual(f.read(MiB), b"\x09" * MiB)
            f.seek(GiB + 2 * GiB)
            self.assertEqual(f.read(3), b"\x00" * 3)

    def test_a_scratch_file_shorter_than_the_range_leaves_the_rest(self):
        src = self.file("short", 2 * MiB, [(MiB, b"data")])
        image = self.file("image2", 8 * MiB, [(5 * MiB, b"keep")])
        hostbridge.copy_into(src, image, 0, 8 * MiB)
        with open(image, "rb") as f:
            got = f.read()
        self.assertEqual(got[MiB:MiB + 4], b"data")
        self.assertEqual(got[5 * MiB:5 * MiB + 4], b"keep")


class HostBridgeTest(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.join(WORK, self.id().split(".")[-1])
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.bridge = Bridge(self.dir)

    def tearDown(self):
        self.bridge.stop()
        self.assertEqual(self.bridge.left_behind(), [])
        shutil.rmtree(self.dir, ignore_errors=True)

    def image(self, name, size, table):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.truncate(size)
        subprocess.run(["sfdisk", "-q", path], input=table.encode(), check=True, stdout=subprocess.DEVNULL)
        return path

    def test_fat_sizes_and_labels(self):
        img = self.image("fat.img", 2 * GiB, "label: dos\nstart=2048, size=1024000, type=6\n")
        cases = [  # (length, cluster, answer, FAT bits)
            (500 * MiB, 32768, "OK", 16),
            (8 * MiB, 4096, "OK", 12),
            (500 * MiB, 0, "OK", 16),
            (3 * GiB // 2, 4096, "ERR too big", None),
            (4096 * 4, 4096, "ERR too small", None),
        ]
        for length, cluster, answer, bits in cases:
            with self.subTest(length=length, cluster=cluster):
                got = self.bridge.ask("FAT", img, MiB, length, 512, cluster, 936, "QamorPE")
                self.assertEqual(got, answer)
                if bits is None:
                    continue
                part = extract(img, MiB, length, os.path.join(self.dir, "part.img"))
                fsck_fat(part)
                info = tool("minfo", "-i", part, "::")
                self.assertIn('disk label="QAMORPE    "', info)
                self.assertIn("FAT%d" % bits, info)
                self.assertIn("hidden sectors: 2048", info)
                if cluster:
                    self.assertIn("cluster size: %d sectors" % (cluster // 512), info)
        # A Chinese label in code page 936; one that does not fit is refused.
        self.assertEqual(self.bridge.ask("FAT", img, MiB, 64 * MiB, 512, 4096, 936, "U盘重装"), "OK")
        part = extract(img, MiB, 64 * MiB, os.path.join(self.dir, "part.img"))
        self.assertEqual(read(part, "rb")[:512][0x2B:0x36], "U盘重装".encode("cp936").ljust(11, b" "))
        fsck_fat(part)
        self.assertEqual(self.bridge.ask("FAT", img, MiB, 64 * MiB, 512, 4096, 936, "重装重装重装"), "ERR bad label")
        # Nothing outside the range: the MBR is the one sfdisk wrote.
        self.assertIn("start=        2048", tool("sfdisk", "--dump", img))

    def test_requests_outside_the_rules_are_refused(self):
        img = self.image("r.img", 64 * MiB, "label: dos\nstart=2048, type=6\n")
        outside = os.path.join(WORK, "outside.img")
        with open(outside, "wb") as f:
            f.truncate(64 * MiB)
        os.symlink(os.path.join(self.bridge.prefix, "dosdevices"), os.path.join(self.dir, "dd"))
        cases = [
            (("FAT", outside, MiB, 32 * MiB, 512, 4096, 936, "X"), "ERR image not allowed"),
            (("FAT", img, MiB, 64 * MiB, 512, 4096, 936, "X"), "ERR range past the end of the image"),
            (("FAT", img, 1000, 32 * MiB, 512, 4096, 936, "X"), "ERR bad range"),
            (("MOUNT", "c", img, MiB, 32 * MiB), "ERR bad drive letter"),
            (("MOUNT", "e", img, MiB, 32 * MiB), "ERR no NTFS or FAT file system at 1048576"),
            (("MOUNT", "../e", img, MiB, 32 * MiB), "ERR bad drive letter"),
            (("UNMOUNT", "e", 1), "ERR drive e: is not the bridge's"),
            (("REMOVE", img), "ERR bad request"),
        ]
        for request, answer in cases:
            with self.subTest(request=request[0]):
                self.assertEqual(self.bridge.ask(*request), answer)
        # A letter the prefix has already is never taken over.
        self.assertEqual(self.bridge.ask("FAT", img, MiB, 32 * MiB, 512, 4096, 936, "X"), "OK")
        os.symlink("/", os.path.join(self.bridge.prefix, "dosdevices", "e:"))
        self.assertEqual(self.bridge.ask("MOUNT", "e", img, MiB, 32 * MiB), "ERR drive e: exists in the prefix")
        self.assertEqual(os.readlink(os.path.join(self.bridge.prefix, "dosdevices", "e:")), "/")

    def test_fat_drive_is_written_at_flush_and_unmount(self):
        img = self.image("usb.img", GiB, "label: dos\nstart=2048, size=1024000, type=6\nstart=1026048, type=c\n")
        main_off, main_len = 1026048 * 512, GiB - 1026048 * 512
        self.assertEqual(self.bridge.ask("FAT", img, MiB, 1024000 * 512, 512, 32768, 936, "QamorPE"), "OK")
        tool("mkfs.fat", "-F", "32", "-s", "8", "-h", "1026048", "--offset", "1026048", "-n", "MAIN", img,
             str(main_len // 1024))
        seed = "%s@@%d" % (img, main_off)
        write(os.path.join(self.dir, "old.txt"), "old")
        tool("mcopy", "-i", seed, os.path.join(self.dir, "old.txt"), "::/old.txt")
        self.assertEqual(self.bridge.ask("MOUNT", "d", img, MiB, 1024000 * 512), "OK")
        self.assertEqual(self.bridge.ask("MOUNT", "e", img, main_off, main_len), "OK")
        d = os.path.join(self.bridge.prefix, "dosdevices", "d:")
        e = os.path.join(self.bridge.prefix, "dosdevices", "e:")
        # The staging folder holds what the partition held, and its size is the partition's.
        self.assertEqual(read(os.path.join(e, "old.txt")), "old")
        total = os.statvfs(d).f_blocks * os.statvfs(d).f_frsize
        self.assertTrue(480 * MiB < total <= 500 * MiB, total)
        os.makedirs(os.path.join(d, "pe", "中文目录"))
        write(os.path.join(d, "pe", "中文目录", "文件.txt"), "written through d:")
        os.setxattr(os.path.join(d, "pe"), "user.DOSATTRIB", b"0x12")
        os.unlink(os.path.join(e, "old.txt"))
        write(os.path.join(e, "new.txt"), "new")
        # Disk full is the partition's: more than 500 MiB does not fit on d:.
        with self.assertRaises(OSError):
            with open(os.path.join(d, "big.bin"), "wb") as f:
                for _ in range(520):
                    f.write(b"\1" * MiB)
        os.unlink(os.path.join(d, "big.bin"))
        pe = "%s@@%d" % (img, MiB)
        self.assertNotIn("pe", tool("mdir", "-b", "-i", pe, "::/"))  # not written before the flush
        self.assertEqual(self.bridge.ask("FLUSH", "d"), "OK")
        self.assertEqual(tool("mtype", "-i", pe, "::/pe/中文目录/文件.txt"), "written through d:")
        self.assertIn("H", tool("mattrib", "-i", pe, "::/pe").split("::")[0])
        self.assertEqual(self.bridge.ask("UNMOUNT", "d", 1), "OK")
        self.assertEqual(self.bridge.ask("UNMOUNT", "e", 1), "OK")
        self.assertFalse(os.path.lexists(d) or os.path.lexists(e))
        self.assertEqual(tool("mdir", "-b", "-i", seed, "::/").split(), ["::/new.txt"])
        fsck_fat(extract(img, MiB, 1024000 * 512, os.path.join(self.dir, "pe.img")))
        fsck_fat(extract(img, main_off, main_len, os.path.join(self.dir, "main.img")))
        self.assertIn('disk label="QAMORPE    "', tool("minfo", "-i", pe, "::"))
        self.assertEqual(self.bridge.left_behind(), [])

    def test_pulled_fat_drive_writes_nothing(self):
        img = self.image("p.img", 128 * MiB, "label: dos\nstart=2048, type=6\n")
        length = 128 * MiB - MiB
        self.assertEqual(self.bridge.ask("FAT", img, MiB, length, 512, 4096, 936, "P"), "OK")
        before = read(img, "rb")
        self.assertEqual(self.bridge.ask("MOUNT", "f", img, MiB, length), "OK")
        write(os.path.join(self.bridge.prefix, "dosdevices", "f:", "lost.txt"), "lost")
        self.assertEqual(self.bridge.ask("UNMOUNT", "f", 0), "OK")
        self.assertEqual(read(img, "rb"), before)

    def test_ntfs_drive_and_kill(self):
        img = self.image("n.img", 256 * MiB, "label: dos\nstart=2048, type=7\n")
        length = 255 * MiB
        self.assertEqual(self.bridge.ask("NTFS", img, MiB, length, 512, 4096, "Qamor重装"), "OK")
        self.assertEqual(self.bridge.ask("MOUNT", "g", img, MiB, length), "OK")
        g = os.path.join(self.bridge.prefix, "dosdevices", "g:")
        self.assertTrue(os.path.ismount(os.readlink(g)))
        write(os.path.join(g, "文件.txt"), "ntfs")
        self.assertEqual(self.bridge.ask("UNMOUNT", "g", 1), "OK")
        loop = tool("losetup", "-f", "--show", "-o", str(MiB), "--sizelimit", str(length), img).strip()
        try:
            self.assertIn("Qamor重装", tool("ntfslabel", "-f", loop))
            tool("ntfsinfo", "-m", loop)
            self.assertIn("ntfs", tool("ntfscat", loop, "文件.txt"))
        finally:
            tool("losetup", "-d", loop)
        # Killed outright with a drive mounted: cleanup.sh undoes what its list holds.
        self.assertEqual(self.bridge.ask("MOUNT", "g", img, MiB, length), "OK")
        self.bridge.stop(signal.SIGKILL)
        self.assertEqual(self.bridge.left_behind(), [])
        self.assertFalse(os.path.lexists(g))


if __name__ == "__main__":
    need_machine()
    WORK = os.path.abspath(sys.argv.pop(1))
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    unittest.main(verbosity=2)
