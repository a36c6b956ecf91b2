#!/usr/bin/env bash
# Makes the user manual's screenshots (docs/manual/images/*.png) from the real window.
#
#   bash scripts/manual-screenshots.sh [BUILD_DIR]      (BUILD_DIR defaults to build/release)
#
# Needs a built window program (`cmake --build build/release --target vantrel vantrel-desktop`),
# Xvfb, xdotool, ImageMagick (import, convert) and a Chinese font (fonts-wqy-zenhei); all of them
# come with scripts/setup.sh. It starts a private X server of its own, runs a private copy of the
# program folder against SANE's test scanner with HOME and the XDG folders in a temporary folder,
# drives the window with xdotool and captures it. Nothing of the user's own settings, scans or
# desktop is read or changed, and the build folder is left as it is: the copy is needed because a
# program folder that holds a boot.ini keeps its settings there, and the build's own folder may
# hold one from earlier runs.
#
# Every step is checked (the settings file records the chosen scanner, the preview shows the
# scanned page, each dialog appears and goes away again); a step that does not work stops the
# script with a message and a non-zero exit, and docs/manual/images is then left as it was.
# Screens of the failed run are kept in the folder the message names.
#
# Positions inside the window come from the window definition (app/main_window_definition.cpp):
# each control sits at its defined place in the client area, which starts below the menu bar. The
# menu bar's height is measured on the first capture (the top edge of the preview frame, which
# the definition puts at y = 64), so a change of font or style does not move the clicks.

