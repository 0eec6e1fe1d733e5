"""The account module's web pages on "api_host". Their addresses come from the
account module's URL builder; the account work adds the check of its form."""
from apiserver import core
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
        return core.html_answer(page(title, title, size=size))
    return handler


ROUTES = [Route(name, suffix(path), make(title, size)) for name, path, title, size in PAGES]
