"""HTTP/1.1 over plain sockets and TLS: reading requests, recording them with
their verdicts, answering, streaming bodies with Range, HEAD and armed faults.

Routes (apiserver.routes) turn a Request into an Answer; everything on the
wire happens here.
"""
import json
import os
import socket
import ssl
import threading
import time
import urllib.parse

from apiserver import faults

PIECE = 1048576


class Request:
    def __init__(self, raw, method, target, headers, body, secure):
        self.raw = raw
        self.method = method
        self.target = target
        self.path, _, self.query = target.partition("?")
        self.headers = headers
        self.body = body
        self.secure = secure
        self.record = None  # the recorded entry, whose verdict the route sets

    def query_params(self, plus_is_space=False):
        """Percent-decoded query parameters (the last value of a repeated key)."""
        return parse_pairs(self.query.encode("latin-1"), plus_is_space)

    def form_params(self):
        return parse_pairs(self.body, True)

    def set_verdict(self, verdict):
        if self.record is not None:
            self.record["verdict"] = verdict


def parse_pairs(data, plus_is_space):
    """key=value pairs of raw bytes, percent-decoded, as UTF-8 texts."""
    def decode(part):
        if plus_is_space:
            part = part.replace(b"+", b" ")
        return urllib.parse.unquote_to_bytes(part).decode("utf-8", "replace")
    out = {}
    for pair in data.split(b"&"):
        if pair:
            k, _, v = pair.partition(b"=")
            out[decode(k)] = decode(v)
    return out


class Answer:
    """A whole answer in memory."""

    def __init__(self, status=200, body=b"", content_type="text/plain", headers=None, reason=None):
        self.status = status
        self.reason = reason or REASONS.get(status, "Status")
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.headers = [("Content-Type", content_type)] + list(headers or [])


def json_answer(obj, status=200):
    return Answer(status, json.dumps(obj, ensure_ascii=False).encode("utf-8"), "application/json; charset=utf-8")


def html_answer(text):
    return Answer(200, text.encode("utf-8"), "text/html; charset=utf-8")


class StreamAnswer:
    """A body of `size` bytes read piece by piece from `source(start, length)`,
    with Range, HEAD and the faults of the request's path."""

    def __init__(self, size, source, content_type="application/octet-stream", headers=None):
        self.size = size
        self.source = source
        self.content_type = content_type
        self.headers = list(headers or [])
        self.fault = {}           # faults the request itself asked for
        self.announce_extra = 0   # Content-Length announces this many bytes more
        self.no_length = False    # close-delimited body


def file_source(path):
    def read(start, length):
        with open(path, "rb") as f:
            f.seek(start)
            return f.read(length)
    return read


REASONS = {200: "OK", 206: "Partial Content", 302: "Found", 403: "Forbidden", 404: "Not Found",
           416: "Range Not Satisfiable", 500: "Internal Server Error"}


class State:
    """What the server recorded and what tests armed."""

    def __init__(self):
        self.lock = threading.Lock()
        self.records = {}   # path -> [{"raw": bytes, "verdict": str}]
        self.stats = {}     # path -> [{"range", "sent", "method"}]
        self.counters = {}  # path -> requests seen
        self.faults = {}    # path -> the armed switches of apiserver.faults and their values
        self.variants = {}  # route name -> {path prefix ("" for every path) -> variant name}

    def record(self, req):
        entry = {"raw": req.raw, "verdict": "none"}
        with self.lock:
            self.records.setdefault(req.path, []).append(entry)
            self.counters[req.path] = self.counters.get(req.path, 0) + 1
        req.record = entry

    def take_fault(self, path, method):
        """The faults that apply to this request of the path; counts them down."""
        with self.lock:
            return faults.take(self.faults.get(path, {}), method)


def read_request(sock_file, secure):
    """Reads one request; None at the end of the connection."""
    head = b""
    while True:
        line = sock_file.readline(65537)
        if not line:
            return None
        head += line
        if line in (b"\r\n", b"\n"):
            break
    lines = head.split(b"\r\n")
    parts = lines[0].decode("latin-1").split(" ")
    if len(parts) < 3:
        return None
    method, target = parts[0], parts[1]
    headers = {}
    for raw in lines[1:]:
        if b":" in raw:
            k, v = raw.split(b":", 1)
            headers.setdefault(k.decode("latin-1").strip().lower(), v.decode("utf-8", "replace").strip())
    body = b""
    if "content-length" in headers:
        n = int(headers["content-length"])
        while len(body) < n:
            piece = sock_file.read(n - len(body))
            if not piece:
                break
            body += piece
        return Request(head + body, method, target, headers, body, secure)
    if headers.get("transfer-encoding", "").lower() == "chunked":
        raw_chunks = b""
        while True:
            size_line = sock_file.readline()
            raw_chunks += size_line
            size = int(size_line.split(b";")[0].strip() or b"0", 16)
            data = sock_file.read(size + 2)
            raw_chunks += data
            if size == 0:
                while data not in (b"\r\n", b""):
                    data = sock_file.readline()
                    raw_chunks += data
                break
            body += data[:-2]
        return Request(head + raw_chunks, method, target, headers, body, secure)
    return Request(head, method, target, headers, body, secure)


def head_text(status, reason, headers):
    out = "HTTP/1.1 %d %s\r\n" % (status, reason)
    for k, v in headers:
        out += "%s: %s\r\n" % (k, v)
    return (out + "\r\n").encode("latin-1")


