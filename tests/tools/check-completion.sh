#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The bash completion that lumirova prints, sourced in bash and run as bash runs it, on file
# names that hold spaces: each must come back as one reply, escaped so that it stays one
# argument (or as it is, inside quotes the user opened).
set -euo pipefail
tools=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/share XDG_DATA_DIRS=$work/system \
       XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/etc PATH="$tools:$PATH"
"$tools/lumirova" --completion bash > "$work/completion.bash"
mkdir -p "$work/files/sub dir"
: > "$work/files/my file.txt"
: > "$work/files/other.txt"
cd "$work/files"
fail() { echo "FAIL: $*" >&2; exit 1; }

# replies WORD...: the replies, one a line and sorted, for the command line "lumirova WORD...",
# the last word being completed.
replies() {
    bash -c 'source "$1"; shift; COMP_WORDS=(lumirova "$@"); COMP_CWORD=$#; COMPREPLY=(); _lumirova; printf "%s\n" "${COMPREPLY[@]}"' \
        replies "$work/completion.bash" "$@" 2>/dev/null | LC_ALL=C sort
}
expect() { # the expected replies, then the words
    local expected=$1; shift
    local actual
    actual=$(replies "$@")
    [ "$actual" = "$expected" ] || fail "lumirova $*: got [$actual], expected [$expected]"
}

expect 'my\ file.txt' type my
expect 'my\ file.txt' type 'my\ f'
expect 'my file.txt' type '"my'
expect "my file.txt" open "'my"
expect 'sub\ dir/' launch org.example.TextEditor.desktop su
expect "$(printf '%s\n' 'my\ file.txt' other.txt 'sub\ dir/' | LC_ALL=C sort)" type ''
expect '' type nothing-here
# A type argument takes a file too: the name comes back whole beside the types.
grep -qx 'my\\ file.txt' <<< "$(replies mime my)" || fail "lumirova mime my: $(replies mime my)"
echo "completion: file names with spaces come back whole"
