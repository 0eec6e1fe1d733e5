"""The account module's own service ("account_host") and its usage reports
("log_host"). Every request of the module is signed with the key form; a wrong
signature answers "code" 403 and changes nothing.

  .../account/start            {"fallback_token"}: the device login's token for the m_id
  .../account/device_login     token=<fallback token> -> the device user (login type "8")
  .../account/login            token=<login token> -> the user that token signed in
  .../account/signin_state     the next sign-in event of the m_id: {"state": "none"},
                               {"state": "ok", "token", "user"}, {"state": "refused",
                               "code"} or {"state": "service"}
  .../account/customer_service product, entry: recorded, {"code": 0}
  .../account/report           kind, data: one usage report, recorded
  .../account/qqlogin          the demo's QQ sign-in page: its links complete a sign-in
                               for any client (as the outside service would)
  .../account/signin/complete  m_id (or "*" for any client), result=ok|refused|service,
                               user_id, login_type, code: what a sign-in page reports
                               (a test, or the demo page's buttons); unsigned
"""
import hashlib
import html
import json

from apiserver import core, signing
from apiserver.router import Route, suffix


def md5hex(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def fallback_token(ctx, m_id):
    return "FB1.%s" % md5hex(ctx.app_key + "|fallback|" + m_id)


def login_token(ctx, user_id, login_type):
    return "UL1.%s.%s.%s" % (user_id, login_type, md5hex(ctx.app_key + "|user|" + user_id + "|" + login_type))


def user_record(user_id, login_type):
    return {"user_id": user_id, "login_type": login_type, "display_id": user_id[-6:],
            "nick_name": "用户" + user_id[-4:], "head_image": ""}


def signed(req, ctx):
    params = req.form_params() if req.method == "POST" else req.query_params()
    fault = signing.check_key(params, ctx.app_key)
    req.set_verdict(fault or "ok")
    return params, fault


def refused(fault):
    return core.json_answer({"code": 403, "msg": fault})


def start(req, ctx):
    params, fault = signed(req, ctx)
    if fault:
        return refused(fault)
    return core.json_answer({"code": 0, "fallback_token": fallback_token(ctx, params["m_id"])})


def device_login(req, ctx):
    params, fault = signed(req, ctx)
    if fault:
        return refused(fault)
    if params.get("token", "") != fallback_token(ctx, params["m_id"]):
        return core.json_answer({"code": 1001, "msg": "unknown device token"})
    user_id = "8" + str(int(md5hex(params["m_id"])[:8], 16)).zfill(10)
    return core.json_answer({"code": 0, "user": user_record(user_id, "8")})


def login(req, ctx):
    params, fault = signed(req, ctx)
    if fault:
        return refused(fault)
    parts = params.get("token", "").split(".")
    if len(parts) != 4 or parts[0] != "UL1" or login_token(ctx, parts[1], parts[2]) != params["token"]:
        return core.json_answer({"code": 1002, "msg": "token signs nobody in"})
    return core.json_answer({"code": 0, "user": user_record(parts[1], parts[2])})


def qq_page(req, ctx):
    base = req.path[: -len("account/qqlogin")]
    complete = html.escape(base) + "account/signin/complete?m_id=*&amp;result="
    meta = '<meta name="velmora-content-size" content="446x519">'
    return core.html_answer(
        '<!DOCTYPE html>\n<html><head><meta charset="utf-8">%s<title>QQ登录</title></head>\n'
        '<body><div align="center">\n'
        '<h1>QQ登录</h1>\n'
        '<p>演示用的登录页：选择一项完成登录。</p>\n'
        '<a class="button" href="%sok">确认登录</a>\n'
        '<a class="button secondary" href="%srefused">拒绝登录</a>\n'
        '<p><a href="%sservice">联系客服</a></p>\n'
        '</div></body></html>\n' % (meta, complete, complete, complete))


def events(ctx):
    with ctx.state.lock:
        if not hasattr(ctx.state, "signin_events"):
            ctx.state.signin_events = {}
        return ctx.state.signin_events


def complete(req, ctx):
    q = req.query_params()
    result = q.get("result", "ok")
    if result not in ("ok", "refused", "service"):
        return core.Answer(400, b"result is ok, refused or service")
    event = {"state": result}
    if result == "ok":
        user_id = q.get("user_id", "10000001")
        login_type = q.get("login_type", "1")
        event.update(token=login_token(ctx, user_id, login_type), user=user_record(user_id, login_type))
    elif result == "refused":
        event["code"] = int(q.get("code", "2001") or 2001) or 2001
    queue = events(ctx)
    with ctx.state.lock:
        queue.setdefault(q.get("m_id", "*"), []).append(event)
    req.set_verdict("ok")
    return core.Answer(200, b"ok")


def signin_state(req, ctx):
    params, fault = signed(req, ctx)
    if fault:
        return refused(fault)
    queue = events(ctx)
    with ctx.state.lock:
        for key in (params["m_id"], "*"):
            if queue.get(key):
                return core.json_answer(queue[key].pop(0))
    return core.json_answer({"state": "none"})


def customer_service(req, ctx):
    _, fault = signed(req, ctx)
    return refused(fault) if fault else core.json_answer({"code": 0})


def report(req, ctx):
    params, fault = signed(req, ctx)
    if fault:
        return refused(fault)
    try:
        json.loads(params.get("data", ""))
    except ValueError:
        req.set_verdict("data is not JSON")
        return core.json_answer({"code": 400, "msg": "data is not JSON"})
    return core.json_answer({"code": 0})


ROUTES = [
    Route("accountStart", suffix("/account/start"), start),
    Route("accountDeviceLogin", suffix("/account/device_login"), device_login),
    Route("accountLogin", suffix("/account/login"), login),
    Route("accountQQLoginPage", suffix("/account/qqlogin"), qq_page),
    Route("accountSigninComplete", suffix("/account/signin/complete"), complete),
    Route("accountSigninState", suffix("/account/signin_state"), signin_state),
    Route("accountCustomerService", suffix("/account/customer_service"), customer_service),
    Route("accountReport", suffix("/account/report"), report),
]
