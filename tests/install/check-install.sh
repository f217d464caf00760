#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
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

# Libraries a program that only asks questions must not load, the whole tree that ldd resolves
# counted: the launcher's bus library belongs to the Launch component alone.
query_only_must_not_load=(Qt6DBus Qt6Xml)
# The listing is taken whole first: grep -q leaves a pipe as soon as it matches, and ldd, which
# writes a line at a time, would then die of SIGPIPE and fail the pipeline.
loads() {
    local listing
    listing=$(ldd "$1") || return 1
    grep -q "lib$2\.so" <<< "$listing"
}
check_query_only() {
    loads "$1" LuService || { echo "$1: ldd does not show libLuService"; exit 1; }
    for library in "${query_only_must_not_load[@]}"; do
        ! loads "$1" "$library" || { echo "$1 only asks questions, and loads lib$library"; exit 1; }
    done
}
check_query_only "$work/cmake/consumer"

# A program of the Launch component, through the CMake package, loads the bus library. Its
# launch finds no bus, so that nothing of the caller's session is touched.
launcher=$(dirname "$consumer")/launcher
cmake -S "$launcher" -B "$work/launcher" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_FLAGS="$flags" > "$work/configure-launcher.log"
cmake --build "$work/launcher" > "$work/build-launcher.log"
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$work/launcher/launcher" "$consumer/sample.desktop"
loads "$work/launcher/launcher" Qt6DBus || { echo "the Launch consumer does not load libQt6DBus: the check above proves nothing"; exit 1; }

pcdir=$(dirname "$(find "$work/prefix" -name luservice.pc)")
libdir=$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir luservice)
# Each installed header builds on its own: none needs one that is not installed.
for header in "$work"/prefix/include/LuService/Lu*; do
    # shellcheck disable=SC2046,SC2086
    echo "#include <LuService/$(basename "$header")>" | g++ -std=c++17 -fPIC $flags -fsyntax-only -x c++ - \
        $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags luservice luservice-launch) || { echo "$header does not build alone"; exit 1; }
done
# shellcheck disable=SC2046,SC2086
g++ -std=c++17 -fPIC $flags "$consumer/consumer.cpp" -o "$work/consumer-pc" \
    $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs luservice)
LD_LIBRARY_PATH="$libdir" "$work/consumer-pc" "$consumer/sample.desktop"
LD_LIBRARY_PATH="$libdir" check_query_only "$work/consumer-pc"
# The Launch component through its pkg-config file: a dry run.
# shellcheck disable=SC2046,SC2086
g++ -std=c++17 -fPIC $flags -x c++ - -o "$work/launch-pc" $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs luservice-launch) <<'EOF_CPP'
#include <LuService/LuServiceLauncher>
int main(int argc, char **argv)
{
    return argc == 2 && LuServiceLauncher::processes(LuService::Ptr(new LuService(QString::fromLocal8Bit(argv[1]))), {}, {}, nullptr).size() == 1 ? 0 : 1;
}
EOF_CPP
LD_LIBRARY_PATH="$libdir" "$work/launch-pc" "$consumer/sample.desktop"

# The example of the README, built against the installed package, opens the sample file with
# the sample applications in a private home, shown rather than run.
examples=$4
cmake -S "$examples/openwith" -B "$work/openwith" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_FLAGS="$flags" > "$work/configure-openwith.log"
cmake --build "$work/openwith" > "$work/build-openwith.log"
home=$work/home
mkdir -p "$home/share" "$home/system"
cp -r "$examples/applications" "$examples/desktop-directories" "$home/share/"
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

# The menu example, headless: the sample menu as a tree, then a search.
cmake -S "$examples/menu" -B "$work/menu" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_FLAGS="$flags" > "$work/configure-menu.log"
cmake --build "$work/menu" > "$work/build-menu.log"
menu() {
    HOME="$home" XDG_DATA_HOME="$home/share" XDG_DATA_DIRS="$home/system" XDG_CONFIG_HOME="$home/config" XDG_CONFIG_DIRS="$home/etc" \
        XDG_CACHE_HOME="$home/cache" XDG_CURRENT_DESKTOP=LUMO XDG_MENU_PREFIX= QT_QPA_PLATFORM=offscreen "$work/menu/menu" --print "$@" 2>/dev/null
}
output=$(menu)
grep -q '^Accessories$' <<< "$output" && grep -q '^  Calculator$' <<< "$output" || { echo "menu: $output"; exit 1; }
[ "$(menu paint)" = "Paint" ] || { echo "menu --print paint: $(menu paint)"; exit 1; }

# The samples of the README and of the API documentation's main page, built against the
# installed package the way the README says, on the same private home. The README's sample is
# the main page's first one, line for line.
source=$5
samples=$source/docs/samples
readme_sample=$(awk '/^## A first program/ { inside = 1; next } inside && /^[^ ]/ && started { exit }
                     inside && /^    / { started = 1; print substr($0, 5); next } inside && started { print "" }' "$source/README.md")
[ "$readme_sample" = "$(cat "$samples/first.cpp")" ] || { echo "README: its sample is not docs/samples/first.cpp"; exit 1; }
for sample in first menu launch; do
    package=luservice
    [ "$sample" = launch ] && package=luservice-launch # the launcher is a component of its own
    # shellcheck disable=SC2046,SC2086
    g++ -std=c++17 -fPIC $flags "$samples/$sample.cpp" -o "$work/sample-$sample" \
        $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs $package)
done
cp -r "$examples/desktop-directories" "$home/share/"
# The editor's stand-in of the launch tells what it was given.
printf '#!/bin/sh\necho "$@" > "%s"\n' "$work/started" > "$work/bin/example-text-editor"
run_sample() {
    PATH="$work/bin:$PATH" HOME="$home" XDG_DATA_HOME="$home/share" XDG_DATA_DIRS="$home/system" XDG_CONFIG_HOME="$home/config" \
        XDG_CONFIG_DIRS="$home/etc" XDG_CACHE_HOME="$home/cache" XDG_CURRENT_DESKTOP=LUMO XDG_MENU_PREFIX= \
        LD_LIBRARY_PATH="$libdir" "$@" 2>/dev/null
}
output=$(run_sample "$work/sample-first")
[ "$(head -n 1 <<< "$output")" = "$(printf 'org.example.TextEditor.desktop\tText Editor')" ] || { echo "first: $output"; exit 1; }
grep -q '^image/png: Paint, which runs ' <<< "$output" || { echo "first: $output"; exit 1; }
output=$(run_sample "$work/sample-menu")
grep -q '^Accessories/$' <<< "$output" || { echo "menu: $output"; exit 1; }
grep -q '^  Calculator$' <<< "$output" || { echo "menu: $output"; exit 1; }
run_sample "$work/sample-launch" "$examples/files/shopping list.txt" || { echo "launch failed"; exit 1; }
for _ in $(seq 50); do [ -s "$work/started" ] && break; sleep 0.1; done
grep -q '^file://.*/shopping%20list.txt$' "$work/started" || { echo "launch: the editor was not started on the file"; exit 1; }
