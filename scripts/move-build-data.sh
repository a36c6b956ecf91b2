#!/usr/bin/env bash
# Earlier versions kept the settings file and the default save folder in the program's own folder,
# which under `make run` is inside build/, where `make clean` deletes them. The program now keeps
# them in the user's folders (~/.config/vantrel/boot.ini, <pictures>/扫描图片):
#   move-build-data.sh <program folder>     moves what an earlier `make run` left there
#   move-build-data.sh --check <folder>...  fails, naming them, while any folder holds such files
# Nothing is overwritten: a file whose name is taken at the destination stays where it is.
set -euo pipefail

pictures_folder() {
    (
        # shellcheck disable=SC1091
        [ -f "${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs" ] &&
            . "${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs"
        echo "${XDG_PICTURES_DIR:-$HOME/Pictures}"
    )
}

if [ "${1:-}" = --check ]; then
    shift
    held=()
    for folder in "$@"; do
        [ -f "$folder/boot.ini" ] && held+=("$folder/boot.ini")
        if [ -d "$folder/扫描图片" ] && [ -n "$(ls -A "$folder/扫描图片")" ]; then
            held+=("$folder/扫描图片")
        fi
    done
    if [ ${#held[@]} -gt 0 ]; then
        echo "These hold settings or scans of an earlier 'make run' and would be deleted:" >&2
        printf '  %s\n' "${held[@]}" >&2
        echo "Run 'make run' once to move them to your own folders, or move them yourself." >&2
        exit 1
    fi
    exit 0
fi

folder=${1:?usage: move-build-data.sh <program folder> | --check <folder>...}
config=${XDG_CONFIG_HOME:-$HOME/.config}/vantrel

if [ -f "$folder/boot.ini" ]; then
    if [ -e "$config/boot.ini" ]; then
        echo "make run: $folder/boot.ini stays (you already have $config/boot.ini)" >&2
        mv -n "$folder/boot.ini" "$folder/boot.ini.earlier"
    else
        mkdir -p "$config"
        mv -n "$folder/boot.ini" "$config/boot.ini"
        echo "make run: the settings moved to $config/boot.ini" >&2
    fi
fi

scans=$folder/扫描图片
if [ -d "$scans" ] && [ -n "$(ls -A "$scans")" ]; then
    target=$(pictures_folder)/扫描图片
    mkdir -p "$target"
    mv -n "$scans"/* "$target"/ 2>/dev/null || true
    if [ -n "$(ls -A "$scans")" ]; then
        echo "make run: some scans in $scans have names already taken in $target; they stay" >&2
    else
        rmdir "$scans"
        echo "make run: the scans moved to $target" >&2
    fi
fi
