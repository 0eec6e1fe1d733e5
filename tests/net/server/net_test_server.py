#!/usr/bin/env python3
"""HTTP/1.1 and HTTPS test server for the network tests and the benchmark.

Listens on 127.0.0.1 (two free ports), records every request's raw bytes and
serves made-up files with Range and Content-Disposition, with faults on request.

Paths (any suffix after the listed prefix is free, so each test uses its own):
  /echo/...            200 "ok"; the request is recorded
  /status/<code>/...   answers with that status and body "status <code>"
  /raw/...?r=<hex>     writes the hex-decoded bytes as the whole answer, then closes
  /redirect/...        302 with Location: /echo/target
  /file/<size>/...     a file of <size> bytes (byte i = PATTERN[i % len]); options:
       cd=<text>       Content-Disposition header with that exact text
       cut=<n>         close the connection after n body bytes
       cutonce=<n>     the same, only for one request of this path: the first,
                       or the cutn=<k>-th (a download object probes first)
       fail500=<k>     the first k requests of this path get a 500
       slow=<ms>       pause ms between 16 KiB pieces
       wronglen=<n>    announce n more bytes than are sent, then close
       norange=1       ignore Range (always 200 with the whole file)
       nolen=1         no Content-Length (close-delimited)
  .../XunLeiOpen/getLoginToken     {"login_token": ...} signed with the token key of
                       tests/data/dl/dk.ini; a path holding /nologin/ answers
                       without it, /badlogin/ with a forged one, /notjson/ not JSON
  .../XunLeiOpen/getDownloadToken  {"task_token": ...} for the form's url and
                       session (a session the key did not sign gets no token);
                       /badtask/ answers a forged one
  /drv/<hex>/...       200 with the hex-decoded bytes as the body
Control paths (not recorded):
  /_last?path=P        raw bytes of the last request whose path (before '?') is P
  /_all?path=P         every such request: 8-byte big-endian length, then the bytes
  /_stats?path=P       JSON list of {range, sent} for the answers of path P
  /_paths              every recorded path, one a line
  /_quit               stops the server
"""
import hashlib
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

PATTERN_LEN = 1048573  # a prime, so block boundaries never line up with it
PATTERN = bytes(((i * 31 + (i >> 8) * 7) & 0xFF) for i in range(PATTERN_LEN))
# Twice the pattern plus a piece, so any window of up to 1 MiB is one slice.
PATTERN2 = PATTERN + PATTERN

lock = threading.Lock()
records = {}      # path -> [raw bytes]
stats = {}        # path -> [{"range": str, "sent": int}]
counters = {}     # path -> number of file requests seen


def token_key():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "..", "data", "dl", "dk.ini")
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.strip().startswith("key="):
                    return line.strip()[4:]
    except OSError:
        pass
    return ""


TOKEN_KEY = token_key()


def md5hex(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def token_answer(path, body):
    """Answers the login-token and download-token paths."""
    if "/notjson/" in path:
        return b"<html>not json</html>"
    if path.endswith("/XunLeiOpen/getLoginToken"):
        if "/nologin/" in path:
            return json.dumps({"code": 1, "msg": "refused"}).encode()
        nonce = os.urandom(8).hex()
        mac = md5hex(TOKEN_KEY + "|login|" + nonce)
        if "/badlogin/" in path:
            mac = md5hex("other|login|" + nonce)
        return json.dumps({"login_token": "LT1.%s.%s" % (nonce, mac)}).encode()
    form = {k: v[0] for k, v in urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True).items()}
    session = form.get("session", "")
    parts = session.split(".")
    if len(parts) != 3 or parts[0] != "S1" or parts[2] != md5hex(TOKEN_KEY + "|session|" + parts[1]):
        return json.dumps({"code": 401, "msg": "bad session"}).encode()
    if "/badtask/" in path:
        return json.dumps({"task_token": "TT1." + md5hex("forged")}).encode()
    token = "TT1." + md5hex(TOKEN_KEY + "|task|" + form.get("url", "") + "|" + session)
    return json.dumps({"task_token": token}).encode()


