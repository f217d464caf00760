#!/usr/bin/env bash
set -euo pipefail
build=$1
consumer=$2
flags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"

cmake -S "$consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_FLAGS="$flags" > "$work/configure.log"
cmake --build "$work/cmake" > "$work/build.log"
"$work/cmake/consumer" "$consumer/sample.desktop"

pcdir=$(dirname "$(find "$work/prefix" -name luservice.pc)")
libdir=$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir luservice)
# Each installed header builds on its own: none needs one that is not installed.
for header in "$work"/prefix/include/LuService/Lu*; do
    # shellcheck disable=SC2046,SC2086
    echo "#include <LuService/$(basename "$header")>" | g++ -std=c++17 -fPIC $flags -fsyntax-only -x c++ - \
        $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags luservice) || { echo "$header does not build alone"; exit 1; }
done
# shellcheck disable=SC2046,SC2086
g++ -std=c++17 -fPIC $flags "$consumer/consumer.cpp" -o "$work/consumer-pc" \
    $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs luservice)
LD_LIBRARY_PATH="$libdir" "$work/consumer-pc" "$consumer/sample.desktop"

# The example of the README, built against the installed package, opens the sample file with
# the sample applications in a private home, shown rather than run.
examples=$4
cmake -S "$examples/openwith" -B "$work/openwith" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_FLAGS="$flags" > "$work/configure-openwith.log"
cmake --build "$work/openwith" > "$work/build-openwith.log"
home=$work/home
mkdir -p "$home/share" "$home/system"
cp -r "$examples/applications" "$home/share/"
cp -r "$examples/config" "$home/config"
ln -s /usr/share/mime "$home/system/mime"
# A dry run checks that the program is there, as a launch does: a stand-in for the editor's.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/example-text-editor"
chmod +x "$work/bin/example-text-editor"
output=$(PATH="$work/bin:$PATH" HOME="$home" XDG_DATA_HOME="$home/share" XDG_DATA_DIRS="$home/system" XDG_CONFIG_HOME="$home/config" \
         XDG_CONFIG_DIRS="$home/etc" XDG_CACHE_HOME="$home/cache" XDG_CURRENT_DESKTOP=LUMO \
         "$work/openwith/openwith" "$examples/files/shopping list.txt" --dry-run 2>/dev/null)
grep -q '^  Text Editor$' <<< "$output" || { echo "openwith: $output"; exit 1; }
grep -q '^would run: example-text-editor file://.*shopping%20list.txt$' <<< "$output" || { echo "openwith: $output"; exit 1; }

# The samples of the README and of the API documentation's main page, built against the
# installed package the way the README says, on the same private home. The README's sample is
# the main page's first one, line for line.
source=$5
samples=$source/docs/samples
readme_sample=$(awk '/^## A first program/ { inside = 1; next } inside && /^[^ ]/ && started { exit }
                     inside && /^    / { started = 1; print substr($0, 5); next } inside && started { print "" }' "$source/README.md")
[ "$readme_sample" = "$(cat "$samples/first.cpp")" ] || { echo "README: its sample is not docs/samples/first.cpp"; exit 1; }
for sample in first menu launch; do
    # shellcheck disable=SC2046,SC2086
    g++ -std=c++17 -fPIC $flags "$samples/$sample.cpp" -o "$work/$sample" \
        $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs luservice)
done
cp -r "$examples/desktop-directories" "$home/share/"
# The editor's stand-in of the launch tells what it was given.
printf '#!/bin/sh\necho "$@" > "%s"\n' "$work/started" > "$work/bin/example-text-editor"
run_sample() {
    PATH="$work/bin:$PATH" HOME="$home" XDG_DATA_HOME="$home/share" XDG_DATA_DIRS="$home/system" XDG_CONFIG_HOME="$home/config" \
        XDG_CONFIG_DIRS="$home/etc" XDG_CACHE_HOME="$home/cache" XDG_CURRENT_DESKTOP=LUMO XDG_MENU_PREFIX= \
        LD_LIBRARY_PATH="$libdir" "$@" 2>/dev/null
}
output=$(run_sample "$work/first")
[ "$(head -n 1 <<< "$output")" = "$(printf 'org.example.TextEditor.desktop\tText Editor')" ] || { echo "first: $output"; exit 1; }
grep -q '^image/png: Paint, which runs ' <<< "$output" || { echo "first: $output"; exit 1; }
output=$(run_sample "$work/menu")
grep -q '^Accessories/$' <<< "$output" || { echo "menu: $output"; exit 1; }
grep -q '^  Calculator$' <<< "$output" || { echo "menu: $output"; exit 1; }
run_sample "$work/launch" "$examples/files/shopping list.txt" || { echo "launch failed"; exit 1; }
for _ in $(seq 50); do [ -s "$work/started" ] && break; sleep 0.1; done
grep -q '^file://.*/shopping%20list.txt$' "$work/started" || { echo "launch: the editor was not started on the file"; exit 1; }
