"""The request signatures of the makers' services, recomputed on the server side.

The program signs with net/SignedParams: four forms over the request's
parameters, each an MD5 written as 32 upper-case hex digits. Each check
answers None when the request is signed right, else the text of the failed
check (the "msg" of the 403 answer).
"""
import hashlib
import json
import re

NONCE = re.compile(r"^[A-Za-z0-9]{32}$")
# Text the program puts before the "downloadUA" setting in its User-Agent.
BROWSER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                 "Chrome/58.0.3029.110 Safari/537.3 ")
# The client hashes the common form as OEM code-page bytes; under the tests'
# Chinese locale that is code page 936.
OEM_CODEC = "gbk"


def md5_upper(data):
    return hashlib.md5(data).hexdigest().upper()


def byte_order(params):
    """Keys sorted as the program's std::map sorts UTF-8 texts."""
    return sorted(params, key=lambda k: k.encode("utf-8"))


def compact_json(params):
    """Compact JSON of string members, keys in byte order, non-ASCII kept raw."""
    members = ",".join(json.dumps(k, ensure_ascii=False) + ":" + json.dumps(params[k], ensure_ascii=False)
                       for k in byte_order(params))
    return "{" + members + "}"


def json_sign(params, secret):
    """Common form over every parameter but "sign"."""
    unsigned = {k: v for k, v in params.items() if k != "sign"}
    text = compact_json(unsigned) + secret
    return md5_upper(text.encode(OEM_CODEC, errors="replace"))


def key_sign(params, app_key):
    """Key form: "k=v&..." of every parameter but "sign", then "&key=" and the key."""
    pairs = "&".join("%s=%s" % (k, params[k]) for k in byte_order(params) if k != "sign")
    return md5_upper((pairs + "&key=" + app_key).encode("utf-8"))


def driver_sign(request, secret):
    """Driver form over the four identity members of the request object."""
    members = {k: request.get(k, "") for k in ("m_id", "nonce_str", "system", "version_information")}
    return md5_upper((compact_json(members) + secret).encode("utf-8"))


def log_sign(record_text, app_key):
    """Log form: the record's JSON text followed by the application key."""
    return md5_upper((record_text + app_key).encode("utf-8"))


def check_identity(params):
    """The members every signed request carries besides "sign"."""
    for name in ("m_id", "version_information"):
        if name not in params:
            return "missing %s" % name
    nonce = params.get("nonce_str")
    if nonce is None:
        return "missing nonce_str"
    if not NONCE.match(nonce):
        return "bad nonce_str"
    return None


def check_sign(given, expected):
    if not given:
        return "missing sign"
    if given != expected:
        return "wrong sign"
    return None


def check_common(params, secret):
    return check_identity(params) or check_sign(params.get("sign"), json_sign(params, secret))


def check_key(params, app_key):
    return check_identity(params) or check_sign(params.get("sign"), key_sign(params, app_key))


def check_driver(request, secret):
    if not isinstance(request, dict):
        return "body is not a JSON object"
    if not all(isinstance(request.get(k), str) for k in ("m_id", "version_information", "system")):
        return "missing m_id, version_information or system"
    fault = check_identity(request)
    if fault:
        return fault
    return check_sign(request.get("sign"), driver_sign(request, secret))


def check_log(report, app_key):
    if not isinstance(report, dict):
        return "body is not a JSON object"
    data = report.get("data")
    if not isinstance(data, str):
        return "missing data"
    if not isinstance(report.get("source_sys"), str):
        return "missing source_sys"
    try:
        record = json.loads(data)
    except ValueError:
        return "data is not JSON"
    if not isinstance(record, dict):
        return "data is not a JSON object"
    if not NONCE.match(str(record.get("nonce_str", ""))):
        return "bad nonce_str"
    return check_sign(report.get("sign"), log_sign(data, app_key))


def check_headers(headers, account):
    """The browser User-Agent with the "downloadUA" setting and the token header."""
    agent = headers.get("user-agent")
    if agent is None:
        return "missing header User-Agent"
    # An HTTP field value ends at its last visible character: with an empty
    # "downloadUA" the program's text ends in a blank that is not part of the
    # value the server reads.
    if agent != (BROWSER_AGENT + account.get("downloadUA", "")).strip(" \t"):
        return "wrong header User-Agent"
    token = headers.get("x-tessivo-token")
    if token is None:
        return "missing header X-Tessivo-Token"
    if token != account.get("downloadToken", ""):
        return "wrong header X-Tessivo-Token"
    return None
