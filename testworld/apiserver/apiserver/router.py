"""The route table and the control paths.

A route is a name, a test on the request path, a handler(request, context)
that returns an Answer, a StreamAnswer or RawAnswer, and whether it streams a
file (some faults act only there). Areas add their routes in
their own module (apiserver.routes.*); the first route whose test matches wins.
Control paths start with "/_" and are never recorded.
"""
import json
import os
import sys
import urllib.parse

from apiserver import core, faults


class Route:
    def __init__(self, name, match, handler, streams=False):
        self.name = name
        self.match = match
        self.handler = handler
        self.streams = streams  # answers with a file streamed (a StreamAnswer), not a whole answer


def suffix(text):
    """Matches a path that ends in `text`: tests put their own prefix before an API path."""
    return lambda path: path.endswith(text)


def prefix(text):
    return lambda path: path.startswith(text)


class RawAnswer:
    """Bytes written as the whole answer; the connection closes after them."""

    def __init__(self, data):
        self.data = data


class Router:
    def __init__(self, routes, context, state, logfile=sys.stdout):
        self.logfile = logfile  # one line a request; None logs nothing
        self.routes = routes
        self.context = context
        self.state = state
        context.state = state

    def dispatch(self, conn, req):
        if req.path.startswith("/_"):
            return core.send_answer(conn, self.control(req), req.method)
        self.state.record(req)
        route = next((r for r in self.routes if r.match(req.path)), None)
        fault = self.state.take_fault(req.path, req.method)
        if route is None:
            return core.send_answer(conn, core.Answer(404, b"not found"), req.method)
        variant = self.context.variant_answer(route.name, req)
        if variant is not None:
            answer = variant
        else:
            answer = route.handler(req, self.context)
        self.log(req, route.name, variant is not None)
        if isinstance(answer, RawAnswer):
            conn.sendall(answer.data)
            return False
        if isinstance(answer, core.StreamAnswer):
            fault.update(answer.fault)
            return core.send_stream(conn, req, answer, self.state, fault)
        if fault.get("fail500"):
            return core.send_answer(conn, core.Answer(500, b"fail"), req.method)
        if faults.acts_on_body(fault):
            body = answer.body
            stream = core.StreamAnswer(len(body), lambda s, n: body[s:s + n],
                                       dict(answer.headers).get("Content-Type", "text/plain"))
            return core.send_stream(conn, req, stream, self.state, fault)
        return core.send_answer(conn, answer, req.method)

    def log(self, req, route, variant):
        """One line a request in the server's log: what the program asked and the verdict."""
        line = "%s %s %s route=%s%s verdict=%s\n" % (
            "https" if req.secure else "http", req.method, req.target[:300], route,
            " (variant)" if variant else "", req.record["verdict"] if req.record else "none")
        if self.logfile is None:
            return
        with self.state.lock:
            self.logfile.write(line)
            self.logfile.flush()

    def control(self, req):
        q = req.query_params()
        p = q.get("path", "")
        state = self.state
        with state.lock:
            recs = list(state.records.get(p, []))
            stats = list(state.stats.get(p, []))
        if req.path == "/_last":
            return core.Answer(200 if recs else 404, recs[-1]["raw"] if recs else b"", "application/octet-stream")
        if req.path == "/_all":
            return core.Answer(200, b"".join(len(r["raw"]).to_bytes(8, "big") + r["raw"] for r in recs),
                               "application/octet-stream")
        if req.path == "/_verdicts":
            return core.json_answer([r["verdict"] for r in recs])
        if req.path == "/_stats":
            return core.json_answer(stats)
        if req.path == "/_paths":
            with state.lock:
                names = sorted(state.records)
            return core.Answer(200, "\n".join(names).encode("utf-8"))
        if req.path == "/_fault":
            return self.arm_fault(p, q)
        if req.path == "/_variant":
            return self.switch_variant(q)
        if req.path == "/_quit":
            os._exit(0)
        return core.Answer(404, b"unknown control path")

    def arm_fault(self, path, q):
        """Arms the switches of apiserver.faults on the path (all of the query
        or, refused with 400 and the reason, none of it); clear=1 removes them
        (a cleared trickle also from the transfer under way)."""
        if not path:
            return core.Answer(400, b"path missing")
        with self.state.lock:
            if q.get("clear"):
                self.state.faults.pop(path, None)
                return core.Answer(200, b"cleared")
            route = next((r for r in self.routes if r.match(path)), None)
            armed = self.state.faults.get(path, {})
            refused = faults.arm(armed, q, route is not None and route.streams)
            if refused:
                return core.Answer(400, ("%s: %s" % (path, refused)).encode("utf-8"))
            self.state.faults[path] = armed
            return core.json_answer(armed)

    def switch_variant(self, q):
        """route=<name>&name=<variant of the recipe>[&under=<path prefix>]; an
        empty name returns to the default (under that prefix)."""
        route, name, under = q.get("route", ""), q.get("name", ""), q.get("under", "")
        if not any(r.name == route for r in self.routes):
            return core.Answer(404, b"unknown route")
        if name and name not in self.context.recipe.get("variants", {}).get(route, {}):
            return core.Answer(404, b"unknown variant")
        with self.state.lock:
            switched = self.state.variants.setdefault(route, {})
            if name:
                switched[under] = name
            else:
                switched.pop(under, None)
        return core.Answer(200, b"ok")


