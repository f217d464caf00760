#!/usr/bin/env bash
set -euo pipefail
build=$1
consumer=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"

cmake -S "$consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" > "$work/configure.log"
cmake --build "$work/cmake" > "$work/build.log"
"$work/cmake/consumer" "$consumer/sample.desktop"

pcdir=$(dirname "$(find "$work/prefix" -name luservice.pc)")
libdir=$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir luservice)
# shellcheck disable=SC2046
g++ -std=c++17 -fPIC "$consumer/consumer.cpp" -o "$work/consumer-pc" \
    $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs luservice)
LD_LIBRARY_PATH="$libdir" "$work/consumer-pc" "$consumer/sample.desktop"
