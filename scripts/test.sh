#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the unit and end-to-end tests, the
# thread-sanitized link tests, every test under AddressSanitizer and UndefinedBehaviorSanitizer, a
# short run of each fuzz target, and the Windows build's tests, its client and its overlay under
# Wine. Every stage runs, whatever an earlier one gave; the command fails at the end if any stage
# failed, or if the tests left anything in their temporary folder or the checkout, and says which.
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

# The tests' temporary files go to a folder of this run's own, which must be empty again at the
# end; Mesa's shader cache to another beside it, so that no cache of earlier runs on this machine
# steers them. Python writes no compiled modules into the checkout, which must end as it began
# (but for build/).
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-test.XXXXXX") || exit 1
keep_run_dir=""
trap '[ -n "$keep_run_dir" ] || rm -rf "$run_dir"' EXIT
export TMPDIR=$run_dir/tmp XDG_CACHE_HOME=$run_dir/cache PYTHONDONTWRITEBYTECODE=1
mkdir "$TMPDIR" "$XDG_CACHE_HOME"
checkout() {
    git status --porcelain --ignored 2>/dev/null | grep -v '^.. build/' || true
}
checkout_before=$(checkout)

stage "unit and end-to-end tests" preset linux
stage "thread-sanitized link tests" preset tsan
stage "address- and undefined-behaviour-sanitized tests" preset asan
stage "fuzz targets" fuzz
# After the linux stage: the Windows tests use its server, client and X probe.
stage "Windows build under Wine" preset windows-tests
stage "Debian packages" packages

left=$(cd "$TMPDIR" && find . -mindepth 1 -maxdepth 1 -printf '%P\n')
if [ -n "$left" ]; then
    echo "=== the tests left files in their temporary folder:" >&2
    echo "$left" >&2
    failed+=("nothing left behind in TMPDIR")
fi
gained=$(comm -13 <(sort <<<"$checkout_before") <(checkout | sort))
if [ -n "$gained" ]; then
    echo "=== the tests left files in the checkout:" >&2
    echo "$gained" >&2
    failed+=("nothing left behind in the checkout")
fi

if [ ${#failed[@]} -gt 0 ]; then
    # What failed tests kept (their screenshots) stays for the reader.
    keep_run_dir=1
    echo "the tests' temporary folder is kept: $TMPDIR" >&2
    printf 'failed stage: %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "every stage passed"