set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build/release}
[[ $build == /* ]] || build=$repo/$build
out_dir=$repo/docs/manual/images

fail() {
    echo "manual-screenshots: $*" >&2
    exit 1
}

for tool in Xvfb xdotool import convert identify xwininfo fc-list iconv timeout setsid; do
    command -v "$tool" >/dev/null || fail "$tool is missing (run scripts/setup.sh)"
done
fc-list :lang=zh family | grep -q . ||
    fail "no Chinese font is installed; the captions would show as boxes (fonts-wqy-zenhei)"

# The program folder: the launcher, the window program, the source manager library and the
# scanner helper find each other beside themselves.
program_files=(vantrel vantrel-desktop libvantrel_twain_dsm.so vantrel-sane-helper)
for file in "${program_files[@]}"; do
    [[ -e $build/app/$file ]] ||
        fail "$build/app/$file is missing; build it first:" \
            "cmake --build $build --target vantrel vantrel-desktop"
done

work=$(mktemp -d /tmp/vantrel-manual.XXXXXX)
keep_work=1
xvfb_pid=
app_pid=

cleanup() {
    local status=$?
    if [[ -n $app_pid ]]; then
        # The window program and its scanner helper share the process group made by setsid.
        kill -TERM -- "-$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    if [[ -n $xvfb_pid ]]; then
        kill -TERM "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    if ((status == 0)) && ((keep_work == 0)); then
        rm -rf "$work"
    else
        echo "manual-screenshots: the run's files are in $work" >&2
    fi
}
trap cleanup EXIT

mkdir -p "$work/program" "$work/home" "$work/runtime" "$work/sane" "$work/shots"
chmod 700 "$work/runtime"
for file in "${program_files[@]}"; do
    cp "$build/app/$file" "$work/program/"
done

# SANE as `make run` has it, but with the test scanner alone: no real or network scanner of this
# machine appears in the manual, and no backend spends time probing for one.
cp "$repo/sane/dll.conf" "$repo/sane/test.conf" "$work/sane/"

# A fresh user: settings, cache and pictures folder inside the temporary folder.
home=$work/home
mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$home/图片"
cat >"$home/.config/user-dirs.dirs" <<'EOF'
XDG_PICTURES_DIR="$HOME/图片"
EOF

# --- The X server --------------------------------------------------------------------------------

# Xvfb picks a free display number itself and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start (see $work/xvfb.log)"
    sleep 0.1
done
display_number=$(tr -dc '0-9' <"$work/display")
[[ -n $display_number ]] || fail "Xvfb did not report its display"
export DISPLAY=:$display_number

# --- The window ----------------------------------------------------------------------------------

# Only what the program needs, so that nothing of the caller's desktop session leaks in (no
# session bus: the address names no socket, so nothing is started for one).
setsid env -i \
    PATH="$PATH" \
    DISPLAY="$DISPLAY" \
    HOME="$home" \
    XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" \
    XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$work/runtime" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/runtime/no-bus" \
    LANG=C.UTF-8 \
    LC_ALL=C.UTF-8 \
    QT_QPA_PLATFORM=xcb \
    SANE_CONFIG_DIR="$work/sane" \
    "$work/program/vantrel" >"$work/vantrel.log" 2>&1 &
app_pid=$!

window=$(timeout 30 xdotool search --all --sync --onlyvisible --pid "$app_pid" --name '^Vantrel$' |
    head -n 1) || true
[[ -n $window ]] || fail "the main window did not appear (see $work/vantrel.log)"
eval "$(xdotool getwindowgeometry --shell "$window")" # X, Y, WIDTH, HEIGHT
win_x=$X
win_y=$Y
win_w=$WIDTH
win_h=$HEIGHT
((win_w >= 900 && win_h >= 850)) || fail "the main window is ${win_w}x${win_h}, not the full window"
sleep 1 # the first paint

# Captures a rectangle of the screen (relative to the main window) into $work/shots/NAME.png.
# The screen, not the window alone, so that popups and dialogs over the window are in it.
shot() {
    local name=$1 x=$2 y=$3 w=$4 h=$5
    import -window root -crop "${w}x${h}+$((win_x + x))+$((win_y + y))" +repage \
        "$work/shots/$name.png"
}

# Captures another top-level window (a dialog) whole, once it has painted (a window mapped but
# not yet painted shows black on this X server).
shot_window() {
    local name=$1 id=$2 mean
    for _ in $(seq 50); do
        import -window "$id" "$work/shots/$name.png"
        mean=$(convert "$work/shots/$name.png" -colorspace Gray -format '%[fx:mean]' info:)
        awk -v m="$mean" 'BEGIN { exit !(m > 0.5) }' && return 0
        sleep 0.1
    done
    fail "the window $id did not paint"
}

# Clicks at a point of the main window.
click() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
}

# Waits for a visible top-level window of the program whose title matches $1; prints its id.
wait_dialog() {
    local id
    id=$(timeout "${2:-15}" xdotool search --all --sync --onlyvisible --pid "$app_pid" --name "$1" |
        head -n 1) || true
    [[ -n $id ]] || fail "no window titled '$1' appeared"
    echo "$id"
}

# Waits until the window $1 is gone.
wait_gone() {
    for _ in $(seq 50); do
        xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
        sleep 0.1
    done
    fail "the window $1 did not close"
}

# The settings file the program wrote, as UTF-8 (it is GB18030 on disk); empty when none yet.
settings_text() {
    local file
    file=$(find "$work/program" "$home/.config" -name boot.ini -type f 2>/dev/null | head -n 1)
    if [[ -n $file ]]; then
        iconv -f GB18030 -t UTF-8 "$file" || true
    fi
}

# --- Where the controls are ----------------------------------------------------------------------

shot start 0 0 "$win_w" "$win_h"
# The menu bar's height: the first dark row, from the top, in a column that crosses only the menu
# bar, the toolbar's empty right end and then the preview frame's top border (client y = 64).
menu_height=$(convert "$work/shots/start.png" -crop "1x200+$((win_w - 40))+0" +repage \
    -colorspace Gray -depth 8 txt:- |
    awk -F'[,:() ]+' 'NR > 1 && $5 + 0 < 110 && !found { print $2 - 64; found = 1 }')
if [[ -z $menu_height ]] || ((menu_height < 0 || menu_height > 80)); then
    fail "could not find the preview frame's top edge (menu bar height '${menu_height:-?}')"
fi

# Centre of a control, from its rectangle in the window definition (parent offsets added).
centre_x() { echo $(($1 + $3 / 2)); }
centre_y() { echo $((menu_height + $2 + $4 / 2)); }
# 分组框1 (0, 60): 按钮1 刷新 (242, 13, 56 x 24), 组合框1 (88, 16, 152 x 20)
refresh_x=$(centre_x 242 73 56 24) refresh_y=$(centre_y 242 73 56 24)
devices_x=$(centre_x 88 76 152 20) devices_y=$(centre_y 88 76 152 20)
# 编辑框1, the resolution (204, 41, 72 x 20)
resolution_x=$(centre_x 204 101 72 20) resolution_y=$(centre_y 204 101 72 20)
# 分组框2 (0, 190): 按钮6 手动保存 (8, 68, 288 x 24)
save_x=$(centre_x 8 258 288 24) save_y=$(centre_y 8 258 288 24)
# 工具条1 (0, 0): button 0 普通扫描 is the leftmost; its picture lies in the toolbar's upper half.
scan_x=24 scan_y=$((menu_height + 20))
# Menu "选项", the second title of the menu bar.
options_x=60 options_y=$((menu_height / 2))

# --- 1. The window as it starts ------------------------------------------------------------------

cp "$work/shots/start.png" "$work/shots/main-window.png"
shot toolbar 0 0 "$win_w" $((menu_height + 58))

# --- 2. A command before a scanner is chosen -----------------------------------------------------

click "$scan_x" "$scan_y"
message=$(wait_dialog '^信息')
shot_window no-device "$message"
xdotool key --clearmodifiers Return
wait_gone "$message"

# --- 3. Refresh and choose the test scanner ------------------------------------------------------

click "$refresh_x" "$refresh_y"
sleep 2 # the lookup; the list is filled when it ends
chosen=
for _ in $(seq 20); do
    click "$devices_x" "$devices_y" # opens the list
    sleep 0.7
    shot device-list 0 $((menu_height + 55)) 310 135
    xdotool key Down Return # the first scanner
    sleep 0.5
    if settings_text | grep -q '^默认机器=frontend-tester'; then
        chosen=1
        break
    fi
    xdotool key Escape
    sleep 1 # the lookup may still run
done
[[ -n $chosen ]] || fail "the test scanner could not be chosen (no 默认机器 in boot.ini)"

# --- 4. A normal scan at 50 dpi (the whole A4 page fits the preview) -----------------------------

click "$resolution_x" "$resolution_y"
xdotool type --delay 50 50
sleep 0.3
settings_text | grep -q '^分辨率=50' || fail "the resolution was not taken (no 分辨率=50 in boot.ini)"

click "$scan_x" "$scan_y"
scanned=
for _ in $(seq 120); do
    sleep 0.5
    # The preview's top-left corner: white before the scan, the test pattern after it.
    shot preview-corner 314 $((menu_height + 74)) 60 60
    mean=$(convert "$work/shots/preview-corner.png" -colorspace Gray -format '%[fx:mean]' info:)
    if awk -v m="$mean" 'BEGIN { exit !(m < 0.9) }'; then
        scanned=1
        break
    fi
done
[[ -n $scanned ]] || fail "the preview did not show the scanned page (see $work/vantrel.log)"
sleep 1 # the thumbnail

# --- 5. The colour tolerance prompt --------------------------------------------------------------

click "$options_x" "$options_y"
sleep 0.5
xdotool key Down Return # its one item, 色差值
prompt=$(wait_dialog '设置色差值')
xdotool type --delay 50 30
sleep 0.3
shot_window tolerance "$prompt"
xdotool key Escape # cancel: the setting stays as it was
wait_gone "$prompt"

# --- 6. Manual save ------------------------------------------------------------------------------

click "$save_x" "$save_y"
message=$(wait_dialog '^信息' 60)
shot_window saved "$message"
xdotool key --clearmodifiers Return
wait_gone "$message"
[[ -n $(find "$work/program" "$home" -path '*/扫描图片/*.jpg' -type f) ]] ||
    fail "the manual save wrote no JPG file"
sleep 0.5

shot scan-result 0 0 "$win_w" "$win_h"
# The two setting groups of the left column (分组框1 at y 60, 分组框2 at y 190; 304 wide).
shot panel-device 0 $((menu_height + 58)) 306 128
shot panel-save 0 $((menu_height + 188)) 306 134

# --- Small files ---------------------------------------------------------------------------------

images=(main-window toolbar no-device device-list scan-result tolerance saved panel-device
    panel-save)
mkdir -p "$work/images"
for name in "${images[@]}"; do
    # Palette PNG without dithering (flat areas and text stay clean), no metadata.
    convert "$work/shots/$name.png" -strip +dither -colors 128 \
        -define png:compression-level=9 -define png:exclude-chunks=date,time \
        "PNG8:$work/images/$name.png"
    identify "$work/images/$name.png" >/dev/null || fail "$name.png is not a readable picture"
done
total=$(du -cb "$work"/images/*.png | awk 'END { print $1 }')
((total < 1000000)) || fail "the pictures take $total bytes, more than 1 MB"

mkdir -p "$out_dir"
for name in "${images[@]}"; do
    mv "$work/images/$name.png" "$out_dir/$name.png"
done
(cd "$out_dir" && for name in "${images[@]}"; do
    printf '%8d  %s\n' "$(stat -c %s "$name.png")" "docs/manual/images/$name.png"
done)
echo "total: $total bytes"
keep_work=0
