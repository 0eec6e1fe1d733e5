#!/usr/bin/env python3
"""Host side of the image machine's format engine: makes NTFS with Debian's
mkntfs on a byte range of a disk-image file, for fmifs.dll under Wine.

Listens on 127.0.0.1 (port 0: any free port, written to --port-file). One
request per connection, one line of tab-separated fields:
    NTFS <image path> <offset> <length> <sector size> <cluster size> <label>
answered with "OK" or "ERR <reason>". Only regular files under the folders
given with --root are formatted.
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile

CHUNK = 1 << 20


def is_under(path, roots):
    real = os.path.realpath(path)
    return any(os.path.commonpath([real, os.path.realpath(r)]) == os.path.realpath(r) for r in roots)


def make_ntfs(image, offset, length, sector, cluster, label, workdir):
    sectors = length // sector
    with tempfile.NamedTemporaryFile(dir=workdir, suffix=".ntfs", delete=True) as tmp:
        tmp.truncate(sectors * sector)
        args = ["mkntfs", "-Q", "-F", "-s", str(sector), "-p", str(offset // sector), "-H", "255", "-S", "63"]
        if cluster:
            args += ["-c", str(cluster)]
        if label:
            args += ["-L", label]
        args += [tmp.name, str(sectors)]
        run = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        if run.returncode != 0:
            return "mkntfs failed: " + run.stdout.decode(errors="replace").strip().splitlines()[-1:][0] \
                if run.stdout.strip() else "mkntfs failed"
        # Copy what mkntfs wrote, and zeros where the image held other bytes.
        with open(tmp.name, "rb") as src, open(image, "r+b") as dst:
            done = 0
            total = sectors * sector
            while done < total:
                block = src.read(min(CHUNK, total - done))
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
    return None


def handle(conn, roots, workdir):
    data = b""
    while not data.endswith(b"\n") and len(data) < 8192:
        part = conn.recv(4096)
        if not part:
            break
        data += part
    fields = data.decode("utf-8", errors="strict").rstrip("\r\n").split("\t")
    if len(fields) != 7 or fields[0] != "NTFS":
        return "ERR bad request"
    _, image, offset, length, sector, cluster, label = fields
    try:
        offset, length, sector, cluster = int(offset), int(length), int(sector), int(cluster)
    except ValueError:
        return "ERR bad number"
    if sector not in (512, 1024, 2048, 4096) or offset < 0 or length <= 0 or offset % sector or cluster < 0:
        return "ERR bad range"
    if not os.path.isfile(image) or not is_under(image, roots):
        return "ERR image not allowed"
    if offset + length > os.path.getsize(image):
        return "ERR range past the end of the image"
    error = make_ntfs(image, offset, length, sector, cluster, label, workdir)
    return "ERR " + error if error else "OK"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--root", action="append", required=True)
    args = parser.parse_args()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    workdir = os.path.dirname(os.path.abspath(args.port_file))
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    while True:
        conn, _ = server.accept()
        with conn:
            try:
                answer = handle(conn, args.root, workdir)
            except Exception as e:  # one bad request must not stop the bridge
                answer = "ERR " + str(e).replace("\n", " ")
            conn.sendall((answer + "\n").encode())


if __name__ == "__main__":
    sys.exit(main())
