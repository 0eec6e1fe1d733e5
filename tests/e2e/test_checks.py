#!/usr/bin/env python3
"""The end-to-end checks themselves, on small fixtures made here: each check
passes on a good result and names the fault on a result with one thing
wrong. Needs root (a read-only loop device for fsck.fat)."""
import base64
import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.abspath(os.path.join(here, "..", ".."))
sys.path.insert(0, here)
import checks  # noqa: E402

DATA = os.path.join(root, "tests", "data", "e2e")
BOOTDATA = os.path.join(root, "testworld", "demoworld", "bootdata.py")
R = "{fa123ceb-210d-4ef9-b699-ed4ebc947994}"


def text(name):
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        return f.read()


class BcdCheckTest(unittest.TestCase):
    def test_the_entries_of_an_online_run_pass(self):
        self.assertEqual(checks.check_online_bcd(text("bcd-enum-before.txt"), text("bcd-enum-after.txt"),
                                                 "boot.sdi", "pe.wim"), [])

    def test_each_fault_is_named(self):
        cases = [
            ("ramdisksdidevice        partition=C:", "ramdisksdidevice        partition=D:", "ramdisksdidevice"),
            ("winpe                   Yes", "winpe                   No", "winpe"),
            ("ems                     No", "", "ems"),
            ("bootsequence            {55a0b0a8", "bootsequence            {aaaaaaaa", "boot sequence"),
            (",{fa123ceb", ",{00000000", "device"),
        ]
        for old, new, named in cases:
            with self.subTest(named=named):
                after = text("bcd-enum-after.txt").replace(old, new)
                faults = checks.check_online_bcd(text("bcd-enum-before.txt"), after, "boot.sdi", "pe.wim")
                self.assertTrue(any(named in f for f in faults), faults)

    def test_an_unchanged_store_or_a_third_entry_fails(self):
        before = text("bcd-enum-before.txt")
        self.assertIn("exactly two", checks.check_online_bcd(before, before, "boot.sdi", "pe.wim")[0])
        extra = text("bcd-enum-after.txt") + "\nWindows Boot Loader\n-------------------\nidentifier              {12345678-0000-0000-0000-000000000000}\ndescription             Other\n"
        self.assertIn("exactly two", checks.check_online_bcd(before, extra, "boot.sdi", "pe.wim")[0])

    def test_a_different_file_name_fails(self):
        faults = checks.check_online_bcd(text("bcd-enum-before.txt"), text("bcd-enum-after.txt"), "Boot.sdi", "pe.wim")
        self.assertTrue(any("ramdisksdipath" in f for f in faults), faults)


class ToolRunsTest(unittest.TestCase):
    def test_runs_are_read_as_the_tools_received_them(self):
        with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".log", delete=False) as f:
            f.write('["shutdown","/r","/f","/t","0"]\n["wimlib-imagex","apply","C:\\\\系统 镜像.wim","1","C:\\\\"]\n'
                    'shutdown /r /f /t 0\n')
        try:
            self.assertEqual(checks.tool_runs(f.name), [
                ["shutdown", "/r", "/f", "/t", "0"],
                ["wimlib-imagex", "apply", "C:\\系统 镜像.wim", "1", "C:\\"],
                ["(not a run)", "shutdown /r /f /t 0"],
            ])
        finally:
            os.unlink(f.name)


