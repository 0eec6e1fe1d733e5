"""The internet probe ("probe_url": "/" on the plain port) and the home page
that web links of the demo open."""
from apiserver import core
from apiserver.router import Route
from apiserver.routes.pages import page


def home(req, ctx):
    return core.html_answer(page("Velmora", "Velmora service stand-in"))


ROUTES = [
    Route("probe", lambda path: path == "/", home),
    Route("home", lambda path: path == "/pages/home.html", home),
]
