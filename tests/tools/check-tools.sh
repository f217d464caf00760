#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The command-line tools on the sample data set, in a private home: a build, then answers
# compared with what the sample files say.
set -euo pipefail
tools=$1
examples=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/share" "$home/system" "$home/etc" "$home/cache"
cp -r "$examples/applications" "$examples/desktop-directories" "$home/share/"
cp -r "$examples/config" "$home/config"
ln -s /usr/share/mime "$home/system/mime"
export HOME="$home" XDG_DATA_HOME="$home/share" XDG_DATA_DIRS="$home/system" XDG_CONFIG_HOME="$home/config" \
       XDG_CONFIG_DIRS="$home/etc" XDG_CACHE_HOME="$home/cache" XDG_CURRENT_DESKTOP=LUMO XDG_MENU_PREFIX= LC_ALL=C
lumirova="$tools/lumirova"
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { # expected output, then the command
    local expected=$1; shift
    local actual
    actual=$("$@") || true
    [ "$actual" = "$expected" ] || fail "$*: got [$actual], expected [$expected]"
}
status() { # expected exit status, then the command
    local expected=$1; shift
    local actual=0
    "$@" > /dev/null 2>&1 || actual=$?
    [ "$actual" = "$expected" ] || fail "$*: exit status $actual, expected $expected"
}

status 1 "$tools/lubuildmirova6" --check
status 2 "$tools/lubuildmirova6" --bogus
status 2 "$tools/lubuildmirova6" stray-argument
"$tools/lubuildmirova6" | grep -q ": 30 services, .* MIME types, 11 menu groups, " || fail "lubuildmirova6 summary"
status 0 "$tools/lubuildmirova6" --check
# An incremental build counts what it wrote, not what the old file held.
mv "$home/share/applications/org.example.Diff.desktop" "$home/diff.desktop"
"$tools/lubuildmirova6" | grep -q ": 29 services, " || fail "summary of an incremental build"
mv "$home/diff.desktop" "$home/share/applications/org.example.Diff.desktop"
"$tools/lubuildmirova6" | grep -q ": 30 services, " || fail "summary of an incremental build"
# A build over a damaged file takes nothing of it over: the file it writes is fresh, whatever
# the damage hit (taken-over stamps or groups would leave it stale for good).
database=$("$tools/lubuildmirova6" --check | sed 's/: fresh$//')
size=$(stat -c %s "$database")
for at in $(seq 500 500 16000) $(seq 16384 $((size / 16)) "$size"); do
    "$tools/lubuildmirova6" --full > /dev/null
    printf garbage | dd of="$database" bs=1 seek="$at" conv=notrunc status=none
    "$tools/lubuildmirova6" > /dev/null 2>&1
    expect "$database: fresh" "$tools/lubuildmirova6" --check
done

share="$home/share/applications"
expect "$(printf 'Accessories/\torg.example.Calculator.desktop\t%s\n' "$share/org.example.Calculator.desktop")" \
    bash -c "'$lumirova' menu --flat | grep '^Accessories/' | grep Calculator"
expect "$(printf 'Media/Sound and Video/\torg.example.MusicPlayer.desktop\t%s' "$share/org.example.MusicPlayer.desktop")" \
    bash -c "'$lumirova' menu --flat | grep MusicPlayer"
expect 29 bash -c "'$lumirova' menu --flat | wc -l"
expect "$("$lumirova" menu Media/)" "$lumirova" menu Media # a group as people name it
# The two the lists rank come first; the two that only name the type follow in the order of their ids.
expect "$(printf 'org.example.TextEditor.desktop\tText Editor\norg.example.Browser.desktop\tWeb Browser')" \
    bash -c "'$lumirova' mime text/plain | head -2"
expect "$(printf 'org.example.Notes.desktop\tNotes\norg.example.Writer.desktop\tWord Processor')" \
    bash -c "'$lumirova' mime text/plain | tail -n +3"
