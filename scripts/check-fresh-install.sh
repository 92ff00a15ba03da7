#!/usr/bin/env bash
# Installs the packages as a user does, into a fresh Debian 12 root that debootstrap makes: both
# with apt-get install ./FILE.deb, then the packaged server and, on a virtual display (Xvfb), the
# packaged client started by its command on the PATH, until the server echoes the client's first
# ping. Then removes and purges both, and checks that the root is file for file as it was before.
#   check-fresh-install.sh [ROOT]
# ROOT (made if missing, removed at the end) is where the fresh system goes; by default a new
# folder under /var/tmp. Needs root, debootstrap and the Debian mirror (debootstrap's default, or
# OMBRIX_MIRROR); builds the packages first with scripts/build-packages.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { echo "check-fresh-install: $*" >&2; }
[ "$(id -u)" -eq 0 ] || { say "needs root (debootstrap and chroot)"; exit 1; }

scripts/build-packages.sh >/dev/null
client_deb=$(ls build/packages/ombrix_*_amd64.deb)
server_deb=$(ls build/packages/ombrix-server_*_amd64.deb)

root=${1:-$(mktemp -d /var/tmp/ombrix-root.XXXXXX)}
mkdir -p "$root"
# A system's root is open to all; apt's own user fetches into it.
chmod 755 "$root"
root=$(realpath "$root")
mounted=()
cleanup() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -l "${mounted[i]}" 2>/dev/null || true
    done
    rm -rf --one-file-system "$root" "$root.debootstrap.log"
}
trap cleanup EXIT

say "debootstrap of Debian 12 into $root"
debootstrap --variant=minbase bookworm "$root" ${OMBRIX_MIRROR:-} >"$root.debootstrap.log" 2>&1 ||
    { cat "$root.debootstrap.log" >&2; exit 1; }
for fs in proc sys dev dev/pts; do
    mount --bind "/$fs" "$root/$fs"
    mounted+=("$root/$fs")
done
mount -t tmpfs tmpfs "$root/tmp"
mounted+=("$root/tmp")

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
# Every file and folder of the root but the package manager's records, caches, logs, the run-time
# state, and the backups of the user tables that adding a system user leaves.
files() {
    (cd "$root" && find . -xdev \( -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg \
        -o -path ./var/log -o -path ./tmp -o -path ./run -o -path './etc/*-' \) -prune -o -print | sort)
}

in_root apt-get -q update >/dev/null
files >"$root/tmp/before"
cp "$root/etc/passwd" "$root/tmp/passwd.before"

cp "$client_deb" "$server_deb" "$root/tmp/"
say "apt-get install ./$(basename "$client_deb") ./$(basename "$server_deb")"
in_root sh -c "cd /tmp && apt-get -q -y install ./$(basename "$client_deb") ./$(basename "$server_deb")" |
    grep -E '^(Setting up ombrix|[0-9]+ upgraded)'
in_root ombrix-server --help | head -1
in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' ombrix ombrix-server

say "the packaged server, and the packaged client on a virtual display, in a network of their own"
# The display is a tool of this check, not of the packages: this machine's, which the client in
# the root reaches by its abstract socket, one of the network namespace's.
tests/support/own-network -- tests/support/with-xvfb 1024x768 -- bash -s "$root" <<'RUN'
set -euo pipefail
root=$1
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp DISPLAY="$DISPLAY" "$@"; }
in_root sh -c 'ombrix-server --verbose >/tmp/server.log 2>&1 & echo $! >/tmp/server.pid'
# The client's GL shader cache goes where its user's caches go, which is not the package's.
in_root sh -c 'cd / && XDG_CACHE_HOME=/tmp/cache ombrix >/tmp/client.log 2>&1 & echo $! >/tmp/client.pid'
pinged=""
for _ in $(seq 600); do
    if grep -q ' ping client ' "$root/tmp/server.log"; then pinged=yes; break; fi
    sleep 0.1
done
# As a person closes it: the client disconnects, then the server stops, and then the display.
for program in client server; do
    pid=$(cat "$root/tmp/$program.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
done
echo "--- server log"; cat "$root/tmp/server.log"
echo "--- client output"; cat "$root/tmp/client.log"
[ -n "$pinged" ] || { echo "check-fresh-install: the server saw no ping from the client" >&2; exit 1; }
echo "first ping echoed"
RUN

say "apt-get remove ombrix ombrix-server"
in_root apt-get -q -y remove ombrix ombrix-server >/dev/null
[ ! -e "$root/usr/bin/ombrix" ] && [ ! -e "$root/usr/bin/ombrix-server" ] && [ ! -e "$root/usr/lib/ombrix" ]
[ -f "$root/etc/ombrix-server/ombrix-server.conf" ] || { say "remove took the conffile, which only purge may"; exit 1; }
# The client has no conffile: removed, it is gone. Of the server, dpkg keeps the conffile.
in_root dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' 'ombrix*' 2>/dev/null
say "dpkg --purge ombrix-server, then autoremove --purge of what the packages brought"
# apt knows a removed local package no more; dpkg purges what remains of it.
in_root dpkg --purge ombrix-server >/dev/null
in_root apt-get -q -y autoremove --purge >/dev/null
left=$(in_root dpkg-query -W -f='${Package} ${Status}\n' 'ombrix*' 2>/dev/null || true)
[ -z "$left" ] || { say "dpkg still knows: $left"; exit 1; }
files >"$root/tmp/after"
if ! diff "$root/tmp/before" "$root/tmp/after"; then
    say "the root is not as it was before the install"
    exit 1
fi
echo "system users that the dependencies added (the server has none of its own):"
{ diff "$root/tmp/passwd.before" "$root/etc/passwd" || true; } | sed -n 's/^> /    /p'
if grep -q ombrix "$root/etc/passwd" "$root/etc/group"; then
    say "a user or group of the packages is left"
    exit 1
fi
named=$(cd "$root" && find . -xdev -path ./tmp -prune -o -name '*ombrix*' -print)
[ -z "$named" ] || { say "left behind: $named"; exit 1; }
say "installed, ran, removed and purged: nothing left behind"
