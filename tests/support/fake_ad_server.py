#!/usr/bin/env python3
"""A fake banner-ad server for the banner-ad kit's tests, on 127.0.0.1 only.

  /ad-script-v40.js   (and /search/ad-script-v40.js, the search banners' script) the ad script (tests/support/ad-script-v40.js) with Last-Modified; answers
                      304 to an If-Modified-Since not older than it; counts downloads; fails with
                      500 while /_set?script_fail=1 is in force, redirects to "script_redirect"
                      while that is set; sends a damaged script whole while "script_body" is
                      "empty" (no bytes) or "binary" (bytes that are not UTF-8)
  /page               an ad page: "status", "body", "h_<Header>" (each a response header),
                      "delay=hang" (never answers) or "delay=S" (answers after S seconds, at
                      most 10), "fill=N" (N more bytes "a" after the body),
                      "unsized=1" (no Content-Length: the body ends with the connection)
  /redirect           302 to "to"
  /mediation          a mediation reply (X-Brxs-Mediation: true, application/json) of "count"
                      network entries (ids 0, 1, ...), each naming the adapter "adapter" with the
                      JSON object "data" (default {}) as its credentials
  /imp /clk /nofill   trackers; any other path also records its hit and answers 200 "ok"
  /_hits?path=P       the number of requests to path P
  /_last?path=P       the last query and headers seen at P, as JSON
  /_ms?path=P         the signal record ("ms") of the last request to P, decoded: {field: value},
                      {} without one, {"error": reason} for one that does not decode
  /_downloads         the number of times the script was sent whole (200)
  /_set?k=v           server switches (script_fail, script_redirect, script_body, mraid_fail,
                      mraid_cache, landing_delay, play_refresh)
  /mraid/v1/mraid_app_banner.js, mraid_app_interstitial.js, mraid_app_expanded_banner.js
                      the kit's MRAID scripts: a small test MRAID object ("mraid", its "kind" the
                      script's) whose expand() navigates to the kit's "open" action with a=expand
                      (and u=<url> when given) and close() to its "close" action; sent with
                      Cache-Control "mraid_cache" (default max-age=300) and no Date, so the
                      client's clock alone decides; 500 while "mraid_fail" is 1
  /creative/mraid.html  an MRAID banner creative: loads "mraid.js" (relative), a link to
                      /landing/1.html, a tap calls mraid.expand(), a button mraid.close()
  /creative/interstitial.html  an MRAID interstitial creative with a close button
  /landing/1.html, /landing/2.html  two landing pages linked to each other, answered after
                      "landing_delay" seconds (default 0, at most 10); the second has a search
                      field (id "search") below its link
  /s/reportAd         the bad-ad report (POST): its JSON body is kept
  /_report            the last bad-ad report's body, decoded ({} before any)

With --landing=FILE the file is served as /landing/1.html (text/html) in place of the first landing
page. With TLS_PORT, CERT and KEY the same paths are also served over TLS on TLS_PORT. A port 0 is one
the kernel chooses; --ports-file=PATH writes the ports listened on to PATH (see fake_ports.py).
With --log each request is logged on standard error. With --play an ad page asked for without
"body" (the game's own ad requests, built by the ad script) is a banner to play with: its left part
links to /landing/1.html (the kit's in-app browser), its right part opens
/creative/interstitial.html full screen (the kit's "open" action, a=webapp); while "play_refresh"
is set (seconds), it carries that refresh rate (X-Brxs-Refresh-Rate).

Usage: fake_ad_server.py [--log] [--play] [--landing=FILE] [--ports-file=PATH] PORT SCRIPT_FILE [TLS_PORT CERT_FILE KEY_FILE]
"""
import base64
import binascii
import email.utils
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from fake_ports import report_ports, take_ports_file

