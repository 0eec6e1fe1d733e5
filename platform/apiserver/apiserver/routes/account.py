"""The account module's web pages on "api_host". Their addresses come from the
account module's URL builder; the account work adds the check of its form."""
from apiserver import core
from apiserver.router import Route, suffix
from apiserver.routes.pages import page

PAGES = [
    ("DoRegister", "Index/UserLogin/DoRegister", "注册"),
    ("About", "Index/UserLogin/About", "关于我们"),
    ("UserCenterMid", "Index/UserLogin/UserCenterMid", "个人中心"),
    ("serviceNotification", "serviceNotification", "服务通知"),
    ("DoMergeLoginNew", "UserLogin/DoMergeLoginNew", "登录"),
    ("questionAdvice", "QuestionAdvice/questionAdvice", "问题反馈"),
]


def make(title):
    def handler(req, ctx):
        return core.html_answer(page(title, title))
    return handler


ROUTES = [Route(name, suffix(path), make(title)) for name, path, title in PAGES]
