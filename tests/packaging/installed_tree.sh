#!/usr/bin/env bash
# Checks Vantrel as `cmake --install` lays it out, in a tree of its own (DESTDIR), never in the
# system's folders:
#   installed_tree.sh install <build-dir> <root>   install into <root> under the prefix /usr
#   installed_tree.sh <check> <root>                one check of that tree:
#     layout         every file in its folder, the icons at their sizes, no install path compiled in
#     convert        `vantrel convert` turns a BMP into a PNG
#     window         `vantrel` becomes the installed window program, which starts and keeps running
#                    (the installed library and helper: packaging_installed_scanner)
#     desktop-entry  desktop-file-validate accepts the menu entry
#     metainfo       appstreamcli accepts the AppStream file
# The folders come from the build (environment): VANTREL_BINDIR, VANTREL_DATADIR,
# VANTREL_PRIVATE_DIR (each relative to the prefix unless absolute), VANTREL_APP_ID,
# VANTREL_CONFIGURED_PRIVATE_DIR (the private folder under the configured prefix), CMAKE_COMMAND
# and VANTREL_SANE_CONFIG_DIR (the test scanner only). Exit 77 (skipped) only when a validator
# is not installed.
set -euo pipefail

readonly prefix=/usr
check=$1

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A folder of the installed tree: relative ones under the prefix, absolute ones as they are.
installed() {
    case $1 in
    /*) echo "$root$1" ;;
    *) echo "$root$prefix/$1" ;;
    esac
}

if [ "$check" = install ]; then
    build=$2
    root=$3
    rm -rf "$root"
    DESTDIR=$root "$CMAKE_COMMAND" --install "$build" --prefix "$prefix"
    exit 0
fi

root=$2
[ -d "$root" ] || fail "no installed tree at $root"
bin=$(installed "$VANTREL_BINDIR")
private=$(installed "$VANTREL_PRIVATE_DIR")
data=$(installed "$VANTREL_DATADIR")
id=$VANTREL_APP_ID

# HOME and the XDG folders in a temporary folder, so nothing the program writes reaches the
# user's own.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_CACHE_HOME=$scratch/home/.cache
export XDG_DATA_HOME=$scratch/home/.local/share XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

# Width and height from a PNG's IHDR chunk (big-endian at bytes 16 and 20).
png_size() {
    local w h
    w=$(od -An -tu1 -j16 -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
    h=$(od -An -tu1 -j20 -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
    echo "${w}x${h}"
}

is_png() {
    [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = 89504e470d0a1a0a ]
}

case $check in
layout)
    for program in "$bin/vantrel" "$private/vantrel-desktop" "$private/vantrel-sane-helper"; do
        if [ ! -f "$program" ] || [ ! -x "$program" ]; then
            fail "$program is not an installed program"
        fi
    done
    [ -f "$private/libvantrel_twain_dsm.so" ] || fail "no source manager library in $private"
    # Only the launcher is on PATH; the rest is private.
    on_path=$(find "$bin" -mindepth 1 -printf '%f ')
    [ "$on_path" = "vantrel " ] || fail "$bin holds $on_path"
    [ -f "$data/applications/$id.desktop" ] || fail "no desktop entry $id.desktop"
    [ -f "$data/metainfo/$id.metainfo.xml" ] || fail "no AppStream file $id.metainfo.xml"
    # The manual and the release notes the link buttons open, found from the private folder.
    for doc in manual/index.html release-notes.html; do
        [ -f "$data/vantrel/$doc" ] || fail "no $doc in $data/vantrel"
    done
    [ -n "$(find "$data/vantrel/manual/images" -name '*.png' 2>/dev/null)" ] ||
        fail "the manual has no pictures"
    [ -f "$data/man/man1/vantrel.1" ] || fail "no manual page man1/vantrel.1"
    for size in 16 32 48 64 128 256; do
        icon=$data/icons/hicolor/${size}x${size}/apps/$id.png
        [ -f "$icon" ] || fail "no icon $icon"
        is_png "$icon" || fail "$icon is not a PNG"
        [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon")"
    done
    # The programs find each other through paths relative to themselves: neither the folder they
    # were installed into nor the one the build was configured for may appear in them.
    for program in "$bin/vantrel" "$private/vantrel-desktop" "$private/vantrel-sane-helper" \
        "$private/libvantrel_twain_dsm.so"; do
        for path in "${private#"$root"}" "$VANTREL_CONFIGURED_PRIVATE_DIR"; do
            if grep -qaF "$path" "$program"; then
                fail "$program holds the absolute path $path"
            fi
        done
    done
    ;;

convert)
    # 2 x 1 pixels, 24 bits per pixel, the row padded to 4 bytes: the 14-byte file header, the
    # 40-byte information header (24 zero bytes after the bit count), then the pixels.
    {
        printf 'BM\076\000\000\000\000\000\000\000\066\000\000\000'
        printf '\050\000\000\000\002\000\000\000\001\000\000\000\001\000\030\000'
        head -c 24 /dev/zero
        printf '\020\040\060\100\120\140\000\000'
    } >"$scratch/page.bmp"
    out=$("$bin/vantrel" convert --to png "$scratch/page.bmp" "$scratch/page.png") ||
        fail "vantrel convert exited $?: $out"
    [ "$out" = 1 ] || fail "vantrel convert printed '$out', not the result code 1"
    is_png "$scratch/page.png" || fail "the target is not a PNG"
    [ "$(png_size "$scratch/page.png")" = 2x1 ] || fail "the PNG is $(png_size "$scratch/page.png")"
    ;;

window)
    export QT_QPA_PLATFORM=offscreen SANE_CONFIG_DIR=$VANTREL_SANE_CONFIG_DIR
    "$bin/vantrel" >"$scratch/window.log" 2>&1 &
    pid=$!
    stop() {
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        rm -rf "$scratch"
    }
    trap stop EXIT
    # Running, not merely not yet reaped: kill -0 also succeeds on a zombie.
    alive() {
        [ -r "/proc/$pid/stat" ] && [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ]
    }
    died() {
        echo "--- the window program's output:" >&2
        cat "$scratch/window.log" >&2
        fail "$*"
    }

    # The launcher has become the installed window program (its execv found it in the private
    # folder). The loop ends as soon as it has; a minute is the bound for a loaded machine.
    for _ in $(seq 600); do
        alive || died "the window program ended early"
        [ "$(readlink "/proc/$pid/exe" || true)" = "$private/vantrel-desktop" ] && break
        sleep 0.1
    done
    [ "$(readlink "/proc/$pid/exe" || true)" = "$private/vantrel-desktop" ] ||
        died "the launcher did not become $private/vantrel-desktop"
    # Still running a moment later: the window stays up rather than failing after start-up.
    sleep 2
    alive || died "the window program ended after starting"
    ;;

desktop-entry)
    command -v desktop-file-validate >/dev/null || {
        echo "desktop-file-validate is not installed (desktop-file-utils)"
        exit 77
    }
    desktop-file-validate "$data/applications/$id.desktop"
    ;;

metainfo)
    command -v appstreamcli >/dev/null || {
        echo "appstreamcli is not installed (appstream)"
        exit 77
    }
    appstreamcli validate --no-net "$data/metainfo/$id.metainfo.xml"
    ;;

*)
    fail "unknown check $check"
    ;;
esac
