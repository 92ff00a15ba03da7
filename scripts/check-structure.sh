#!/usr/bin/env bash
# Every dependency of src/ runs one way. Fails, printing each offence as
#   FILE: includes HEADER (reason)
# when:
#   - a system target includes a header of a target that builds on it
#     (app <- scene <- text <- render; app <- meters, net; only the scene may include the overlay),
#   - a stand-in family includes a header of a family above it or beside it
#     (common <- win32 <- d3d10 <- d3dx10 <- entry; common <- winsock, pdh <- entry), d3d10 reaches
#     win32 other than through its window system, or d3dx10 reaches d3d10 other than through the
#     SDK's headers and d3d10_compiled_effect.h,
#   - a file of src/ outside src/platform/win32 includes SDL or sdl_functions.h,
#   - a file of src/ outside src/platform/d3d10 includes gl_functions.h or OpenGL's headers,
#   - shipped code includes a test hook's header (only a family's *_seam.cpp and tests may),
#   - or the release client holds a test hook's symbol.
# Tests and benchmarks are left out: they reach into the stand-in, and compare with bare SDL2 and
# OpenGL, on purpose.
#
#   scripts/check-structure.sh [--includes-only] [CLIENT]
# CLIENT is the release client to look into, build/release/run/bin/ombrix by default (built with
# the release preset when it is missing); --includes-only reads the sources alone.
set -uo pipefail
cd "$(dirname "$0")/.."

includes_only=false
client=build/release/run/bin/ombrix
for argument in "$@"; do
    case $argument in
    --includes-only) includes_only=true ;;
    *) client=$argument ;;
    esac
done

offences=0
offence() {
    echo "$1: $2 ($3)"
    offences=$((offences + 1))
}

# The unit a source file belongs to.
unit_of() {
    case $1 in
    src/render/Scene.*) echo scene ;;
    src/app/* | src/meters/* | src/net/* | src/render/* | src/text/*)
        local rest=${1#src/}
        echo "${rest%%/*}"
        ;;
    src/platform/include/* | src/platform/sdk/*) echo sdk ;;
    src/platform/*/*)
        local rest=${1#src/platform/}
        echo "${rest%%/*}"
        ;;
    *) echo other ;;
    esac
}

# What each unit may include besides itself and the SDK's headers.
declare -A below=(
    [render]="" [text]="render" [scene]="render text" [meters]="" [net]=""
    [app]="render text scene meters net"
    [common]="" [win32]="common" [winsock]="common" [pdh]="common"
    [d3d10]="common win32" [d3dx10]="common win32 d3d10"
    [entry]="common win32 winsock pdh d3d10 d3dx10"
    [seams]=""
)

system_units="render text scene meters net app"

# Headers of src/ by file name; a name found twice is one of the SDK's.
declare -A header_path=()
while IFS= read -r path; do
    name=${path##*/}
    header_path[${name%.in}]=$path
done < <(find src -name '*.h' -o -name '*.hpp' -o -name '*.h.in' | sort -r)

check_file() {
    local file=$1 unit
    unit=$(unit_of "$file")
    local line header
    while IFS= read -r line; do
        header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$line")
        local name=${header##*/}
        if [[ $name =~ ^SDL(_[a-z_]+)?\.h$ || $header == SDL2/* || $name == sdl_functions.h ]]; then
            if [[ $file != src/platform/win32/* ]]; then
                offence "$file" "includes $header" "SDL is called only inside src/platform/win32"
            fi
            continue
        fi
        if [[ $name == gl_functions.h || $header == GL/* ]]; then
            if [[ $file != src/platform/d3d10/* ]]; then
                offence "$file" "includes $header" "OpenGL is called only inside src/platform/d3d10"
            fi
            continue
        fi
        local path=${header_path[$name]:-}
        # A header of the standard library or of an outside library.
        [[ -n $path ]] || continue
        local to
        to=$(unit_of "$path")
        [[ $to == sdk || $to == "$unit" ]] && continue
        if [[ $to == seams ]]; then
            if [[ $file != *_seam.cpp ]]; then
                offence "$file" "includes $header" "test hooks' headers are for the seam libraries and tests"
            fi
            continue
        fi
        if [[ " ${below[$unit]:-} " != *" $to "* ]]; then
            if [[ " $system_units " == *" $unit "* && " $system_units " != *" $to "* ]]; then
                offence "$file" "includes $header" "system code reaches the platform only through the SDK's headers"
            else
                offence "$file" "includes $header" "$unit may not include $to, which is above or beside it"
            fi
            continue
        fi
        if [[ $unit == d3d10 && $to == win32 && $name != window_system.h ]]; then
            offence "$file" "includes $header" "d3d10 reaches win32 only through window_system.h"
        elif [[ $unit == d3dx10 && $to == d3d10 && $name != d3d10_compiled_effect.h ]]; then
            offence "$file" "includes $header" "d3dx10 reaches d3d10 only through the SDK's headers and d3d10_compiled_effect.h"
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file")
}

while IFS= read -r file; do
    check_file "$file"
done < <(find src -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.h.in' \) | sort)

if ! $includes_only; then
    if [ ! -x "$client" ]; then
        echo "check-structure: building the release client" >&2
        if ! { cmake --preset release >/dev/null && cmake --build --preset release -j "$(nproc)" >/dev/null; }; then
            echo "check-structure: the release build failed" >&2
            exit 1
        fi
    fi
    # The test hooks are what src/platform/seams declares; none of them ships.
    mapfile -t hooks < <(sed -nE 's/^[A-Za-z_][A-Za-z0-9_:<>, ]*[ *&]([A-Z][A-Za-z0-9_]*)\(.*/\1/p' \
        src/platform/seams/*.h | sort -u)
    if [ ${#hooks[@]} -eq 0 ]; then
        echo "check-structure: no test hook found in src/platform/seams" >&2
        exit 1
    fi
    pattern="standin::($(IFS='|'; echo "${hooks[*]}"))\(|seam"
    while IFS= read -r symbol; do
        offence "$client" "holds $symbol" "test hooks are linked into test binaries only"
    done < <(nm -C "$client" | grep -iE "$pattern" | sed -E 's/^[0-9a-f]* *[A-Za-z] //; s/ \[clone [^]]*\]$//' | sort -u)
fi

if [ $offences -gt 0 ]; then
    echo "check-structure: $offences offences" >&2
    exit 1
fi
