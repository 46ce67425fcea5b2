#!/usr/bin/env python3
"""Checks that every descriptor the program's own code opens is close-on-exec (docs/architecture.md,
Child processes): in the C++ and C files of the folders named, a call that opens one says so.

- fopen, fdopen, freopen and popen: a mode string with "e";
- open and openat (a call naming O_RDONLY, O_WRONLY or O_RDWR): O_CLOEXEC;
- socket and socketpair (a call naming SOCK_STREAM, SOCK_DGRAM or SOCK_RAW): SOCK_CLOEXEC;
- pipe2, accept4, mkostemp, eventfd, timerfd_create, inotify_init1, epoll_create1, signalfd,
  memfd_create: their close-on-exec flag;
- never pipe, accept, dup, mkstemp, mkstemps, tmpfile, inotify_init, epoll_create, fcntl's plain
  F_DUPFD, or a C++ file stream (std::ifstream, std::ofstream, std::fstream: no such flag);
  dup2 and dup3 are left alone: they put a descriptor on a chosen number (standard error, say) on
  purpose.

    check-close-on-exec.py <source folder> <folder>...
"""
import pathlib
import re
import sys

CALL = re.compile(r"(?<![\w.>])(?:::)?(fopen|fdopen|freopen|popen|open|openat|socket|socketpair|pipe2|accept4|mkostemp|eventfd"
                  r"|timerfd_create|inotify_init1|epoll_create1|signalfd|memfd_create|pipe|accept|dup|mkstemps?|tmpfile"
                  r"|inotify_init|epoll_create|fcntl)\s*\(")
TOKENS = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/', re.S)
STREAM = re.compile(r"\bstd::(i|o)?fstream\b")
NEVER = {"pipe", "accept", "dup", "mkstemp", "mkstemps", "tmpfile", "inotify_init", "epoll_create"}
FLAG = {
    "pipe2": "O_CLOEXEC", "accept4": "SOCK_CLOEXEC", "mkostemp": "O_CLOEXEC", "eventfd": "EFD_CLOEXEC",
    "timerfd_create": "TFD_CLOEXEC", "inotify_init1": "IN_CLOEXEC", "epoll_create1": "EPOLL_CLOEXEC",
    "signalfd": "SFD_CLOEXEC", "memfd_create": "MFD_CLOEXEC",
}


def arguments(text, start):
    """The text between the call's parentheses (start: just after the opening one)."""
    depth = 1
    for i in range(start, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return text[start:i]
    return text[start:]


def problem(name, args):
    if name in NEVER:
        return f"{name}() makes a descriptor without close-on-exec"
    if name in ("fopen", "fdopen", "freopen", "popen"):
        mode = re.findall(r'"([^"]*)"', args)
        if not mode or "e" not in mode[-1]:
            return f'{name}() without "e" in its mode'
    elif name in ("open", "openat"):
        if re.search(r"\bO_(RDONLY|WRONLY|RDWR)\b", args) and "O_CLOEXEC" not in args:
            return f"{name}() without O_CLOEXEC"
    elif name in ("socket", "socketpair"):
        if re.search(r"\bSOCK_(STREAM|DGRAM|RAW|SEQPACKET)\b", args) and "SOCK_CLOEXEC" not in args:
            return f"{name}() without SOCK_CLOEXEC"
    elif name == "fcntl":
        if re.search(r"\bF_DUPFD\b", args):
            return "fcntl(F_DUPFD) instead of F_DUPFD_CLOEXEC"
    elif FLAG[name] not in args:
        return f"{name}() without {FLAG[name]}"
    return None


def main():
    root = pathlib.Path(sys.argv[1])
    wrong = []
    for folder in sys.argv[2:]:
        for path in sorted((root / folder).glob("*")):
            if path.suffix not in (".cpp", ".h", ".c"):
                continue
            text = path.read_text(encoding="utf-8")
            # Comments say what they like (string literals are kept: they hold the modes).
            code = TOKENS.sub(lambda m: m.group(0) if m.group(0)[0] in "\"'" else re.sub(r"[^\n]", " ", m.group(0)), text)
            for match in CALL.finditer(code):
                found = problem(match.group(1), arguments(code, match.end()))
                if found:
                    line = code.count("\n", 0, match.start()) + 1
                    wrong.append(f"{path.relative_to(root)}:{line}: {found}")
            for match in STREAM.finditer(code):
                line = code.count("\n", 0, match.start()) + 1
                wrong.append(f"{path.relative_to(root)}:{line}: a C++ file stream cannot open close-on-exec")
    for entry in wrong:
        print(entry)
    print(f"{len(wrong)} descriptors opened without close-on-exec")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
