#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the unit and end-to-end tests, the
# thread-sanitized link tests, every test under AddressSanitizer and UndefinedBehaviorSanitizer, a
# short run of each fuzz target, the Windows build's tests, its client and its overlay under Wine,
# and the Debian packages. Every stage runs, whatever an earlier one gave, with its output in a log
# of its own under build/test-logs; each says in one line whether it passed and how long it took,
# and a table of them ends the run. The command fails at the end if any stage failed, or if the
# tests left anything in their temporary folder, their home folder or the checkout, and says which.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
logs=$PWD/build/test-logs
mkdir -p "$logs"

# 75 -> "1 min 15 s"
took() {
    local s=$1
    if [ "$s" -ge 60 ]; then echo "$((s / 60)) min $((s % 60)) s"; else echo "$s s"; fi
}

failed=()
table=()
# stage NAME LOG COMMAND...: runs one stage with its output in build/test-logs/LOG.log, says how
# it went, and remembers it if it failed; a failed stage shows the end of its log, and any stage
# the lines of its log that begin with "NOTE: ".
stage() {
    local name=$1 log=$logs/$2.log
    shift 2
    local start=$SECONDS result=passed
    printf '%s… ' "$name"
    if ! "$@" >"$log" 2>&1; then
        result=FAILED
        failed+=("$name")
    fi
    local time
    time=$(took $((SECONDS - start)))
    echo "$result in $time (its output: ${log#"$PWD/"})"
    # What a stage could not check on this machine.
    grep '^NOTE: ' "$log" | sed 's/^NOTE: /    /'
    [ "$result" = passed ] || tail -n 40 "$log" | sed 's/^/    /'
    table+=("$(printf '%-52s %-7s %s' "$name" "$result" "$time")")
}

# A preset's build and tests, as one stage: its tests need its build.
preset() {
    cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs" && ctest --preset "$1" -j "$jobs"
}

fuzz() {
    cmake --preset fuzz && cmake --build --preset fuzz -j "$jobs" &&
        ctest --test-dir build/fuzz --output-on-failure -j "$jobs"
}

# Both Debian packages built, checked and their programs run from the unpacked packages; then
# installed under a booted systemd, and built again elsewhere, from a copy and after a version bump.
packages() {
    scripts/build-packages.sh &&
        tests/support/own-network -- pytest-3 tests/packages/test_packages.py &&
        pytest-3 tests/packages/test_booted_service.py tests/packages/test_rebuild.py \
            tests/packages/test_debian_ci.py
}

mapfile -t missing < <(scripts/install-deps.sh --test --missing)
if [ ${#missing[@]} -gt 0 ]; then
    stage "installing ${#missing[@]} Debian packages" install-deps scripts/install-deps.sh --test
    [ ${#failed[@]} -eq 0 ] || exit 1
fi

# The tests' temporary files go to a folder of this run's own, which must be empty again at the
# end; Mesa's shader cache to another beside it, so that no cache of earlier runs on this machine
# steers them. Python writes no compiled modules into the checkout, which must end as it began
# (but for build/).
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-test.XXXXXX") || exit 1
keep_run_dir=""
trap '[ -n "$keep_run_dir" ] || rm -rf "$run_dir"' EXIT
# The tests' home is a folder of their own too, which must stay empty; Wine's stage has another,
# as Wine writes its menus and file types to the home of whoever runs it.
export TMPDIR=$run_dir/tmp XDG_CACHE_HOME=$run_dir/cache PYTHONDONTWRITEBYTECODE=1 HOME=$run_dir/home
mkdir "$TMPDIR" "$XDG_CACHE_HOME" "$HOME" "$run_dir/wine-home"
checkout() {
    git status --porcelain --ignored 2>/dev/null | grep -v '^.. build/' || true
}
checkout_before=$(checkout)

stage "unit and end-to-end tests" linux preset linux
stage "thread-sanitized link tests" tsan preset tsan
stage "address- and undefined-behaviour-sanitized tests" asan preset asan
stage "fuzz targets" fuzz fuzz
# After the linux stage: the Windows tests use its server, client and X probe.
HOME=$run_dir/wine-home stage "Windows build under Wine" windows-tests preset windows-tests
rm -rf "$run_dir/wine-home"
stage "Debian packages" packages packages

left=$(cd "$TMPDIR" && find . -mindepth 1 -maxdepth 1 -printf '%P\n')
if [ -n "$left" ]; then
    echo "=== the tests left files in their temporary folder:" >&2
    echo "$left" >&2
    failed+=("nothing left behind in TMPDIR")
fi
left=$(cd "$HOME" && find . -mindepth 1 -maxdepth 1 -printf '%P\n')
if [ -n "$left" ]; then
    echo "=== the tests left files in their home folder:" >&2
    echo "$left" >&2
    failed+=("nothing left behind in HOME")
fi
gained=$(comm -13 <(sort <<<"$checkout_before") <(checkout | sort))
if [ -n "$gained" ]; then
    echo "=== the tests left files in the checkout:" >&2
    echo "$gained" >&2
    failed+=("nothing left behind in the checkout")
fi

echo
printf '%-52s %-7s %s\n' stage result time
printf '%s\n' "${table[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    # What failed tests kept (their screenshots) stays for the reader.
    keep_run_dir=1
    echo "the tests' temporary folder is kept: $TMPDIR" >&2
    printf 'failed: %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "every stage passed in $(took "$SECONDS")"
