#!/usr/bin/env python3
"""The boot data file "qmmbr.dat" of the demo and end-to-end runs, and a boot
of a disk that carries it.

Bytes 0..511 are an MBR sector image (a short jump first, "UD-MBR" at 0x100,
the boot mark at the end); the hidden boot area takes it. The bytes from 512
on are a second stage that really runs. On a USB disk the engine writes the
boot-record library's Grub4DOS MBR code and then file bytes 512..8191 to disk
bytes 512..8191. That MBR code reads disk sectors 0 to 15 to 2000:0000, goes
on only when the last four of those 8192 bytes are "GRU" AA (otherwise it
tries the floppy and then prints "Missing helper."), calls the routine at
offset 0x10F8 with SI at the partition table, and jumps to offset 0x1A77 with
CS and DS at 2000. This second stage returns at 0x10F8 and, at 0x1A77, prints
LINE through the BIOS and halts. All other bytes are patterned (none is 00 or
FF), so a disk that holds the file is told from a blank one.

    bootdata.py write <path>           writes the file
    bootdata.py check <image> [mbr code file]
                                       checks that the disk image's second stage
                                       at sector 1 came from it (the 7680 bytes
                                       after the MBR that the writer reads: the
                                       old 8192-byte format) and that its MBR
                                       boot code is the file's, or, when a code
                                       file is given (the boot-record library's
                                       image the engine writes), that file's
    bootdata.py boot <image>           starts the disk image under SeaBIOS in
                                       QEMU (snapshot: the image is not
                                       written), reads the screen's text page
                                       and passes when LINE shows; prints the
                                       screen and fails otherwise
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

SIZE = 8704
# The writer reads the old format's 8192 bytes: the MBR and 7680 bytes of second stage.
OLD_SIZE = 8192

LINE = "Velmora boot data: the second stage runs."
# Offsets inside the 8192 bytes the MBR code loads (file and disk alike).
CALLED_AT = 0x10F8
ENTRY_AT = 0x1A77
TEXT_AT = 0x1B00
SIGNATURE_AT = 0x1FFC
SIGNATURE = b"GRU\xaa"


def byte(i):
    if i == 0:
        return 0xEB
    if i == 512:
        return 0xFA
    if i == 510:
        return 0x55
    if i == 511:
        return 0xAA
    return (i * 7) % 251 + 1


def second_stage_code():
    """Prints the text at TEXT_AT with the BIOS teletype call, then halts."""
    code = bytearray()
    code += b"\xfc"  # cld
    code += b"\x0e\x1f"  # push cs; pop ds
    code += b"\xbe" + struct.pack("<H", TEXT_AT)  # mov si, TEXT_AT
    loop = len(code)
    code += b"\xac"  # lodsb
    code += b"\x84\xc0"  # test al, al
    code += b"\x74\x09"  # jz halt
    code += b"\xb4\x0e"  # mov ah, 0Eh
    code += b"\xbb\x07\x00"  # mov bx, 7 (page 0)
    code += b"\xcd\x10"  # int 10h
    code += b"\xeb" + bytes([(loop - (len(code) + 2)) & 0xFF])  # jmp loop
    halt = len(code)
    code += b"\xfa\xf4"  # halt: cli; hlt
    code += b"\xeb" + bytes([(halt - (len(code) + 2)) & 0xFF])  # jmp halt
    return bytes(code)


def content():
    data = bytearray(byte(i) for i in range(SIZE))
    data[0x100:0x106] = b"UD-MBR"
    data[CALLED_AT] = 0xC3  # ret
    code = second_stage_code()
    data[ENTRY_AT:ENTRY_AT + len(code)] = code
    text = LINE.encode("ascii") + b"\r\n\0"
    data[TEXT_AT:TEXT_AT + len(text)] = text
    data[SIGNATURE_AT:SIGNATURE_AT + 4] = SIGNATURE
    return bytes(data)


def check(image, code_file=None):
    data = content()
    with open(image, "rb") as f:
        disk = f.read(SIZE)
    code, source = data[:446], "qmmbr.dat"
    if code_file:
        with open(code_file, "rb") as f:
            code, source = f.read(), code_file
    # The partition table (446..509) is the disk's own; the code before it
    # and the mark after it come from the boot code.
    if disk[:len(code)] != code or disk[510:512] != b"\x55\xaa":
        print("MBR boot code differs from " + source, file=sys.stderr)
        return 1
    if disk[512:OLD_SIZE] != data[512:OLD_SIZE]:
        print("second stage differs from qmmbr.dat", file=sys.stderr)
        return 1
    return 0


# ---- the boot --------------------------------------------------------------

# Once the BIOS has handed over to the disk, a screen that stays the same this
# long means the boot code stopped (or hangs) without the line.
SETTLE_SECONDS = 3.0
LIMIT_SECONDS = 60.0


def screen_text(page):
    """The 80 x 25 text page (character, attribute pairs) as lines."""
    rows = []
    for r in range(25):
        cells = page[r * 160:(r + 1) * 160:2]
        rows.append(bytes(cells).decode("cp437").rstrip())
    return "\n".join(rows).rstrip()


def drain(monitor):
    """Reads what the monitor answered, so that it never stops for a full socket."""
    try:
        while monitor.recv(65536, socket.MSG_DONTWAIT):
            pass
    except (BlockingIOError, InterruptedError):
        pass


def boot_screen(image):
    """Boots the image and answers (screen text, seconds taken)."""
    qemu = shutil.which("qemu-system-x86_64")
    if not qemu:
        raise RuntimeError("qemu-system-x86_64 is not installed (Debian's qemu-system-x86)")
    work = tempfile.mkdtemp(prefix="velmora-boot-")
    monitor_path = os.path.join(work, "monitor")
    page_path = os.path.join(work, "page")
    start = time.monotonic()
    vm = subprocess.Popen(
        [qemu, "-nodefaults", "-machine", "pc", "-m", "16", "-vga", "std", "-display", "none",
         # A comma in QEMU's option values is written twice.
         "-drive", "file=%s,format=raw,if=ide,snapshot=on" % os.path.abspath(image).replace(",", ",,"),
         "-boot", "c", "-no-reboot",
         "-monitor", "unix:%s,server=on,wait=off" % monitor_path],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=work)
    monitor = None
    text = ""
    try:
        while monitor is None:
            if vm.poll() is not None:
                raise RuntimeError("QEMU ended: " + vm.stdout.read().decode(errors="replace").strip())
            if time.monotonic() - start > LIMIT_SECONDS:
                raise RuntimeError("QEMU's monitor did not open")
            try:
                monitor = socket.socket(socket.AF_UNIX)
                monitor.connect(monitor_path)
            except OSError:
                monitor.close()
                monitor = None
                time.sleep(0.05)
        changed = time.monotonic()
        while time.monotonic() - start < LIMIT_SECONDS and vm.poll() is None:
            # The VGA text page lies at 0xB8000.
            monitor.sendall(('pmemsave 0xb8000 4000 "%s"\n' % page_path).encode())
            time.sleep(0.1)
            drain(monitor)
            if not os.path.exists(page_path) or os.path.getsize(page_path) < 4000:
                continue
            with open(page_path, "rb") as f:
                now = screen_text(f.read())
            if now != text:
                text, changed = now, time.monotonic()
            if LINE in text:
                break
            if "Booting from" in text and time.monotonic() - changed > SETTLE_SECONDS:
                break
        return text, time.monotonic() - start
    finally:
        if monitor is not None:
            monitor.close()
        vm.terminate()
        try:
            vm.wait(timeout=10)
        except subprocess.TimeoutExpired:
            vm.kill()
            vm.wait()
        shutil.rmtree(work, ignore_errors=True)


def boot(image):
    try:
        text, seconds = boot_screen(image)
    except RuntimeError as error:
        print("boot: %s" % error, file=sys.stderr)
        return 1
    if LINE in text:
        print("boot: the second stage ran after %.1f s" % seconds)
        return 0
    print("boot: the second stage did not run; the screen after %.1f s:\n%s" % (seconds, text), file=sys.stderr)
    return 1


def main(argv):
    if len(argv) >= 3 and argv[1] == "write":
        with open(argv[2], "wb") as f:
            f.write(content())
        return 0
    if len(argv) >= 3 and argv[1] == "check":
        return check(argv[2], argv[3] if len(argv) >= 4 else None)
    if len(argv) == 3 and argv[1] == "boot":
        return boot(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
