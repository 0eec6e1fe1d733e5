"""The application host's download-SDK tokens ("app_host").

  .../XunLeiOpen/getLoginToken     {"login_token": ...} made with the token key of
                       dk.ini, which our dk.dll checks; a path holding /nologin/
                       answers without it, /badlogin/ with a forged one, /notjson/
                       not JSON
  .../XunLeiOpen/getDownloadToken  {"task_token": ...} for the form's url and
                       session (a session the key did not sign gets no token);
                       /badtask/ answers a forged one

Both are form posts signed with the key form; a wrong signature answers
"code" 403 and no token.
"""
import hashlib
import os

from apiserver import core, signing
from apiserver.router import Route, suffix


def md5hex(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def checked_form(req, ctx):
    form = req.form_params()
    fault = signing.check_key(form, ctx.app_key)
    req.set_verdict(fault or "ok")
    return form, fault


def login_token(req, ctx):
    if "/notjson/" in req.path:
        return core.Answer(200, b"<html>not json</html>", "text/html")
    _, fault = checked_form(req, ctx)
    if fault:
        return core.json_answer({"code": 403, "msg": fault})
    if "/nologin/" in req.path:
        return core.json_answer({"code": 1, "msg": "refused"})
    nonce = os.urandom(8).hex()
    mac = md5hex(ctx.token_key + "|login|" + nonce)
    if "/badlogin/" in req.path:
        mac = md5hex("other|login|" + nonce)
    return core.json_answer({"code": 200, "msg": "success", "login_token": "LT1.%s.%s" % (nonce, mac)})


def download_token(req, ctx):
    if "/notjson/" in req.path:
        return core.Answer(200, b"<html>not json</html>", "text/html")
    form, fault = checked_form(req, ctx)
    if fault:
        return core.json_answer({"code": 403, "msg": fault})
    session = form.get("session", "")
    parts = session.split(".")
    if len(parts) != 3 or parts[0] != "S1" or parts[2] != md5hex(ctx.token_key + "|session|" + parts[1]):
        return core.json_answer({"code": 401, "msg": "bad session"})
    if "/badtask/" in req.path:
        return core.json_answer({"code": 200, "msg": "success", "task_token": "TT1." + md5hex("forged")})
    token = "TT1." + md5hex(ctx.token_key + "|task|" + form.get("url", "") + "|" + session)
    return core.json_answer({"code": 200, "msg": "success", "task_token": token})


ROUTES = [
    Route("getLoginToken", suffix("/XunLeiOpen/getLoginToken"), login_token),
    Route("getDownloadToken", suffix("/XunLeiOpen/getDownloadToken"), download_token),
]
