#!/usr/bin/env bash
# What the compiler cannot check of the layers: that the shipped client holds none of the test hooks
# that src/standin/test_hooks declares. (A wrong-way include fails to compile: each library exports
# only its public headers.) Fails, naming each hook found.
#
#   scripts/check-structure.sh [CLIENT]      CLIENT: build/release/run/bin/ombrix by default
set -uo pipefail
cd "$(dirname "$0")/.."
client=${1:-build/release/run/bin/ombrix}
if [ ! -x "$client" ]; then
    echo "check-structure: no client at $client; build it first (cmake --build --preset release)" >&2
    exit 1
fi

mapfile -t hooks < <(sed -nE 's/^[A-Za-z_][A-Za-z0-9_:<>, ]*[ *&]([A-Z][A-Za-z0-9_]*)\(.*/\1/p' \
    src/standin/test_hooks/*.h | sort -u)
if [ ${#hooks[@]} -eq 0 ]; then
    echo "check-structure: no test hook found in src/standin/test_hooks" >&2
    exit 1
fi
pattern="standin::($(IFS='|'; echo "${hooks[*]}"))\(|seam"
found=$(nm -C "$client" | grep -iE "$pattern" | sed -E 's/^[0-9a-f]* *[A-Za-z] //; s/ \[clone [^]]*\]$//' | sort -u)
if [ -n "$found" ]; then
    sed "s|^|$client: holds |; s|\$| (test hooks are linked into test binaries only)|" <<<"$found"
    echo "check-structure: $(wc -l <<<"$found") test hooks in the client" >&2
    exit 1
fi