def make_usb_image(path, first_label="QamorPE", second_label="Qamor重装"):
    """A 1 GiB sparse disk laid out as the USB flow leaves it."""
    with open(path, "wb") as f:
        f.truncate(1024 * 1024 * 1024)
    table = "label: dos\nstart=2048, size=%d, type=c, bootable\nstart=%d, type=c\n" % (1024000, 2048 + 1024000)
    subprocess.run(["sfdisk", "-q", path], input=table.encode(), check=True, stdout=subprocess.DEVNULL)
    boot = tempfile.NamedTemporaryFile(delete=False)
    boot.close()
    subprocess.run([sys.executable, BOOTDATA, "write", boot.name], check=True)
    with open(boot.name, "rb") as b, open(path, "r+b") as f:
        data = b.read()
        f.write(data[:446])
        f.seek(510)
        f.write(data[510:])
    os.unlink(boot.name)
    for start, label in ((2048, first_label), (2048 + 1024000, second_label)):
        size = 1024000 if start == 2048 else 1024 * 1024 * 2 - start
        # mkfs.fat takes ASCII labels only: a placeholder is put where FAT keeps
        # the label (boot sector, its backup, the root folder's label entry),
        # then replaced by the label in code page 936.
        subprocess.run(["mkfs.fat", "-F", "32", "-n", "PLACEHOLDER", "--offset", str(start), path, str(size // 2)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(path, "r+b") as f:
            f.seek(start * 512)
            head = f.read(8 * 1024 * 1024)
            at = head.find(b"PLACEHOLDER")
            while at >= 0:
                f.seek(start * 512 + at)
                f.write(label.upper().encode("gbk").ljust(11, b" "))
                at = head.find(b"PLACEHOLDER", at + 1)


class UsbBootCheckTest(unittest.TestCase):
    """The disk, with the engine's MBR code and the second stage of qmmbr.dat,
    boots in QEMU; a zeroed second stage or another MBR code does not."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.image = os.path.join(self.dir, "usb.img")
        self.boot = [sys.executable, BOOTDATA, "boot"]
        make_usb_image(self.image)
        with open(os.path.join(root, "bootrec", "images", "mbr_grub4dos.bin"), "rb") as f:
            code = f.read()
        with open(self.image, "r+b") as f:
            f.write(code)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_the_disk_boots_to_its_second_stage(self):
        self.assertEqual(checks.check_usb_boot(self.image, self.boot), [])

    def test_a_zeroed_second_stage_does_not_boot(self):
        with open(self.image, "r+b") as f:
            f.seek(512)
            f.write(bytes(7680))
        faults = checks.check_usb_boot(self.image, self.boot)
        self.assertTrue(any("does not boot" in f and "Missing helper" in f for f in faults), faults)

    def test_another_mbr_code_does_not_boot(self):
        with open(os.path.join(root, "bootrec", "images", "mbr_win7.bin"), "rb") as f:
            code = f.read()
        with open(self.image, "r+b") as f:
            f.write(code)
        faults = checks.check_usb_boot(self.image, self.boot)
        self.assertTrue(any("does not boot" in f for f in faults), faults)


class UsbLayoutCheckTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.image = os.path.join(self.dir, "usb.img")
        self.bootcheck = [sys.executable, BOOTDATA, "check"]

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_a_disk_made_as_the_flow_makes_it_passes(self):
        make_usb_image(self.image)
        self.assertEqual(checks.check_usb_layout(self.image, self.bootcheck), [])

    def test_a_wrong_second_stage_fails(self):
        make_usb_image(self.image)
        with open(self.image, "r+b") as f:
            f.seek(4096)
            f.write(b"\0")
        faults = checks.check_usb_layout(self.image, self.bootcheck)
        self.assertTrue(any("second stage" in f for f in faults), faults)

    def test_the_mbr_code_is_held_against_the_engine_image_when_given(self):
        make_usb_image(self.image)
        grub = os.path.join(root, "bootrec", "images", "mbr_grub4dos.bin")
        faults = checks.check_usb_layout(self.image, self.bootcheck, mbr_code=grub)
        self.assertTrue(any("mbr_grub4dos.bin" in f for f in faults), faults)
        with open(grub, "rb") as f:
            code = f.read()
        with open(self.image, "r+b") as f:
            f.write(code)
        self.assertEqual(checks.check_usb_layout(self.image, self.bootcheck, mbr_code=grub), [])

    def test_a_wrong_label_fails(self):
        make_usb_image(self.image, second_label="Qamor安装")
        faults = checks.check_usb_layout(self.image, self.bootcheck)
        self.assertTrue(any("label" in f for f in faults), faults)

    def test_a_damaged_file_system_fails(self):
        make_usb_image(self.image)
        with open(self.image, "r+b") as f:
            f.seek(2048 * 512 + 0x0B)  # bytes per sector of the first partition
            f.write(b"\x00\x00")
        faults = checks.check_usb_layout(self.image, self.bootcheck)
        self.assertTrue(any("fsck.fat" in f for f in faults), faults)

    def test_files_are_read_with_mtools(self):
        make_usb_image(self.image)
        offset = (2048 + 1024000) * 512
        src = os.path.join(self.dir, "guid")
        with open(src, "w") as f:
            f.write("x")
        subprocess.run(["mcopy", "-i", "%s@@%d" % (self.image, offset), src, "::/guid"], check=True,
                       env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        self.assertEqual(checks.mtools_read(self.image, offset, "/guid"), b"x")
        self.assertIsNone(checks.mtools_read(self.image, offset, "/nothing"))
        self.assertIn("guid", checks.mtools_list(self.image, offset, "/"))


class WimCheckTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        tree = os.path.join(self.dir, "tree")
        os.makedirs(os.path.join(tree, "Program Files", "QMPE"))
        self.record = {"WinPERunType": 1, "Guid": "abc", "ImageIndex": 4}
        with open(os.path.join(tree, "Program Files", "QMPE", "identifier"), "wb") as f:
            f.write(base64.b64encode(json.dumps(self.record).encode()))
        with open(os.path.join(tree, "Program Files", "QMPE", "QMDuvEzoduPE.exe"), "wb") as f:
            f.write(b"MZ")
        self.wim = os.path.join(self.dir, "pe.wim")
        subprocess.run(["wimlib-imagex", "capture", tree, self.wim, "PE", "--boot"], check=True,
                       stdout=subprocess.DEVNULL)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_the_record_and_files_are_found(self):
        self.assertEqual(checks.check_pe_wim(self.wim, (1, 1), self.record,
                                             ["/Program Files/QMPE/QMDuvEzoduPE.exe"]), [])

    def test_faults_are_named(self):
        faults = checks.check_pe_wim(self.wim, (2, 2), dict(self.record, WinPERunType=2),
                                     ["/Windows/Web/Wallpaper/Windows/img0.jpg"])
        self.assertEqual(len(faults), 3, faults)
        self.assertIn("image count", faults[0])
        self.assertIn("WinPERunType", faults[1])
        self.assertIn("img0.jpg", faults[2])


class PeProgramCheckTest(unittest.TestCase):
    """The WinPE program run beside the identifier: what it prints is held
    against the record. A stand-in program prints the lines the case gives."""
    RECORD = {"WinPERunType": 1, "Guid": "m-7", "ArchType": 2, "ImageIndex": 6, "SystemVersion": 22631,
              "ImagePath": "ABC.iso", "ProductSellID": "001", "SystemDisplayName": "Windows 11"}
    STUB = ("import os, sys\n"
            "print(os.environ['STUB_LINES'].replace('|', '\\n'))\n"
            "sys.exit(int(os.environ.get('STUB_EXIT', '0')))\n")

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        tree = os.path.join(self.dir, "tree", "Program Files", "QMPE")
        os.makedirs(tree)
        with open(os.path.join(tree, "identifier"), "wb") as f:
            f.write(base64.b64encode(json.dumps(self.RECORD).encode()))
        with open(os.path.join(tree, "QMDuvEzoduPE.exe"), "wb") as f:
            f.write(b"MZ")
        self.wim = os.path.join(self.dir, "pe.wim")
        subprocess.run(["wimlib-imagex", "capture", os.path.join(self.dir, "tree"), self.wim, "PE", "--boot"],
                       check=True, stdout=subprocess.DEVNULL)
        self.stub = os.path.join(self.dir, "stub.py")
        with open(self.stub, "w") as f:
            f.write(self.STUB)

    def tearDown(self):
        shutil.rmtree(self.dir)
        os.environ.pop("STUB_LINES", None)
        os.environ.pop("STUB_EXIT", None)

    def run_with(self, lines, exit_code=0):
        os.environ["STUB_LINES"] = "|".join(lines)
        os.environ["STUB_EXIT"] = str(exit_code)
        return checks.check_pe_program(self.wim, [sys.executable, self.stub])

    def good_lines(self):
        return ["%s=%s" % (k, v) for k, v in self.RECORD.items()] + ["valid=1"]

    def test_the_same_record_passes(self):
        self.assertEqual(self.run_with(self.good_lines()), [])

    def test_each_difference_is_named(self):
        cases = [
            ("other guid", lambda l: l.replace("Guid=m-7", "Guid=m-8"), "Guid"),
            ("image index", lambda l: l.replace("ImageIndex=6", "ImageIndex=4"), "ImageIndex"),
            ("no sell id", lambda l: "" if l.startswith("ProductSellID") else l, "ProductSellID"),
            ("refused record", lambda l: l.replace("valid=1", "valid=0"), "valid"),
        ]
        for name, change, named in cases:
            with self.subTest(name):
                faults = self.run_with([change(l) for l in self.good_lines()])
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(named, faults[0])
        faults = self.run_with(self.good_lines(), exit_code=1)
        self.assertTrue(faults and "ended with 1" in faults[0], faults)

    def test_a_program_that_cannot_start_fails(self):
        faults = checks.check_pe_program(self.wim, [os.path.join(self.dir, "no-such-runner")])
        self.assertTrue(faults and "did not run" in faults[0], faults)


class DownloadReportCheckTest(unittest.TestCase):
    """The download reports of an online run against the resources it asked for."""
    BASE = "https://localhost:4443"

    def records(self, image_mode="xl", image_url=None):
        def report(url, mode, status, size="4096"):
            return {"record": {"file_url": url, "download_mode": mode, "status": status, "file_size": size,
                               "downloaded_size": size}, "verdict": "ok"}
        image_url = image_url or self.BASE + "/route-1/files/images/win11_pro_23h2_x64.iso"
        return {"resources": [{"val": "boot", "verdict": "ok"},
                              {"val": "QMWinPE_Plus_online", "verdict": "ok"},
                              {"val": "no_such_resource", "verdict": "ok"}],
                "reports": [report(self.BASE + "/files/resources/Boot.sdi", "http", "200"),
                            report(self.BASE + "/files/resources/QMWinPE_Plus_online.wim", "http", "200"),
                            report(image_url, image_mode, {"xl": "8", "http": "200"}[image_mode], "2883584")]}

    def check(self, records, mode="xl"):
        return checks.check_download_reports(records, "win11_pro_23h2_x64.iso", 2883584, mode)

    def test_the_reports_of_a_run_pass(self):
        self.assertEqual(self.check(self.records()), [])
        self.assertEqual(self.check(self.records("http", self.BASE + "/files/images/win11_pro_23h2_x64.iso"),
                                    "http"), [])

    def test_each_fault_is_named(self):
        def edit(change):
            records = self.records()
            change(records)
            return records
        cases = [
            ("image over HTTP where the SDK should bring it", self.records("http"), "the image was reported"),
            ("a resource not reported",
             edit(lambda r: r["reports"].pop(0)), "0 download reports for resource boot"),
            ("a resource reported twice",
             edit(lambda r: r["reports"].append(r["reports"][0])), "2 download reports for resource boot"),
            ("a resource reported as failed",
             edit(lambda r: r["reports"][1]["record"].update(status="0")), "QMWinPE_Plus_online was reported"),
            ("a report the stand-in refused",
             edit(lambda r: r["reports"][0].update(verdict="wrong sign")), "wrong sign"),
            ("a report without its record",
             edit(lambda r: r["reports"].append({"record": None, "verdict": "ok"})), "no record"),
            ("the image's size short",
             edit(lambda r: r["reports"][2]["record"].update(downloaded_size="100")), "downloaded_size"),
            ("the mark left in the address",
             self.records("xl", self.BASE + "{sp}/files/images/win11_pro_23h2_x64.iso"), "{sp}"),
            ("a report of a file the run did not fetch",
             edit(lambda r: r["reports"].append(
                 {"record": dict(r["reports"][0]["record"], file_url="https://x/files/other.bin"),
                  "verdict": "ok"})), "did not fetch"),
            ("no resource asked for", edit(lambda r: r.update(resources=[])), "asked for no resource"),
        ]
        for name, records, named in cases:
            with self.subTest(name):
                faults = self.check(records)
                self.assertTrue(any(named in f for f in faults), faults)

    def test_a_refused_token_run_must_report_http(self):
        faults = self.check(self.records(), "http")
        self.assertTrue(any("'xl'/'8', not 'http'/'200'" in f for f in faults), faults)


class ApiRecordsTest(unittest.TestCase):
    """The reports and resource requests are read back from a running API
    stand-in (the test run's own, shared with other tests: this test's
    requests go under a path of their own), with the verdicts of its checks."""

    def setUp(self):
        folder = os.environ.get("VELMORA_NET_SERVER_DIR")
        if not folder:
            self.fail("VELMORA_NET_SERVER_DIR names no running API stand-in")
        with open(os.path.join(folder, "server.info")) as f:
            self.port = int(f.read().split()[0])

    def send(self, method, path, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        conn.request(method, path, body=body, headers=headers or {})
        conn.getresponse().read()
        conn.close()

    def test_reports_and_resource_names_come_back_with_their_verdicts(self):
        mark = os.urandom(6).hex()
        record = {"file_url": "https://localhost/files/" + mark, "download_mode": "http", "status": "200"}
        body = json.dumps({"source_sys": "1.0", "data": json.dumps(record), "sign": "0" * 32})
        self.send("POST", "/" + mark + "/logs/resource/downloadlogs", body.encode(), {"Content-Type": "application/json"})
        # The same report in chunks, as a client may send it.
        chunked = b"%x\r\n%s\r\n0\r\n\r\n" % (len(body), body.encode())
        self.send("POST", "/" + mark + "/x/logs/resource/downloadlogs", chunked,
                  {"Content-Type": "application/json", "Transfer-Encoding": "chunked"})
        self.send("POST", "/" + mark + "/logs/resource/downloadlogs", b"not json", {"Content-Type": "application/json"})
        self.send("GET", "/" + mark + "/Index/Winre/getOtherSourceV2?val=" + mark + "%20b")
        got = checks.fetch_api_records(self.port)
        mine = [r for r in got["reports"] if r["record"] and r["record"].get("file_url") == record["file_url"]]
        self.assertEqual(len(mine), 2, got["reports"])
        for r in mine:
            self.assertEqual(r["record"], record)
            self.assertNotEqual(r["verdict"], "ok")
        self.assertIn(None, [r["record"] for r in got["reports"]])
        asked = [r for r in got["resources"] if r["val"] == mark + " b"]
        self.assertEqual(len(asked), 1, got["resources"])
        self.assertNotEqual(asked[0]["verdict"], "ok")


class HandOverFolderCheckTest(unittest.TestCase):
    IMAGE = b"system image bytes"

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.md5 = checks.md5_of(self.IMAGE)
        w = os.path.join(self.dir, "W")
        for sub in ("main", "config", "driver", "upgrades", "guid", "image"):
            os.makedirs(os.path.join(w, sub))
        open(os.path.join(w, "guid", "marker-1"), "w").close()
        with open(os.path.join(w, "image", self.md5 + ".esd"), "wb") as f:
            f.write(self.IMAGE)
        with open(os.path.join(w, "config", "config.ini"), "wb") as f:
            f.write(b"\xff\xfe" + "[App]\r\nsid=001\r\ntvmid=seeded-id\r\nuserid=\r\n".encode("utf-16-le"))
        p = os.path.join(self.dir, "P")
        os.makedirs(os.path.join(p, "guid"))
        for name in ("pe.wim", "Boot.sdi", "guid/marker-1"):
            open(os.path.join(p, name), "w").close()
        self.reader = checks.FolderReader(self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def check(self, expect=None, marker=None):
        return checks.check_work_folder(self.reader, "W", self.md5, ".esd", marker,
                                        expect or {"App/tvmid": "seeded-id", "App/userid": None},
                                        ("main", "config", "driver", "upgrades"))

    def test_a_complete_hand_over_passes(self):
        faults, marker = self.check()
        self.assertEqual(faults, [])
        self.assertEqual(marker, "marker-1")
        self.assertEqual(checks.check_pe_folder(self.reader, "P", "pe.wim", marker), [])

    def test_faults_are_named(self):
        with open(os.path.join(self.dir, "W", "image", self.md5 + ".esd"), "ab") as f:
            f.write(b"!")
        open(os.path.join(self.dir, "W", "guid", "marker-2"), "w").close()
        os.rmdir(os.path.join(self.dir, "W", "driver"))
        faults, _ = self.check({"App/tvmid": None})
        self.assertEqual(len(faults), 4, faults)
        self.assertTrue(any("driver" in f for f in faults))
        self.assertTrue(any("guid" in f for f in faults))
        self.assertTrue(any("MD5" in f for f in faults))
        self.assertTrue(any("tvmid=seeded-id" in f for f in faults))
        self.assertIn("marker-9", checks.check_pe_folder(self.reader, "P", "pe.wim", "marker-9")[0])
        os.unlink(os.path.join(self.dir, "P", "Boot.sdi"))
        self.assertIn("Boot.sdi", checks.check_pe_folder(self.reader, "P", "pe.wim", "marker-1")[0])


class CatalogueImageTest(unittest.TestCase):
    """The downloaded image is found in the catalogue by its MD5, and the
    identifier expected of it follows the catalogue entry and the "sid"."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        images = [{"mirror_val": "a_x64", "mirror_suffix": "iso", "arch": "amdx64", "mirror_index": 6,
                   "mirror_version": 22631, "route_mark": True},
                  {"mirror_val": "b_x86", "mirror_suffix": "esd", "arch": "x86", "mirror_index": 1,
                   "mirror_version": 7601}]
        self.recipe = os.path.join(self.dir, "recipe.json")
        with open(self.recipe, "w") as f:
            json.dump({"images": images}, f)
        self.md5 = {}
        for img in images:
            name = img["mirror_val"] + "." + img["mirror_suffix"]
            os.makedirs(os.path.join(self.dir, "files", "images"), exist_ok=True)
            with open(os.path.join(self.dir, "files", "images", name), "wb") as f:
                f.write(name.encode())
            self.md5[img["mirror_val"]] = checks.md5_of(name.encode()).upper()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_entries_are_found_by_md5(self):
        files = os.path.join(self.dir, "files")
        for val, md5 in self.md5.items():
            with self.subTest(val):
                self.assertEqual(checks.catalogue_image(files, md5, self.recipe)["mirror_val"], val)
                self.assertEqual(checks.catalogue_image(files, md5.lower(), self.recipe)["mirror_val"], val)
        self.assertIsNone(checks.catalogue_image(files, "0" * 32, self.recipe))

    def test_the_expected_record_follows_the_entry(self):
        img = checks.catalogue_image(os.path.join(self.dir, "files"), self.md5["b_x86"], self.recipe)
        self.assertEqual(checks.expected_online_record(img, "m-1", "X.esd", "042"),
                         {"WinPERunType": 1, "Guid": "m-1", "ArchType": 1, "ImageIndex": 1,
                          "SystemVersion": 7601, "ImagePath": "X.esd", "ProductSellID": "042"})


if __name__ == "__main__":
    unittest.main()
