"""The driver list ("/Index/Driver/list" on "api_host"): a JSON post of the
PC's hardware ids, answered with the recipe's driver packages for them."""
import json

from apiserver import core, signing
from apiserver.router import Route, suffix


def driver_entry(hwid, entry, ctx):
    name = "drivers/" + entry["file"]
    facts = ctx.manifest[name]
    return {"device_id": hwid, "url": ctx.file_url(name), "md5": facts["md5"], "size": facts["size"],
            "name": entry["name"], "version": entry["version"], "date": entry["date"],
            "manufacturer": entry["manufacturer"], "class": entry["class"]}


def driver_list(req, ctx):
    try:
        request = json.loads(req.body.decode("utf-8"))
    except ValueError:
        request = None
    fault = signing.check_driver(request, ctx.secret)
    if not fault:
        devices = request.get("device_arr")
        if not isinstance(devices, list) or not devices or not isinstance(devices[0], dict):
            fault = "missing device_arr"
    req.set_verdict(fault or "ok")
    if fault:
        return core.json_answer({"code": 403, "msg": fault, "result": []})
    known = {k.upper(): (k, v) for k, v in ctx.recipe["drivers"].items()}
    data = {}
    for device in request["device_arr"]:
        for hwid in device.get("hardware_ids", []):
            match = known.get(str(hwid).upper())
            if match is not None:
                data[hwid] = [driver_entry(hwid, e, ctx) for e in match[1]]
    return core.json_answer({"code": 200, "msg": "success", "result": [{"data": data}]})


ROUTES = [Route("driverList", suffix("/Index/Driver/list"), driver_list)]
