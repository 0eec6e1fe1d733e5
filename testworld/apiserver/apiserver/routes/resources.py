"""The resource list ("/Index/Winre/getOtherSourceV2" on "api_host"): one
resource name ("val") a request, answered with the generated file's
"file_name", "file_size", "file_md5" and "url"."""
from apiserver import core, signing
from apiserver.router import Route, suffix


def resource(req, ctx):
    params = req.query_params()
    fault = signing.check_common(params, ctx.secret) or signing.check_headers(req.headers, ctx.account)
    req.set_verdict(fault or "ok")
    if fault:
        return core.json_answer({"code": 403, "msg": fault})
    entry = ctx.recipe["resources"].get(params.get("val", ""))
    if entry is None:
        return core.json_answer({"code": 404, "msg": "unknown resource"})
    name = "resources/" + entry["file_name"]
    facts = ctx.manifest[name]
    return core.json_answer({"code": 200, "msg": "success", "result": {
        "file_name": entry["file_name"],
        "file_size": facts["size"],
        "file_md5": facts["md5"],
        "url": ctx.file_url(name),
    }})


ROUTES = [Route("getOtherSourceV2", suffix("/Index/Winre/getOtherSourceV2"), resource)]
