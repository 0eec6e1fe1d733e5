#!/usr/bin/env python3
"""The boot data file "qmmbr.dat" of the demo and end-to-end runs: MBR boot code
(512 bytes, a short jump first, the boot mark at the end, "UD-MBR" at 0x100)
and a second stage (8192 bytes, starting with cli). No byte is 00 or FF, so a
disk that holds them is told from a blank one.

    bootdata.py write <path>           writes the file
    bootdata.py check <image> [offset] checks that the disk image's MBR code and
                                       the second stage at sector 1 came from it
"""
import sys

SIZE = 8704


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
        # The partition table (446..509) is the disk's own; the code before it
        # and the mark after it come from the file.
        if disk[:446] != data[:446] or disk[510:512] != b"\x55\xaa":
            print("MBR boot code differs from qmmbr.dat", file=sys.stderr)
            return 1
        if disk[512:SIZE] != data[512:SIZE]:
            print("second stage differs from qmmbr.dat", file=sys.stderr)
            return 1
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
