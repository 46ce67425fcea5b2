#!/usr/bin/python3
"""The analytics kit's servers for tests, on 127.0.0.1: a primary and a backup port.

Usage: fake_analytics_server.py [--ports-file=PATH] <primary port> <backup port> <folder>

A port 0 is one the kernel chooses; --ports-file=PATH writes the two ports listened on to PATH (see
fake_ports.py).

Every request is checked as the kit must send it and written, decoded or with the reason it was
rejected, as one JSON line to <folder>/records.jsonl. What each port answers per path is read from
<folder>/script.json before every request: {"primary /app_logs": "ok", ...}, where the answer is
"ok" (the success text), "fail" (a 500 error page), "near" (the success text without its space),
"garbage" (bytes that are no JSON), "hang" (no answer until <folder>/release exists, then the
connection is closed), "hold" (the success text once <folder>/release exists), or "reply:<text>"
(that text). Without a script entry: "ok" for uploads, "{}" for the others. Each record carries the
answer given ("answer"), so a test can count what the server took.
"""
import json
import os
import re
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from fake_ports import report_ports, take_ports_file

PORTS_FILE, ARGUMENTS = take_ports_file(sys.argv[1:])
FOLDER = ARGUMENTS[2]
RECORDS = os.path.join(FOLDER, "records.jsonl")
ACCEPTED = os.path.join(FOLDER, "accepted.txt")
LOCK = threading.Lock()
SUCCESS = b'{"success": "ok"}'
HEADER_KEYS = ["appkey", "channel", "sdk_type", "os", "os_version", "sdk_version", "app_version", "sv",
               "device_model", "mc", "device_id", "resolution", "access", "carrier", "country", "timezone",
               "language", "package_name", "display_name"]
BODY_KEYS = {"launch", "terminate", "event", "ekv", "error"}
RECORD_KEYS = {"launch": ["date", "time", "session_id"], "terminate": ["date", "time", "session_id", "duration"],
               "event": ["date", "time", "tag", "session_id"], "error": ["date", "time", "message_type", "context"]}
UNRESERVED = re.compile(r"^(?:[A-Za-z0-9\-_.~]|%[0-9A-F]{2})*$")


class Rejected(Exception):
    pass


def script_for(role, path):
    try:
        with open(os.path.join(FOLDER, "script.json"), encoding="utf-8") as f:
            return json.load(f).get(role + " " + path)
    except (OSError, ValueError):
        return None


def form_content(body):
    text = body.decode("ascii")
    if not text.startswith("content="):
        raise Rejected("the body does not start with content=")
    encoded = text[len("content="):]
    if not UNRESERVED.match(encoded):
        raise Rejected("the content is not percent-encoded as expected")
    return json.loads(urllib.parse.unquote(encoded, errors="strict"))


def check_upload(headers, body):
    if headers.get("Content-Type") != "application/x-www-form-urlencoded":
        raise Rejected("Content-Type is " + str(headers.get("Content-Type")))
    if (headers.get("Content-encoding") or "").lower() != "deflate":
        raise Rejected("the body is not marked deflate")
    sdk = headers.get("X-Tally-Sdk") or ""
    if not re.match(r"^iOS/2\.2\.0\.SharedUDID \S+/\S+ \S+/\S+ [0-9A-F]{32}$", sdk):
        raise Rejected("X-Tally-Sdk is " + repr(sdk))
    document = form_content(zlib.decompress(body))
    if not isinstance(document, dict) or set(document) != {"header", "body"}:
        raise Rejected("the document is not {header, body}")
    header, content = document["header"], document["body"]
    for key in HEADER_KEYS:
        if not isinstance(header.get(key), str):
            raise Rejected("header " + key + " is missing or not a string")
    for key in ("aid", "pd"):
        if key in header:
            raise Rejected("header carries " + key)
    if not isinstance(content, dict) or not set(content) <= BODY_KEYS:
        raise Rejected("the body has unknown keys")
    for key, items in content.items():
        if not isinstance(items, list) or not items:
            raise Rejected(key + " is not a non-empty array")
        for item in items:
            if not isinstance(item, dict):
                raise Rejected(key + " holds a non-object")
            for field in RECORD_KEYS.get(key, []):
                if field not in item:
                    raise Rejected(key + " record without " + field)
    return document


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # A reply's head and body go out in two writes: with Nagle's algorithm the body would wait for
    # the client's delayed acknowledgement of the head (40 ms) on a reused connection.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_POST(self):
        role = self.server.role
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        record = {"role": role, "path": self.path}
        try:
            if self.path == "/app_logs":
                record["document"] = check_upload(self.headers, body)
            elif self.path in ("/check_config_update", "/api/check_app_update"):
                if self.headers.get("Content-Type") != "application/x-www-form-urlencoded":
                    raise Rejected("Content-Type is " + str(self.headers.get("Content-Type")))
                record["document"] = form_content(body)
            else:
                raise Rejected("unknown path")
        except (Rejected, ValueError, zlib.error, UnicodeDecodeError) as error:
            record["rejected"] = str(error) or type(error).__name__
        action = script_for(role, self.path) or ("ok" if self.path == "/app_logs" else "reply:{}")
        record["answer"] = "rejected" if "rejected" in record else action
        with LOCK:
            with open(RECORDS, "a", encoding="utf-8") as f:
                f.write(json.dumps(record) + "\n")
        if "rejected" in record:
            return self.answer(400, b"rejected: " + record["rejected"].encode())
        if action == "ok":
            self.answer(200, SUCCESS)
            self.accepted(record)
        elif action == "fail":
            self.answer(500, b"<html><body>Internal Server Error</body></html>")
        elif action == "near":
            self.answer(200, b'{"success":"ok"}')
        elif action == "garbage":
            self.answer(200, b"\xff\xfe<<not json>>")
        elif action in ("hang", "hold"):
            release = os.path.join(FOLDER, "release")
            while not os.path.exists(release):
                time.sleep(0.02)
            if action == "hold":
                self.answer(200, SUCCESS)
                self.accepted(record)
            else:
                self.close_connection = True
        elif action.startswith("reply:"):
            self.answer(200, action[len("reply:"):].encode("utf-8"))
        else:
            self.answer(500, b"bad script")

    def accepted(self, record):
        """One line per record of an upload answered with success: kind, session id, tag or the
        context's first line."""
        if self.path != "/app_logs":
            return
        lines = []
        for kind, items in record["document"]["body"].items():
            for item in items:
                if kind == "ekv":
                    for session, group in item.items():
                        lines += ["ekv %s %s" % (session, entry.get("id")) for entry in group]
                    continue
                what = item.get("tag") or (item.get("context") or "").split("\n")[0]
                lines.append("%s %s %s" % (kind, item.get("session_id", ""), what))
        with LOCK:
            with open(ACCEPTED, "a", encoding="utf-8") as f:
                f.write("".join(line + "\n" for line in lines))

    def answer(self, status, data):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def listener(port, role):
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.role = role
    return server


if __name__ == "__main__":
    primary, backup = listener(int(ARGUMENTS[0]), "primary"), listener(int(ARGUMENTS[1]), "backup")
    threading.Thread(target=backup.serve_forever, daemon=True).start()
    report_ports(PORTS_FILE, [primary, backup])
    primary.serve_forever()
