#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the check that every include runs one way
# and that the release client holds no test hook, the unit and end-to-end tests, the
# thread-sanitized link tests, every test under AddressSanitizer and UndefinedBehaviorSanitizer, a
# short run of each fuzz target, and the Windows build's tests, its client and its overlay under
# Wine. Every stage runs, whatever an earlier one gave; the command fails at the end if any stage
# failed, and says which.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

failed=()
# stage NAME COMMAND...: runs one stage and remembers it if it fails.
stage() {
    local name=$1
    shift
    echo "=== $name"
    if ! "$@"; then
        echo "=== $name: FAILED" >&2
        failed+=("$name")
    fi
}

# A preset's build and tests, as one stage: its tests need its build.
preset() {
    cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs" && ctest --preset "$1" -j "$jobs"
}

fuzz() {
    cmake --preset fuzz && cmake --build --preset fuzz -j "$jobs" &&
        ctest --test-dir build/fuzz --output-on-failure -j "$jobs"
}

# Both Debian packages built, then checked and their programs run from the unpacked packages.
packages() {
    scripts/build-packages.sh && tests/support/own-network -- python3 -m unittest -v tests/packages/test_packages.py
}

scripts/install-deps.sh --test || exit 1

# Reads the sources, then the release client, which it builds when build/release has none.
stage "one-way includes, and a client without test hooks" scripts/check-structure.sh
stage "unit and end-to-end tests" preset linux
stage "thread-sanitized link tests" preset tsan
stage "address- and undefined-behaviour-sanitized tests" preset asan
stage "fuzz targets" fuzz
# After the linux stage: the Windows tests use its server, client and X probe.
stage "Windows build under Wine" preset windows-tests
stage "Debian packages" packages

if [ ${#failed[@]} -gt 0 ]; then
    printf 'failed stage: %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "every stage passed"
