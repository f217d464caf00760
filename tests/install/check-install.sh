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
# shellcheck disable=SC2046,SC2086
g++ -std=c++17 -fPIC $flags "$consumer/consumer.cpp" -o "$work/consumer-pc" \
    $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs luservice)
LD_LIBRARY_PATH="$libdir" "$work/consumer-pc" "$consumer/sample.desktop"