expect "$(printf 'org.example.Fonts.desktop\tFonts')" "$lumirova" mime application/x-font-ttf # an alias of font/ttf
expect "$(printf 'old-org.example.Disks.desktop\tDisks')" "$lumirova" mime application/x-cd-image
status 1 "$lumirova" show org.example.Debugger.desktop # its TryExec program is missing
expect "$(printf 'org.example.Paint.desktop\tPaint')" "$lumirova" default image/png
status 1 "$lumirova" mime foo/bar
# An empty answer says why on standard error: a typo in a type reads differently from a type nothing opens.
expect "lumirova: no application opens text/plian (text/plian is not a known MIME type)" bash -c "'$lumirova' mime text/plian 2>&1"
expect "lumirova: no application opens x-scheme-handler/gopher" bash -c "'$lumirova' mime x-scheme-handler/gopher 2>&1"
expect 'lumirova: no application matches "zzqx"' bash -c "'$lumirova' search zzqx 2>&1"
status 1 "$lumirova" search zzqx
status 2 "$lumirova" search " "
status 1 "$lumirova" default audio/x-none
status 1 "$lumirova" show no.such.desktop
status 2 "$lumirova" frobnicate
status 2 "$lumirova" mime text/plain --flat # an option of another command
expect "lumirova: mime takes no --flat; see lumirova mime --help" bash -c "'$lumirova' mime text/plain --flat 2>&1"
expect "[]" bash -c "'$lumirova' default audio/x-none --json 2>/dev/null | tr -d ' \n'"
expect "{}" bash -c "'$lumirova' show no.such.desktop --json 2>/dev/null | tr -d ' \n'"
status 1 "$lumirova" default audio/x-none --json
"$lumirova" mime --help | grep -q '^Usage: lumirova mime TYPE' || fail "mime --help"
"$lumirova" show org.example.TextEditor.desktop --json | grep -q '"exec": "example-text-editor %U"' || fail "show --json"
"$lumirova" info --json | grep -q '"menuGroups": 11' || fail "info --json"

# --- starting: the sample applications' programs (begin) ---
# A dry run checks that a program is there, as a launch does: these stand in for the programs
# of the sample applications the lines below open.
bin="$home/bin"
mkdir -p "$bin"
for program in example-text-editor example-paint example-browser; do
    printf '#!/bin/sh\nexit 0\n' > "$bin/$program"
    chmod +x "$bin/$program"
done
export PATH="$bin:$PATH"
# --- starting: the sample applications' programs (end) ---

# Types, and opening files and URLs with their applications (shown, not run).
printf 'some words\n' > "$home/my notes.txt"
printf '\x89PNG\r\n\x1a\n' > "$home/picture"
expect "$(printf 'text/plain\nimage/png\nimage/png\nx-scheme-handler/mailto')" \
    "$lumirova" type "$home/my notes.txt" "$home/picture" .png mailto:someone@example.org
expect "$(printf 'org.example.Paint.desktop\tPaint')" "$lumirova" default "$home/picture"
expect "example-text-editor file://$home/my%20notes.txt" "$lumirova" open --dry-run "$home/my notes.txt"
expect "$(printf "example-text-editor file://$home/my%%20notes.txt\nexample-paint file://$home/picture\nexample-browser https://example.org/")" \
    "$lumirova" open --dry-run "$home/my notes.txt" "$home/picture" https://example.org/
"$lumirova" open --dry-run --json "$home/picture" | grep -q '"example-paint"' || fail "open --dry-run --json"
expect "example-text-editor --new-window" "$lumirova" launch org.example.TextEditor.desktop --action new-window --dry-run
status 1 "$lumirova" open "$home/no such file"
status 2 "$lumirova" launch org.example.TextEditor.desktop --action no-such-action
status 2 "$lumirova" launch no.such.desktop
status 3 "$lumirova" launch org.example.Calculator.desktop # its program is not installed
expect "lumirova: cannot start org.example.Calculator.desktop: its program example-calculator is not installed (not found on PATH)" \
    bash -c "'$lumirova' launch org.example.Calculator.desktop 2>&1"

# A file name holding a line break or a tab stays on its line, escaped.
odd="$share/odd"$'\n'"na"$'\t'"me.desktop"
printf '[Desktop Entry]\nType=Application\nName=Odd\nExec=odd\n' > "$odd"
expect "$(printf 'odd\\nna\\tme.desktop\tOdd')" bash -c "'$lumirova' apps --all | grep '^odd'"
expect 31 bash -c "'$lumirova' apps --all | wc -l"
rm "$odd"

