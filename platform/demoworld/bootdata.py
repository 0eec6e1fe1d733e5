#!/usr/bin/env python3
"""The boot data file "qmmbr.dat" of the demo and end-to-end runs: MBR boot code
(512 bytes, a short jump first, the boot mark at the end, "UD-MBR" at 0x100)
and a second stage (8192 bytes, starting with cli). No byte is 00 or FF, so a
disk that holds them is told from a blank one.

    bootdata.py write <path>           writes the file
    bootdata.py check <image> [mbr code file]
                                       checks that the disk image's second stage
                                       at sector 1 came from it (the 7680 bytes
                                       after the MBR that the writer reads: the
                                       old 8192-byte format) and that its MBR
                                       boot code is the file's, or, when a code
                                       file is given (the boot-record library's
                                       image the engine writes), that file's
"""
import sys

SIZE = 8704
# The writer reads the old format's 8192 bytes: the MBR and 7680 bytes of second stage.
OLD_SIZE = 8192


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


def content():
    data = bytearray(byte(i) for i in range(SIZE))
    data[0x100:0x106] = b"UD-MBR"
    return bytes(data)


def main(argv):
    if len(argv) >= 3 and argv[1] == "write":
        with open(argv[2], "wb") as f:
            f.write(content())
        return 0
    if len(argv) >= 3 and argv[1] == "check":
        data = content()
        with open(argv[2], "rb") as f:
            disk = f.read(SIZE)
        code, source = data[:446], "qmmbr.dat"
        if len(argv) >= 4:
            with open(argv[3], "rb") as f:
                code, source = f.read(), argv[3]
        # The partition table (446..509) is the disk's own; the code before it
        # and the mark after it come from the boot code.
        if disk[:len(code)] != code or disk[510:512] != b"\x55\xaa":
            print("MBR boot code differs from " + source, file=sys.stderr)
            return 1
        if disk[512:OLD_SIZE] != data[512:OLD_SIZE]:
            print("second stage differs from qmmbr.dat", file=sys.stderr)
            return 1
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
