#!/usr/bin/python3
"""A stand-in for the Parlo messaging app, for tests and for playing beside the game.

It registers the scheme "parlo" in a device folder, serves its URL inbox, and takes and answers
the share kit's messages on the device's named pasteboards, holding the device lock "parlo" from
its first read to its last write as every side does. Driven over stdin, one command a line:

  answer MODE         how to answer the next messages: accept, cancel, refuse (no answer),
                      garbage, wrongtypes, oversize, deep, hugefile
  hold                take messages but keep the answers back (so a test sees the state before
                      the answer comes)
  release             send the answers kept back, and answer at once again
  send 1010|2000 ID   leave a request for app ID and open it
  store N PREFIX      store N entries (apps PREFIX0 .. PREFIX<N-1>) one at a time, each under the
                      lock as a send does, opening nothing
  auth allow|deny ID  open ID's authorization answer URL
  info VERSION        write "parlo_sdk_infomation"
  quit

It prints one JSON line per event: {"ready": ...}, {"message": ...} for each message taken
(its fields, data as base64), {"done": COMMAND} after each command. Everything it reads and writes,
files and its output, is UTF-8 whatever the process locale names.

usage: parlo_peer.py DEVICE_FOLDER
"""

import base64
import ctypes
import ctypes.util
import fcntl
import hashlib
import json
import os
import plistlib
import select
import sys

PEER_ID = "com.example.parlo"


def device_file_name(name):
    out = []
    for i, byte in enumerate(name.encode("utf-8")):
        c = chr(byte)
        if (c.isascii() and (c.isalnum() or c in "._-")) and not (i == 0 and c == "."):
            out.append(c)
        else:
            out.append("%%%02X" % byte)
    text = "".join(out)
    if len(text) > 200:
        return "%%" + hashlib.sha256(name.encode("utf-8")).hexdigest()
    return text


class Lock:
    def __init__(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)

    def __enter__(self):
        fcntl.flock(self.fd, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exc):
        fcntl.flock(self.fd, fcntl.LOCK_UN)
        os.close(self.fd)


class Device:
    def __init__(self, folder):
        self.folder = folder

    def lock(self, name):
        return Lock(os.path.join(self.folder, "Locks", device_file_name(name) + ".lock"))

    def _board_path(self, name):
        folder = os.path.join(self.folder, "Pasteboards")
        os.makedirs(folder, exist_ok=True)
        return os.path.join(folder, device_file_name(name))

    def read_board(self, name):
        """The bytes under "content" of the pasteboard's first item, or None."""
        try:
            with open(self._board_path(name) + ".pasteboard", "rb") as f:
                board = plistlib.loads(f.read())
            items = board.get("items", [])
            return items[0].get("content") if items else None
        except (OSError, plistlib.InvalidFileException, ValueError, AttributeError):
            return None

    def write_board(self, name, content):
        path = self._board_path(name)
        with Lock(path + ".lock"):
            count = 0
            try:
                with open(path + ".pasteboard", "rb") as f:
                    count = int(plistlib.loads(f.read()).get("changeCount", 0))
            except (OSError, plistlib.InvalidFileException, ValueError, AttributeError):
                pass
            data = plistlib.dumps({"items": [{"content": content}], "changeCount": count + 1, "persistent": True},
                                  fmt=plistlib.FMT_BINARY)
            temp = path + ".peer-tmp"
            with open(temp, "wb") as f:
                f.write(data)
                f.flush()
                os.fsync(f.fileno())
            os.rename(temp, path + ".pasteboard")

    def register_scheme(self, scheme, app):
        folder = os.path.join(self.folder, "url-schemes")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, scheme), "w", encoding="utf-8", newline="") as f:
            f.write(app + "\n")

    def app_for_scheme(self, scheme):
        try:
            with open(os.path.join(self.folder, "url-schemes", scheme.lower()), encoding="utf-8", errors="replace",
                      newline="") as f:
                return f.readline().strip()
        except OSError:
            return None

    def inbox_path(self, app):
        return os.path.join(self.folder, "url-inbox", device_file_name(app))

    def open_url(self, url):
        app = self.app_for_scheme(url.split(":", 1)[0])
        if not app:
            return False
        os.makedirs(os.path.join(self.folder, "url-inbox"), exist_ok=True)
        with self.lock("url-inbox"):
            with open(self.inbox_path(app), "a", encoding="utf-8", newline="") as f:
                f.write(PEER_ID + "\t" + url + "\n")
                f.flush()
                os.fsync(f.fileno())
        return True

    def take_inbox(self):
        path = self.inbox_path(PEER_ID)
        with self.lock("url-inbox"):
            try:
                with open(path, "r+", encoding="utf-8", errors="replace", newline="") as f:
                    text = f.read()
                    if text:  # an empty inbox is left alone: truncating it would wake the watch again
                        f.truncate(0)
            except OSError:
                return []
        return [line.split("\t", 1)[1] for line in text.split("\n") if "\t" in line]


