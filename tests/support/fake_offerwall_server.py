#!/usr/bin/env python3
"""A fake offer-wall server for the offer-wall kit's tests, on 127.0.0.1 only: its statistics server
("/v3/init", "/ios/v2/app"), ad server ("/br/v3/stat", "/br/v3/req", "/br/v3/shw", "/br/v3/clk") and
wall server ("/v2/init", "/v2/eff", "/v2/get", "/opendata") in one.

Every enciphered query "s" is "00000" "5" APPID(11) SALT(4) CIPHERTEXT ["," EXTRA]. The server maps the
app id to its secret, derives the key md5hex(kit key + secret + salt), deciphers, checks the tag and
decodes the plaintext into fields: the wall and launch family's "<n+1>&v1&..." text (the count is
checked), the banner family's byte header and "&" items. What it cannot read it answers with a
non-zero "c" (1000 unknown app, 3100 not decipherable, 3200 wrong field count, 3300 bad signature).

Control paths (all GET):
  /_app?id=ID&secret=S      the app (16- or 11-character id; both forms are registered)
  /_set?path=P&k=v...       standing reply fields at P: "c" (number), "fb" (number), "cfg" (JSON)
  /_script?path=P&body=B&type=T&status=N&drop=1&slow=S&cut=1&times=N
                            the next N (default 1) replies at P: this body (JSON text, or of the
                            content type T: "text/html" serves a page), this HTTP
                            status, or the connection closed without a reply (the request is still
                            handled and recorded); with slow, the first half of the body goes at
                            once and the rest S seconds later; with cut, the head announces the
                            whole body and the connection closes after its first half
  /_award?uid=U&oid=O&points=N&name=X&wadid=W
                            an earned-points record for user U: sent with every "/v2/get" reply of
                            that user until a query echoes the access key of a reply that carried it
  /_pending?uid=U           the user's records not yet acknowledged (JSON)
  /_requests?path=P         what P received, decoded (JSON list)
  /_hits?path=P             requests seen at P (any path, "/ping" included)
  /_banner_ad               the ad that "/br/v3/req" answers unless a test scripts another (JSON)

A scripted "/br/v3/req" body that is a JSON object registers its "rsd" as a seed and its ad ("d"/"id")
under that seed and its "e", so that its display and click reports are taken and name the ad. The
display and click records carry "ad" (the ad's id, null when no reply gave that seed and "e"); a click
record also "durations": {"load": ms from click to loaded page, "click": ms from display to click,
"dismiss": ms from loaded page to its close}.

Resources for banners and their landing pages (all can be scripted like the replies: status, drop,
slow; a scripted step without a body sends the resource itself):
  /img/NAME.png?w=W&h=H&rgb=RRGGBB   a PNG of one colour (icons, marks, content images; 36x36 3366cc)
  /files/sdk_img/ios/banner/v3/Default-Mark.png   the kit's default mark (48x48 888888)
  /landing...?req=URL&mode=M&next=URL&title=T
                            a landing page (any path beginning with "/landing") defining
                            _lumo_click_: request() returns req ("" without), init(a, b, c, d)
                            reports its four arguments to /clickinit; mode "throws" makes request()
                            throw, "plain" defines no _lumo_click_, "download" answers bytes no
                            browser shows (its load fails); the page is one big link to next
  /click.js?req=URL         an ad's script defining _lumo_click_ as the landing page does
  /clickinit?seed=&n=&appid=&e=&src=   what init() was given (recorded with "args": the four)

The offer wall (see the section "the offer wall" below):
  "/v2/init" of a page kind (open data "0") gives a wall page URL, of a record kind the open data
  /wall?type=T&rewarded=R&frameclick=ID
                            the wall page (Chinese): every "lumo://wall" action as a link (ids
                            "<action>-<n>"), its callbacks noted in wallLog, and a frame of the
                            second origin with the same links (following ID half a second in)
  /wall-links?click=ID      those links alone, on either origin (/_second gives the second port)
  /opendata?p=&c=           23 apps in pages, each with icons, a spot image and an install link
  /_opendata?count=N        the number of apps the open data holds (23)
  /get?app=N                an install link's target (recorded)
  "/v2/eff" records carry "effect": {"kind": "install" or "show", "wadid", "appid", "adk", "seed", "e"}

With --log, each request is logged on standard error (the path, the status; a query's fields stay
enciphered). With --app, the app is registered from the start, as "/_app" registers it. With
--page PATH FILE (any number), FILE is served as an HTML page at PATH, whatever the query, in place
of the fake's own page there (such as another wall page at "/wall").

A PORT 0 is one the kernel chooses; --ports-file=PATH writes the ports listened on (PORT's, then
the second origin's) to PATH (see fake_ports.py).

Every app its ads and pages name by store number (the unscripted banner ad's, the open data's, the
wall page's store links) is in one list, which --store-apps prints for the store of
tools/play-with-fakes.sh ("NUMBER<tab>TITLE<tab>DESCRIPTION" lines, UTF-8).

Usage: fake_offerwall_server.py [--log] [--app ID SECRET] [--page PATH FILE]... [--ports-file=PATH] PORT
       fake_offerwall_server.py --store-apps                (the apps the store should sell)
       fake_offerwall_server.py --self-check TOOLS_SCRIPT   (compares the cipher with the tools' one)
"""
import hashlib
import json
import zlib
import random
import re
import string
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from fake_ports import report_ports, take_ports_file

ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-"
MASK = 0xFFFFFFFF
KEYS = {"banner": ("Yh6pDs2MvQ9eKt4C", 104729), "wall": ("Wb8nFz3GjX7rPm5S", 100019)}
WALL_FIELDS = {"/v3/init": 13, "/v2/init": 32, "/v2/eff": 8, "/v2/get": 9}
BANNER_PATHS = ("/br/v3/stat", "/br/v3/req", "/br/v3/shw", "/br/v3/clk")
STAT_HEADER = [2, 1, 4, 2, 4, 2, 2, 2, 1]  # flags 0 to 8
REQ_HEADER = [("version", 2), ("attribute", 2), ("height", 2), ("width", 2), ("channel", 2), ("zero1", 1),
              ("counter", 2), ("now", 4), ("zero2", 1), ("one", 1), ("kit", 2), ("testing", 1), ("three", 1)]
