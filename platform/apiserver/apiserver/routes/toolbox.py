"""The toolbox's tool list ("/Index/Driver/toolList" on "api_host")."""
from apiserver import core, signing
from apiserver.router import Route, suffix


def tool_entry(tool, ctx):
    if tool["click_type"] == 1:
        url = ctx.https_base() + tool["page"]
    else:
        url = ctx.file_url("tools/" + tool["file"])
    return {
        "id": tool["id"], "tool_name": tool["tool_name"], "tool_type": tool["tool_type"],
        "logo_url": ctx.file_url("logos/" + tool["logo"]), "click_type": tool["click_type"],
        "click_url": url, "is_recommend": tool["is_recommend"], "description": tool["description"],
        "order": tool["order"], "config": tool["config"],
    }


def tool_list(req, ctx):
    params = req.query_params()
    fault = signing.check_common(params, ctx.secret) or signing.check_headers(req.headers, ctx.account)
    req.set_verdict(fault or "ok")
    if fault:
        return core.json_answer({"code": 403, "msg": fault})
    return core.json_answer({"code": 200, "msg": "success", "result": {
        "types": ctx.recipe["tool_types"],
        "tools": [tool_entry(t, ctx) for t in ctx.recipe["tools"]],
    }})


ROUTES = [Route("toolList", suffix("/Index/Driver/toolList"), tool_list)]