# Where the cache cannot be written, the tools say so instead of answering "not found". (Run
# as nobody: root writes anywhere.)
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
    locked=$(mktemp -d)
    chmod 755 "$home" "$locked"
    error=$(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$locked" XDG_CACHE_HOME= \
        "$lumirova" mime text/plain 2>&1 >/dev/null) && fail "mime without a writable cache answered"
    grep -q "^lumirova: no database at $locked/.cache/lumirova6_.*: cannot create the directory $locked/.cache$" <<< "$error" \
        || fail "the message without a writable cache: $error"
    rmdir "$locked"
fi

# A new default reaches the answers through the user's list and an automatic rebuild.
status 0 "$lumirova" set-default text/plain org.example.Browser.desktop
expect "$(printf 'org.example.Browser.desktop\tWeb Browser')" "$lumirova" default text/plain
grep -q '^text/plain=org.example.Browser.desktop;org.example.TextEditor.desktop;$' "$home/config/mimeapps.list" \
    || fail "the Added Associations line"
grep -q '^# The user' "$home/config/mimeapps.list" || fail "the comment of mimeapps.list was lost"
# A type nobody knows, or an application that is not there, is refused in one line, and nothing is written.
before=$(cat "$home/config/mimeapps.list")
expect "lumirova: unknown MIME type not-a/type" bash -c "'$lumirova' set-default not-a/type org.example.Browser.desktop 2>&1"
status 2 "$lumirova" set-default not-a/type org.example.Browser.desktop
status 2 "$lumirova" set-default text/plain no.such.desktop
[ "$(cat "$home/config/mimeapps.list")" = "$before" ] || fail "a refused set-default wrote mimeapps.list"
status 0 "$lumirova" set-default text/xml org.example.Browser.desktop # an alias of application/xml
status 0 "$lumirova" set-default x-scheme-handler/gopher org.example.Browser.desktop
# --- Arguments as people type them; set-default's refusals and wildcards; apps, search and names.
cp "$home/config/mimeapps.list" "$home/mimeapps.before"
for bad in 'typo-of-a-file' 'image/png,image/jpeg' 'not-a/type' '' 'file://elsewhere.example.org/x.png' '.no-such-extension' 'imag/*'; do
    status 2 "$lumirova" set-default "$bad" org.example.Paint.desktop
done
printf '\0\1binary' > "$home/unknown-binary"
status 2 "$lumirova" set-default "$home/unknown-binary" org.example.Paint.desktop # octet-stream only when named
cp "$share/org.example.Paint.desktop" "$home/outside.desktop"
expect "lumirova: $home/outside.desktop is in no applications directory, and other programs find defaults by desktop id only; copy it to $home/share/applications first" \
    bash -c "'$lumirova' set-default image/png '$home/outside.desktop' 2>&1"
status 2 "$lumirova" set-default image/png "$home/outside.desktop"
cmp -s "$home/config/mimeapps.list" "$home/mimeapps.before" || fail "a refused set-default changed mimeapps.list"
expect "lumirova: image/png,image/jpeg is no MIME type, file, extension or URL (one type at a time)" \
    bash -c "'$lumirova' set-default image/png,image/jpeg org.example.Paint.desktop 2>&1"
expect "$(printf 'image/png\torg.example.Paint.desktop\nimage/jpeg\torg.example.Paint.desktop\nimage/bmp\torg.example.Paint.desktop')" \
    "$lumirova" set-default 'image/*' org.example.Paint.desktop
expect "$(printf 'image/png\torg.example.Paint.desktop')" "$lumirova" set-default image/png "$share/org.example.Paint.desktop"
grep -q '^application/octet-stream=' "$home/config/mimeapps.list" && fail "set-default wrote application/octet-stream"
# LUMO's own list chooses Paint for image/png before the user's list: the new default does not
# take, and set-default says so instead of reporting it done.
cp "$home/config/mimeapps.list" "$home/mimeapps.kept"
expect "lumirova: image/png: written, but org.example.Paint.desktop stays the default: $home/config/lumo-mimeapps.list:3 [Default Applications] chooses it first" \
    bash -c "'$lumirova' set-default image/png org.example.ImageViewer.desktop 2>&1 >/dev/null"
status 1 "$lumirova" set-default image/png org.example.ImageViewer.desktop
cp "$home/mimeapps.kept" "$home/config/mimeapps.list"
expect "$(printf 'x-scheme-handler/http\torg.example.Browser.desktop')" "$lumirova" set-default HTTP://example.org org.example.Browser.desktop
touch "$home/empty notes"
expect "$(printf 'x-scheme-handler/http\nx-scheme-handler/mailto\nx-scheme-handler/https\ntext/plain\ntext/plain')" \
    "$lumirova" type HTTP://EXAMPLE.ORG 'mailto:a@b.c?subject=Hello "World"' 'https://example.org/a b' "$home/empty notes" \
    "file://localhost$home/my%20notes.txt"
"$lumirova" type --json 'mailto:a@b.c?subject=Hello "World"' | grep -q '"url": "mailto:a@b.c?subject=Hello%20%22World%22"' \
    || fail "type --json"
expect "lumirova: an empty argument names no file, URL or type" bash -c "'$lumirova' type '' 2>&1 >/dev/null"
status 1 "$lumirova" type ''
expect "lumirova: file://elsewhere.example.org/x names a file on the host elsewhere.example.org; only files of this machine (file:///PATH or file://localhost/PATH) can be used" \
    bash -c "'$lumirova' type file://elsewhere.example.org/x 2>&1 >/dev/null"
printf 'words\n' > "$home/-leading.txt"
expect text/plain bash -c "cd '$home' && '$lumirova' type -leading.txt"
expect text/plain bash -c "cd '$home' && '$lumirova' type -- -leading.txt"
expect 'lumirova: -x.txt is no option of type and no file; a file name that starts with "-" can follow "--" (lumirova type -- -x.txt)' \
    bash -c "'$lumirova' type -x.txt 2>&1"
expect "lumirova: open: no FILE|URL given; usage: lumirova open FILE|URL... [--dry-run]" bash -c "'$lumirova' open 2>&1"
"$lumirova" type --help | grep -q '^Usage: lumirova type FILE|URL\.\.\. \[--json\]$' || fail "type --help"
"$lumirova" set-default --help | grep -q -- '--json' && fail "set-default --help offers --json"
# apps shows what a menu shows, as search does: the NoDisplay and other-desktop entries only with --all.
apps=$("$lumirova" apps | cut -f1)
grep -qx org.example.Camera.desktop <<< "$apps" && fail "apps lists a NoDisplay entry"
grep -qx org.example.Settings.desktop <<< "$apps" && fail "apps lists an entry of another desktop"
for id in $("$lumirova" search --all e | cut -f1); do
    in_search=$("$lumirova" search e | cut -f1 | grep -cx "$id" || true)
    in_apps=$(grep -cx "$id" <<< "$apps" || true)
    [ "$in_search" = "$in_apps" ] || fail "apps and search disagree about $id"
done
expect "id: org.example.TextEditor.desktop" bash -c "'$lumirova' show 'text editor' | grep '^id:'"
printf '[Desktop Entry]\nType=Application\nName=Paint\nExec=acme-paint\n' > "$share/acme-paint.desktop"
expect "lumirova: paint is the name of 2 applications: acme-paint.desktop, org.example.Paint.desktop; name one by its id" \
    bash -c "'$lumirova' show paint 2>&1"
status 2 "$lumirova" show paint
status 2 "$lumirova" launch paint --dry-run
expect "example-text-editor" bash -c "'$lumirova' launch 'text editor' --dry-run 2>&1"
rm "$share/acme-paint.desktop" "$home/mimeapps.before" "$home/outside.desktop" "$home/unknown-binary" "$home/-leading.txt" "$home/empty notes"
# --- end of the block on arguments, set-default, apps and names.

# The completion of "lumirova " offers every command, and of an application argument the
# desktop ids of the database; the manual pages render.
words=$(PATH="$tools:$PATH" bash -c "source '$tools/lumirova.bash'; COMP_WORDS=(lumirova ''); COMP_CWORD=1; _lumirova; printf '%s\n' \"\${COMPREPLY[@]}\"")
for command in apps mime default set-default type open launch show menu info rebuild; do
    grep -qx -- "$command" <<< "$words" || fail "completion of lumirova lacks $command"
done
words=$(PATH="$tools:$PATH" bash -c "source '$tools/lumirova.bash'; COMP_WORDS=(lumirova show org.example.Te); COMP_CWORD=2; _lumirova; printf '%s\n' \"\${COMPREPLY[@]}\"")
[ "$words" = org.example.TextEditor.desktop ] || fail "completion of an application: [$words]"
words=$(PATH="$tools:$PATH" bash -c "source '$tools/lumirova.bash'; COMP_WORDS=(lumirova menu --f); COMP_CWORD=2; _lumirova; printf '%s\n' \"\${COMPREPLY[@]}\"")
[ "$words" = --flat ] || fail "completion of an option: [$words]"
if command -v man > /dev/null; then
    for page in lumirova lubuildmirova6; do
        rendered=$(man -l "$tools/$page.1" 2>&1)
        for section in 'EXIT STATUS' FILES EXAMPLES 'SEE ALSO'; do
            grep -qx "$section" <<< "$rendered" || fail "man -l $page.1 has no $section"
        done
    done
fi

# --- starting: open and launch as they run (begin) ---
# A recorder writes its working directory and arguments, each ended by a NUL, to $RECORD; a
# detached start is waited for by its file appearing.
cat > "$bin/acme-argv" <<'EOF'
#!/bin/sh
{ printf 'dir=%s\0' "$(pwd)"; for a; do printf '%s\0' "$a"; done; } > "$RECORD.part"
mv "$RECORD.part" "$RECORD"
EOF
cat > "$bin/acme-env" <<'EOF'
#!/bin/sh
env > "$RECORD.part"
mv "$RECORD.part" "$RECORD"
EOF
chmod +x "$bin/acme-argv" "$bin/acme-env"
waitfor() { for _ in $(seq 200); do [ -e "$1" ] && return 0; sleep 0.05; done; fail "nothing recorded in $1"; }
odd="$home/odd dir"
mkdir -p "$odd"
printf '[Desktop Entry]\nType=Application\nName=Acme Argv\nExec=acme-argv --files %%F\n' > "$share/acme-argv.desktop"
printf '[Desktop Entry]\nType=Application\nName=Acme Argv In\nExec=acme-argv %%f\nPath=%s\n' "$odd" > "$share/acme-argv-in.desktop"
printf '[Desktop Entry]\nType=Application\nName=Acme Env\nExec=acme-env\nStartupNotify=true\n' > "$share/acme-env.desktop"
printf '[Desktop Entry]\nType=Application\nName=Acme Console\nExec=acme-argv --in-terminal\nTerminal=true\n' > "$share/acme-console.desktop"
names=("it's.txt" 'back\slash.txt' $'new\nline.txt' '$HOME.txt' '*.txt' '-leading.txt' 'ünïcødé.txt' $'tab\there.txt' 'a b "c".txt')
files=()
for name in "${names[@]}"; do printf 'x\n' > "$odd/$name"; files+=("$odd/$name"); done
# The dry run, run by bash, gives the program exactly the vector a real launch gives it.
for app in acme-argv.desktop acme-argv-in.desktop; do
    for i in "${!files[@]}"; do
        file=${files[$i]}
        [ "$app" = acme-argv.desktop ] && [ "$i" -gt 0 ] && break # %F: all of them at once, below
        args=("$file")
        [ "$app" = acme-argv.desktop ] && args=("${files[@]}")
        rm -f "$home/shell" "$home/real"
        script=$("$lumirova" launch "$app" "${args[@]}" --dry-run) || fail "launch $app --dry-run"
        RECORD="$home/shell" bash -c "$script"
        RECORD="$home/real" "$lumirova" launch "$app" "${args[@]}" || fail "launch $app"
        waitfor "$home/real"
        cmp -s "$home/shell" "$home/real" || fail "the dry run of $app ${args[*]} runs another vector: $(tr '\0' '|' < "$home/shell") against $(tr '\0' '|' < "$home/real")"
    done
done
# Each argument on its own: the file opens, the missing one is one line, status 1.
rm -f "$home/real"
error=$(RECORD="$home/real" "$lumirova" launch acme-argv.desktop "$odd/it's.txt" 'file://elsewhere.example/x' 2>&1 >/dev/null) \
    && fail "a file URL of another host was taken"
waitfor "$home/real"
grep -q elsewhere.example <<< "$error" || fail "the line for another host: $error"
status 1 "$lumirova" open --dry-run "$home/my notes.txt" "$home/not there.txt"
expect "example-browser file://$home/my%20notes.txt" bash -c "'$lumirova' open --dry-run '$home/my notes.txt' '$home/not there.txt' 2>/dev/null"
expect "lumirova: no file $home/not there.txt" bash -c "'$lumirova' open --dry-run '$home/my notes.txt' '$home/not there.txt' 2>&1 >/dev/null"
# A preferred application whose program is gone: the next one opens it, and a line says so.
# (set-default above made the browser the default for text/plain.)
rm "$bin/example-browser"
expect "example-text-editor file://$home/my%20notes.txt" bash -c "'$lumirova' open --dry-run '$home/my notes.txt' 2>/dev/null"
expect "lumirova: $home/my notes.txt: fell back to org.example.TextEditor.desktop, since org.example.Browser.desktop: its program example-browser is not installed (not found on PATH)" \
    bash -c "'$lumirova' open --dry-run '$home/my notes.txt' 2>&1 >/dev/null"
status 0 "$lumirova" open --dry-run "$home/my notes.txt"
printf '#!/bin/sh\nexit 0\n' > "$bin/example-browser"
chmod +x "$bin/example-browser"
# A dry run fails where the real run fails, with the same status.
status 3 "$lumirova" launch org.example.Calculator.desktop --dry-run
# A remote URL for %F: the local file starts, the URL is one line, status 1.
rm -f "$home/real"
expect "lumirova: acme-argv.desktop opens local files only: skipped https://example.org/a b" \
    bash -c "RECORD='$home/real' '$lumirova' launch acme-argv.desktop '$odd/it'\''s.txt' 'https://example.org/a b' 2>&1 >/dev/null"
waitfor "$home/real"
[ "$(tr '\0' '|' < "$home/real")" = "dir=$PWD|--files|$odd/it's.txt|" ] || fail "the local file with a remote URL: $(tr '\0' '|' < "$home/real")"
status 1 "$lumirova" launch acme-argv.desktop 'https://example.org/' --dry-run
# TERMINAL with an argument, split as an Exec value is.
if ! command -v xdg-terminal-exec > /dev/null; then
    cp "$bin/acme-argv" "$bin/acme-term"
    expect "acme-term -hold -e acme-argv --in-terminal" env TERMINAL="acme-term -hold" "$lumirova" launch acme-console.desktop --dry-run
    error=$(PATH="$bin:/nonexistent" TERMINAL='acme-none -x' "$lumirova" launch acme-console.desktop --dry-run 2>&1) && fail "no terminal, yet started"
    grep -qF "cannot start acme-console.desktop: it runs in a terminal, and no terminal was found: tried xdg-terminal-exec, the default for x-scheme-handler/terminal (none), TERMINAL=acme-none -x (acme-none is not installed), x-terminal-emulator, gnome-terminal," <<< "$error" \
        || fail "what was tried for a terminal: $error"
fi
# The caller's activation token reaches an application with StartupNotify=true, and the
# desktop file is named in its environment.
rm -f "$home/real"
RECORD="$home/real" "$lumirova" launch acme-env.desktop --activation-token acme-token-1 || fail "launch acme-env.desktop"
waitfor "$home/real"
for line in XDG_ACTIVATION_TOKEN=acme-token-1 DESKTOP_STARTUP_ID=acme-token-1 "GIO_LAUNCHED_DESKTOP_FILE=$share/acme-env.desktop"; do
    grep -qxF "$line" "$home/real" || fail "the environment of a launch lacks $line"
done
rm -f "$share"/acme-*.desktop
rm -rf "$odd"
# A fresh account without a database yet is healthy: the first lookup builds it.
fresh=$(mktemp -d)
status 0 env HOME="$fresh" XDG_DATA_HOME="$fresh/share" XDG_CONFIG_HOME="$fresh/config" XDG_CACHE_HOME="$fresh/cache" \
    XDG_DATA_DIRS="$home/system" XDG_CONFIG_DIRS="$fresh/etc" "$lumirova" doctor
rm -rf "$fresh"
# --- starting: open and launch as they run (end) ---

echo "tools answer as the sample files say"

# Without any menu file the built-in menu files the applications by their main category.
rm -rf "$home/config/menus"
export XDG_CACHE_HOME="$home/cache-without-menus"
expect "$(printf 'Accessories/\torg.example.Calculator.desktop\t%s' "$share/org.example.Calculator.desktop")" \
    bash -c "'$lumirova' menu --flat 2>/dev/null | grep Calculator"
"$lumirova" menu 2>/dev/null | grep -q '^Office/$' || fail "the built-in menu's Office sub-menu"
expect 30 bash -c "'$lumirova' apps --all 2>/dev/null | wc -l"
expect "$(printf 'org.example.Browser.desktop\tWeb Browser')" bash -c "'$lumirova' mime text/plain 2>/dev/null | head -1"
# The library's log stays off standard error unless asked for.
expect "" bash -c "'$lumirova' menu 2>&1 >/dev/null"
rm -rf "$XDG_CACHE_HOME"
log=$("$lumirova" --verbose menu 2>&1 >/dev/null)
grep -q 'using the built-in menu' <<< "$log" || fail "--verbose shows the library's log"
echo "tools answer without a menu file"
