"""Paths of the network tests (any suffix after the prefix is free, so each test
uses its own):

  /echo/...            200 "ok"; the request is recorded (so is any unknown path)
  /status/<code>/...   answers with that status and body "status <code>"
  /raw/...?r=<hex>     writes the hex-decoded bytes as the whole answer, then closes
  /redirect/...        302 with Location: /echo/target
  /drv/<hex>/...       200 with the hex-decoded bytes as the body
  /file/<size>/...     a file of <size> bytes (byte i = PATTERN[i % len]); options:
       cd=<text>       Content-Disposition header with that exact text
       cut=<n>         close the connection after n body bytes
       cutonce=<n>     the same, only for one request of this path: the first,
                       or the cutn=<k>-th (a download object probes first)
       fail500=<k>     the first k requests of this path get a 500
       failstatus=<c>  those answers have status c instead of 500
       slow=<ms>       pause ms between 16 KiB pieces
       wronglen=<n>    announce n more bytes than are sent, then close
       norange=1       ignore Range (always 200 with the whole file)
       nolen=1         no Content-Length (close-delimited)
       stall=<n>       silence after byte n of the file, the connection held open
       wrong=1         every byte changed, the length kept
       rangestatus=<c> a request with Range gets status c and no part of the file
"""
from apiserver import core
from apiserver.router import RawAnswer, Route, prefix

PATTERN_LEN = 1048573  # a prime, so block boundaries never line up with it
PATTERN = bytes(((i * 31 + (i >> 8) * 7) & 0xFF) for i in range(PATTERN_LEN))
# Twice the pattern, so any window of up to 1 MiB is one slice.
PATTERN2 = PATTERN + PATTERN


def pattern_slice(start, length):
    out = b""
    while length > 0:
        n = min(length, core.PIECE)
        off = (start % PATTERN_LEN)
        out += PATTERN2[off:off + n]
        start += n
        length -= n
    return out


def pattern_file(req, ctx):
    size = int(req.path.split("/")[2])
    opts = req.query_params(plus_is_space=True)
    with ctx.state.lock:
        nth = ctx.state.counters.get(req.path, 1)
    stream = core.StreamAnswer(size, pattern_slice)
    if "cd" in opts:
        stream.headers.append(("Content-Disposition", opts["cd"]))
    if "fail500" in opts and nth <= int(opts["fail500"]):
        stream.fault["fail500"] = True
        if "failstatus" in opts:
            stream.fault["failstatus"] = int(opts["failstatus"])
    if "cut" in opts:
        stream.fault["cut"] = int(opts["cut"])
    if "cutonce" in opts and nth == int(opts.get("cutn", "1")):
        stream.fault["cut"] = min(int(opts["cutonce"]), stream.fault.get("cut", size))
    if "slow" in opts:
        stream.fault["trickle"] = int(opts["slow"])
    if "norange" in opts:
        stream.fault["norange"] = True
    if "wronglen" in opts:
        stream.announce_extra = int(opts["wronglen"])
    if "nolen" in opts:
        stream.no_length = True
    if "stall" in opts:
        stream.fault["stall"] = int(opts["stall"])
    if "wrong" in opts:
        stream.fault["wrong"] = True
    if "rangestatus" in opts:
        stream.fault["rangestatus"] = int(opts["rangestatus"])
    return stream


def status(req, ctx):
    code = int(req.path.split("/")[2])
    return core.Answer(code, b"status %d" % code)


def raw(req, ctx):
    return RawAnswer(bytes.fromhex(req.query_params().get("r", "")))


def redirect(req, ctx):
    return core.Answer(302, b"", "text/plain", [("Location", "/echo/target")])


def drv(req, ctx):
    return core.Answer(200, bytes.fromhex(req.path.split("/")[2]), "application/json")


def echo(req, ctx):
    return core.Answer(200, b"ok")


ROUTES = [
    Route("file", prefix("/file/"), pattern_file, streams=True),
    Route("status", prefix("/status/"), status),
    Route("raw", prefix("/raw/"), raw),
    Route("redirect", prefix("/redirect/"), redirect),
    Route("drv", prefix("/drv/"), drv),
]

# Last in the table: every other path answers "ok".
FALLBACK = [Route("echo", lambda path: True, echo)]
