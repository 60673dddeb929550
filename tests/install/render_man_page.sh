#!/usr/bin/env bash
# Renders the built manual page as `man -l` shows it, in the C.UTF-8 and Japanese locales and at
# two widths, and fails on any word of groff or man on standard error (a line it cannot break,
# an unknown request, a missing macro file). Then checks what the synopsis and the files list.
# The Japanese locale is made in a folder of its own, so that the machine needs none.
#   render_man_page.sh PAGE
set -euo pipefail
page="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if ! localedef -i ja_JP -f UTF-8 "$work/ja_JP.UTF-8" 2>"$work/localedef.log"; then
    cat "$work/localedef.log" >&2
    echo "FAIL: the ja_JP.UTF-8 locale could not be made (package locales)" >&2
    exit 1
fi
export LOCPATH="$work"

failed=0
for lang in C.UTF-8 ja_JP.UTF-8; do
    for width in 80 60; do
        if ! LANG="$lang" LC_ALL="$lang" MANWIDTH="$width" \
            man --warnings -l "$page" >"$work/page.txt" 2>"$work/warnings.txt"; then
            echo "FAIL: man -l ended with an error ($lang, $width columns)" >&2
            failed=1
        fi
        if [ -s "$work/warnings.txt" ]; then
            echo "FAIL: warnings ($lang, $width columns):" >&2
            cat "$work/warnings.txt" >&2
            failed=1
        fi
    done
done

# The text of one section (a heading at the start of a line) up to the next.
section() {
    awk -v name="$1" '/^[^ ]/ { on = ($0 == name) ; next } on' "$work/page.txt"
}
expect() { # WHERE TEXT
    if ! grep -qF -- "$2" <<<"$(section "$1")"; then
        echo "FAIL: $1 does not say: $2" >&2
        failed=1
    fi
}
for command in collect "collect --resume" history diff convert merge "schedule add" "schedule run"; do
    expect 書式 "orvel $command "
done
for option in --register --xlsx --refresh; do
    expect "orvel collect" "[$option"
done
for file in agencies.db _変更.csv _未取得.csv; do
    expect ファイル "$file"
done
exit "$failed"
