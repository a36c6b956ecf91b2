#!/bin/sh
# Renders the manual page given as $1 with groff's man macros and every warning on; fails when
# groff has anything to say. Exit 77 (skipped) when groff is not installed.
set -u
if ! command -v groff >/dev/null 2>&1; then
    echo "groff is not installed"
    exit 77
fi
[ -r "$1" ] || {
    echo "no manual page at $1"
    exit 1
}
warnings=$(groff -man -Tutf8 -ww -z "$1" 2>&1)
if [ -n "$warnings" ]; then
    echo "$warnings"
    exit 1
fi
