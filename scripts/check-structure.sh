#!/usr/bin/env bash
# What the compiler cannot check of the layers: that the shipped client holds every hook of the
# stand-in as the weak no-op of its family's *_hooks_off.cpp, and none of the test hooks that tests
# set (src/standin/test_hooks). Test binaries link the *_test_hooks.cpp libraries, whose strong
# definitions take the weak ones' place; the client links none of them. (A wrong-way include fails
# to compile: each library exports only its public headers, and each family sees only its own and
# lower SDK names.) Fails, naming each fault.
#
#   scripts/check-structure.sh [CLIENT]      CLIENT: build/release/run/bin/ombrix by default
set -uo pipefail
cd "$(dirname "$0")/.."
client=${1:-build/release/run/bin/ombrix}
if [ ! -x "$client" ]; then
    echo "check-structure: no client at $client; build it first (cmake --build --preset release)" \
        >&2
    exit 1
fi
faults=0
fault() {
    echo "check-structure: $*" >&2
    faults=$((faults + 1))
}

# A weak definition stands in a *_hooks_off.cpp file or nowhere, so that a hook the client holds
# weak is the no-op.
while read -r file; do
    fault "$file defines a weak symbol; only the *_hooks_off.cpp files may"
done < <(grep -l 'gnu::weak' src/standin/*/*.cpp | grep -v '_hooks_off\.cpp$')

# The hooks by their qualified names, as the *_hooks_off.cpp files define them.
mapfile -t hooks < <(awk '/^namespace /{ns = $2}
    /^\[\[gnu::weak\]\]/ && match($0, /[A-Za-z_][A-Za-z0-9_]*\(/) {
        print ns "::" substr($0, RSTART, RLENGTH - 1)}' src/standin/*/*_hooks_off.cpp | sort -u)
if [ ${#hooks[@]} -eq 0 ]; then
    echo "check-structure: no hook found in src/standin/*/*_hooks_off.cpp" >&2
    exit 1
fi
# Each symbol as its type letter and its name.
symbols=$(nm -C "$client" | sed -E 's/^[0-9a-f]* *//; s/ \[clone [^]]*\]$//')
for hook in "${hooks[@]}"; do
    # Its global definitions' types: W for weak.
    types=$(awk -v name="$hook(" '$1 ~ /^[A-Z]$/ && index(substr($0, 3), name) == 1 {print $1}' \
        <<<"$symbols" | sort -u | tr '\n' ' ')
    case "$types" in
    "W ") ;;
    "") fault "$client holds no $hook: renamed, or its family is not linked" ;;
    *) fault "$client holds $hook as symbol type ${types% }, not the weak no-op:" \
        "a test-hook library is linked in" ;;
    esac
done

# No function that tests call to set the hooks.
mapfile -t setters < <(sed -nE 's/^[A-Za-z_][A-Za-z0-9_:<>, ]*[ *&]([A-Z][A-Za-z0-9_]*)\(.*/\1/p' \
    src/standin/test_hooks/*.h | sort -u)
if [ ${#setters[@]} -eq 0 ]; then
    echo "check-structure: no test hook found in src/standin/test_hooks" >&2
    exit 1
fi
found=$(grep -E "^[A-Za-z] standin::($(IFS='|'; echo "${setters[*]}"))\(" <<<"$symbols" | cut -c3- |
    sort -u)
while read -r symbol; do
    [ -n "$symbol" ] && fault "$client holds $symbol (test hooks are for test binaries only)"
done <<<"$found"

if [ $faults -ne 0 ]; then
    echo "check-structure: $faults faults in $client" >&2
    exit 1
fi
echo "check-structure: $client holds ${#hooks[@]} hooks, each the weak no-op, and no test hook"
