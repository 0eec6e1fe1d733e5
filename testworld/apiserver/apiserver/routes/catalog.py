"""The image catalogue ("/Index/Winre/getMirrorList" on "api_host") and the
generated files under "/files/".

Images whose recipe entry has "route_mark" carry "{sp}" after the host in
"mirror_url": the HTTP download drops the mark, the download SDK puts its route
there, so every file is also served under "/" + each route name.
"""
import os
import urllib.parse

from apiserver import core, signing
from apiserver.router import Route, suffix

# The download SDK's route names ("ThunderDownloadSpeed").
ROUTE_NAMES = ("tifob-ror-il1zyr", "xnpsw-jhk-ey20xp", "bzbdu-lcc-nflc0n",
               "kvoxk-uqr-kgkpv8", "owczc-rla-7jzxqz", "tzhdk-pod-kjwgpo")


def image_file(img):
    return "images/%s.%s" % (img["mirror_val"], img["mirror_suffix"])


def image_entry(img, ctx):
    facts = ctx.manifest[image_file(img)]
    return {
        "mirror_val": img["mirror_val"],
        "mirror_name": img["mirror_name"],
        "is_recommend": img["is_recommend"],
        "mirror_index": img["mirror_index"],
        "arch": img["arch"],
        "mirror_size": facts["size"],
        "update_time": img["update_time"],
        "mirror_url": ctx.file_url(image_file(img), "{sp}" if img.get("route_mark") else ""),
        "mirror_suffix": img["mirror_suffix"],
        "mirror_md5": facts["md5"],
        "mirror_version": img["mirror_version"],
        "version": img["version"],
    }


def catalogue(ctx):
    result = []
    for fam in ctx.recipe["families"]:
        result.append({
            "system_val": fam["system_val"],
            "system_name": fam["system_name"],
            "logo_url": ctx.file_url("logos/" + fam["logo"]),
            "data": [image_entry(img, ctx) for img in ctx.recipe["images"] if img["family"] == fam["system_val"]],
        })
    return result


def mirror_list(req, ctx):
    params = req.query_params()
    fault = signing.check_common(params, ctx.secret)
    req.set_verdict(fault or "ok")
    if fault:
        return core.json_answer({"code": 403, "msg": fault})
    return core.json_answer({"code": 200, "msg": "success", "result": catalogue(ctx)})


def file_name_of(path):
    """The generated file a path names ("/files/..." behind an optional route name), or None."""
    parts = path.split("/")
    if len(parts) > 2 and parts[1].lower() in ROUTE_NAMES:
        parts = [""] + parts[2:]
    if len(parts) < 3 or parts[1] != "files":
        return None
    return urllib.parse.unquote("/".join(parts[2:]))


def is_file_path(path):
    return file_name_of(path) is not None


def serve_file(req, ctx):
    name = file_name_of(req.path)
    facts = ctx.manifest.get(name)
    if facts is None:
        return core.Answer(404, b"no such file")
    full = os.path.join(ctx.files_dir, *name.split("/"))
    kind = "image/png" if name.endswith(".png") else "application/octet-stream"
    return core.StreamAnswer(facts["size"], core.file_source(full), kind)


ROUTES = [
    Route("getMirrorList", suffix("/Index/Winre/getMirrorList"), mirror_list),
    Route("files", is_file_path, serve_file, streams=True),
]
