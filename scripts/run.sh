#!/usr/bin/env bash
# Sets up what running needs, builds, starts the bundled server on loopback and then the client,
# saying each step in one line. apt's and the build's own output go to a log file, named in the
# step's line and shown only when that step fails.
# With a display the window runs until Escape; without one the client runs on a virtual display,
# a screenshot of its window is saved in the current folder after its first ping, and the client
# is ended with Escape.
#
#   scripts/run.sh                  install what is missing, build the release preset, run
#   scripts/run.sh --run-tree DIR   run the programs of a run tree already built (DIR/bin, DIR/Ombrix)
#
# OMBRIX_SERVER_ADDRESS=A.B.C.D builds the client for that server; then no local server is started
# unless the address is a loopback one. Ctrl-C asks the client to close, as closing its window does.
# Exits with the client's status, or 1 with a line saying what went wrong: a message box of the
# client, a server that did not start, a display that cannot be opened, a wait that ran out.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."

port=7531
server_wait_s=10   # for the server's "listening" line
ping_wait_s=30     # from the client's start to its first ping (start-up compiles the effect)
end_wait_s=10      # for the client to end once asked to

say() { echo "run.sh: $*" >&2; }
step() { echo "$*…"; }

# Runs a step's command with its output in $log; on failure shows the end of it and stops.
logged() {
    local what=$1
    shift
    if ! "$@" >>"$log" 2>&1; then
        tail -n 30 "$log" >&2
        say "$what failed; its whole output is in $log."
        exit 1
    fi
}

tree=""
case "${1:-}" in
"") ;;
--run-tree)
    tree=${2:?usage: run.sh [--run-tree DIR]}
    tree=$(cd "$here" && cd "$tree" && pwd)
    ;;
*)
    echo "usage: run.sh [--run-tree DIR]" >&2
    exit 2
    ;;
esac

