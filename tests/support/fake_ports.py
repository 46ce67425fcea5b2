"""The ports of the project's fake servers.

A fake asked for port 0 listens on a port the kernel chose, which no other process can hold, so
two servers started at once never meet on one port. With "--ports-file=PATH" among its arguments
it writes the ports it listens on, once it listens on all, as one line of numbers to PATH, where
the one who started it reads them (tests/support/ServerProcess, tools/play-with-fakes.sh). The
file appears whole or not at all.
"""
import os

OPTION = "--ports-file="


def take_ports_file(arguments):
    """The path of "--ports-file=PATH" (None without one), and the arguments without it."""
    paths = [a[len(OPTION):] for a in arguments if a.startswith(OPTION)]
    return (paths[-1] if paths else None), [a for a in arguments if not a.startswith(OPTION)]


def report_ports(path, servers):
    """Writes the listening servers' ports to path (nothing without a path)."""
    if path is None:
        return
    partial = path + ".partial"
    with open(partial, "w", encoding="ascii") as f:
        f.write(" ".join(str(server.server_address[1]) for server in servers) + "\n")
    os.replace(partial, path)
