"""Reports: the download log ("logs/resource/downloadlogs" on
"download_log_host", signed with the log form and carrying both headers) and
the crash form ("DoLoadLog.php" on "log_host", unsigned)."""
import json

from apiserver import core, signing
from apiserver.router import Route, suffix


def download_log(req, ctx):
    try:
        report = json.loads(req.body.decode("utf-8"))
    except ValueError:
        report = None
    fault = signing.check_log(report, ctx.app_key) or signing.check_headers(req.headers, ctx.account)
    req.set_verdict(fault or "ok")
    if fault:
        return core.json_answer({"code": 403, "msg": fault})
    return core.json_answer({"code": 200, "msg": "success"})


CRASH_FIELDS = ("exception", "mcode", "uid", "vform")


def crash_form(req, ctx):
    form = req.form_params()
    missing = [f for f in CRASH_FIELDS if f not in form]
    if req.method != "POST" or missing:
        verdict = "missing " + ", ".join(missing) if missing else "not a POST"
        req.set_verdict(verdict)
        return core.json_answer({"code": 400, "msg": verdict})
    req.set_verdict("ok")
    return core.json_answer({"code": 200, "msg": "success"})


ROUTES = [
    Route("downloadlogs", suffix("logs/resource/downloadlogs"), download_log),
    Route("DoLoadLog", suffix("DoLoadLog.php"), crash_form),
]
