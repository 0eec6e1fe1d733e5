"""The account module's web pages on "api_host". Their addresses come from the
account module's URL builder: an address that carries "sign" is checked in the
key form and its verdict recorded; the page is served either way (the web
dialog's own tests load unsigned addresses)."""
from apiserver import core, signing
from apiserver.router import Route, suffix
from apiserver.routes.pages import page

# name, path, title, content size the page declares
PAGES = [
    ("DoRegister", "Index/UserLogin/DoRegister", "注册", (400, 480)),
    ("About", "Index/UserLogin/About", "关于我们", (750, 470)),
    ("UserCenterMid", "Index/UserLogin/UserCenterMid", "个人中心", (460, 560)),
    ("serviceNotification", "serviceNotification", "服务通知", (320, 200)),
    ("DoMergeLoginNew", "UserLogin/DoMergeLoginNew", "登录", (400, 480)),
    ("questionAdvice", "QuestionAdvice/questionAdvice", "问题反馈", (568, 622)),
]


def make(title, size):
    def handler(req, ctx):
        params = req.query_params()
        if "sign" in params:
            req.set_verdict(signing.check_key(params, ctx.app_key) or "ok")
        return core.html_answer(page(title, title, size=size))
    return handler


ROUTES = [Route(name, suffix(path), make(title, size)) for name, path, title, size in PAGES]