def send_answer(conn, answer, method, keep=True):
    headers = list(answer.headers)
    if not any(k.lower() == "content-length" for k, _ in headers):
        headers.append(("Content-Length", str(len(answer.body))))
    if not keep:
        headers.append(("Connection", "close"))
    conn.sendall(head_text(answer.status, answer.reason, headers) + (b"" if method == "HEAD" else answer.body))
    return keep


STALL_SECONDS = 120


def hold_silent(conn, seconds):
    """Keeps the connection open without sending until the peer closes it or the time is up.

    The same on plain and TLS connections: a TLS socket takes no recv flags
    (a peek there raised at once and ended the hold), so whatever the peer
    still sends is read and dropped: the connection is closed after the hold.
    """
    conn.settimeout(0.2)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            if conn.recv(4096) == b"":
                return
        except socket.timeout:
            continue
        except ssl.SSLWantReadError:
            continue
        except (OSError, ValueError):
            return


def send_stream(conn, req, stream, state, fault):
    """Sends a StreamAnswer; answers whether the connection stays open."""
    size = stream.size
    if fault.get("fail500"):
        return send_answer(conn, Answer(fault.get("failstatus", 500), b"fail"), req.method)
    rng = req.headers.get("range", "")
    if rng and fault.get("rangestatus"):
        code = fault["rangestatus"]
        return send_answer(conn, Answer(code, b"status %d" % code), req.method)
    start = 0
    status = 200
    if rng and not fault.get("norange") and rng.startswith("bytes="):
        a = rng[6:].split(",")[0].partition("-")[0]
        start = int(a) if a else 0
        if start >= size and size > 0:
            return send_answer(conn, Answer(416, b"", "text/plain", [("Content-Range", "bytes */%d" % size)]),
                               req.method)
        status = 206
    length = size - start
    headers = [("Content-Type", stream.content_type), ("Accept-Ranges", "bytes")] + stream.headers
    if status == 206:
        headers.append(("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size)))
    limit, keep = length, True
    if "cut" in fault:
        limit, keep = min(length, fault["cut"]), False
    extra = stream.announce_extra
    if extra:
        keep = False
    if stream.no_length:
        keep = False
    else:
        headers.append(("Content-Length", str(length + extra)))
    if not keep:
        headers.append(("Connection", "close"))
    conn.sendall(head_text(status, REASONS[status], headers))
    entry = {"range": rng, "sent": 0, "method": req.method}
    with state.lock:
        state.stats.setdefault(req.path, []).append(entry)
    if req.method == "HEAD":
        return keep
    trickle = fault.get("trickle", 0)
    piece = 16384 if trickle else PIECE
    # A trickle armed on the path ends with its clearing, also for a transfer
    # already under way (one a route asked for itself runs to the end).
    with state.lock:
        armed = bool(trickle) and state.faults.get(req.path, {}).get("trickle") == trickle
    stall = fault.get("stall", -1)
    sent = 0
    try:
        while sent < limit:
            if stall >= 0 and start + sent >= stall:
                hold_silent(conn, STALL_SECONDS)
                return False
            n = min(piece, limit - sent)
            if stall >= 0:
                n = min(n, stall - (start + sent))
            data = stream.source(start + sent, n)
            if not data:
                return False
            if fault.get("wrong"):
                data = bytes(b ^ 0x5A for b in data)
            conn.sendall(data)
            sent += len(data)
            entry["sent"] = sent
            if trickle and not armed:
                time.sleep(trickle / 1000.0)
            elif armed:
                until = time.monotonic() + trickle / 1000.0
                while armed and time.monotonic() < until:
                    time.sleep(min(0.05, max(0.0, until - time.monotonic())))
                    with state.lock:
                        armed = bool(state.faults.get(req.path, {}).get("trickle"))
                if not armed:
                    trickle, piece = 0, PIECE
    except OSError:
        return False
    return keep


class Server:
    """Listens on two loopback ports (plain and TLS) and hands requests to the router."""

    def __init__(self, router, state):
        self.router = router
        self.state = state
        self.http_port = 0
        self.https_port = 0

    def handle(self, conn, secure):
        f = conn.makefile("rb")
        try:
            while True:
                req = read_request(f, secure)
                if req is None:
                    return
                keep = self.router.dispatch(conn, req)
                if not keep or req.headers.get("connection", "").lower() == "close":
                    return
        except (OSError, ValueError):
            return
        finally:
            try:
                f.close()
                conn.close()
            except OSError:
                pass

    def serve(self, listener, context):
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
                self.handle(c, context is not None)

            threading.Thread(target=run, daemon=True).start()

    def bind(self, cert, key):
        """Binds both loopback ports; answers (plain port, TLS port)."""
        self.plain = socket.socket()
        self.plain.bind(("127.0.0.1", 0))
        self.plain.listen(64)
        self.secure = socket.socket()
        self.secure.bind(("127.0.0.1", 0))
        self.secure.listen(64)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.http_port = self.plain.getsockname()[1]
        self.https_port = self.secure.getsockname()[1]
        return self.http_port, self.https_port

    def run(self, info_file):
        """Serves both ports after writing "<plain> <tls> <pid>" to the info file."""
        threading.Thread(target=self.serve, args=(self.secure, self.context), daemon=True).start()
        tmp = info_file + ".tmp"
        with open(tmp, "w") as out:
            out.write("%d %d %d\n" % (self.http_port, self.https_port, os.getpid()))
        os.replace(tmp, info_file)
        self.serve(self.plain, None)