SHW_HEADER = [("zero", 1), ("now", 4), ("three", 1)]
CLK_HEADER = [("loaded", 4), ("clicked", 4), ("dismissed", 4), ("zero", 1), ("now", 4), ("three", 1)]

LOCK = threading.Lock()
APPS = {}        # app id (both forms) -> secret
STANDING = {}    # path -> reply fields
SCRIPTS = {}     # path -> list of scripted replies
PAGES = {}       # path -> a page of a file served there in place of the fake's own (--page)
REQUESTS = {}    # path -> list of decoded requests
HITS = {}
AWARDS = {}      # uid -> list of {"record": {...}, "carried": set of access keys}
SEEDS = set()    # seeds handed out ("rsd") for follow-up reports
ENCRYPTED = set()
ADS = {}         # (seed, "e") of an ad reply -> the ad's id
DEFAULT_MARK = "/files/sdk_img/ios/banner/v3/Default-Mark.png"
DEFAULT_AD_APP = 123   # the store number of the app the unscripted banner ad offers


class Resource:
    """A reply that is not the servers' JSON: bytes of a content type."""

    def __init__(self, body: bytes, content_type: str):
        self.body, self.content_type = body, content_type


def png(width: int, height: int, rgb: str) -> bytes:
    try:
        colour = bytes.fromhex(rgb) if len(rgb) == 6 else b"\x33\x66\xcc"
    except ValueError:
        colour = b"\x33\x66\xcc"
    raw = b"".join(b"\x00" + colour * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & MASK)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def click_script(base: str, request: str, mode: str, source: str) -> str:
    """The _lumo_click_ object of landing pages and ad scripts."""
    if mode == "plain":
        return ""
    body = "throw new Error('request fails');" if mode == "throws" else "return %s;" % json.dumps(request)
    return ("window._lumo_click_ = {request: function() { %s }, init: function(a, b, c, d) {"
            " var args = [a, b, c, d]; (window._lumo_inits_ = window._lumo_inits_ || []).push(args);"
            " var q = args.map(function(v, i) { return ['seed', 'n', 'appid', 'e'][i] + '=' + encodeURIComponent(v); });"
            " new Image().src = %s + '/clickinit?' + q.join('&') + '&src=%s'; }};" % (body, json.dumps(base), source))