class InboxWatch:
    """A file descriptor that becomes readable when anything in the URL inbox folder changes
    (inotify), so the peer sleeps until a URL arrives instead of looking again and again."""

    IN_MODIFY, IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE = 0x2, 0x8, 0x80, 0x100
    IN_NONBLOCK, IN_CLOEXEC = 0o4000, 0o2000000

    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
        self.fd = libc.inotify_init1(self.IN_NONBLOCK | self.IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        mask = self.IN_MODIFY | self.IN_CLOSE_WRITE | self.IN_MOVED_TO | self.IN_CREATE
        if libc.inotify_add_watch(self.fd, os.fsencode(folder), mask) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch " + folder)

    def drain(self):
        try:
            while os.read(self.fd, 65536):
                pass
        except BlockingIOError:
            pass


def jsonable(value):
    if isinstance(value, bytes):
        return {"base64": base64.b64encode(value).decode()}
    if isinstance(value, dict):
        return {k: jsonable(v) for k, v in value.items()}
    if isinstance(value, list):
        return [jsonable(v) for v in value]
    return value


class Peer:
    def __init__(self, folder):
        self.device = Device(folder)
        self.mode = "accept"
        self.held = None  # the apps whose answers are kept back while holding
        self.device.register_scheme("parlo", PEER_ID)

    def emit(self, event):
        sys.stdout.buffer.write((json.dumps(event, ensure_ascii=False) + "\n").encode("utf-8"))
        sys.stdout.buffer.flush()

    def decode_data(self):
        raw = self.device.read_board("parlo_data")
        try:
            value = plistlib.loads(raw) if raw else {}
        except (plistlib.InvalidFileException, ValueError):
            value = {}
        return value if isinstance(value, dict) else {}

    def write_data(self, entries):
        self.device.write_board("parlo_data", plistlib.dumps(entries, fmt=plistlib.FMT_BINARY))

    def take_message(self, app):
        """Takes app's entry (the others stay) and, with it, the file."""
        with self.device.lock("parlo"):
            entries = self.decode_data()
            if app not in entries:
                return None, None
            entry = entries.pop(app)
            self.write_data(entries)
            file = self.device.read_board("parlo_file")
            self.device.write_board("parlo_file", b"")
        return entry, file

    def leave(self, app, entry, file=None, raw=None):
        with self.device.lock("parlo"):
            if raw is not None:
                self.device.write_board("parlo_data", raw)
            else:
                entries = self.decode_data()
                entries[app] = entry
                self.write_data(entries)
            if file is not None:
                self.device.write_board("parlo_file", file)
        self.device.open_url(app + "://parlo")

    def answer(self, app, mode=None):
        mode = mode or self.mode
        common = {"returnFromApp": "1", "sdkver": "1.2"}
        if mode == "refuse":
            return
        if mode in ("accept", "cancel"):
            self.leave(app, dict(common, command="2020", result="0" if mode == "accept" else "-2"))
        elif mode == "garbage":
            self.leave(app, None, raw=b"this is not a property list")
        elif mode == "wrongtypes":
            self.leave(app, {"command": 2020, "result": ["0"]})
        elif mode == "oversize":
            self.leave(app, dict(common, command="2020", result="0", title="x" * (17 << 20)))
        elif mode == "deep":
            nested = dict(common, command="2020", result="0")
            for _ in range(20):
                nested = {"x": nested}
            self.leave(app, nested)
        elif mode == "hugefile":
            self.leave(app, dict(common, command="2020", result="0"), file=b"f" * (10485760 + 1))

    def on_url(self, url):
        if not url.startswith("parlo://app/"):
            return
        app = url[len("parlo://app/"):].strip("/")
        entry, file = self.take_message(app)
        if entry is None:
            self.emit({"message": None, "app": app})
            return
        event = {"message": jsonable(entry), "app": app}
        if file:
            event["file_sha256"] = hashlib.sha256(file).hexdigest()
            event["file_length"] = len(file)
        self.emit(event)
        if self.held is not None:
            self.held.append((self.mode, app))
        else:
            self.answer(app)

    def command(self, line):
        words = line.split()
        if not words:
            return True
        if words[0] == "quit":
            return False
        if words[0] == "answer":
            self.mode = words[1]
        elif words[0] == "hold":
            self.held = self.held or []
        elif words[0] == "release":
            held, self.held = self.held or [], None
            for mode, app in held:
                self.answer(app, mode)
        elif words[0] == "send":
            entry = {"command": words[1], "returnFromApp": "0", "result": "0", "sdkver": "1.2"}
            if words[1] == "1010":
                entry.update(objectType="7", extInfo="level=3", title="from a friend")
            self.leave(words[2], entry)
        elif words[0] == "store":
            for i in range(int(words[1])):
                with self.device.lock("parlo"):
                    entries = self.decode_data()
                    entries[words[2] + str(i)] = {"command": "1010", "returnFromApp": "0", "sdkver": "1.2"}
                    self.write_data(entries)
        elif words[0] == "auth":
            app = words[2]
            if words[1] == "allow":
                self.device.open_url(app + "://timeline/auth/allow?access_token=SECRETTOKEN&username=li&state=s&expires_in=3600")
            else:
                self.device.open_url(app + "://timeline/auth/deny?reason=no&state=s")
        elif words[0] == "info":
            self.device.write_board("parlo_sdk_infomation", plistlib.dumps({"version": words[1]}, fmt=plistlib.FMT_BINARY))
        self.emit({"done": line})
        return True

    def run(self):
        watch = InboxWatch(os.path.join(self.device.folder, "url-inbox"))
        stdin, pending = sys.stdin.fileno(), b""
        self.emit({"ready": PEER_ID})
        while True:
            for url in self.device.take_inbox():
                self.on_url(url)
            # Sleeps until a command or a change in the inbox folder; the inbox is read after the
            # watch is drained, so nothing that arrives in between is missed.
            readable, _, _ = select.select([stdin, watch.fd], [], [])
            if watch.fd in readable:
                watch.drain()
            if stdin in readable:
                chunk = os.read(stdin, 65536)
                pending += chunk
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    if not self.command(line.decode("utf-8", "replace").strip()):
                        return
                if not chunk:  # end of input: a last line without its newline, then stop
                    if pending:
                        self.command(pending.decode("utf-8", "replace").strip())
                    return


if __name__ == "__main__":
    Peer(sys.argv[1]).run()
