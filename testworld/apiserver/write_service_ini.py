#!/usr/bin/env python3
"""Writes a service.ini that points the program at a running stand-in.

Usage: write_service_ini.py <shipped service.ini> <server.info> <output>
Every key of the [service] section is copied; every "*_host" and "*_url" key
becomes "https://localhost:<TLS port>/", except "probe_url", which becomes the
plain page "http://127.0.0.1:<plain port>/". Keys added to the shipped file
later are covered the same way.
"""
import re
import sys


HEADER = "; Copy for the tests and the local demo: the service hosts point at the local API stand-in.\n"


def rewrite(lines, http_port, https_port):
    out, section = [HEADER], ""
    for line in lines:
        m = re.match(r"\s*\[([^\]]+)\]", line)
        if m:
            section = m.group(1).strip().lower()
        kv = re.match(r"\s*([A-Za-z0-9_]+)\s*=", line)
        if section == "service" and kv:
            key = kv.group(1)
            if key == "probe_url":
                line = "%s=http://127.0.0.1:%d/\n" % (key, http_port)
            elif key.endswith("_host") or key.endswith("_url"):
                line = "%s=https://localhost:%d/\n" % (key, https_port)
        out.append(line)
    return out


def main():
    shipped, info, output = sys.argv[1:4]
    with open(info) as f:
        http_port, https_port = (int(x) for x in f.read().split()[:2])
    with open(shipped, encoding="utf-8") as f:
        lines = f.readlines()
    with open(output, "w", encoding="utf-8", newline="\r\n") as f:
        f.writelines(l.rstrip("\r\n") + "\n" for l in rewrite(lines, http_port, https_port))


if __name__ == "__main__":
    main()
