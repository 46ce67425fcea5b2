#!/usr/bin/env bash
# tools/install-deps.sh against a package database of its own (DPKG_ADMINDIR, as dpkg itself takes
# it) and a stand-in for apt-get that records what it is asked for and adds it to that database:
# on a fresh machine every package is installed; run again with nothing changed nothing is; a
# package removed from the database right after a check (within the same second) is installed
# again; a package added to the list is installed.
#
#   package-check.sh SOURCE_FOLDER WORK_FOLDER
set -u
source=$1
work=$2
rm -rf "$work"
mkdir -p "$work/tools" "$work/bin" "$work/dpkg/updates"
fail() { echo "FAIL: $*"; [ -f "$work/run.log" ] && cat "$work/run.log"; exit 1; }
cp "$source/tools/install-deps.sh" "$work/tools/install-deps.sh"
: >"$work/dpkg/status"
export DPKG_ADMINDIR=$work/dpkg
cat >"$work/bin/sudo" <<'SH'
#!/bin/sh
exec "$@"
SH
cat >"$work/bin/apt-get" <<'SH'
#!/usr/bin/env bash
# Records the call; "install" adds each package named to the database as installed.
echo "$*" >>"$DPKG_ADMINDIR/../apt.log"
[ "$1" = install ] || exit 0
for p in "$@"; do
    case $p in
    -* | install) ;;
    *) printf 'Package: %s\nStatus: install ok installed\nVersion: 1\nArchitecture: all\nMaintainer: x\nDescription: x\n\n' "$p" \
        >>"$DPKG_ADMINDIR/status" ;;
    esac
done
SH
chmod +x "$work/bin/sudo" "$work/bin/apt-get"
export PATH=$work/bin:$PATH

# Runs the check; what apt-get was asked to install then ("" when nothing) in $asked.
check() {
    : >"$work/apt.log"
    "$work/tools/install-deps.sh" >"$work/run.log" 2>&1 || fail "install-deps.sh failed"
    asked=$(sed -n 's/^install -y -qq --no-install-recommends //p' "$work/apt.log")
}

check
[ -n "$asked" ] || fail "nothing installed on a fresh machine"
all=$asked
[ -f "$work/build/.install-deps.stamp" ] || fail "no stamp once every package was there"
check
[ -z "$asked" ] || fail "installed again with nothing changed: $asked"

# A package goes right after a check, within the same second as the database's change before that
# check (tried up to 20 times until the two fall in one second; each check puts the package back).
removed=$(echo "$all" | cut -d' ' -f1)
for _ in $(seq 20); do
    touch "$work/dpkg/status"
    check
    before=$(stat -c %Y "$work/dpkg/status")
    LC_ALL=C awk -v gone="$removed" 'BEGIN { RS = ""; ORS = "\n\n" } $2 != gone' "$work/dpkg/status" >"$work/dpkg/status.new"
    cat "$work/dpkg/status.new" >"$work/dpkg/status"
    [ "$(stat -c %Y "$work/dpkg/status")" = "$before" ] && break
done
check
[ "$asked" = "$removed" ] || fail "the package removed ($removed) was not installed again: asked for \"$asked\""

# The list gains a package.
sed -i 's/^  lame$/  lame tk-package-added-to-the-list/' "$work/tools/install-deps.sh"
grep -q tk-package-added-to-the-list "$work/tools/install-deps.sh" || fail "cannot add a package to the list"
check
[ "$asked" = tk-package-added-to-the-list ] || fail "the package added to the list was not installed: asked for \"$asked\""
check
[ -z "$asked" ] || fail "installed again with nothing changed: $asked"
echo "ok: $(echo "$all" | wc -w) packages installed on a fresh machine, then only what went missing or was added"