if [ -z "$tree" ]; then
    address=${OMBRIX_SERVER_ADDRESS:-127.0.0.1}
    mkdir -p build
    log="$PWD/build/run.log"
    : >"$log"
    mapfile -t missing < <(scripts/install-deps.sh --missing)
    if [ ${#missing[@]} -gt 0 ]; then
        step "installing ${#missing[@]} Debian packages (apt-get's output: $log)"
        logged "installing the packages" scripts/install-deps.sh
    fi
    step "building the release preset (the build's output: $log)"
    # The address is always passed, so that one cached by an earlier configure never wins.
    logged "the build" cmake --preset release -DOMBRIX_SERVER_ADDRESS="$address"
    logged "the build" cmake --build --preset release -j "$(nproc)"
    tree="$PWD/build/release/run"
else
    address=$(sed -n 's/^OMBRIX_SERVER_ADDRESS:STRING=//p' "$tree/../CMakeCache.txt" 2>/dev/null || true)
    address=${address:-127.0.0.1}
    if [ -n "${OMBRIX_SERVER_ADDRESS:-}" ] && [ "$OMBRIX_SERVER_ADDRESS" != "$address" ]; then
        say "the client of $tree was built for the server $address, not $OMBRIX_SERVER_ADDRESS;"
        say "build it for $OMBRIX_SERVER_ADDRESS, or run scripts/run.sh without --run-tree."
        exit 1
    fi
fi
for program in ombrix ombrix-server; do
    if [ ! -x "$tree/bin/$program" ]; then
        say "no $tree/bin/$program: the run tree is not built."
        exit 1
    fi
done
# The tools of the run itself (--run-tree installs nothing), with the package of each.
lacking=()
for pair in xdpyinfo:x11-utils xwininfo:x11-utils Xvfb:xvfb xdotool:xdotool import:imagemagick; do
    command -v "${pair%%:*}" >/dev/null || lacking+=("${pair#*:}")
done
if [ ${#lacking[@]} -gt 0 ]; then
    say "missing Debian packages: $(printf '%s\n' "${lacking[@]}" | sort -u | tr '\n' ' ')(scripts/install-deps.sh installs them)."
    exit 1
fi

work=$(mktemp -d)
server=""
display=""
client=""
interrupted=0
# Asks a program to end, and kills it if it has not within 5 s.
stop() {
    kill -TERM "$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    for pid in $client $server; do
        stop "$pid"
    done
    # The display ends with with-xvfb's standard input, within seconds.
    if [ -n "$display" ]; then
        exec {display_input}>&-
        wait "$display" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Prints the complete lines that a log has gained since the last call; $2 names the line counter.
shown_server=0
shown_client=0
show_new() {
    local file=$1 counter=$2 total
    total=$(wc -l <"$file") || return 0
    if [ "${total:-0}" -gt "${!counter}" ]; then
        sed -n "$((${!counter} + 1)),${total}p" "$file" >&2
        printf -v "$counter" '%s' "$total"
    fi
}

# Who holds UDP $port: "process 1234 (name)", from the kernel's socket table and open descriptors.
port_holder() {
    local inode fd pid
    inode=$(awk -v port="$(printf ':%04X' "$port")" \
        'index($2, port) == length($2) - 4 { print $10; exit }' /proc/net/udp /proc/net/udp6)
    [ -n "$inode" ] || return 0
    fd=$(find /proc/[0-9]*/fd -maxdepth 1 -lname "socket:\[$inode\]" -print -quit 2>/dev/null)
    [ -n "$fd" ] || return 0
    pid=${fd#/proc/}
    pid=${pid%%/*}
    echo "process $pid ($(cat "/proc/$pid/comm" 2>/dev/null))"
}

headless=1
if [ -n "${DISPLAY:-}" ]; then
    headless=0
    if ! timeout 10 xdpyinfo >/dev/null 2>&1; then
        say "cannot open the display \"$DISPLAY\" named by DISPLAY; unset DISPLAY to run on a virtual display."
        exit 1
    fi
fi

touch "$work/server.log" "$work/client.log"
if [[ "$address" == 127.* ]]; then
    step "starting the server on $address:$port"
    # Its own session, so that Ctrl-C at the terminal reaches the client first and the server logs
    # the client's disconnect; it is stopped after the client.
    setsid "$tree/bin/ombrix-server" --bind "$address" --port "$port" --verbose \
        2>"$work/server.log" </dev/null &
    server=$!
    deadline=$((SECONDS + server_wait_s))
    until grep -q 'listening on' "$work/server.log"; do
        if ! kill -0 "$server" 2>/dev/null; then
            show_new "$work/server.log" shown_server
            # Bounded: a process stuck in the kernel can block the reading of its descriptors.
            holder=$(timeout 5 bash -c "$(declare -f port_holder); port=$port; port_holder" || true)
            wait "$server" || true
            server=""
            if grep -q 'Address already in use' "$work/server.log"; then
                say "UDP port $port is already taken${holder:+, by $holder}; stop that program and run again."
            else
                say "the server did not start (see its line above)."
            fi
            exit 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            say "the server did not say that it was listening within $server_wait_s s."
            exit 1
        fi
        sleep 0.05
    done
    show_new "$work/server.log" shown_server
else
    say "using the server at $address:$port (no local server)."
fi

if [ "$headless" -eq 1 ]; then
    # with-xvfb says the display's name once it is ready, and keeps it while its input is open.
    mkfifo "$work/display-input" "$work/display-name"
    tests/support/with-xvfb 1024x768 --hold <"$work/display-input" >"$work/display-name" &
    display=$!
    exec {display_input}>"$work/display-input"
    if ! read -r name <"$work/display-name" || [ -z "$name" ]; then
        say "the virtual display (Xvfb) did not start (see with-xvfb's lines above)."
        exit 1
    fi
    export DISPLAY=$name
fi

# Ctrl-C from here on: the terminal sends SIGINT to the client too, which is a close request to it,
# and the run ends as the client does. The client must not inherit the ignored SIGINT of a
# background job.
trap 'interrupted=1' INT
step "starting the client"
(cd "$tree/bin" && exec env --default-signal=INT ./ombrix) 2>"$work/client.log" </dev/null &
client=$!
started=$SECONDS

boxes=()          # "caption: text" of every message box the client showed
screenshot=""
ending=""         # the deadline for the client to end, once it has been asked to
interrupted_at=""
passed_on=""
failure=""
window_id() {
    xwininfo -name "$1" 2>/dev/null | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p'
}
ask_to_end() {
    [ -n "$ending" ] || ending=$((SECONDS + end_wait_s))
}
# A Ctrl-C also reaches whichever command the loop is running; the loop carries on regardless.
set +e
while kill -0 "$client" 2>/dev/null; do
    show_new "$work/server.log" shown_server
    show_new "$work/client.log" shown_client
    mapfile -t boxes < <(sed -n 's/^message box "\(.*\)": /\1: /p' "$work/client.log")
    if [ "$interrupted" -eq 1 ] && [ -z "$interrupted_at" ]; then
        interrupted_at=$SECONDS
        ask_to_end
    fi
    # A SIGINT sent to this script alone is passed on; not at once, since a second one could
    # arrive once the client has put back the default action, on its way out.
    if [ -n "$interrupted_at" ] && [ -z "$passed_on" ] && [ $((SECONDS - interrupted_at)) -ge 3 ]; then
        kill -INT "$client" 2>/dev/null
        passed_on=1
    fi
    if [ ${#boxes[@]} -gt 0 ]; then
        # On the virtual display nobody can press OK: the boxes are answered as a person would.
        # On a real one the person reads them first.
        if [ "$headless" -eq 1 ]; then
            ask_to_end
            for box in "${boxes[@]}"; do
                id=$(window_id "${box%%: *}")
                [ -n "$id" ] && xdotool key --window "$id" Return 2>/dev/null
            done
        fi
    elif [ "$headless" -eq 1 ] && [ -z "$ending" ]; then
        if [ -n "$server" ]; then
            pinged=$(grep -c ' ping client ' "$work/server.log" || true)
        else
            # A distant server's log is not here: its first ping is due 5 s after the connect.
            pinged=$(((SECONDS - started) >= 8 ? 1 : 0))
        fi
        if [ "${pinged:-0}" -gt 0 ]; then
            if [ -n "$server" ]; then
                echo "first ping echoed $((SECONDS - started)) s after the client's start; on loopback the window shows Latency: 0 ms."
            fi
            sleep 0.5 # for the echo to reach the screen
            id=$(window_id Ombrix)
            screenshot="$here/ombrix-screenshot.png"
            if [ -z "$id" ] || ! timeout 20 import -window "$id" "$screenshot"; then
                [ "$interrupted" -gt 0 ] || failure="no screenshot of the client's window could be taken."
                screenshot=""
            fi
            xdotool key Escape
            ask_to_end
        elif [ $((SECONDS - started)) -ge "$ping_wait_s" ]; then
            failure="the client sent no ping within $ping_wait_s s of its start."
            xdotool key Escape
            ask_to_end
        fi
    fi
    if [ -n "$ending" ] && [ "$SECONDS" -ge "$ending" ]; then
        say "the client did not end within $end_wait_s s of being asked to; killing it."
        kill -KILL "$client" 2>/dev/null || true
        failure=${failure:-"the client was killed."}
    fi
    sleep 0.1
done
wait "$client"
status=$?
client=""
set -e
show_new "$work/client.log" shown_client
mapfile -t boxes < <(sed -n 's/^message box "\(.*\)": /\1: /p' "$work/client.log")

if [ -n "$server" ]; then
    stop "$server"
    server=""
    show_new "$work/server.log" shown_server
fi

if [ ${#boxes[@]} -gt 0 ]; then
    say "the client failed: ${boxes[0]}"
    exit 1
fi
if [ -n "$failure" ]; then
    say "$failure"
    exit 1
fi
if [ "$status" -ne 0 ]; then
    say "the client ended with status $status."
    exit "$status"
fi
if [ -n "$screenshot" ]; then
    echo "Screenshot of the window: $screenshot"
fi
exit 0