def landing_page(base: str, q) -> bytes:
    script = click_script(base, q.get("req", ""), q.get("mode", "ok"), "page")
    html = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title><script>%s</script></head>"
            "<body style=\"margin:0\"><a id=\"next\" href=\"%s\" style=\"display:block;width:100%%;height:2000px;"
            "background:#cde\">next</a></body></html>"
            % (q.get("title", "landing"), script, q.get("next", base + "/landing-next.html")))
    return html.encode()


def default_banner_ad(base):
    """Unless a test scripts another, a text ad for app 123 in the store (its confirmed click shows
    the store's product sheet, or its link without a store service), with a red icon and the kit's
    default mark, both PNGs of this server: the ad a player meets and the README's picture of the
    game against the fakes shows."""
    return {"id": "ad1", "t": 1, "ot": 21, "bo": 0, "e": "BE1",
            "src": {"il": 1, "iu": " " + base + "/img/icon.png?w=72&h=72&rgb=cc3333\n",
                    "cu": base + "/img/content.png?w=640&h=100&rgb=3333cc",
                    "st": "Share", "su": base + "/s", "text": {"tt": "成语接龙", "st": "和好友比一比，每天新题"}},
            "dest": {"ic": 1, "asid": DEFAULT_AD_APP, "js": base + "/ad.js", "tu": base + "/get?app=ad1",
                     "imgs": ["a.png"]}}


def register_ad(reply):
    """Takes the seed and ad of a scripted ad reply, so that its reports are accepted."""
    if not isinstance(reply, dict) or not isinstance(reply.get("rsd"), str):
        return
    SEEDS.add(reply["rsd"])
    ad = reply.get("d") if isinstance(reply.get("d"), dict) else {}
    ADS[(reply["rsd"], ad.get("e"))] = ad.get("id")


# ---- the cipher, written from the kit's description
def md5hex(data: bytes) -> str:
    return hashlib.md5(data).hexdigest()


def hex_to_64(hexdigits: str) -> str:
    out = ""
    for i in range(0, len(hexdigits), 3):
        v = int(hexdigits[i:i + 3], 16)
        out += ALPHABET[v // 64] + ALPHABET[v % 64]
    return out


def stream_start(tag: str, key: str):
    mask = md5hex((tag + key).encode())
    n = max(int("".join("1" if ch > "7" else "0" for ch in mask[:26]), 2), 67)
    p = n - 1 if n % 2 == 0 else n - 2
    while any(p % q == 0 for q in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31)):
        p -= 2
    return mask, n, p


