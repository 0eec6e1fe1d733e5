"""Unit tests of the API stand-in: a server on loopback ports in this process,
driven over plain HTTP like the program does."""
import hashlib
import html
import http.client
import json
import os
import re
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

import make_files
import write_service_ini
from apiserver import core, faults, router, routes, signing

HERE = os.path.dirname(os.path.abspath(__file__))
SECRET = "S" * 28
APP_KEY = "K" * 32
ACCOUNT = {"downloadUA": "ua-1", "downloadToken": "tok-1"}
NONCE = "abcDEF0123456789abcDEF0123456789"


def cache_root():
    return os.environ.get("VELMORA_APISERVER_CACHE") or os.path.join(tempfile.gettempdir(), "velmora-apiserver-test")


class Stand:
    """One server for the whole module (its files take a few seconds to make once)."""
    started = None

    @classmethod
    def get(cls):
        if cls.started is None:
            files = make_files.ensure(cache_root(), os.path.join(HERE, "recipe.json"))
            with open(os.path.join(HERE, "recipe.json"), encoding="utf-8") as f:
                recipe = json.load(f)
            with open(os.path.join(files, "manifest.json")) as f:
                manifest = json.load(f)
            ctx = router.Context(SECRET, APP_KEY, "T" * 32, ACCOUNT, recipe, os.path.join(files, "files"), manifest)
            state = core.State()
            server = core.Server(router.Router(routes.table(), ctx, state, None), state)
            cert_dir = tempfile.mkdtemp()
            cert, key = os.path.join(cert_dir, "c.pem"), os.path.join(cert_dir, "k.pem")
            os.system("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                      "-keyout %s -out %s 2>/dev/null" % (key, cert))
            ctx.http_port, ctx.https_port = server.bind(cert, key)
            threading.Thread(target=server.serve, args=(server.plain, None), daemon=True).start()
            threading.Thread(target=server.serve, args=(server.secure, server.context), daemon=True).start()
            cls.cert = cert
            cls.started = (ctx, manifest, files)
        return cls.started


def connection(secure, timeout):
    """A connection to the plain port, or to the TLS port trusting the server's own certificate."""
    ctx = Stand.get()[0]
    if not secure:
        return http.client.HTTPConnection("127.0.0.1", ctx.http_port, timeout=timeout)
    tls = ssl.create_default_context(cafile=Stand.cert)
    tls.check_hostname = False  # issued to "localhost", reached by its address
    return http.client.HTTPSConnection("127.0.0.1", ctx.https_port, timeout=timeout, context=tls)


def request(method, target, body=None, headers=None):
    ctx = Stand.get()[0]
    conn = http.client.HTTPConnection("127.0.0.1", ctx.http_port, timeout=10)
    conn.request(method, target, body=body, headers=headers or {})
    reply = conn.getresponse()
    data = reply.read()
    conn.close()
    return reply.status, dict(reply.getheaders()), data


def verdicts(path):
    return json.loads(request("GET", "/_verdicts?path=" + urllib.parse.quote(path))[2])


def signed_query(params):
    p = dict(params, m_id="机器-1", version_information="V 2", nonce_str=NONCE)
    p["sign"] = signing.json_sign(p, SECRET)
    return "&".join("%s=%s" % (urllib.parse.quote(k), urllib.parse.quote(v)) for k, v in sorted(p.items()))


HEADERS = {"User-Agent": signing.BROWSER_AGENT + "ua-1", "X-Tessivo-Token": "tok-1"}


class SigningForms(unittest.TestCase):
    def test_common_form_hashes_sorted_compact_json_and_secret_in_code_page_936(self):
        params = {"theme": "默认", "dev": "soui", "sign": "ignored"}
        text = '{"dev":"soui","theme":"默认"}' + SECRET
        self.assertEqual(signing.json_sign(params, SECRET), hashlib.md5(text.encode("gbk")).hexdigest().upper())

    def test_keys_sort_by_bytes_and_quotes_are_escaped(self):
        self.assertEqual(signing.compact_json({"a": 'x"y', "Z": "\\", "é": "1"}),
                         '{"Z":"\\\\","a":"x\\"y","é":"1"}')

    def test_key_form(self):
        text = "m_id=1&url=x&key=" + APP_KEY
        self.assertEqual(signing.key_sign({"url": "x", "m_id": "1", "sign": "S"}, APP_KEY),
                         hashlib.md5(text.encode()).hexdigest().upper())

    def test_nonce_must_be_32_letters_or_digits(self):
        base = {"m_id": "1", "version_information": "2"}
        for nonce, fault in ((NONCE, None), (NONCE[:-1], "bad nonce_str"), (NONCE[:-1] + "-", "bad nonce_str")):
            self.assertEqual(signing.check_identity(dict(base, nonce_str=nonce)), fault)


class Routes(unittest.TestCase):
    def test_catalogue_signed_right_answers_families_with_real_files(self):
        path = "/t1/Index/Winre/getMirrorList"
        status, _, body = request("GET", path + "?" + signed_query({"dev": "soui", "theme": "default"}))
        self.assertEqual(status, 200)
        reply = json.loads(body)
        self.assertEqual(reply["code"], 200)
        self.assertEqual([f["system_val"] for f in reply["result"]], ["win7", "win8", "win10", "win11"])
        images = [i for f in reply["result"] for i in f["data"]]
        self.assertEqual(sorted({i["mirror_version"] for i in images}), [7601, 9600, 19045, 22631, 26100])
        self.assertEqual([i["arch"] for i in images].count("x86"), 1)
        marked = [i for i in images if "{sp}" in i["mirror_url"]]
        self.assertTrue(marked and len(marked) < len(images))
        # The SDK's route in place of the mark and the plain address serve the same bytes.
        img = marked[0]
        for mark in ("", "/kvoxk-uqr-kgkpv8"):
            target = urllib.parse.urlsplit(img["mirror_url"].replace("{sp}", mark)).path
            status, _, data = request("GET", target)
            self.assertEqual(status, 200)
            self.assertEqual(len(data), img["mirror_size"])
            self.assertEqual(hashlib.md5(data).hexdigest().upper(), img["mirror_md5"])
        self.assertEqual(verdicts(path), ["ok"])

    def test_display_names_name_the_family_once_and_logos_are_pictures(self):
        path = "/t1/Index/Winre/getMirrorList"
        reply = json.loads(request("GET", path + "?" + signed_query({"dev": "soui", "theme": "default"}))[2])
        logos = []
        for family in reply["result"]:
            logos.append(family["logo_url"])
            for image in family["data"]:
                # The program shows the family's name, a blank and the image's name.
                self.assertNotIn(family["system_name"], image["mirror_name"])
        ctx = Stand.get()[0]
        with open(os.path.join(HERE, "recipe.json"), encoding="utf-8") as f:
            recipe = json.load(f)
        logos += ["http://127.0.0.1:%d/files/logos/%s" % (ctx.http_port, t["logo"]) for t in recipe["tools"]]
        for address in logos:
            status, _, data = request("GET", urllib.parse.urlsplit(address).path)
            self.assertEqual(status, 200, address)
            width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
            # Drawn with smooth edges on a transparent ground, not a flat square.
            self.assertEqual((width, height, depth, colour), (96, 96, 8, 6), address)
            self.assertGreater(len(data), 1500, address)

    def test_unencoded_utf8_values_are_checked_as_sent(self):
        # JoinQueryParams puts values on the wire as they are: raw UTF-8 bytes.
        path = "/t4/Index/Ad/videoAd"
        p = {"dev": "soui", "theme": "默认", "m_id": "M", "version_information": "V", "nonce_str": NONCE}
        p["sign"] = signing.json_sign(p, SECRET)
        query = "&".join("%s=%s" % kv for kv in sorted(p.items())).encode("utf-8")
        ctx = Stand.get()[0]
        with socket.create_connection(("127.0.0.1", ctx.http_port)) as s:
            s.sendall(b"GET " + path.encode() + b"?" + query + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            reply = b""
            while True:
                piece = s.recv(65536)
                if not piece:
                    break
                reply += piece
        self.assertIn(b"text/x-velmora-calls", reply)
        self.assertEqual(verdicts(path), ["ok"])

    def test_every_broken_check_answers_403_and_records_its_verdict(self):
        path = "/t2/Index/Winre/getOtherSourceV2"
        good = signed_query({"val": "boot"})
        at = good.index("sign=") + 5
        bad_sign = good[:at] + ("0" if good[at] != "0" else "1") + good[at + 1:]  # one character changed
        cases = [
            (good, HEADERS, "ok"),
            (bad_sign, HEADERS, "wrong sign"),
            (good.replace(NONCE, NONCE[:31]), HEADERS, "bad nonce_str"),
            (good, {"User-Agent": HEADERS["User-Agent"]}, "missing header X-Tessivo-Token"),
            (good, dict(HEADERS, **{"X-Tessivo-Token": "tok-2"}), "wrong header X-Tessivo-Token"),
        ]
        for query, headers, verdict in cases:
            status, _, body = request("GET", path + "?" + query, headers=headers)
            reply = json.loads(body)
            self.assertEqual(status, 200)
            self.assertEqual(reply["code"], 200 if verdict == "ok" else 403, verdict)
            if verdict != "ok":
                self.assertEqual(reply["msg"], verdict)
        self.assertEqual(verdicts(path), [c[2] for c in cases])

    def test_an_empty_download_ua_leaves_the_browser_text_with_its_final_blank(self):
        ctx = Stand.get()[0]
        path = "/t3/Index/Winre/getOtherSourceV2"
        saved = dict(ctx.account)
        ctx.account["downloadUA"] = ""
        try:
            # What the program sends: the browser text, its final blank included.
            headers = {"User-Agent": signing.BROWSER_AGENT, "X-Tessivo-Token": "tok-1"}
            self.assertTrue(signing.BROWSER_AGENT.endswith(" "))
            status, _, body = request("GET", path + "?" + signed_query({"val": "boot"}), headers=headers)
            self.assertEqual(json.loads(body)["code"], 200)
            request("GET", path + "?" + signed_query({"val": "boot"}),
                    headers=dict(headers, **{"User-Agent": signing.BROWSER_AGENT + "x"}))
        finally:
            ctx.account.clear()
            ctx.account.update(saved)
        self.assertEqual(verdicts(path), ["ok", "wrong header User-Agent"])

    def test_every_resource_name_is_a_real_file(self):
        ctx, manifest, files = Stand.get()
        for name in ctx.recipe["resources"]:
            _, _, body = request("GET", "/Index/Winre/getOtherSourceV2?" + signed_query({"val": name}),
                                 headers=HEADERS)
            result = json.loads(body)["result"]
            path = os.path.join(files, "files", "resources", result["file_name"])
            with open(path, "rb") as f:
                data = f.read()
            self.assertEqual((len(data), hashlib.md5(data).hexdigest().upper()),
                             (result["file_size"], result["file_md5"]), name)
            if name == "boot":
                # The ramdisk boot file the online flow copies beside its WinPE image.
                self.assertEqual(result["file_name"], "Boot.sdi")
            if name.startswith("QMWinPE") and name.endswith("_online"):
                self.assertEqual(data[:8], b"MSWIM\0\0\0")
            if name.startswith("QMWinPE") and name.endswith("_udisk"):
                # A 7z archive holding the bootable pe/winpe.wim.
                self.assertEqual(data[:6], b"7z\xbc\xaf\x27\x1c")
                listing = subprocess.run(["7zz", "l", "-ba", path], check=True, stdout=subprocess.PIPE).stdout
                self.assertIn(b"pe/winpe.wim", listing, name)
            if name.endswith("_7z"):
                self.assertEqual(data[:6], b"7z\xbc\xaf\x27\x1c")

    def test_armed_cut_and_fail_then_range_resumes(self):
        target = "/files/images/win10_pro_x64.iso"
        request("GET", "/_fault?path=%s&fail500=1&cut=1000" % target)
        self.assertEqual(request("GET", target)[0], 500)
        with self.assertRaises(http.client.IncompleteRead):
            request("GET", target)
        status, headers, data = request("GET", target, headers={"Range": "bytes=1000-"})
        self.assertEqual(status, 206)
        self.assertEqual(headers["Content-Range"], "bytes 1000-3145727/3145728")
        self.assertEqual(len(data), 3145728 - 1000)
        request("GET", "/_fault?path=%s&norange=1" % target)
        self.assertEqual(request("HEAD", target, headers={"Range": "bytes=5-"})[0], 200)
        request("GET", "/_fault?path=%s&clear=1" % target)
        # A cut after a skipped request: the probe passes, the transfer is cut.
        request("GET", "/_fault?path=%s&cut=10&skip=1" % target)
        self.assertEqual(len(request("GET", target, headers={"Range": "bytes=3145720-"})[2]), 8)
        with self.assertRaises(http.client.IncompleteRead):
            request("GET", target)
        self.assertEqual(len(request("GET", target)[2]), 3145728)

    def test_stall_wrong_bytes_and_a_status_for_range_requests_only(self):
        plain = request("GET", "/file/5000/faults-ok")[2]
        # Wrong bytes of the right length.
        wrong = request("GET", "/file/5000/faults-wrong?wrong=1")[2]
        self.assertEqual(len(wrong), 5000)
        self.assertNotEqual(wrong, plain)
        # A status for a Range request only; the whole file still comes.
        self.assertEqual(request("GET", "/file/5000/faults-rs?rangestatus=500",
                                 headers={"Range": "bytes=10-"})[0], 500)
        self.assertEqual(request("GET", "/file/5000/faults-rs?rangestatus=500")[2], plain)
        # Armed on a path, the same faults apply.
        target = "/files/images/win10_pro_x64.iso"
        request("GET", "/_fault?path=%s&rangestatus=403" % target)
        self.assertEqual(request("GET", target, headers={"Range": "bytes=1-"})[0], 403)
        request("GET", "/_fault?path=%s&clear=1" % target)

    def test_a_stall_sends_the_first_bytes_then_keeps_silent_over_plain_and_tls(self):
        plain = request("GET", "/file/5000/faults-ok")[2]
        for secure in (False, True):
            with self.subTest(secure=secure):
                conn = connection(secure, timeout=1.5)
                try:
                    conn.request("GET", "/file/5000/faults-stall-%d?stall=1000" % secure)
                    reply = conn.getresponse()
                    self.assertEqual(reply.status, 200)
                    self.assertEqual(reply.read(1000), plain[:1000])
                    # The connection stays open and silent: the read runs into
                    # the client's time-out, it is not ended by the server.
                    started = time.monotonic()
                    with self.assertRaises(socket.timeout):
                        reply.read(1)
                    self.assertGreaterEqual(time.monotonic() - started, 1.4)
                finally:
                    conn.close()

    def test_a_cleared_trickle_lets_the_running_transfer_go_at_full_speed(self):
        # Armed at a minute a piece, the transfer would take hours; cleared
        # after its first piece, the rest comes at once on the same connection.
        target = "/files/images/win10_pro_x64.iso"
        request("GET", "/_fault?path=%s&trickle=60000" % target)
        ctx = Stand.get()[0]
        conn = http.client.HTTPConnection("127.0.0.1", ctx.http_port, timeout=20)
        try:
            conn.request("GET", target)
            reply = conn.getresponse()
            first = reply.read(16384)
            request("GET", "/_fault?path=%s&clear=1" % target)
            rest = reply.read()
        finally:
            conn.close()
            request("GET", "/_fault?path=%s&clear=1" % target)
        self.assertEqual(len(first) + len(rest), 3145728)

    def test_a_switch_that_cannot_act_on_the_path_or_is_unknown_is_refused_and_nothing_is_armed(self):
        json_path = "/t-refuse/Index/Winre/getMirrorList"
        file_path = "/files/images/win10_pro_x64.iso"
        cases = [
            ("wrong on a JSON route", json_path, "wrong=1", "wrong cannot act on this path"),
            ("a status for Range on a JSON route", json_path, "rangestatus=500", "rangestatus cannot act"),
            ("one refused switch refuses the query", json_path, "stall=0&wrong=1", "wrong cannot act"),
            ("on the fallback route", "/t-refuse/echo", "rangestatus=403", "rangestatus cannot act"),
            ("a misspelt switch", file_path, "wrnog=1", "unknown switch: wrnog"),
            ("a modifier without its switch", file_path, "cutcount=2", "cutcount goes with cut"),
            ("a bad number", file_path, "stall=soon", "bad number for stall"),
        ]
        for name, path, query, reason in cases:
            with self.subTest(name):
                status, _, body = request("GET", "/_fault?path=%s&%s" % (path, query))
                self.assertEqual(status, 400)
                self.assertIn(reason, body.decode("utf-8"))
                self.assertNotIn(path, Stand.get()[0].state.faults)
        # Switches that act on whole answers are taken there, as before.
        status, _, body = request("GET", "/_fault?path=%s&stall=0&fail500=1" % json_path)
        self.assertEqual((status, json.loads(body)), (200, {"stall": 0, "fail500": 1, "failstatus": 500}))
        self.assertEqual(request("GET", json_path)[0], 500)
        request("GET", "/_fault?path=%s&clear=1" % json_path)
        # On a file the same switches are armed.
        status, _, body = request("GET", "/_fault?path=%s&wrong=1&rangestatus=403" % file_path)
        self.assertEqual((status, json.loads(body)), (200, {"wrong": True, "rangestatus": 403}))
        request("GET", "/_fault?path=%s&clear=1" % file_path)

    def test_the_servers_help_names_every_switch(self):
        run = subprocess.run([sys.executable, "-B", os.path.join(HERE, "server.py"), "--help"],
                             capture_output=True, text=True, check=True)
        for switch in ("cut", "cutcount", "skip", "fail500", "trickle", "norange", "stall", "wrong",
                       "rangestatus"):
            self.assertIn(switch + "=", run.stdout)
        for switch in faults.SWITCHES:
            self.assertIn(switch.name + "=", run.stdout)

    def test_variant_replaces_the_answer_until_switched_back(self):
        path = "/t3/Index/Driver/toolList"
        query = path + "?" + signed_query({"dev": "soui", "theme": "default"})
        self.assertEqual(request("GET", "/_variant?route=toolList&name=nope")[0], 404)
        self.assertEqual(request("GET", "/_variant?route=toolList&name=empty")[0], 200)
        self.assertEqual(json.loads(request("GET", query, headers=HEADERS)[2])["result"]["tools"], [])
        request("GET", "/_variant?route=toolList&name=")
        tools = json.loads(request("GET", query, headers=HEADERS)[2])["result"]["tools"]
        self.assertEqual(sorted({t["click_type"] for t in tools}), [1, 2, 3])

    def test_a_variant_switched_under_a_path_answers_only_there_and_goes_back_there_alone(self):
        query = "/Index/Driver/toolList?" + signed_query({"dev": "soui", "theme": "default"})

        def tools(prefix):
            return json.loads(request("GET", prefix + query, headers=HEADERS)[2])["result"]["tools"]

        self.assertEqual(request("GET", "/_variant?route=toolList&name=empty&under=/t5a/")[0], 200)
        self.assertEqual(request("GET", "/_variant?route=toolList&name=empty&under=/t5b/")[0], 200)
        try:
            self.assertEqual(tools("/t5a/x"), [])
            self.assertNotEqual(tools("/t5c/x"), [], "another client met the switched answer")
            self.assertNotEqual(tools(""), [])
            request("GET", "/_variant?route=toolList&name=&under=/t5a/")
            self.assertNotEqual(tools("/t5a/x"), [])
            self.assertEqual(tools("/t5b/x"), [], "switching one prefix back switched the other")
        finally:
            request("GET", "/_variant?route=toolList&name=&under=/t5b/")

    def test_a_variant_with_a_prefix_answers_only_under_it_and_only_the_values_it_names(self):
        # No switch: the catalogue and the WinPE package's record without an MD5.
        images = json.loads(request("GET", "/emptymd5/Index/Winre/getMirrorList?" +
                                    signed_query({"dev": "soui", "theme": "default"}))[2])["result"]
        self.assertEqual([i["mirror_md5"] for f in images for i in f["data"]], [""])
        for val, md5 in (("QMWinPE_Plus_online", ""), ("QMWinPE_v2.3_udisk", ""), ("boot", None)):
            for prefix in ("/emptymd5", "/t4"):
                reply = json.loads(request("GET", prefix + "/Index/Winre/getOtherSourceV2?" +
                                           signed_query({"val": val}), headers=HEADERS)[2])
                if md5 is not None and prefix == "/emptymd5":
                    self.assertEqual(reply["result"]["file_md5"], md5)
                else:
                    self.assertEqual(len(reply["result"]["file_md5"]), 32)
        others = json.loads(request("GET", "/t4/Index/Winre/getMirrorList?" +
                                    signed_query({"dev": "soui", "theme": "default"}))[2])["result"]
        self.assertTrue(all(len(i["mirror_md5"]) == 32 for f in others for i in f["data"]))

    def test_driver_list_maps_known_hardware_ids(self):
        req = {"m_id": "M", "nonce_str": NONCE, "system": "10.0x64", "version_information": "V"}
        req["sign"] = signing.driver_sign(req, SECRET)
        req["device_arr"] = [{"compatible_ids": [], "hardware_ids": ["pci\\ven_8086&dev_15b8", "X"], "id": ""}]
        reply = json.loads(request("POST", "/Index/Driver/list", json.dumps(req),
                                   {"Content-Type": "application/json"})[2])
        self.assertEqual(reply["code"], 200)
        self.assertEqual(list(reply["result"][0]["data"]), ["pci\\ven_8086&dev_15b8"])


class DemoToolbox(unittest.TestCase):
    def test_every_category_of_the_demo_holds_tools_under_its_own_name(self):
        with open(os.path.join(HERE, "recipe.json"), encoding="utf-8") as f:
            recipe = json.load(f)
        names = [t["name"] for t in recipe["tool_types"]]
        self.assertEqual(len(names), len(set(names)), "two categories of one name")
        ids = [t["id"] for t in recipe["tools"]]
        self.assertEqual(len(ids), len(set(ids)), "a tool listed twice")
        for kind in recipe["tool_types"]:
            self.assertTrue([t for t in recipe["tools"] if t["tool_type"] == kind["id"]], kind["name"])
        for tool in recipe["tools"]:
            self.assertIn(tool["tool_type"], [k["id"] for k in recipe["tool_types"]], tool["tool_name"])
            # What the demo's tiles open is there to open: a page or a program of the build.
            self.assertTrue("page" in tool or "program" in tool, tool["tool_name"])
        self.assertGreaterEqual(sum(t["is_recommend"] == 1 for t in recipe["tools"]), 3)

    def test_a_tool_list_stands_in_for_the_recipes_tools_and_has_its_own_files(self):
        tools_path = os.path.join(HERE, "..", "..", "tests", "data", "toolbox", "tool_list.json")
        recipe = make_files.load_recipe(os.path.join(HERE, "recipe.json"), tools_path)
        with open(tools_path, encoding="utf-8") as f:
            tools = json.load(f)
        self.assertEqual(recipe["tools"], tools["tools"])
        self.assertEqual(recipe["tool_types"], tools["tool_types"])
        self.assertTrue(recipe["images"], "the rest of the recipe stays")
        demo = make_files.ensure(cache_root(), os.path.join(HERE, "recipe.json"))
        own = make_files.ensure(cache_root(), os.path.join(HERE, "recipe.json"), tools_path)
        self.assertNotEqual(demo, own)
        for tool in tools["tools"]:
            self.assertTrue(os.path.isfile(os.path.join(own, "files", "logos", tool["logo"])), tool["logo"])
            if "file" in tool:
                self.assertTrue(os.path.isfile(os.path.join(own, "files", "tools", tool["file"])), tool["file"])


class ServiceIni(unittest.TestCase):
    def test_hosts_and_urls_point_at_the_stand_in_probe_at_the_plain_port(self):
        lines = ["; c\n", "[service]\n", "sign_secret=x\n", "api_host=https://a.invalid/\n",
                 "new_url=https://b.invalid/x\n", "probe_url=http://www.example.com/\n", "[other]\n",
                 "x_host=keep\n"]
        out = write_service_ini.rewrite(lines, 10, 20)
        self.assertEqual(out, [write_service_ini.HEADER, "; c\n", "[service]\n", "sign_secret=x\n", "api_host=https://localhost:20/\n",
                               "new_url=https://localhost:20/\n", "probe_url=http://127.0.0.1:10/\n",
                               "[other]\n", "x_host=keep\n"])


if __name__ == "__main__":
    unittest.main()


def key_form(params):
    p = dict(params, m_id="机器-2", version_information="661350001", nonce_str=NONCE)
    p["sign"] = signing.key_sign(p, APP_KEY)
    return urllib.parse.urlencode(p)


def post_form(path, body):
    return request("POST", path, body.encode(), {"Content-Type": "application/x-www-form-urlencoded"})


class AccountModuleRoutes(unittest.TestCase):
    def test_device_login_takes_only_the_issued_fallback_token(self):
        status, _, body = post_form("/am1/account/start", key_form({}))
        token = json.loads(body)["fallback_token"]
        for given, code in ((token, 0), ("FB1.forged", 1001)):
            reply = json.loads(post_form("/am1/account/device_login", key_form({"token": given}))[2])
            self.assertEqual(reply["code"], code, given)
        self.assertEqual(reply.get("user"), None)
        user = json.loads(post_form("/am1/account/device_login", key_form({"token": token}))[2])["user"]
        self.assertEqual(user["login_type"], "8")

    def test_a_completed_sign_in_is_handed_out_once_to_its_client_and_its_token_signs_in(self):
        self.assertEqual(request("GET", "/am2/account/signin/complete?m_id=%E6%9C%BA%E5%99%A8-2&result=ok"
                                        "&user_id=555&login_type=4")[0], 200)
        event = json.loads(post_form("/am2/account/signin_state", key_form({}))[2])
        self.assertEqual((event["state"], event["user"]["user_id"]), ("ok", "555"))
        self.assertEqual(json.loads(post_form("/am2/account/signin_state", key_form({}))[2]), {"state": "none"})
        reply = json.loads(post_form("/am2/account/login", key_form({"token": event["token"]}))[2])
        self.assertEqual(reply["user"]["login_type"], "4")
        forged = event["token"][:-1] + ("0" if event["token"][-1] != "0" else "1")
        self.assertEqual(json.loads(post_form("/am2/account/login", key_form({"token": forged}))[2])["code"], 1002)

    def test_the_demo_sign_in_pages_buttons_and_link_each_complete_a_sign_in_of_their_kind(self):
        # The page's base path comes from the request: a quote in it stays inside the address.
        status, _, body = request("GET", '/am4/x"y/account/qqlogin')
        self.assertEqual(status, 200)
        page = body.decode("utf-8")
        links = re.findall(r'<a(?: class="([^"]*)")? href="([^"]*)">([^<]*)</a>', page)
        self.assertEqual([(cls, text) for cls, _, text in links],
                         [("button", "确认登录"), ("button secondary", "拒绝登录"), ("", "联系客服")])
        for (_, href, _), state in zip(links, ("ok", "refused", "service")):
            self.assertTrue(href.startswith("/am4/x&quot;y/account/signin/complete?"), href)
            self.assertEqual(request("GET", html.unescape(href))[0], 200)
            event = json.loads(post_form("/am4/account/signin_state", key_form({}))[2])
            self.assertEqual(event["state"], state, href)

    def test_unsigned_or_wrongly_signed_requests_are_refused_and_recorded(self):
        body = key_form({"kind": "3", "data": "{}"}).replace("kind=3", "kind=4")
        self.assertEqual(json.loads(post_form("/am3/account/report", body)[2])["code"], 403)
        self.assertEqual(verdicts("/am3/account/report"), ["wrong sign"])
        self.assertEqual(json.loads(post_form("/am3/account/report", key_form({"kind": "3", "data": "{}"}))[2]),
                         {"code": 0})
        self.assertEqual(verdicts("/am3/account/report")[-1], "ok")
