#!/usr/bin/env python3
"""Stand-in for the makers' web API and download hosts, on 127.0.0.1 only.

One HTTP/1.1 port and one HTTPS port (a certificate for "localhost"); every
request is recorded with its raw bytes and the verdict of its checks. The
routes live in apiserver/routes, one module per area; the control paths:

  /_last?path=P        raw bytes of the last request whose path (before '?') is P
  /_all?path=P         every such request: 8-byte big-endian length, then the bytes
  /_verdicts?path=P    JSON list of the verdicts of those requests: "ok", "none"
                       (nothing to check) or the failed check
  /_stats?path=P       JSON list of {range, sent, method} for the files sent on P
  /_paths              every recorded path, one a line
  /_fault?path=P&...   arms faults on P, the switches listed at the end of
                       --help (apiserver/faults.py); clear=1 removes them. A
                       switch that cannot act on P, or one it does not know,
                       is refused with 400 and the reason
  /_variant?route=R&name=V[&under=P]   answers route R with the recipe's
                       variant V (an empty name returns to the normal answer);
                       with P only the requests whose path starts with P (a
                       test's own prefix), so that no other client meets it
  /_quit               stops the server

Usage: server.py --info FILE --cert PEM --key PEM --service-ini INI --dk-ini INI
                 --account-ini INI --files DIR [--recipe JSON] [--tools JSON] [--programs DIR]
  --tools names a tool list (the recipe's "tool_types" and "tools") answered in
  place of the recipe's own: the tests' stand-in answers theirs.
"""
import argparse
import configparser
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import make_files  # noqa: E402
from apiserver import core, faults, router, routes  # noqa: E402


def read_ini(path, section):
    parser = configparser.ConfigParser(interpolation=None, comment_prefixes=(";", "#"))
    parser.optionxform = str
    with open(path, encoding="utf-8-sig") as f:
        parser.read_file(f)
    return dict(parser[section]) if parser.has_section(section) else {}


def build(args):
    service = read_ini(args.service_ini, "service")
    token_key = read_ini(args.dk_ini, "token").get("key", "")
    account = read_ini(args.account_ini, "account")
    recipe = make_files.load_recipe(args.recipe, args.tools or None)
    with open(os.path.join(args.files, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    context = router.Context(service.get("sign_secret", ""), service.get("app_key", ""), token_key, account,
                             recipe, os.path.join(args.files, "files"), manifest)
    return context


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="the switches of /_fault:\n" + "\n".join("  " + line for line in faults.help_lines()))
    p.add_argument("--info", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--service-ini", required=True)
    p.add_argument("--dk-ini", required=True)
    p.add_argument("--account-ini", required=True)
    p.add_argument("--files", required=True)
    p.add_argument("--recipe", default=os.path.join(here, "recipe.json"))
    p.add_argument("--tools", default="")
    # Windows programs of the build (the toolbox's demo tools), served under "/programs/".
    p.add_argument("--programs", default="")
    args = p.parse_args()
    context = build(args)
    context.programs_dir = args.programs
    state = core.State()
    r = router.Router(routes.table(), context, state)
    server = core.Server(r, state)

    # The answers name the server's own addresses.
    context.http_port, context.https_port = server.bind(args.cert, args.key)
    server.run(args.info)


if __name__ == "__main__":
    main()