def encipher(data: bytes, key: str, prime: int) -> str:
    tag = hex_to_64(md5hex(key.encode() + data)[9:18])
    mask, s, p = stream_start(tag, key)
    digits = "".join("%02X" % (b ^ ord(mask[i % 32])) for i, b in enumerate(data))
    body = ALPHABET[len(digits) % 3]
    for i in range(0, len(digits), 3):
        v = int(digits[i:i + 3], 16)
        s1 = (s * p + prime) & MASK
        body += ALPHABET[(s1 + v // 64) & 63]
        s2 = ((s1 & 63) * p + prime) & MASK
        body += ALPHABET[(v + s2) & 63]
        s = s2 & 63
    return tag + body


def decipher(text: str, key: str, prime: int) -> bytes:
    """The plaintext bytes; ValueError when the text is malformed or its tag does not match."""
    if len(text) < 7 or any(ch not in ALPHABET for ch in text):
        raise ValueError("not a ciphertext")
    tag, rest = text[:6], text[6:]
    remainder, pairs = ALPHABET.index(rest[0]), rest[1:]
    if remainder > 2 or len(pairs) % 2:
        raise ValueError("bad length")
    mask, s, p = stream_start(tag, key)
    groups = len(pairs) // 2
    digits = ""
    for g in range(groups):
        s1 = (s * p + prime) & MASK
        high = (ALPHABET.index(pairs[2 * g]) - s1) & 63
        s2 = ((s1 & 63) * p + prime) & MASK
        low = (ALPHABET.index(pairs[2 * g + 1]) - s2) & 63
        s = s2 & 63
        v = high * 64 + low
        width = remainder if g == groups - 1 and remainder else 3
        if v >= 16 ** width:
            raise ValueError("bad group")
        digits += "%0*X" % (width, v)
    if len(digits) % 2:
        raise ValueError("odd digits")
    data = bytes(int(digits[i:i + 2], 16) ^ ord(mask[(i // 2) % 32]) for i in range(0, len(digits), 2))
    if hex_to_64(md5hex(key.encode() + data)[9:18]) != tag:
        raise ValueError("tag does not match")
    return data


def compact_id(app_id: str) -> str:
    if len(app_id) == 16:
        return app_id[0] + hex_to_64(app_id[1:])
    return app_id


def register_app(app_id: str, secret: str):
    """Both forms of the id (16 or 11 characters) name the app."""
    APPS[app_id] = secret
    APPS[compact_id(app_id)] = secret


# ---- decoding the plaintexts
def read_header(data: bytes, layout):
    fields, offset = {}, 0
    for name, size in layout:
        if offset + size > len(data):
            raise ValueError("short header")
        fields[name] = int.from_bytes(data[offset:offset + size], "big")
        offset += size
    return fields, data[offset:]


def decode_stat(data: bytes, flag_string: str):
    value = int(flag_string, 16) if flag_string else 0
    flags = [bool(value >> i & 1) for i in range(32)]
    layout = [(str(i), STAT_HEADER[i]) for i in range(9) if flags[i]]
    header, rest = read_header(data, layout)
    text = rest.decode("utf-8")
    wanted = [i for i in range(10, 32) if flags[i]]
    items = {}
    parts = text.split("&")
    if flags[9]:
        items["9"] = parts.pop(0)
    elif wanted:
        parts = parts  # the leading "&" was dropped, so the parts line up with the flags
    elif text:
        raise ValueError("text without items")
    else:
        parts = []
    if len(parts) != len(wanted):
        raise ValueError("item count")
    for flag, part in zip(wanted, parts):
        items[str(flag)] = part
    return {"flags": flag_string, "header": header, "items": items}


def decode_banner(path: str, data: bytes, extra):
    if path == "/br/v3/stat":
        return decode_stat(data, extra or "")
    layout = {"/br/v3/req": REQ_HEADER, "/br/v3/shw": SHW_HEADER, "/br/v3/clk": CLK_HEADER}[path]
    header, rest = read_header(data, layout)
    items = rest.decode("utf-8").split("&")
    if len(items) != (25 if path == "/br/v3/req" else 10):
        raise ValueError("item count")
    return {"header": header, "items": items}


def new_seed():
    seed = "".join(random.choice(string.ascii_letters + string.digits) for _ in range(4))
    SEEDS.add(seed)
    return seed


class Refused(Exception):
    def __init__(self, code, why):
        super().__init__(why)
        self.code = code


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        if self.server.logs:
            super().log_message(*args)

    def answer(self, status, body: bytes, content_type="application/json", slow=0.0, cut=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if cut:
            self.end_headers()
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_header("Connection", "close")
        self.end_headers()
        if slow > 0:
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            time.sleep(slow)
            body = body[len(body) // 2:]
        self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        with LOCK:
            HITS[url.path] = HITS.get(url.path, 0) + 1
        if url.path.startswith("/_"):
            with LOCK:
                body = self.control(url.path, query)
            return self.answer(200, json.dumps(body).encode())
        with LOCK:
            record = {"path": url.path, "query": url.query}
            try:
                reply = self.serve(url.path, url.query, query, record)
            except Refused as refused:
                record["error"] = str(refused)
                reply = {"c": refused.code}
            record["c"] = reply.get("c") if isinstance(reply, dict) else None
            REQUESTS.setdefault(url.path, []).append(record)
            scripted = SCRIPTS.get(url.path, [])
            step = scripted.pop(0) if scripted else None
            if step and "body" in step and url.path == "/br/v3/req":
                try:
                    register_ad(json.loads(step["body"]))
                except ValueError:
                    pass
        if step and step.get("drop"):
            self.close_connection = True
            return
        status = int(step.get("status", 200)) if step else 200
        slow = float(step.get("slow", 0)) if step else 0
        cut = bool(step.get("cut")) if step else False
        if step and "body" in step:
            return self.answer(status, step["body"].encode(), step.get("type", "application/json"), slow=slow, cut=cut)
        if isinstance(reply, Resource):
            return self.answer(status, reply.body, reply.content_type, slow=slow, cut=cut)
        return self.answer(status, json.dumps(reply, ensure_ascii=False).encode(), slow=slow, cut=cut)

    # ---- control
    def control(self, path, q):
        if path == "/_app":
            register_app(q["id"], q["secret"])
            return "ok"
        if path == "/_set":
            fields = STANDING.setdefault(q.pop("path"), {})
            for k, v in q.items():
                fields[k] = json.loads(v) if k in ("cfg", "c", "fb", "d") else v
            return "ok"
        if path == "/_script":
            step = {k: q[k] for k in ("body", "type", "status", "drop", "slow", "cut") if k in q}
            SCRIPTS.setdefault(q["path"], []).extend([step] * int(q.get("times", "1")))
            return "ok"
        if path == "/_award":
            record = {"oid": q["oid"], "uid": q["uid"], "wadid": q.get("wadid", "7"), "name": q.get("name", "App"),
                      "points": int(q.get("points", "0")), "chn": 0, "time": 1767225600}
            AWARDS.setdefault(q["uid"], []).append({"record": record, "carried": set()})
            return "ok"
        if path == "/_pending":
            return [a["record"] for a in AWARDS.get(q.get("uid", ""), [])]
        if path == "/_requests":
            return REQUESTS.get(q.get("path", ""), [])
        if path == "/_hits":
            return HITS.get(q.get("path", ""), 0)
        if path == "/_second":
            return SECOND_PORT[0]
        if path == "/_opendata":
            return set_opendata_count(q)
        if path == "/_banner_ad":
            return default_banner_ad("http://127.0.0.1:%d" % self.server.server_port)
        return "unknown"

    # ---- the servers
    def unpack(self, path, raw_query, record):
        query = urllib.parse.parse_qs(raw_query, keep_blank_values=True)
        s = query.get("s", [""])[-1]
        extra = None
        if "," in s:
            s, extra = s.split(",", 1)
        if len(s) < 21 or not s.startswith("000005"):
            raise Refused(3100, "no enciphered query")
        app_id, salt, ciphertext = s[6:17], s[17:21], s[21:]
        record.update({"appid": app_id, "salt": salt, "extra": extra, "debug": query.get("debug", [None])[-1]})
        secret = APPS.get(app_id)
        if secret is None:
            raise Refused(1000, "unknown app " + app_id)
        kit_key, prime = KEYS["banner" if path in BANNER_PATHS else "wall"]
        key = md5hex((kit_key + secret + salt).encode())
        try:
            return decipher(ciphertext, key, prime), extra
        except ValueError as error:
            raise Refused(3100, str(error))

    def serve(self, path, raw_query, q, record):
        if path in PAGES:
            return Resource(PAGES[path], "text/html; charset=utf-8")
        standing = dict(STANDING.get(path, {}))
        base = "http://127.0.0.1:%d" % self.server.server_port
        if path in WALL_FIELDS:
            data, extra = self.unpack(path, raw_query, record)
            fields = data.decode("utf-8").split("&")
            record["fields"] = fields
            if len(fields) != WALL_FIELDS[path] or fields[0] != str(len(fields)):
                raise Refused(3200, "field count")
            if path == "/v2/eff" and (record["salt"] not in SEEDS or extra not in ENCRYPTED):
                raise Refused(3300, "effect without an init reply")
            if path == "/v2/eff":
                decode_effect(record)
            reply = {"c": 0}
            if path == "/v3/init":
                reply["cfg"] = {"lm_spot": "1"}
            elif path == "/v2/init":
                e = "E%d" % (len(ENCRYPTED) + 1)
                ENCRYPTED.add(e)
                reply.update({"rsd": new_seed(), "e": e, "url": wall_reply_url(base, fields), "js": "",
                              "wat": int(fields[30]), "it": int(fields[13])})
            elif path == "/v2/get":
                reply.update(self.account(fields[6], fields[7]))
            reply.update(standing)
            return reply
        if path in BANNER_PATHS:
            data, extra = self.unpack(path, raw_query, record)
            if path in ("/br/v3/shw", "/br/v3/clk") and record["salt"] not in SEEDS:
                raise Refused(3300, "report without an ad reply")
            try:
                record.update(decode_banner(path, data, extra))
            except (ValueError, UnicodeDecodeError) as error:
                raise Refused(3100, str(error))
            if path in ("/br/v3/shw", "/br/v3/clk"):
                record["ad"] = ADS.get((record["salt"], extra))
            if path == "/br/v3/clk":
                h = record["header"]
                record["durations"] = {"load": h["loaded"], "click": h["clicked"], "dismiss": h["dismissed"]}
            reply = {"c": 0}
            if path == "/br/v3/req":
                reply.update({"rsd": new_seed(), "rt": 30, "cc": "1ff", "ping": base + "/ping", "d": default_banner_ad(base)})
            reply.update(standing)
            register_ad(reply)
            return reply
        if path == "/ios/v2/app":
            return self.installed(raw_query, record, standing)
        if path == "/opendata":
            page, size = int(q.get("p", "1")), int(q.get("c", "25"))
            apps = opendata_page(base, page, size)
            reply = {"c": 0, "vn": "coins", "d": apps}
            reply.update(standing)
            return reply
        if path == "/wall":
            return Resource(wall_page(base, q), "text/html; charset=utf-8")
        if path == "/wall-links":
            return Resource(wall_links_page(base, q), "text/html; charset=utf-8")
        if path == "/get":
            return Resource(b"<!DOCTYPE html><title>get</title>", "text/html; charset=utf-8")
        if path == "/ad.js":
            return {"c": 0}
        if path.startswith("/img/") and path.endswith(".png"):
            size = lambda key, default: max(1, min(int(q.get(key, default)), 2000))
            return Resource(png(size("w", "36"), size("h", "36"), q.get("rgb", "3366cc")), "image/png")
        if path == DEFAULT_MARK:
            return Resource(png(48, 48, "888888"), "image/png")
        if path.startswith("/landing"):
            if q.get("mode") == "download":
                return Resource(b"not a page", "application/octet-stream")
            return Resource(landing_page(base, q), "text/html; charset=utf-8")
        if path == "/click.js":
            return Resource(click_script(base, q.get("req", ""), "ok", "js").encode(), "text/javascript")
        if path == "/clickinit":
            record["args"] = [q.get(k, "") for k in ("seed", "n", "appid", "e")]
            record["src"] = q.get("src", "")
            return Resource(png(1, 1, "ffffff"), "image/png")
        return {"c": 0}

    def installed(self, raw_query, record, standing):
        items = raw_query.split("&")
        names = [item.split("=", 1)[0] for item in items]
        if names != ["ad", "appid", "cid", "pd", "rsd", "sign"]:
            raise Refused(3000, "items")
        values = [item.split("=", 1)[1] for item in items]
        record["fields"] = values
        secret = APPS.get(values[1])
        if secret is None:
            raise Refused(1000, "unknown app")
        if md5hex(("".join(items[:5]) + secret).encode()) != values[5]:
            raise Refused(3300, "bad signature")
        reply = {"c": 0}
        reply.update(standing)
        return reply

    def account(self, uid, access_key):
        awards = AWARDS.get(uid, [])
        awards[:] = [a for a in awards if access_key == "" or access_key not in a["carried"]]
        key = "K%06d" % random.randrange(1000000)
        for a in awards:
            a["carried"].add(key)
        return {"acck": key, "fb": 0, "d": [a["record"] for a in awards]}


# ---- the offer wall: pages, open data and the effect reports
SECOND_PORT = [0]   # the second origin: the same server on another port
WALL_ACTIONS = [
    ("安装 App 1 (商店)", "install", {"url": "{base}/get?app=1", "wadid": "1", "appid": "org.example.app1",
                                       "callback_js": "installed(1)", "asid": "123", "adk": "K1", "uri": "app1://"}),
    ("安装 App 2 (链接)", "install", {"url": "{base}/get?app=2", "wadid": "2", "appid": "org.example.app2",
                                       "callback_js": "installed(2)"}),
    ("关闭", "close", {}),
    ("横竖屏脚本", "orientation", {"portrait_js": "portrait()", "landscape_js": "landscape()"}),
    ("统计", "ping", {"url": "{base}/ping?from=wall"}),
    ("能否打开", "canopenurl", {"url": "app1://", "true_js": "canOpen(1)", "false_js": "canOpen(0)"}),
    ("打开网页", "openurl", {"url": "{base}/landing.html?title=wall"}),
    ("打开商店", "openurl", {"url": "itms-apps://itunes.apple.com/app/id123"}),
    ("显示工具栏", "settoolbar", {"hidden": "0"}),
    ("提示", "showprompt", {"content": "已领取积分", "duration": "2"}),
    ("新窗口", "freshopen", {"url": "{base}/wall-links?title=fresh"}),
]


def wall_call(action, args, base):
    query = "&".join("%s=%s" % (k, urllib.parse.quote(v.replace("{base}", base), safe=""))
                     for k, v in args.items())
    return "lumo://wall/%s%s" % (action, "?" + query if query else "")


def wall_links(base):
    return "".join('<p><a class="wall" id="%s-%d" href="%s">%s</a></p>' % (action, i, wall_call(action, args, base), title)
                   for i, (title, action, args) in enumerate(WALL_ACTIONS))


# The page's callbacks note what they were called with in wallLog; with "click=ID" a page follows
# its link ID half a second after it loaded (the frame of "/wall?frameclick=ID" does so).
WALL_SCRIPT = ("<script>var wallLog = [];"
               "function installed(n) { wallLog.push('installed ' + n); } function canOpen(n) { wallLog.push('canOpen ' + n); }"
               "function portrait() { wallLog.push('portrait'); } function landscape() { wallLog.push('landscape'); }"
               "function follow(id) { setTimeout(function() { location.href = document.getElementById(id).href; }, 500); }"
               "</script>")


def wall_page(base, q):
    second = "http://127.0.0.1:%d" % SECOND_PORT[0]
    frame = "/wall-links?title=frame" + ("&click=" + urllib.parse.quote(q["frameclick"]) if "frameclick" in q else "")
    html = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>积分墙</title>"
            "<meta name=\"referrer\" content=\"origin\">%s</head><body><h1>安装应用，赚取积分</h1>"
            "<p>类型 %s，%s</p>%s<iframe id=\"second\" src=\"%s%s\" width=\"300\" height=\"400\"></iframe>"
            "</body></html>" % (WALL_SCRIPT, q.get("type", "0"), "有奖励" if q.get("rewarded", "1") == "1" else "无奖励",
                                wall_links(base), second, frame))
    return html.encode()


def wall_links_page(base, q):
    click = "<script>follow(%s);</script>" % json.dumps(q["click"]) if "click" in q else ""
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title>%s</head><body>%s%s</body></html>"
            % (q.get("title", "links"), WALL_SCRIPT, wall_links(base), click)).encode()


def wall_reply_url(base, fields):
    """The init reply's URL: the open data of a record kind, else the wall page."""
    if fields[14] == "1":
        return base + "/opendata?wall=" + fields[30]
    return base + "/wall?type=%s&rewarded=%s" % (fields[30], fields[13])


def opendata_app(base, n):
    return {"wadid": n, "appid": "org.example.app%d" % n, "name": "应用 %d" % n, "points": n, "uri": "app%d://" % n,
            "desc": "第 %d 个应用" % n, "price": "免费", "size": "12 MB", "cat": "游戏", "author": "示例",
            "siu": base + "/img/icon%d.png?w=57&h=57&rgb=3366cc" % n,
            "liu": base + "/img/icon%d.png?w=114&h=114&rgb=3366cc" % n,
            "spot": base + "/img/spot%d.png?w=280&h=200&rgb=cc6633" % n,
            "url": base + "/get?app=%d" % n, "asid": 100 + n, "k": "K%d" % n, "exp": 86400,
            "gpm": "安装并打开", "unit": "金币", "adtext": "好玩的应用 %d" % n}


OPENDATA_DEFAULT_COUNT = 23
OPENDATA_COUNT = [OPENDATA_DEFAULT_COUNT]   # apps the open data holds


def set_opendata_count(q):
    OPENDATA_COUNT[0] = max(0, int(q.get("count", str(OPENDATA_DEFAULT_COUNT))))
    return "ok"


def store_apps():
    """Every app that this fake's ads and pages name by store number, with the title and
    description its product sheet shows, in number order: the unscripted banner ad's app under the
    ad's own texts, the apps of the open data (the wall's records, the featured apps and their spot
    ads), and the store numbers of the wall page's links. tools/play-with-fakes.sh has its store
    sell them all. Ads that tests script, and open data they make larger, are the tests' own."""
    base = "http://127.0.0.1"
    apps = {}
    ad = default_banner_ad(base)
    apps[int(ad["dest"]["asid"])] = (ad["src"]["text"]["tt"], ad["src"]["text"]["st"])
    for n in range(1, OPENDATA_DEFAULT_COUNT + 1):
        app = opendata_app(base, n)
        apps.setdefault(int(app["asid"]), (app["name"], app["desc"]))
    for title, _, args in WALL_ACTIONS:
        numbers = [args["asid"]] if "asid" in args else []
        numbers += re.findall(r"/id([0-9]+)", args.get("url", ""))
        for number in numbers:
            apps.setdefault(int(number), (title, title))
    return sorted((number, title, description) for number, (title, description) in apps.items())


def print_store_apps():
    """The store_apps() list as lines of "NUMBER<tab>TITLE<tab>DESCRIPTION" in UTF-8, whatever the
    locale (tk_store_server --apps reads them)."""
    lines = "".join("%d\t%s\t%s\n" % app for app in store_apps())
    sys.stdout.buffer.write(lines.encode("utf-8"))
    sys.stdout.flush()


def opendata_page(base, page, size):
    return [opendata_app(base, n) for n in range((page - 1) * size + 1, min(page * size, OPENDATA_COUNT[0]) + 1)]


def decode_effect(record):
    fields = record.get("fields", [])
    if len(fields) == 8:
        record["effect"] = {"kind": {"1": "install", "0": "show"}.get(fields[5], fields[5]), "wadid": fields[4],
                            "appid": fields[6], "adk": fields[7], "seed": record.get("salt"), "e": record.get("extra")}


def self_check(tools_script):
    # Only the tools script's imports, constants and functions: run whole, it writes its files.
    import ast
    import types
    with open(tools_script) as f:
        tree = ast.parse(f.read())
    tree.body = [node for node in tree.body if isinstance(node, (ast.Import, ast.ImportFrom, ast.FunctionDef, ast.Assign))]
    vectors = types.SimpleNamespace()
    scope = {}
    exec(compile(tree, tools_script, "exec"), scope)
    vectors.request_cipher = scope["request_cipher"]
    rng = random.Random(7)
    for n in list(range(0, 40)) + [100, 257]:
        data = bytes(rng.randrange(256) for _ in range(n))
        key = "".join(rng.choice("0123456789abcdef") for _ in range(32))
        prime = rng.choice([104729, 100019, -7, 2147483647])
        ours = encipher(data, key, prime)
        if ours != vectors.request_cipher(data, key, prime):
            print("encipher differs for", n, "bytes")
            return 1
        if decipher(ours, key, prime) != data:
            print("decipher does not invert for", n, "bytes")
            return 1
        if n:
            broken = ours[:-1] + ALPHABET[(ALPHABET.index(ours[-1]) + 1) % 64]
            try:
                decipher(broken, key, prime)
                print("a changed ciphertext passed for", n, "bytes")
                return 1
            except ValueError:
                pass
    print("ok")
    return 0


def main():
    if sys.argv[1] == "--self-check":
        sys.exit(self_check(sys.argv[2]))
    if sys.argv[1] == "--store-apps":
        print_store_apps()
        return
    ports_file, arguments = take_ports_file(sys.argv[1:])
    arguments = [a for a in arguments if a != "--log"]
    if "--app" in arguments:
        at = arguments.index("--app")
        register_app(*arguments[at + 1:at + 3])
        del arguments[at:at + 3]
    while "--page" in arguments:
        at = arguments.index("--page")
        with open(arguments[at + 2], "rb") as page:
            PAGES[arguments[at + 1]] = page.read()
        del arguments[at:at + 3]
    server = ThreadingHTTPServer(("127.0.0.1", int(arguments[0])), Handler)
    server.daemon_threads = True
    second = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    second.daemon_threads = True
    server.logs = second.logs = "--log" in sys.argv[1:]
    SECOND_PORT[0] = second.server_port
    threading.Thread(target=second.serve_forever, daemon=True).start()
    report_ports(ports_file, [server, second])
    server.serve_forever()


if __name__ == "__main__":
    main()