class Context:
    """What the routes share: the keys, the account settings, the recipe, the
    generated files and the server's own addresses."""

    def __init__(self, secret, app_key, token_key, account, recipe, files_dir, manifest):
        self.secret = secret
        self.app_key = app_key
        self.token_key = token_key
        self.account = account
        self.recipe = recipe
        self.files_dir = files_dir
        self.manifest = manifest  # generated file name -> {"size", "md5"}
        self.https_port = 0
        self.http_port = 0
        self.state = None
        self.programs_dir = ""  # Windows programs served under "/programs/"

    def https_base(self):
        return "https://localhost:%d/" % self.https_port

    def file_url(self, name, mark=""):
        """The HTTPS address of a generated file, with an optional mark after the host."""
        base = self.https_base()[:-1]
        return base + mark + "/files/" + urllib.parse.quote(name)

    def variant_answer(self, route, req=None):
        """The variant's answer to the request; None for the route's own.

        A variant with "prefix" answers, switched on or not, the requests of
        the route whose path starts with it (so a test that gives its host that
        prefix meets it while others go on with the route). "only" (query
        parameter -> the values it answers) narrows a variant to those requests.
        Any other variant answers while it is switched on: under the prefix it
        was switched for, the longest that the path starts with, else for
        every path."""
        variants = self.recipe.get("variants", {}).get(route, {})
        spec = None
        if req is not None:
            spec = next((v for v in variants.values() if v.get("prefix") and req.path.startswith(v["prefix"])),
                        None)
        if spec is None:
            path = req.path if req is not None else ""
            with self.state.lock:
                switched = dict(self.state.variants.get(route, {}))
            under = max((u for u in switched if path.startswith(u)), key=len, default=None)
            name = switched.get(under) if under is not None else None
            if not name:
                return None
            spec = variants[name]
        if "only" in spec:
            params = req.query_params() if req is not None else {}
            if any(params.get(key) not in values for key, values in spec["only"].items()):
                return None
        if "json" in spec:
            text = json.dumps(spec["json"], ensure_ascii=False).replace("{base}", self.https_base())
            text = text.replace("{http_base}", "http://127.0.0.1:%d/" % self.http_port)
            return core.Answer(spec.get("status", 200), text.encode("utf-8"), "application/json; charset=utf-8")
        return core.Answer(spec.get("status", 200), spec.get("text", "").encode("utf-8"))