def pattern_slice(start, length):
    off = start % PATTERN_LEN
    return PATTERN2[off:off + length]


def read_request(sock_file):
    """Reads one request; returns (raw bytes, method, target, headers dict) or None."""
    head = b""
    while True:
        line = sock_file.readline(65537)
        if not line:
            return None
        head += line
        if line in (b"\r\n", b"\n"):
            break
    lines = head.split(b"\r\n")
    request_line = lines[0].decode("latin-1")
    parts = request_line.split(" ")
    if len(parts) < 3:
        return None
    method, target = parts[0], parts[1]
    headers = {}
    for raw in lines[1:]:
        if b":" in raw:
            k, v = raw.split(b":", 1)
            headers.setdefault(k.decode("latin-1").strip().lower(), v.decode("latin-1").strip())
    body = b""
    if "content-length" in headers:
        n = int(headers["content-length"])
        while len(body) < n:
            piece = sock_file.read(n - len(body))
            if not piece:
                break
            body += piece
    elif headers.get("transfer-encoding", "").lower() == "chunked":
        raw_chunks = b""
        while True:
            size_line = sock_file.readline()
            raw_chunks += size_line
            size = int(size_line.split(b";")[0].strip() or b"0", 16)
            data = sock_file.read(size + 2)
            raw_chunks += data
            if size == 0:
                # trailers until empty line
                while data not in (b"\r\n", b""):
                    data = sock_file.readline()
                    raw_chunks += data
                break
            body += data[:-2]
        return head + raw_chunks, method, target, headers, body
    return head + body, method, target, headers, body


def send_all(conn, data):
    conn.sendall(data)


def answer(conn, status, reason, headers, body=b"", keep=True):
    out = "HTTP/1.1 %d %s\r\n" % (status, reason)
    for k, v in headers:
        out += "%s: %s\r\n" % (k, v)
    if not any(k.lower() == "content-length" for k, _ in headers):
        out += "Content-Length: %d\r\n" % len(body)
    if not keep:
        out += "Connection: close\r\n"
    out += "\r\n"
    send_all(conn, out.encode("latin-1") + body)


