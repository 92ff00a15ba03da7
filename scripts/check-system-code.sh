#!/usr/bin/env bash
# System code never tests which platform it is on: the build is the only switch. Lists the lines of
# src/ outside the stand-in that name a platform's macro, and fails when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t folders < <(find src -mindepth 1 -maxdepth 1 -type d ! -name standin | sort)
if grep -rnE '_WIN32|_WIN64|__linux__|__unix__|__APPLE__|_MSC_VER|__MINGW' "${folders[@]}"; then
    echo "platform tests found in system code" >&2
    exit 1
fi
