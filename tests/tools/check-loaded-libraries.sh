#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# What a lumirova process maps, as the dynamic loader reports it: a query loads neither the
# launch module nor the bus libraries behind it; open and launch load them and work; a tool
# that finds no module beside it says so in one line and exits 3.
set -euo pipefail
tools=$1
examples=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/share" "$home/system" "$home/etc" "$home/cache" "$home/bin"
cp -r "$examples/applications" "$examples/desktop-directories" "$home/share/"
cp -r "$examples/config" "$home/config"
ln -s /usr/share/mime "$home/system/mime"
printf '#!/bin/sh\nexit 0\n' > "$home/bin/example-text-editor"
chmod +x "$home/bin/example-text-editor"
printf 'some words\n' > "$home/notes.txt"
export HOME="$home" XDG_DATA_HOME="$home/share" XDG_DATA_DIRS="$home/system" XDG_CONFIG_HOME="$home/config" \
       XDG_CONFIG_DIRS="$home/etc" XDG_CACHE_HOME="$home/cache" XDG_CURRENT_DESKTOP=LUMO XDG_MENU_PREFIX= LC_ALL=C \
       PATH="$home/bin:$PATH"
lumirova="$tools/lumirova"
fail() { echo "FAIL: $*" >&2; exit 1; }

# loaded PROGRAM ARGS...: the base names of the objects the loader maps for the run, one a
# line, whether they come in as dependencies or by dlopen.
loaded() {
    local log=$home/loader.log
    rm -f "$log".*
    LD_DEBUG=files LD_DEBUG_OUTPUT=$log "$@" > /dev/null 2>&1 || true
    sed -n 's/.*file=\([^ ]*\) .*generating link map.*/\1/p' "$log".* | sed 's|.*/||' | sort -u
}
bus_stack='^(libLuServiceLaunch|lumirova-launch|libQt6DBus|libdbus-1)\.so'

"$lumirova" rebuild > /dev/null || fail "rebuild"
for query in "default text/plain" "mime text/plain" "apps" "show org.example.TextEditor.desktop" "type $home/notes.txt" \
             "menu" "--version"; do
    # shellcheck disable=SC2086
    maps=$(loaded "$lumirova" $query)
    grep -q '^libLuService\.so' <<< "$maps" || fail "lumirova $query: the loader log shows no libLuService: $maps"
    ! grep -qE "$bus_stack" <<< "$maps" || fail "lumirova $query loads $(grep -E "$bus_stack" <<< "$maps" | tr '\n' ' ')"
done

# Starting loads the module and, through it, the bus library; the answer is the same as ever.
maps=$(loaded "$lumirova" open --dry-run "$home/notes.txt")
for library in lumirova-launch libLuServiceLaunch libQt6DBus; do
    grep -q "^$library\.so" <<< "$maps" || fail "open --dry-run does not load $library: $maps"
done
[ "$("$lumirova" open --dry-run "$home/notes.txt")" = "example-text-editor file://$home/notes.txt" ] || fail "open --dry-run"

# A tool without its module beside it: queries answer, starting fails in one line with status 3.
mkdir -p "$home/moved"
cp "$lumirova" "$home/moved/lumirova"
"$home/moved/lumirova" default text/plain > /dev/null || fail "the moved tool does not answer a query"
status=0
error=$("$home/moved/lumirova" launch org.example.TextEditor.desktop --dry-run 2>&1 > /dev/null) || status=$?
[ "$status" = 3 ] || fail "launch without the module: status $status, expected 3"
[[ "$error" == "lumirova: cannot start programs: "*lumirova-launch.so* ]] && [ "$(wc -l <<< "$error")" = 1 ] \
    || fail "launch without the module: [$error]"
echo "PASS"