def serve_file(conn, method, path, query, headers):
    segs = path.split("/")
    size = int(segs[2])
    opts = {k: v[0] for k, v in urllib.parse.parse_qs(query, keep_blank_values=True).items()}
    with lock:
        counters[path] = counters.get(path, 0) + 1
        nth = counters[path]
    if "fail500" in opts and nth <= int(opts["fail500"]):
        answer(conn, 500, "Internal Server Error", [], b"fail")
        return True
    start = 0
    rng = headers.get("range", "")
    status, reason = 200, "OK"
    if rng and "norange" not in opts:
        spec = rng.split("=", 1)[1].split(",")[0]
        a, _, b = spec.partition("-")
        start = int(a) if a else 0
        if start >= size and size > 0:
            answer(conn, 416, "Range Not Satisfiable", [("Content-Range", "bytes */%d" % size)])
            return True
        status, reason = 206, "Partial Content"
    length = size - start
    out_headers = [("Content-Type", "application/octet-stream"), ("Accept-Ranges", "bytes")]
    if status == 206:
        out_headers.append(("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size)))
    if "cd" in opts:
        out_headers.append(("Content-Disposition", opts["cd"]))
    limit = length
    keep = True
    if "cut" in opts:
        limit = min(limit, int(opts["cut"]))
        keep = False
    if "cutonce" in opts and nth == int(opts.get("cutn", "1")):
        limit = min(limit, int(opts["cutonce"]))
        keep = False
    announced = length
    if "wronglen" in opts:
        announced = length + int(opts["wronglen"])
        keep = False
    if "nolen" in opts:
        keep = False
    else:
        out_headers.append(("Content-Length", str(announced)))
    if not keep:
        out_headers.append(("Connection", "close"))
    head = "HTTP/1.1 %d %s\r\n" % (status, reason)
    for k, v in out_headers:
        head += "%s: %s\r\n" % (k, v)
    head += "\r\n"
    send_all(conn, head.encode("latin-1"))
    sent = 0
    entry = {"range": rng, "sent": 0, "method": method}
    with lock:
        stats.setdefault(path, []).append(entry)
    if method == "HEAD":
        return keep
    slow = int(opts.get("slow", "0"))
    piece = 16384 if slow else 1048576
    try:
        while sent < limit:
            n = min(piece, limit - sent)
            send_all(conn, pattern_slice(start + sent, n))
            sent += n
            entry["sent"] = sent
            if slow:
                time.sleep(slow / 1000.0)
    except OSError:
        return False
    return keep


def handle(conn):
    f = conn.makefile("rb")
    try:
        while True:
            req = read_request(f)
            if req is None:
                return
            raw, method, target, headers, body = req
            path, _, query = target.partition("?")
            if path.startswith("/_"):
                q = {k: v[0] for k, v in urllib.parse.parse_qs(query).items()}
                p = q.get("path", "")
                with lock:
                    recs = list(records.get(p, []))
                    st = list(stats.get(p, []))
                if path == "/_last":
                    answer(conn, 200 if recs else 404, "OK", [], recs[-1] if recs else b"")
                elif path == "/_all":
                    answer(conn, 200, "OK", [], b"".join(len(r).to_bytes(8, "big") + r for r in recs))
                elif path == "/_stats":
                    answer(conn, 200, "OK", [("Content-Type", "application/json")], json.dumps(st).encode())
                elif path == "/_paths":
                    with lock:
                        names = sorted(records)
                    answer(conn, 200, "OK", [], "\n".join(names).encode())
                elif path == "/_quit":
                    answer(conn, 200, "OK", [], b"bye", keep=False)
                    os._exit(0)
                else:
                    answer(conn, 404, "Not Found", [])
                if headers.get("connection", "").lower() == "close":
                    return
                continue
            with lock:
                records.setdefault(path, []).append(raw)
            if path.startswith("/file/"):
                if not serve_file(conn, method, path, query, headers):
                    return
            elif path.startswith("/status/"):
                code = int(path.split("/")[2])
                answer(conn, code, "Status", [], b"status %d" % code)
            elif path.startswith("/raw/"):
                q = {k: v[0] for k, v in urllib.parse.parse_qs(query).items()}
                send_all(conn, bytes.fromhex(q.get("r", "")))
                return
            elif path.endswith("/XunLeiOpen/getLoginToken") or path.endswith("/XunLeiOpen/getDownloadToken"):
                answer(conn, 200, "OK", [("Content-Type", "application/json")], token_answer(path, body))
            elif path.startswith("/drv/"):
                answer(conn, 200, "OK", [("Content-Type", "application/json")], bytes.fromhex(path.split("/")[2]))
            elif path.startswith("/redirect/"):
                answer(conn, 302, "Found", [("Location", "/echo/target")], b"")
            else:
                answer(conn, 200, "OK", [("Content-Type", "text/plain")], b"ok")
            if headers.get("connection", "").lower() == "close":
                return
    except (OSError, ValueError):
        return
    finally:
        try:
            f.close()
            conn.close()
        except OSError:
            pass


def serve(listener, context):
    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

        def run(c=conn):
            if context is not None:
                try:
                    c = context.wrap_socket(c, server_side=True)
                except (OSError, ssl.SSLError):
                    c.close()
                    return
            handle(c)

        threading.Thread(target=run, daemon=True).start()


def main():
    info_file, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
    plain = socket.socket()
    plain.bind(("127.0.0.1", 0))
    plain.listen(64)
    secure = socket.socket()
    secure.bind(("127.0.0.1", 0))
    secure.listen(64)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    threading.Thread(target=serve, args=(secure, context), daemon=True).start()
    tmp = info_file + ".tmp"
    with open(tmp, "w") as out:
        out.write("%d %d %d\n" % (plain.getsockname()[1], secure.getsockname()[1], os.getpid()))
    os.replace(tmp, info_file)
    serve(plain, None)


if __name__ == "__main__":
    main()