HITS = {}
LAST = {}
SWITCHES = {"script_fail": "0", "script_redirect": "", "script_body": "", "mraid_fail": "0", "mraid_cache": "max-age=300", "landing_delay": "0", "play_refresh": ""}
REPORTS = [{}]
MRAID_SCRIPTS = ("banner", "interstitial", "expanded_banner")
MRAID_SCRIPT = """(function () {
  var listeners = {};
  window.mraid = {
    kind: "%s",
    getVersion: function () { return "2.0"; },
    getState: function () { return "default"; },
    isViewable: function () { return true; },
    addEventListener: function (name, f) { (listeners[name] = listeners[name] || []).push(f); },
    removeEventListener: function (name, f) {
      listeners[name] = (listeners[name] || []).filter(function (g) { return g !== f; });
    },
    expand: function (url) {
      window.location.href = "bxmsg://mraid/open?a=expand" + (url ? "&u=" + encodeURIComponent(url) : "");
    },
    close: function () { window.location.href = "bxmsg://mraid/close"; },
    open: function (url) { window.location.href = url; }
  };
  (listeners.ready || []).forEach(function (f) { f(); });
})();
"""
CREATIVE = """<!DOCTYPE html>
<html><head><meta name="viewport" content="width=device-width">
<script src="mraid.js"></script></head>
<body style="margin:0;background:#2a6">
<div id="ad" style="width:320px;height:50px" onclick="mraid.expand()">MRAID ad</div>
<a id="land" href="/landing/1.html">landing</a>
<button id="close" onclick="mraid.close()">close</button>
<script>document.title = window.mraid ? "mraid " + mraid.kind : "no mraid";</script>
</body></html>
"""
INTERSTITIAL = """<!DOCTYPE html>
<html><head><meta name="viewport" content="width=device-width">
<script src="mraid.js"></script></head>
<body style="margin:0;background:#36a;color:#fff">
<h1>Interstitial</h1>
<button id="close" onclick="window.location.href = 'bxmsg://x/close'">close</button>
<script>document.title = window.mraid ? "mraid " + mraid.kind : "no mraid";</script>
</body></html>
"""
LANDING = """<!DOCTYPE html>
<html><head><title>Landing %d</title></head>
<body><h1>Landing %d</h1><a id="next" href="/landing/%d.html">landing %d</a>%s</body></html>
"""
SEARCH_FIELD = '<p><input id="search" placeholder="search" style="width:200px;height:30px"></p>'
PLAY_AD = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width"><title>play ad</title></head>
<body style="margin:0;font:bold 17px sans-serif;color:#fff">
<a id="landing" href="/landing/1.html" style="position:absolute;left:0;top:0;width:210px;height:50px;line-height:50px;
text-align:center;text-decoration:none;color:#fff;background:linear-gradient(#f7b733,#fc4a1a)">墨韵乐园 Pro &rsaquo; 网页</a>
<a id="full" href="bxmsg://x/open?a=webapp&amp;u=%s" style="position:absolute;left:210px;top:0;width:110px;height:50px;
line-height:50px;text-align:center;text-decoration:none;color:#fff;background:#36a">全屏广告</a>
</body></html>
"""
DAMAGED_SCRIPTS = {"empty": b"", "binary": b"\xff\xfe\x00function BRXS_buildAdURL(\xc3("}
DOWNLOADS = [0]
LOCK = threading.Lock()
SCRIPT_MODIFIED = 1700000000  # the script's fixed Last-Modified moment


def parse_if_modified_since(text):
    # The kit sends the moment without a zone name; read it as GMT.
    text = text.strip()
    if not text.endswith("GMT"):
        text += " GMT"
    parsed = email.utils.parsedate_tz(text)
    if parsed is None:
        return None
    return email.utils.mktime_tz(parsed)


def pause(seconds):
    """Sleeps the given seconds (text), at most 10; text that is no number is no pause."""
    try:
        time.sleep(min(max(float(seconds), 0.0), 10.0))
    except ValueError:
        pass


def read_varint(data, at):
    value, shift = 0, 0
    while True:
        if at >= len(data) or shift > 63:
            raise ValueError("truncated varint")
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def decode_signal(sealed):
    """The kit's record: fields (key = number * 8 + wire type) in unpadded URL-safe Base64."""
    data = base64.urlsafe_b64decode(sealed + "=" * (-len(sealed) % 4))
    fields, at = {}, 0
    while at < len(data):
        key, at = read_varint(data, at)
        number, wire = key >> 3, key & 7
        if wire == 0:
            value, at = read_varint(data, at)
            if value >= 1 << 63:
                value -= 1 << 64
        elif wire == 2:
            length, at = read_varint(data, at)
            if at + length > len(data):
                raise ValueError("truncated string")
            value = data[at:at + length].decode("utf-8")
            at += length
        else:
            raise ValueError("wire type %d" % wire)
        fields[str(number)] = value
    return fields


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # A reply's head and body go out in two writes: with Nagle's algorithm the body would wait for
    # the client's delayed acknowledgement of the head (40 ms) on a reused connection.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        if self.server.logs:
            super().log_message(*args)

    def answer(self, status, body=b"", headers=(), date=True):
        if date:
            self.send_response(status)
        else:
            self.log_request(status)
            self.send_response_only(status)
            self.send_header("Server", self.version_string())
        sent = set()
        for name, value in headers:
            self.send_header(name, value)
            sent.add(name.lower())
        if "content-type" not in sent:
            self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.posted = self.rfile.read(length) if length > 0 else b""
        self.do_GET()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        one = {k: v[-1] for k, v in query.items()}
        with LOCK:
            HITS[url.path] = HITS.get(url.path, 0) + 1
            LAST[url.path] = {"query": url.query, "headers": dict(self.headers.items())}
        if url.path == "/_hits":
            with LOCK:
                return self.answer(200, str(HITS.get(one.get("path", ""), 0)).encode())
        if url.path == "/_last":
            with LOCK:
                return self.answer(200, json.dumps(LAST.get(one.get("path", ""), {})).encode())
        if url.path == "/_ms":
            with LOCK:
                seen = LAST.get(one.get("path", ""), {}).get("query", "")
            sealed = urllib.parse.parse_qs(seen, keep_blank_values=True).get("ms", [None])[-1]
            try:
                decoded = decode_signal(sealed) if sealed else {}
            except (ValueError, UnicodeDecodeError, binascii.Error) as e:
                decoded = {"error": str(e)}
            return self.answer(200, json.dumps(decoded).encode(), [("Content-Type", "application/json")])
        if url.path == "/_report":
            with LOCK:
                return self.answer(200, json.dumps(REPORTS[0]).encode(), [("Content-Type", "application/json")])
        if url.path == "/s/reportAd":
            try:
                report = json.loads(getattr(self, "posted", b"").decode("utf-8"))
            except (ValueError, UnicodeDecodeError) as e:
                report = {"error": str(e)}
            with LOCK:
                REPORTS[0] = {"method": self.command, "content_type": self.headers.get("Content-Type", ""), "body": report}
            return self.answer(200, b"ok")
        if url.path.startswith("/mraid/v1/mraid_app_") and url.path.endswith(".js"):
            kind = url.path[len("/mraid/v1/mraid_app_"):-len(".js")]
            if kind not in MRAID_SCRIPTS:
                return self.answer(404, b"no such script")
            if SWITCHES.get("mraid_fail") == "1":
                return self.answer(500, b"failed")
            return self.answer(200, (MRAID_SCRIPT % kind).encode(),
                               [("Content-Type", "application/javascript")]
                               + ([("Cache-Control", SWITCHES["mraid_cache"])] if SWITCHES.get("mraid_cache") else []),
                               date=False)
        if url.path == "/creative/mraid.html":
            return self.answer(200, CREATIVE.encode())
        if url.path == "/creative/interstitial.html":
            return self.answer(200, INTERSTITIAL.encode())
        if url.path in ("/landing/1.html", "/landing/2.html"):
            n = int(url.path[len("/landing/")])
            with LOCK:
                delay = SWITCHES.get("landing_delay", "0")
            pause(delay)
            if n == 1 and self.server.landing:
                with open(self.server.landing, "rb") as f:
                    return self.answer(200, f.read())
            other = 3 - n
            field = SEARCH_FIELD if n == 2 else ""
            return self.answer(200, (LANDING % (n, n, other, other, field)).encode())
        if url.path == "/_downloads":
            with LOCK:
                return self.answer(200, str(DOWNLOADS[0]).encode())
        if url.path == "/_set":
            with LOCK:
                SWITCHES.update(one)
            return self.answer(200, b"ok")
        if url.path in ("/ad-script-v40.js", "/search/ad-script-v40.js"):
            if SWITCHES.get("script_fail") == "1":
                return self.answer(500, b"failed")
            if SWITCHES.get("script_redirect"):
                return self.answer(302, b"", [("Location", SWITCHES["script_redirect"])])
            since = self.headers.get("If-Modified-Since")
            if since is not None:
                moment = parse_if_modified_since(since)
                if moment is not None and moment >= SCRIPT_MODIFIED:
                    return self.answer(304)
            with open(self.server.script_file, "rb") as f:
                body = DAMAGED_SCRIPTS.get(SWITCHES.get("script_body", ""), f.read())
            with LOCK:
                DOWNLOADS[0] += 1
            return self.answer(200, body, [("Content-Type", "application/javascript"),
                                           ("Last-Modified", email.utils.formatdate(SCRIPT_MODIFIED, usegmt=True))])
        if url.path == "/redirect":
            return self.answer(302, b"", [("Location", one.get("to", "/"))])
        if url.path == "/mediation":
            entry_data = json.loads(one.get("data", "{}"))
            networks = [{"id": str(i), "adapters": [one.get("adapter", "BRXMAdapterCustomEvents")], "data": entry_data}
                        for i in range(int(one.get("count", "1")))]
            body = json.dumps({"qdata": "q", "settings": {"ad_network_timeout_millis": 2500}, "ad_networks": networks})
            return self.answer(200, body.encode(), [("X-Brxs-Mediation", "true"), ("Content-Type", "application/json")])
        if url.path == "/page":
            if one.get("delay") == "hang":
                time.sleep(3600)
                return
            pause(one.get("delay", "0"))
            if self.server.play and "body" not in one:
                full = "http://127.0.0.1:%d/creative/interstitial.html" % self.server.plain_port
                refresh = SWITCHES["play_refresh"]
                return self.answer(200, (PLAY_AD % urllib.parse.quote(full, safe="")).encode(),
                                   [("X-Brxs-Refresh-Rate", refresh)] if refresh else [])
            headers = [(k[2:], v) for k, v in one.items() if k.startswith("h_")]
            body = one.get("body", "").encode() + b"a" * int(one.get("fill", "0"))
            if one.get("unsized") == "1":
                self.send_response(int(one.get("status", "200")))
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                for at in range(0, len(body), 65536):
                    self.wfile.write(body[at:at + 65536])
                return
            return self.answer(int(one.get("status", "200")), body, headers)
        return self.answer(200, b"ok")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that refuses the certificate is what some tests want, and a tracker that hangs
        # up once it has its answer's head is done: no trace for either.
        if not isinstance(sys.exc_info()[1], (ssl.SSLError, BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


def serve(port, script_file, options, context=None):
    server = Server(("127.0.0.1", port), Handler)
    server.script_file = script_file
    server.logs = "--log" in options
    server.play = "--play" in options
    server.landing = next((o[len("--landing="):] for o in options if o.startswith("--landing=")), None)
    if context is not None:
        # The handshake runs in the connection's own thread, so a slow client holds up nobody.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    return server


def main():
    ports_file, given = take_ports_file(sys.argv[1:])
    options = [a for a in given if a.startswith("--")]
    arguments = [a for a in given if not a.startswith("--")]
    servers = [serve(int(arguments[0]), arguments[1], options)]
    if len(arguments) >= 5:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(arguments[3], arguments[4])
        servers.append(serve(int(arguments[2]), arguments[1], options, context))
    for server in servers:
        server.plain_port = servers[0].server_port
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    report_ports(ports_file, servers)
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
