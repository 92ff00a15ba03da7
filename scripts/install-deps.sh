#!/usr/bin/env bash
# Installs the Debian packages of scripts/debian-packages.txt that this machine lacks: those of its
# [run] section, and with --test those of [test] too.
#   install-deps.sh [--test]
#   install-deps.sh [--test] --missing   only lists the packages that are missing, one a line
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list="$here/debian-packages.txt"
# How long to wait for another package manager (automatic upgrades after boot) to let go of dpkg.
lock_wait_s=600

sections="[run]"
list_only=""
for argument in "$@"; do
    case "$argument" in
    --test) sections="[run] [test]" ;;
    --missing) list_only=1 ;;
    *)
        echo "usage: install-deps.sh [--test] [--missing]" >&2
        exit 2
        ;;
    esac
done

say() { echo "install-deps: $*" >&2; }

mapfile -t wanted < <(awk -v sections=" $sections " '
    { sub(/#.*/, ""); gsub(/[[:space:]]/, "") }
    /^\[.*\]$/ { keep = index(sections, " " $0 " ") > 0; next }
    $0 != "" && keep' "$list")
missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ -n "$list_only" ]; then
    [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
    exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0

by_hand() {
    say "as root, install them with:"
    echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
}

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        say "${#missing[@]} Debian packages are missing and this is not root, with no sudo to become it."
        by_hand
        exit 1
    fi
    sudo="sudo"
fi

say "installing ${#missing[@]} Debian packages: ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -q)

# Runs apt-get with its output in $log (and on standard error too when $1 is "shown"); while
# another package manager holds a lock, waits for it and tries again, for a bounded time.
deadline=$((SECONDS + lock_wait_s))
waited=""
apt_get() {
    local shown=$1
    shift
    while :; do
        if [ "$shown" = shown ]; then
            "${apt[@]}" "$@" 2>&1 | tee "$log" >&2 && return 0
        else
            "${apt[@]}" "$@" >"$log" 2>&1 && return 0
        fi
        grep -q 'Could not get lock' "$log" || return 1
        if [ "$SECONDS" -ge "$deadline" ]; then
            say "another package manager held its lock for more than $lock_wait_s s; try again once it is done."
            return 1
        fi
        if [ -z "$waited" ]; then
            say "another package manager is running ($(sed -n 's/.*It is held by //p' "$log" | head -n 1)); waiting up to $lock_wait_s s for it to finish."
            waited=1
        fi
        sleep 5
    done
}

# Without the index, the install would only print one "Unable to locate" line per package.
if ! apt_get quiet update || grep -qE '^(Err:|[WE]: Failed to fetch)' "$log"; then
    if grep -qE '^(Err:|[WE]: Failed to fetch)' "$log"; then
        say "the Debian package index could not be reached (no network, or a mirror in /etc/apt/sources.list that does not answer); apt-get update said:"
        grep -m 5 -E '^(Err:|[WE]:)|^  ' "$log" >&2
        exit 1
    fi
    grep -E '^[WE]:' "$log" >&2 || cat "$log" >&2
    say "apt-get update failed."
    by_hand
    exit 1
fi
if ! apt_get shown install -y --no-install-recommends "${missing[@]}"; then
    say "apt-get install failed."
    by_hand
    exit 1
fi
