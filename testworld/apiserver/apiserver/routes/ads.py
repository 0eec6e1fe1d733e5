"""Advertisement pages on "api_host": "/Index/Ad/videoAd?" (signed with the
common form) and "Index/Ad/newClientAd?" (made by the account module's URL
builder, whose form the account work adds)."""
from apiserver import core, signing
from apiserver.router import Route, suffix
from apiserver.routes.pages import page


def video_ad(req, ctx):
    params = req.query_params()
    fault = signing.check_common(params, ctx.secret)
    if not fault and ("dev" not in params or "theme" not in params):
        fault = "missing dev or theme"
    req.set_verdict(fault or "ok")
    if fault:
        return core.json_answer({"code": 403, "msg": fault})
    target = ctx.https_base() + "pages/home.html"
    return core.html_answer(page("推荐", "广告位 %s" % params.get("style", ""),
                                 [("SetBtnUrl", [1, "1", target, ""])]))


def client_ad(req, ctx):
    return core.html_answer(page("推荐", "客户端广告"))


ROUTES = [
    Route("videoAd", suffix("/Index/Ad/videoAd"), video_ad),
    Route("newClientAd", suffix("Index/Ad/newClientAd"), client_ad),
]
